// SkinnedMeshRenderer: a shared skinned model posed by the object's Animator.
#include "platform/anim/anim.h"
#include "platform/core/log.h"
#include "platform/render/render.h"

#include <algorithm>

namespace rl::render {

namespace {

// The file `name` stands for under <data>/models, or "" (with `why`) when
// the name could reach outside that folder.
std::filesystem::path modelFile(const std::string& name, std::string& why) {
    // The checks below work on the path as written and do not touch the disk, so a missing file is
    // found later, when skinnedModels() is asked for it.
    const std::filesystem::path p(name);
    // An absolute path would replace everything to its left when joined with operator/, so it has
    // to be refused here.
    if (name.empty() || p.is_absolute()) {
        why = "must name a file in data/models";
        return {};
    }
    // Whole parts are compared, so "a/../b" is refused while a name like "a..b" passes.
    for (const auto& part : p)
        if (part == "..") {
            why = "may not leave data/models";
            return {};
        }
    const MaterialsRoot* root = MaterialsRoot::current();
    if (!root || root->dataRoot().empty()) {
        why = "has no data folder to be read from";
        return {};
    }
    std::filesystem::path file = root->dataRoot() / "models" / p;
    // "soldier" becomes "soldier.glb"; a name that already has an extension keeps it.
    if (!file.has_extension()) file += ".glb";
    return file;
}

} // namespace

SkinnedMeshRenderer::SkinnedMeshRenderer() { mesh = "soldier"; }

const mesh::SkinnedModel* SkinnedMeshRenderer::skinnedModel() const {
    // loaded_ tells "not tried yet" from an empty name, which equals loadedName_ at the start. A
    // failed load is remembered too, so its error is logged once per name and not at each call.
    if (!loaded_ || loadedName_ != model) {
        loaded_ = true;
        loadedName_ = model;
        model_.reset();
        // Matches no real frame count, so the next update() poses the new model even if the old
        // one was posed this frame.
        poseFrame_ = ~uint64_t{0};
        std::string why;
        const std::filesystem::path file = modelFile(model, why);
        if (file.empty())
            core::log::error(describeSelf() + ": model '" + model + "' " + why + "; drawing mesh '" + mesh +
                             "' instead");
        else if (!(model_ = mesh::skinnedModels().get(file)))
            // The library has said why; this says what is drawn instead.
            core::log::error(describeSelf() + ": model '" + model + "' cannot be used; drawing mesh '" + mesh +
                             "' instead");
    }
    return model_.get();
}

const mesh::Mesh* SkinnedMeshRenderer::meshData() const {
    if (const mesh::SkinnedModel* m = skinnedModel()) return &m->mesh;
    return MeshRenderer::meshData();
}

bool SkinnedMeshRenderer::tinted(size_t slot) const {
    return std::find(tintSlots.begin(), tintSlots.end(), static_cast<int>(slot)) != tintSlots.end();
}

void SkinnedMeshRenderer::update() const {
    // The pose and palette are worked out at most once a frame, by whichever of pose() or
    // palette() is asked first.
    const uint64_t frame = world().time().frameCount;
    if (frame == poseFrame_) return;
    // Without a model poseFrame_ stays as it was, so a model that turns up later in the same frame
    // is still posed.
    const mesh::SkinnedModel* m = skinnedModel();
    if (!m) {
        pose_.clear();
        palette_.clear();
        return;
    }
    poseFrame_ = frame;
    if (const anim::Animator* a = object().getComponent<anim::Animator>(); a && a->isActiveAndEnabled())
        a->samplePose(*m, pose_, scratch_);
    else if (const mesh::Clip* idle = m->findClip("Idle"))
        mesh::sampleClip(*m, *idle, 0.0f, true, pose_);
    else
        m->restPose(pose_);
    mesh::skinPalette(*m, pose_, globals_, palette_);
}

const std::vector<math::Mat4>& SkinnedMeshRenderer::palette() const {
    update();
    return palette_;
}

const mesh::Pose& SkinnedMeshRenderer::pose() const {
    update();
    return pose_;
}

void SkinnedMeshRenderer::onActivate() {
    // Loads ahead of the base class, so a bad name is reported on activation and not at the first
    // draw.
    skinnedModel();
    MeshRenderer::onActivate();
}

void SkinnedMeshRenderer::describe(core::ClassInfo<SkinnedMeshRenderer>& c) {
    c.field("model", &SkinnedMeshRenderer::model).field("tint", &SkinnedMeshRenderer::tint)
        .field("tintSlots", &SkinnedMeshRenderer::tintSlots);
}

} // namespace rl::render
