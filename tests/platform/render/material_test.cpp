// The material library file, its error reports, and the textures.
#include "support/test_game.h"

#include "platform/render/render.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cmath>

namespace rl::test {
namespace {

using render::Image;
using render::Material;
using render::MaterialLibrary;

// The three entries share the fields between them, and each leaves out some that another sets, so
// the checks cover the defaults as well as the parsed values.
TEST(MaterialLibrary, ReadsEveryFieldOfAnEntry) {
    LogRecorder log;
    core::log::setStderr(false);
    MaterialLibrary lib;
    ASSERT_TRUE(lib.loadText(R"({"materials": [
        // comments are fine
        {"name": "grass", "color": "#80402010", "texture": "grass", "tiling": 0.25, "specular": 0.5, "worldUv": true},
        {"name": "glass", "color": [0.5, 0.6, 0.7, 0.3], "transparent": true, "tiling": [2, 3]},
        {"name": "flash", "color": [1, 0.5, 0], "unlit": true}
    ]})",
                             "materials.json"));
    core::log::setStderr(true);
    EXPECT_TRUE(log.errors().empty());
    EXPECT_EQ(lib.names(), (std::vector<std::string>{"grass", "glass", "flash"}));
    const Material* g = lib.find("grass");
    ASSERT_NE(g, nullptr);
    // The hex form is read as red, green, blue, alpha: in "#80402010" the red byte 0x80 is 128 and
    // the alpha byte 0x10 is 16, each divided by 255.
    EXPECT_NEAR(g->color.r, 128 / 255.0f, 1e-6f);
    EXPECT_NEAR(g->color.a, 16 / 255.0f, 1e-6f);
    EXPECT_EQ(g->texture, "grass");
    // A single tiling number goes to both axes, so 0.25 becomes (0.25, 0.25), while the pair [2,
    // 3] of the glass entry keeps one value per axis.
    EXPECT_EQ(g->tiling, math::Vec2(0.25f));
    EXPECT_FLOAT_EQ(g->specular, 0.5f);
    EXPECT_TRUE(g->worldUv);
    EXPECT_FALSE(lib.find("glass")->worldUv);
    const Material* glass = lib.find("glass");
    EXPECT_TRUE(glass->transparent);
    EXPECT_FALSE(glass->unlit);
    EXPECT_EQ(glass->tiling, math::Vec2(2, 3));
    EXPECT_FLOAT_EQ(glass->color.a, 0.3f);
    EXPECT_TRUE(lib.find("flash")->unlit);
    // A colour array of three numbers leaves the alpha at 1, so "flash" is opaque without saying
    // so.
    EXPECT_FLOAT_EQ(lib.find("flash")->color.a, 1.0f);
}

// Each row is loaded into a library of its own and must give exactly one error line, a false
// result and the stated number of surviving entries. The rows run from faults of the whole file
// through faults of an entry to faults of a single field.
TEST(MaterialLibrary, FaultsNameTheFileAndPathAndKeepTheGoodEntries) {
    struct Case {
        const char* text;
        // Compared as a prefix, so a row may stop early, as "expects" does for the colours, and
        // leave the rest of the wording free.
        std::string error; // expected in the one error line
        // Entries left after the load. One that is no object, has no name or repeats a name is
        // dropped; one with a bad or unknown field stays, so {"name": "a", "tiling": 0} still
        // counts as 1.
        size_t materialsKept;
    };
    const std::vector<Case> cases{
        {"{\"materials\": [", "m.json: $: is not valid JSON", 0},
        {"[]", "m.json: $: a material file holds an object", 0},
        {R"({"materials": {}})", "m.json: $: a material file holds an object", 0},
        {R"({"materials": [], "extra": 1})", "m.json: $.extra: unknown key", 0},
        {R"({"materials": [7, {"name": "a"}]})", "m.json: $.materials[0]: expects an object", 1},
        {R"({"materials": [{"color": "#ffffff"}, {"name": "a"}]})",
         "m.json: $.materials[0].name: expects a non-empty name", 1},
        {R"({"materials": [{"name": "a"}, {"name": "a"}]})", "m.json: $.materials[1].name: 'a' is already defined", 1},
        {R"({"materials": [{"name": "a", "color": "#ff00"}]})", "m.json: $.materials[0].color: expects", 1},
        {R"({"materials": [{"name": "a", "color": [1, 2, 0]}]})", "m.json: $.materials[0].color: expects", 1},
        {R"({"materials": [{"name": "a", "tiling": 0}]})", "m.json: $.materials[0].tiling: expects a positive", 1},
        {R"({"materials": [{"name": "a", "unlit": "yes"}]})", "m.json: $.materials[0].unlit: expects true or false", 1},
        {R"({"materials": [{"name": "a", "specular": 2}]})",
         "m.json: $.materials[0].specular: expects a number in 0..1", 1},
        {R"({"materials": [{"name": "a", "colour": [1, 1, 1]}]})", "m.json: $.materials[0].colour: unknown key", 1},
        {R"({"materials": [{"name": "a", "texture": "../../etc/passwd"}]})",
         "m.json: $.materials[0].texture: '../../etc/passwd' must be a path inside textures/", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogRecorder log;
        // This switch is not tied to the recorder's lifetime, so every round has to turn it back
        // on itself. The recorder goes on receiving errors while it is off.
        core::log::setStderr(false);
        MaterialLibrary lib;
        // False means that something was reported, not that the library is empty: most rows still
        // keep an entry.
        EXPECT_FALSE(lib.loadText(c.text, "m.json"));
        core::log::setStderr(true);
        // Has to be an ASSERT, since the next check reads errors()[0].
        ASSERT_EQ(log.errors().size(), 1u);
        // Searching backwards from position 0 can match only at position 0, so this is a "starts
        // with" test; anything else gives npos.
        EXPECT_EQ(log.errors()[0].rfind(c.error, 0), 0u) << log.errors()[0];
        EXPECT_EQ(lib.size(), c.materialsKept);
    }
}

TEST(MaterialLibrary, UnknownNamesDrawMagentaAndAreReportedOnce) {
    MaterialLibrary lib;
    ASSERT_TRUE(lib.loadText(R"({"materials": [{"name": "stone", "color": [0.5, 0.5, 0.5]}]})", "m.json"));
    LogRecorder log;
    core::log::setStderr(false);
    // Addresses are compared, so this holds only if resolve hands back the library's own entry and
    // not an equal copy.
    EXPECT_EQ(&lib.resolve("stone"), lib.find("stone"));
    // An empty name is no mistake: it gives the default material and adds no line to the errors
    // compared below.
    EXPECT_EQ(&lib.resolve(""), &MaterialLibrary::defaultMaterial());
    // Three lookups of one wrong name must leave one line, while the different name after the loop
    // gets its own.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(&lib.resolve("stoen"), &MaterialLibrary::missing());
    lib.resolve("other");
    core::log::setStderr(true);
    EXPECT_EQ(log.errors(), (std::vector<std::string>{"materials: no material called 'stoen'; drawn magenta",
                                                      "materials: no material called 'other'; drawn magenta"}));
    EXPECT_EQ(MaterialLibrary::missing().color, math::Vec4(1, 0, 1, 1));
}

TEST(MaterialLibrary, MissingFileIsOneErrorAndAnEmptyLibrary) {
    TempDir dir;
    LogRecorder log;
    core::log::setStderr(false);
    MaterialLibrary lib;
    // Filled first so that the size of 0 at the end proves that a failed load drops the earlier
    // entries instead of keeping them.
    ASSERT_TRUE(lib.loadText(R"({"materials": [{"name": "a"}]})", "m.json"));
    EXPECT_FALSE(lib.loadFile(dir.path / "materials" / "materials.json"));
    core::log::setStderr(true);
    ASSERT_EQ(log.errors().size(), 1u);
    // Searched for anywhere in the line, because the path in front of the file name depends on the
    // temporary folder.
    EXPECT_NE(log.errors()[0].find("materials.json: $: cannot read the file"), std::string::npos);
    EXPECT_EQ(lib.size(), 0u);
}

TEST(MaterialLibrary, TextureFilesAreCheckedAgainstTheTextureFolder) {
    TempDir dir;
    // The file exists but holds plain text. Loading the library accepts it, since only the missing
    // "gone.png" is reported; its contents matter first in loadTexture.
    writeFile(dir.path / "textures" / "flag.png", "not really a png");
    writeFile(dir.path / "materials" / "materials.json",
              R"({"materials": [{"name": "flag", "texture": "flag.png"}, {"name": "nope", "texture": "gone.png"}]})");
    LogRecorder log;
    core::log::setStderr(false);
    MaterialLibrary lib;
    EXPECT_FALSE(lib.loadFile(dir.path / "materials" / "materials.json"));
    // The texture folder is derived from the library's own path: it is the "textures" folder
    // beside the "materials" folder that holds the file.
    EXPECT_EQ(lib.textureRoot(), dir.path / "textures");
    EXPECT_EQ(lib.find("flag")->texture, "flag.png");
    // The entry survives with its texture name blanked, so later code sees a material without a
    // texture rather than a name that cannot be loaded.
    EXPECT_EQ(lib.find("nope")->texture, "");
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find("$.materials[1].texture: 'gone.png' is neither a built-in texture"),
              std::string::npos);
    // A file that is not an image is refused when the pixels are wanted.
    Image img;
    std::string error;
    EXPECT_FALSE(render::loadTexture("flag.png", lib.textureRoot(), img, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
    // This path leads to a file that does exist, written above, so the refusal comes from leaving
    // the texture folder and not from a missing file.
    EXPECT_FALSE(render::loadTexture("../materials/materials.json", lib.textureRoot(), img, error));
    EXPECT_NE(error.find("must be a path inside textures/"), std::string::npos);
    core::log::setStderr(true);
}

TEST(MaterialLibrary, TheGameLibraryLoadsCleanAndHasTheSkiesAndBasics) {
    LogRecorder log;
    core::log::setStderr(false);
    ASSERT_TRUE(render::loadMaterials(repoData()));
    core::log::setStderr(true);
    // The message after << is evaluated only when the check fails, which is when the list has a
    // first element to read.
    EXPECT_TRUE(log.errors().empty()) << log.errors()[0];
    const MaterialLibrary& lib = render::materials();
    for (const char* name :
         {"grass", "dirt", "concrete", "water", "bark", "leaves", "uniform_camo", "skin", "gear", "gun_metal",
          "wall_plaster", "roof", "glass", "crate_wood", "target_face", "sky-day", "sky-night", "muzzle_flash"})
        EXPECT_NE(lib.find(name), nullptr) << name;
    EXPECT_TRUE(lib.find("sky-day")->unlit);
    EXPECT_TRUE(lib.find("glass")->transparent);
    // Every texture the library names can be made.
    for (const std::string& name : lib.names()) {
        const Material& m = *lib.find(name);
        if (m.texture.empty()) continue;
        Image img;
        std::string error;
        EXPECT_TRUE(render::loadTexture(m.texture, lib.textureRoot(), img, error)) << name << ": " << error;
    }
}

// Two roots are nested by scope, so their destructors run inner first; the names show which folder
// the shared library follows at each point.
TEST(MaterialLibrary, FollowsTheNewestLiveDataRoot) {
    TempDir a, b;
    writeFile(a.path / "materials" / "materials.json", R"({"materials": [{"name": "from-a"}]})");
    writeFile(b.path / "materials" / "materials.json", R"({"materials": [{"name": "from-b"}]})");
    using Names = std::vector<std::string>;
    {
        render::MaterialsRoot outer(a.path);
        EXPECT_EQ(render::materials().names(), Names{"from-a"});
        {
            render::MaterialsRoot inner(b.path);
            EXPECT_EQ(render::materials().names(), Names{"from-b"});
        }
        // The inner one gone, the outer root is followed again.
        EXPECT_EQ(render::materials().names(), Names{"from-a"});
    }
    // With none alive the library keeps what it has; loading by hand still works.
    EXPECT_EQ(render::materials().names(), Names{"from-a"});
    // The second load by hand replaces the contents: the exact list below has "from-b" alone, with
    // "from-a" gone.
    ASSERT_TRUE(render::loadMaterials(b.path));
    EXPECT_EQ(render::materials().names(), Names{"from-b"});
}

TEST(Textures, ImageFilesLoadWithTheBottomRowFirst) {
    TempDir dir;
    fs::create_directories(dir.path / "signs");
    // 1 x 2 pixels: red on top, blue below, as a file stores them.
    const unsigned char pixels[] = {255, 0, 0, 255, 0, 0, 255, 255};
    // The last argument is the row stride in bytes: one pixel of four channels.
    ASSERT_TRUE(stbi_write_png((dir.path / "signs" / "flag.png").string().c_str(), 1, 2, 4, pixels, 4));
    Image img;
    std::string error;
    ASSERT_TRUE(render::loadTexture("signs/flag.png", dir.path, img, error)) << error;
    ASSERT_EQ(img.width, 1);
    ASSERT_EQ(img.height, 2);
    // Row 0 takes bytes 0 to 3, so byte 2 is its blue; row 1 starts at byte 4 with its red.
    // Without the flip both bytes would be 0.
    EXPECT_EQ(img.rgba[2], 255); // row 0 (v = 0): the blue bottom
    EXPECT_EQ(img.rgba[4], 255); // row 1: the red top
}

// Averages red, green and blue over the pixels and scales the result to 0..1; alpha is ignored.
// The image needs at least one pixel, or the division is zero by zero.
double meanBrightness(const Image& img) {
    double sum = 0;
    for (size_t i = 0; i < img.rgba.size(); i += 4)
        sum += (img.rgba[i] + img.rgba[i + 1] + img.rgba[i + 2]) / 3.0;
    return sum / (img.rgba.size() / 4) / 255.0;
}

TEST(Textures, ProceduralOnesAreWholeTileAndTheTwoSkiesDiffer) {
    for (const char* name :
         {"grass", "dirt", "sand", "concrete", "camo", "bark", "leaves", "water", "metal", "wood", "stone"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(render::isProceduralTexture(name));
        Image img;
        std::string error;
        // The empty root shows that built-in names need no texture folder.
        ASSERT_TRUE(render::loadTexture(name, {}, img, error));
        ASSERT_GT(img.width, 0);
        // Rows are packed without padding, four bytes to a pixel, which the index arithmetic in
        // `at` relies on.
        ASSERT_EQ(img.rgba.size(), static_cast<size_t>(img.width * img.height * 4));
        // Tiled: a step across a wrap is like the step across the middle (the
        // middle also meets slab and plank joints where the wrap does).
        auto at = [&](int x, int y, int c) {
            return static_cast<int>(img.rgba[(static_cast<size_t>(y) * img.width + x) * 4 + c]);
        };
        const int w = img.width, h = img.height;
        // Sums of absolute channel differences: the seam pair compares the last column or row with
        // the first, the inside pair compares the two neighbours at the middle.
        double seamX = 0, insideX = 0, seamY = 0, insideY = 0;
        for (int i = 0; i < h; ++i)
            for (int c = 0; c < 3; ++c) {
                seamX += std::abs(at(w - 1, i, c) - at(0, i, c));
                insideX += std::abs(at(w / 2, i, c) - at(w / 2 - 1, i, c));
            }
        for (int i = 0; i < w; ++i)
            for (int c = 0; c < 3; ++c) {
                seamY += std::abs(at(i, h - 1, c) - at(i, 0, c));
                insideY += std::abs(at(i, h / 2, c) - at(i, h / 2 - 1, c));
            }
        // The sum has three channels for each of h rows, so the extra h * 4 allows about 1.3
        // levels per sample. It keeps the limit usable where the middle is nearly flat and insideX
        // is close to 0.
        EXPECT_LT(seamX, insideX * 1.5 + h * 4.0);
        // The row seam is summed along the width, hence w in the allowance here.
        EXPECT_LT(seamY, insideY * 1.5 + w * 4.0);
    }
    Image day, night;
    std::string error;
    ASSERT_TRUE(render::loadTexture("sky-day", {}, day, error));
    ASSERT_TRUE(render::loadTexture("sky-night", {}, night, error));
    EXPECT_GT(meanBrightness(day), 0.5);
    EXPECT_LT(meanBrightness(night), 0.1);
    // Built-in names are case-sensitive: "grass" passed above, "Grass" is not one.
    EXPECT_FALSE(render::isProceduralTexture("Grass"));
}

} // namespace
} // namespace rl::test
