// SkinnedMeshRenderer headless: the shared model, the palette per frame, the
// fields from scene data, and files that fail falling back to the static mesh.
#include "support/test_game.h"

#include "platform/anim/anim.h"
#include "platform/render/render.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

// Builds small scenes of soldiers, each a SkinnedMeshRenderer beside an Animator, and checks which
// model they resolve, how the animator's state moves the palette, and what is drawn and logged
// when a model is refused. Soldiers writes the scene text from snippets of renderer fields, links
// a models folder into the data root and loads the scene; the tests then reach soldiers by index,
// step frames and count matching error lines.
const char* kAnimator = R"({"type": "Animator", "defaultState": "Idle", "crossFade": 0.2,
  "stateNames": ["Idle", "Walk"], "stateDurations": [2.0, 1.0], "stateLoops": [true, true],
  "transitionFrom": ["Any", "Any"], "transitionTo": ["Idle", "Walk"],
  "transitionWhen": ["AnimState == 0", "AnimState == 1"]})";

// Soldiers with the given renderer fields, over the game's models, or over a
// models folder of just `ownModels` (file name -> bytes).
struct Soldiers {
    // Members are destroyed in reverse order: the game goes first, then the data it runs on, and
    // the models folder that the link points to goes last.
    TempDir models;
    std::unique_ptr<TestData> data;
    std::unique_ptr<TestGame> game;

    explicit Soldiers(const std::vector<std::string>& renderers,
                      const std::map<std::string, std::string>* ownModels = nullptr) {
        std::string objects;
        // The index becomes the object's name, which at() looks up. An empty entry adds no comma,
        // as a trailing one would break the JSON, and leaves the renderer with its default fields.
        for (size_t i = 0; i < renderers.size(); ++i)
            objects += std::string(i ? "," : "") + R"({"name": "S)" + std::to_string(i) +
                       R"(", "components": [{"type": "SkinnedMeshRenderer")" +
                       (renderers[i].empty() ? "" : ", " + renderers[i]) + "}, " + kAnimator + "]}";
        data = std::make_unique<TestData>(TestData::Files{{"S", R"({"objects": [)" + objects + "]}"}});
        if (ownModels) {
            for (const auto& [name, bytes] : *ownModels)
                writeFile(models.path / name, bytes);
            fs::create_directory_symlink(models.path, data->root() / "models");
        }
        else
            fs::create_directory_symlink(repoData() / "models", data->root() / "models");
        game = std::make_unique<TestGame>(data->root());
        // An ASSERT returns from its function and does not compile in a constructor, so a failed
        // load is recorded here and construction carries on.
        EXPECT_TRUE(game->engine->scenes().loadNow("S"));
    }
    render::SkinnedMeshRenderer& at(size_t i) {
        return *game->world().find("S" + std::to_string(i))->getComponent<render::SkinnedMeshRenderer>();
    }
    size_t errorsWith(const std::string& text) const {
        const std::vector<std::string> errors = game->log.errors();
        return static_cast<size_t>(std::count_if(errors.begin(), errors.end(), [&](const std::string& e) {
            return e.find(text) != std::string::npos;
        }));
    }
};

TEST(SkinnedMeshRenderer, SoldiersShareOneModelAndPoseOncePerFrame) {
    Soldiers s({"", R"("model": "soldier.glb", "tint": [0.5, 0.7, 1, 1], "tintSlots": [0])"});
    render::SkinnedMeshRenderer& a = s.at(0);
    render::SkinnedMeshRenderer& b = s.at(1);
    ASSERT_NE(a.skinnedModel(), nullptr);
    EXPECT_EQ(a.skinnedModel(), b.skinnedModel()) << "one model in memory for every soldier";
    EXPECT_EQ(a.meshData(), &a.skinnedModel()->mesh);
    EXPECT_EQ(a.materialCount(), 4u);
    // Without tintSlots, slots 0 and 2 are tinted and 1 is not. The list [0] replaces that default
    // instead of adding to it, so b loses slot 2.
    EXPECT_TRUE(a.tinted(0) && a.tinted(2) && !a.tinted(1));
    EXPECT_TRUE(b.tinted(0) && !b.tinted(2));
    EXPECT_EQ(b.tint, math::Vec4(0.5f, 0.7f, 1, 1));
    EXPECT_TRUE(a.worldBounds().valid);

    s.game->frames(1);
    // Taken as a copy, because the comparison after the walk needs the matrices as they were in
    // this frame.
    const std::vector<math::Mat4> idle = a.palette();
    ASSERT_EQ(idle.size(), a.skinnedModel()->bones.size());
    EXPECT_EQ(&a.palette(), &a.palette()) << "asked twice in a frame, worked out once";
    a.object().getComponent<anim::Animator>()->setInteger("AnimState", 1);
    s.game->frames(20);
    const size_t foot = static_cast<size_t>(a.skinnedModel()->boneIndex("LeftFoot"));
    // Column 3 of a glm matrix is its translation, so this measures how far the foot's matrix has
    // shifted.
    EXPECT_GT(glm::length(math::Vec3(a.palette()[foot][3] - idle[foot][3])), 0.05f) << "walking moves the foot";
    // The other soldier idles on.
    EXPECT_LT(glm::length(math::Vec3(b.palette()[foot][3] - idle[foot][3])), 0.01f);
}

TEST(SkinnedMeshRenderer, AModelThatCannotBeReadFallsBackToTheStaticMesh) {
    const std::map<std::string, std::string> files{{"broken.glb", "glTF\x02 and then nothing that parses"}};
    // Four ways to fail, in order: no such file, a file that does not parse, a path climbing out
    // of the folder, and an empty name.
    Soldiers s({R"("model": "nobody")", R"("model": "broken")", R"("model": "../prefabs/x")", R"("model": "")"},
               &files);
    const mesh::Mesh* stiff = mesh::meshes().find("soldier");
    ASSERT_NE(stiff, nullptr);
    for (size_t i = 0; i < 4; ++i) {
        render::SkinnedMeshRenderer& r = s.at(i);
        EXPECT_EQ(r.skinnedModel(), nullptr) << i;
        EXPECT_EQ(r.meshData(), stiff) << i;
        EXPECT_TRUE(r.palette().empty()) << i;
    }
    // A renderer that reported its failure again each frame would push the counts below past one.
    s.game->frames(30);
    // One line for each, naming the model and what is drawn instead.
    EXPECT_EQ(s.errorsWith("model 'nobody' cannot be used; drawing mesh 'soldier' instead"), 1u);
    EXPECT_EQ(s.errorsWith("nobody.glb: no such file"), 1u);
    EXPECT_EQ(s.errorsWith("model '../prefabs/x' may not leave data/models"), 1u);
    EXPECT_EQ(s.errorsWith("model '' must name a file"), 1u);
    EXPECT_EQ(s.errorsWith("broken.glb: not a readable glTF file"), 1u);
    // Another soldier naming the broken file draws stiff too, without a second report of the file.
    s.at(0).model = "broken";
    EXPECT_EQ(s.at(0).skinnedModel(), nullptr);
    EXPECT_EQ(s.errorsWith("broken.glb: not a readable glTF file"), 1u);
    // One line from S1 at the start and one from S0 after its change: this message is per
    // renderer, while the parse error is per file.
    EXPECT_EQ(s.errorsWith("model 'broken' cannot be used"), 2u);
}

} // namespace
} // namespace rl::test
