// Skinned models: the soldier's file, its clips and poses, and files that fail.
#include "support/test_game.h"

#include "platform/mesh/skinned.h"

#include <gtest/gtest.h>

#include <fstream>

namespace rl::test {
namespace {

using math::Mat4;
using math::Vec3;

fs::path soldierFile() { return repoData() / "models" / "soldier.glb"; }

// The soldier, read once for the whole file.
const mesh::SkinnedModel& soldier() {
    // The lambda runs on the first call only, and `model` is declared before it so that it exists
    // when filled. A failed load is reported in whichever test came first and is not tried again;
    // later tests then get the model as the failure left it.
    static mesh::SkinnedModel model;
    static bool loaded = [] {
        std::string error;
        const bool ok = mesh::loadSkinnedModel(soldierFile(), model, error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }();
    (void)loaded;
    return model;
}

// Model-space bone matrices of `clip` at `seconds`.
std::vector<Mat4> bonesAt(const mesh::SkinnedModel& m, const std::string& clip, float seconds) {
    // Sampling gives each bone's pose relative to its parent, and `boneMatrices` chains these into
    // model space. The `false` turns looping off, so times past the end hold the last key. An
    // unknown clip fails the check but falls back to the rest pose, so callers can still index the
    // result by bone.
    mesh::Pose pose;
    std::vector<Mat4> globals;
    const mesh::Clip* c = m.findClip(clip);
    EXPECT_NE(c, nullptr) << clip;
    if (c) mesh::sampleClip(m, *c, seconds, false, pose);
    else m.restPose(pose);
    mesh::boneMatrices(m, pose, globals);
    return globals;
}

// Matrices are stored by columns, and the fourth column holds the translation.
Vec3 origin(const Mat4& m) { return Vec3(m[3]); }

TEST(SkinnedModel, TheSoldierHasItsSkeletonSlotsAndClips) {
    const mesh::SkinnedModel& m = soldier();
    ASSERT_GE(m.bones.size(), 15u);
    for (const char* bone : {"Root", "Hips", "Spine", "Chest", "Neck", "Head", "LeftUpperArm", "LeftLowerArm",
                             "LeftHand", "RightUpperArm", "RightLowerArm", "RightHand", "Weapon", "LeftUpperLeg",
                             "LeftLowerLeg", "LeftFoot", "RightUpperLeg", "RightLowerLeg", "RightFoot"})
        EXPECT_GE(m.boneIndex(bone), 0) << bone;
    // With parents first, one pass from front to back can build the model-space matrices. The
    // first bone must have a negative parent to pass, which is why the index is cast to int:
    // compared as unsigned, -1 would become a huge number.
    for (size_t i = 0; i < m.bones.size(); ++i)
        EXPECT_LT(m.bones[i].parent, static_cast<int>(i)) << "parents come first: " << m.bones[i].name;
    // The order counts as well as the names, because a renderer's materials are matched to the
    // slots one for one.
    EXPECT_EQ(m.mesh.slotNames, (std::vector<std::string>{"uniform", "skin", "gear", "weapon"}));
    // Skinning data runs alongside the vertices, one entry of joints for each position. Weights
    // that did not add up to 1 would pull a vertex towards the origin or away from it.
    EXPECT_EQ(m.joints.size(), m.mesh.positions.size());
    for (const math::Vec4& w : m.weights)
        ASSERT_NEAR(w.x + w.y + w.z + w.w, 1.0f, 1e-4f);

    // The clips and the lengths the prefab's states are timed to.
    const std::vector<std::pair<std::string, float>> clips = {
        {"Idle", 2.0f}, {"Walk", 1.0f}, {"Run", 0.7f}, {"Aim", 1.5f}, {"Shoot", 0.3f}, {"Hit", 0.45f}, {"Die", 1.3f}};
    for (const auto& [name, duration] : clips) {
        const mesh::Clip* c = m.findClip(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_NEAR(c->duration, duration, 1e-3f) << name;
        EXPECT_GT(c->channels.size(), 5u) << name;
    }
}

TEST(SkinnedModel, StandsAtTheOriginFacingForwardWithItsLeftHandOnTheLeft) {
    const mesh::SkinnedModel& m = soldier();
    // The casts of `boneIndex` here and below rely on the bones being there, since a missing one
    // gives a negative index. The skeleton test above checks the names.
    const std::vector<Mat4> idle = bonesAt(m, "Idle", 0);
    const float head = origin(idle[static_cast<size_t>(m.boneIndex("Head"))]).y;
    EXPECT_GT(head, 1.45f);
    EXPECT_LT(head, 1.75f);
    EXPECT_NEAR(origin(idle[static_cast<size_t>(m.boneIndex("LeftFoot"))]).y, 0.09f, 0.05f);
    // The file is right-handed; the game's +x is the soldier's right.
    EXPECT_LT(origin(idle[static_cast<size_t>(m.boneIndex("LeftUpperArm"))]).x, 0.0f);
    EXPECT_GT(origin(idle[static_cast<size_t>(m.boneIndex("RightUpperArm"))]).x, 0.0f);
    // Aiming, the barrel (the Weapon bone's +z) points ahead, level.
    const std::vector<Mat4> aim = bonesAt(m, "Aim", 0);
    // Column 2 of the matrix is the bone's z axis in model space. A z above 0.95 after normalising
    // keeps the barrel within about 18 degrees of straight ahead.
    const Vec3 barrel = glm::normalize(Vec3(aim[static_cast<size_t>(m.boneIndex("Weapon"))][2]));
    EXPECT_GT(barrel.z, 0.95f);
    // About 1.8 m tall with the helmet, over every pose's box too.
    EXPECT_NEAR(m.mesh.bounds.max.y, 1.8f, 0.06f);
    EXPECT_NEAR(m.mesh.bounds.min.y, 0.0f, 0.08f);
}

TEST(SkinnedModel, MirroringKeepsTrianglesFacingOut) {
    // Each triangle's winding must agree with its vertices' normals.
    const mesh::SkinnedModel& m = soldier();
    size_t agree = 0, triangles = m.mesh.indices.size() / 3;
    for (size_t t = 0; t < triangles; ++t) {
        const uint32_t a = m.mesh.indices[t * 3], b = m.mesh.indices[t * 3 + 1], c = m.mesh.indices[t * 3 + 2];
        // The cross product follows the winding a, b, c. Mirroring one axis reverses it, so unless
        // the index order is swapped as well, nearly all triangles would disagree with their
        // normals. Only the sign of the dot product is used, so neither side needs normalising.
        const Vec3 face = glm::cross(m.mesh.positions[b] - m.mesh.positions[a], m.mesh.positions[c] - m.mesh.positions[a]);
        if (glm::dot(face, m.mesh.normals[a] + m.mesh.normals[b] + m.mesh.normals[c]) > 0) ++agree;
    }
    // A few triangles at sharp edges may disagree: of 1000, at least 981 must agree. Being strict,
    // the check also fails for a mesh with no triangles.
    EXPECT_GT(agree, triangles * 98 / 100);
}

TEST(SkinnedModel, WalkingSwingsTheLegsInTurnAndDyingEndsOnTheGround) {
    const mesh::SkinnedModel& m = soldier();
    const size_t left = static_cast<size_t>(m.boneIndex("LeftFoot")), right = static_cast<size_t>(m.boneIndex("RightFoot"));
    // The walk lasts 1 s, so these two times are half a cycle apart and the legs should have
    // changed places.
    const std::vector<Mat4> a = bonesAt(m, "Walk", 0.25f), b = bonesAt(m, "Walk", 0.75f);
    // A quarter cycle apart from the middle, one foot is ahead and then the other.
    const float strideA = origin(a[left]).z - origin(a[right]).z;
    const float strideB = origin(b[left]).z - origin(b[right]).z;
    EXPECT_GT(std::abs(strideA), 0.25f);
    // The product is negative only when the two strides have opposite signs, whichever foot leads
    // first.
    EXPECT_LT(strideA * strideB, 0.0f) << "the feet swap";
    // 0.175 s is a quarter of the run's 0.7 s, the same point in the cycle as 0.25 s in the walk,
    // so the strides can be compared.
    const std::vector<Mat4> run = bonesAt(m, "Run", 0.175f);
    EXPECT_GT(std::abs(origin(run[left]).z - origin(run[right]).z), std::abs(strideA)) << "running strides longer";

    const std::vector<Mat4> standing = bonesAt(m, "Die", 0), dead = bonesAt(m, "Die", 1.3f);
    const size_t head = static_cast<size_t>(m.boneIndex("Head"));
    EXPECT_GT(origin(standing[head]).y, 1.4f);
    EXPECT_LT(origin(dead[head]).y, 0.45f);
    // Held at the last key after the end.
    EXPECT_EQ(origin(bonesAt(m, "Die", 9.0f)[head]), origin(dead[head]));
}

TEST(SkinnedModel, SamplingLoopsWrapsAndBlendsHalfway) {
    const mesh::SkinnedModel& m = soldier();
    const mesh::Clip& walk = *m.findClip("Walk");
    mesh::Pose a, b, mid, wrapped;
    mesh::sampleClip(m, walk, 0.3f, true, a);
    // With a length of 1 s, 3.3 s and -0.7 s must both wrap to 0.3 s. A plain `fmod` would leave
    // the second one negative.
    mesh::sampleClip(m, walk, 0.3f + 3 * walk.duration, true, wrapped);
    mesh::sampleClip(m, walk, -walk.duration + 0.3f, true, b);
    const size_t hips = static_cast<size_t>(m.boneIndex("Hips"));
    EXPECT_NEAR(glm::length(wrapped[hips].position - a[hips].position), 0.0f, 1e-4f);
    EXPECT_NEAR(glm::length(b[hips].position - a[hips].position), 0.0f, 1e-4f) << "negative times wrap too";

    mesh::sampleClip(m, *m.findClip("Idle"), 0, true, a);
    mesh::sampleClip(m, *m.findClip("Run"), 0.2f, true, b);
    mesh::blendPoses(a, b, 0.5f, mid);
    const size_t thigh = static_cast<size_t>(m.boneIndex("LeftUpperLeg"));
    // The inverse of one rotation times the other is the turn between them, and its angle says how
    // far apart they are. The blend at 0.5 must lie half that angle from `a`.
    const float whole = glm::angle(glm::inverse(a[thigh].rotation) * b[thigh].rotation);
    const float half = glm::angle(glm::inverse(a[thigh].rotation) * mid[thigh].rotation);
    // Two nearly equal poses would make the halfway check pass whatever the blend did, so the
    // thigh must really turn between them.
    EXPECT_GT(whole, 0.2f);
    EXPECT_NEAR(half, whole / 2, 1e-3f);
    mesh::blendPoses(a, b, 7.0f, mid); // clamped to b
    EXPECT_NEAR(glm::angle(glm::inverse(b[thigh].rotation) * mid[thigh].rotation), 0.0f, 1e-3f);
}

TEST(SkinnedModel, FilesThatCannotBeReadFailWithAReasonAndAreReportedOnce) {
    TempDir d;
    const fs::path missing = d.path / "nobody.glb";
    const fs::path garbage = d.path / "garbage.glb";
    const fs::path truncated = d.path / "truncated.glb";
    const fs::path unskinned = d.path / "box.gltf";
    // The first four bytes are those of a real binary glTF, so looking at them alone is not enough
    // to turn this file down.
    writeFile(garbage, "glTF this is not a binary glTF at all");
    {
        std::ifstream in(soldierFile(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The header still gives the full length while only a third of the bytes follow. The
        // stream is a temporary, closed at the end of the statement, so the file is complete on
        // disk before it is loaded.
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 3);
    }
    // A valid glTF with a triangle and no skin.
    writeFile(unskinned, R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
      "nodes": [{"mesh": 0}], "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
      "buffers": [{"byteLength": 36, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}],
      "bufferViews": [{"buffer": 0, "byteLength": 36}],
      "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]}]})");

    for (const fs::path& f : {missing, garbage, truncated, unskinned}) {
        mesh::SkinnedModel m;
        std::string error;
        EXPECT_FALSE(mesh::loadSkinnedModel(f, m, error)) << f;
        EXPECT_FALSE(error.empty()) << f;
        EXPECT_TRUE(m.bones.empty() && m.mesh.indices.empty()) << "nothing half-read is left: " << f;
    }
    mesh::SkinnedModel m;
    std::string error;
    // The same `error` is passed to both calls, so each must replace the text rather than add to
    // it.
    mesh::loadSkinnedModel(missing, m, error);
    EXPECT_EQ(error, "no such file");
    mesh::loadSkinnedModel(unskinned, m, error);
    EXPECT_NE(error.find("no skinned mesh"), std::string::npos) << error;

    // The recorder has to exist before the library is used, or the line it should count would be
    // missed.
    LogRecorder log;
    mesh::SkinnedModelLibrary library;
    EXPECT_EQ(library.get(garbage), nullptr);
    EXPECT_EQ(library.get(garbage), nullptr);
    ASSERT_EQ(log.errors().size(), 1u) << "one line per file, not per use";
    EXPECT_NE(log.errors()[0].find("garbage.glb"), std::string::npos) << log.errors()[0];
    // The good file is read once and shared.
    auto first = library.get(soldierFile());
    ASSERT_NE(first, nullptr);
    // `first` keeps the model alive, so equal addresses mean the same object and not a new one in
    // a freed place.
    EXPECT_EQ(library.get(soldierFile()).get(), first.get());
}

} // namespace
} // namespace rl::test
