// mesh/skinned: skinned models as plain CPU data (a skeleton, skinned
// vertices, named clips), the pose maths that turns clip times into the bone
// palette a GPU skins with, and the loader and cache of glTF 2.0 files.
//
// Everything here works headless. The renderer uploads a model's vertices
// once and its palette once per drawn object per frame; the animator decides
// which clips play and how they blend.
//
// Index
//   Data        Bone, Channel, Clip, BoneTransform, Pose, SkinnedModel
//   Pose maths  sampleClip(), blendPoses(), boneMatrices(), skinPalette(), skinPoint()
//   Files       loadSkinnedModel(), SkinnedModelLibrary, skinnedModels()
//
// Axes: the game's (+x right, +y up, +z forward). glTF files are right-handed
// with +x to the asset's left, so the loader mirrors x on the way in: a model
// that faces +z in the file faces +z in the game, its left hand on the left.
#pragma once

#include "platform/mesh/mesh.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace rl::mesh {

// ---- Data -------------------------------------------------------------------

// One bone's local transform: parent space, metres.
struct BoneTransform {
    math::Vec3 position{0.0f};
    math::Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    math::Vec3 scale{1.0f};
};

// Local transforms, one per bone of a model, in the model's bone order.
using Pose = std::vector<BoneTransform>;

struct Bone {
    std::string name;
    int parent = -1;             // index of the parent bone (always lower), -1 for a root
    math::Mat4 inverseBind{1.0f}; // model space to the bone's space in the bind pose
    BoneTransform rest;          // the local transform when no clip moves it
};

// The keys of one bone in one clip. Times are seconds, ascending; a track
// with no keys leaves that part of the bone at rest.
struct Channel {
    int bone = 0;
    std::vector<float> positionTimes;
    std::vector<math::Vec3> positions;
    std::vector<float> rotationTimes;
    std::vector<math::Quat> rotations;
    std::vector<float> scaleTimes;
    std::vector<math::Vec3> scales;
};

struct Clip {
    std::string name;
    float duration = 0; // seconds, the last key's time (0 for a single pose)
    std::vector<Channel> channels;
};

// A model skinned to a skeleton. `mesh` holds the bind-pose geometry with one
// submesh per material slot (slot names are the file's material names);
// its bounds hold every pose the clips reach, so culling by them is safe.
struct SkinnedModel {
    std::string name;
    Mesh mesh;
    std::vector<std::array<uint8_t, 4>> joints; // per vertex: up to four bone indices
    std::vector<math::Vec4> weights;           // per vertex: their weights, summing to 1
    std::vector<Bone> bones;                   // parents before children
    std::vector<Clip> clips;

    // The bone called `name`, or -1.
    int boneIndex(std::string_view name) const;
    // The clip called `name`, or null. Lives as long as the model.
    const Clip* findClip(std::string_view name) const;
    // Every bone at rest.
    void restPose(Pose& out) const;
};

// The most bones a model may have (the skinning shader's palette size).
inline constexpr size_t kMaxBones = 64;

// ---- Pose maths ---------------------------------------------------------------

// The pose of `clip` at `seconds`: wrapped into [0, duration) when `loop`,
// else held at the ends. Bones the clip does not move keep their rest.
// `out` is resized to the bone count (no allocation once it has that size).
void sampleClip(const SkinnedModel& model, const Clip& clip, float seconds, bool loop, Pose& out);
// `a` blended towards `b` by `t` (0 gives a, 1 gives b; clamped): positions
// and scales mixed, rotations slerped the short way. `out` may be `a` or `b`.
void blendPoses(const Pose& a, const Pose& b, float t, Pose& out);
// Each bone's model-space matrix for `pose` (parents applied), into `out`.
void boneMatrices(const SkinnedModel& model, const Pose& pose, std::vector<math::Mat4>& out);
// The skinning palette for `pose`: model space (bind) to model space (posed),
// one matrix per bone. `globals` is scratch space for boneMatrices().
void skinPalette(const SkinnedModel& model, const Pose& pose, std::vector<math::Mat4>& globals,
                 std::vector<math::Mat4>& out);
// Where vertex `v` of the model lands under `palette` (model space, metres).
math::Vec3 skinPoint(const SkinnedModel& model, const std::vector<math::Mat4>& palette, size_t v);

// ---- Files --------------------------------------------------------------------

// Reads a skinned glTF 2.0 file (.glb or .gltf) into `out`: every mesh of the
// file skinned to the bones it names (a mesh without a skin rides rigidly on
// its nearest ancestor bone), the clips by name, at most kMaxBones bones and
// four weights a vertex. False with `error` set (what is wrong, for a log line)
// when the file is missing, unreadable, not glTF, or has no skinned geometry.
bool loadSkinnedModel(const std::filesystem::path& file, SkinnedModel& out, std::string& error);

// Models by file, each loaded once per process and shared by everything that
// draws it. A file that fails is logged once and stays failed. Thread-safe.
class SkinnedModelLibrary {
public:
    // The model in `file`, or null (the fault logged the first time only).
    // The model lives as long as the library.
    std::shared_ptr<const SkinnedModel> get(const std::filesystem::path& file);
    // Forgets every model and fault, so files are read again (tests, tools).
    void clear();

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const SkinnedModel>> models_; // null: failed
};

// The process-wide skinned model library.
SkinnedModelLibrary& skinnedModels();

} // namespace rl::mesh
