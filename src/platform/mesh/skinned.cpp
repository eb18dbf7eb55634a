// Pose sampling, blending and palettes of skinned models, and their library.
#include "platform/mesh/skinned.h"

#include "platform/core/log.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace rl::mesh {

using math::Mat4;
using math::Quat;
using math::Vec3;

// Linear search: the first bone with that name wins, and -1 means there is none, so check the
// result before using it as an index.
int SkinnedModel::boneIndex(std::string_view boneName) const {
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == boneName) return static_cast<int>(i);
    return -1;
}

// The pointer refers into `clips` and dangles once that vector is changed or destroyed; null means
// no clip has that name.
const Clip* SkinnedModel::findClip(std::string_view clipName) const {
    for (const Clip& c : clips)
        if (c.name == clipName) return &c;
    return nullptr;
}

void SkinnedModel::restPose(Pose& out) const {
    out.resize(bones.size());
    for (size_t i = 0; i < bones.size(); ++i)
        out[i] = bones[i].rest;
}

namespace {

// The key span holding `t`: index of its first key and how far towards the next.
template <class T> bool locate(const std::vector<float>& times, const std::vector<T>& values, float t, size_t& at,
                               float& f) {
    // Only keys that have both a time and a value count, so lists of unequal length are never read
    // past the shorter one.
    const size_t n = std::min(times.size(), values.size());
    if (n == 0) return false;
    if (n == 1 || t <= times[0]) {
        at = 0;
        f = 0;
        return true;
    }
    // The last key is returned with f = 0, which tells the samplers not to read the key after it.
    if (t >= times[n - 1]) {
        at = n - 1;
        f = 0;
        return true;
    }
    // Here t lies strictly between the first and last times, so `at + 1` is a valid key. With
    // times 0, 1, 3 and t = 1.5, upper_bound finds index 2, so at = 1 and f = 0.5 / 2 = 0.25.
    const auto it = std::upper_bound(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(n), t);
    at = static_cast<size_t>(it - times.begin()) - 1;
    const float span = times[at + 1] - times[at];
    f = span > 0 ? (t - times[at]) / span : 0.0f;
    return true;
}

Vec3 sampleVec(const std::vector<float>& times, const std::vector<Vec3>& values, float t, Vec3 rest) {
    size_t i;
    float f;
    if (!locate(times, values, t, i, f)) return rest;
    return f > 0 ? glm::mix(values[i], values[i + 1], f) : values[i];
}

Quat slerpShort(Quat a, Quat b, float f) {
    // q and -q are the same rotation; flipping one when the dot product is negative makes the
    // blend take the shorter arc.
    if (glm::dot(a, b) < 0) b = -b;
    return glm::normalize(glm::slerp(a, b, f));
}

Quat sampleQuat(const std::vector<float>& times, const std::vector<Quat>& values, float t, Quat rest) {
    size_t i;
    float f;
    if (!locate(times, values, t, i, f)) return rest;
    return f > 0 ? slerpShort(values[i], values[i + 1], f) : values[i];
}

// Equals translation * rotation * scale: scaling the rotation's columns makes the scale act first,
// along the bone's own axes.
Mat4 toMatrix(const BoneTransform& b) {
    Mat4 m = glm::mat4_cast(b.rotation);
    m[0] *= b.scale.x;
    m[1] *= b.scale.y;
    m[2] *= b.scale.z;
    m[3] = math::Vec4(b.position, 1.0f);
    return m;
}

} // namespace

// Starts from the rest pose, so bones without a channel, and channel parts without keys, keep
// their rest values.
void sampleClip(const SkinnedModel& model, const Clip& clip, float seconds, bool loop, Pose& out) {
    model.restPose(out);
    float t = std::isfinite(seconds) ? seconds : 0.0f;
    if (clip.duration > 0) {
        if (loop) {
            // fmod keeps the sign of its input, hence the shift: with a duration of 2, -0.5
            // becomes 1.5. A looped time equal to the duration wraps to 0.
            t = std::fmod(t, clip.duration);
            if (t < 0) t += clip.duration;
        } else {
            t = std::clamp(t, 0.0f, clip.duration);
        }
    } else {
        t = 0;
    }
    for (const Channel& c : clip.channels) {
        if (c.bone < 0 || static_cast<size_t>(c.bone) >= out.size()) continue;
        BoneTransform& b = out[static_cast<size_t>(c.bone)];
        b.position = sampleVec(c.positionTimes, c.positions, t, b.position);
        b.rotation = sampleQuat(c.rotationTimes, c.rotations, t, b.rotation);
        b.scale = sampleVec(c.scaleTimes, c.scales, t, b.scale);
    }
}

// t = 0 gives `a` and t = 1 gives `b`; a non-finite t counts as 0. The result has as many bones as
// the shorter pose.
void blendPoses(const Pose& a, const Pose& b, float t, Pose& out) {
    t = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
    const size_t n = std::min(a.size(), b.size());
    out.resize(n);
    for (size_t i = 0; i < n; ++i) {
        BoneTransform mixed;
        mixed.position = glm::mix(a[i].position, b[i].position, t);
        mixed.rotation = slerpShort(a[i].rotation, b[i].rotation, t);
        mixed.scale = glm::mix(a[i].scale, b[i].scale, t);
        out[i] = mixed;
    }
}

// Chains each bone's local matrix onto its parent's finished one in a single pass, which relies on
// parents being stored before their children. A bone whose parent index is negative or not below
// its own is treated as a root.
void boneMatrices(const SkinnedModel& model, const Pose& pose, std::vector<Mat4>& out) {
    const size_t n = std::min(model.bones.size(), pose.size());
    out.resize(model.bones.size());
    for (size_t i = 0; i < n; ++i) {
        const Mat4 local = toMatrix(pose[i]);
        const int p = model.bones[i].parent;
        out[i] = p >= 0 && static_cast<size_t>(p) < i ? out[static_cast<size_t>(p)] * local : local;
    }
    // Bones the pose does not cover get the identity, so `out` always matches the model's bone
    // count.
    for (size_t i = n; i < out.size(); ++i)
        out[i] = Mat4(1.0f);
}

// The inverse bind matrix applies first, taking a vertex from the bind pose into the bone's space;
// the posed matrix then carries it out again. `globals` is left holding the bone matrices for the
// caller.
void skinPalette(const SkinnedModel& model, const Pose& pose, std::vector<Mat4>& globals, std::vector<Mat4>& out) {
    boneMatrices(model, pose, globals);
    out.resize(model.bones.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = globals[i] * model.bones[i].inverseBind;
}

// Weighted sum of the vertex as moved by up to four bones: weights 0.75 and 0.25 on x positions 2
// and 6 give 3. Weights are used as stored, without renormalising.
Vec3 skinPoint(const SkinnedModel& model, const std::vector<Mat4>& palette, size_t v) {
    if (v >= model.mesh.positions.size() || v >= model.joints.size() || v >= model.weights.size()) return Vec3(0.0f);
    const math::Vec4 p(model.mesh.positions[v], 1.0f);
    Vec3 out(0.0f);
    for (int k = 0; k < 4; ++k) {
        const float w = model.weights[v][k];
        const size_t j = model.joints[v][static_cast<size_t>(k)];
        if (w > 0 && j < palette.size()) out += w * Vec3(palette[j] * p);
    }
    return out;
}

// ---- Library --------------------------------------------------------------------

std::shared_ptr<const SkinnedModel> SkinnedModelLibrary::get(const std::filesystem::path& file) {
    // Normalising is purely textual, so "a/./b" and "a/b" share one entry without touching the
    // disk.
    const std::string key = file.lexically_normal().string();
    {
        std::lock_guard lock(mutex_);
        if (auto it = models_.find(key); it != models_.end()) return it->second;
    }
    // Read outside the lock: another thread may load another file meanwhile.
    auto model = std::make_shared<SkinnedModel>();
    std::string error;
    std::shared_ptr<const SkinnedModel> result;
    if (loadSkinnedModel(file, *model, error))
        result = std::move(model);
    std::lock_guard lock(mutex_);
    // If two threads loaded the same file, emplace keeps the first entry and both callers get that
    // one. A failed load is stored as null too, so it is not retried until clear().
    auto [it, inserted] = models_.emplace(key, result);
    // The first to finish wins; a loser's fault is not logged twice.
    if (inserted && !it->second) core::log::error("model " + key + ": " + error);
    return it->second;
}

// Drops only the library's references; models still held elsewhere live on, and the next get()
// reads the file again.
void SkinnedModelLibrary::clear() {
    std::lock_guard lock(mutex_);
    models_.clear();
}

SkinnedModelLibrary& skinnedModels() {
    static SkinnedModelLibrary library;
    return library;
}

} // namespace rl::mesh
