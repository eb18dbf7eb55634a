// The kept list of mesh renderers and their cached world matrices.
#include "platform/render/render.h"

#include <unordered_map>

namespace rl::render {

namespace {
// One list per world that has a drawing mesh renderer.
std::unordered_map<const core::World*, std::unique_ptr<DrawList>>& lists() {
    static std::unordered_map<const core::World*, std::unique_ptr<DrawList>> all;
    return all;
}
} // namespace

DrawList& DrawList::of(const core::World& world) {
    std::unique_ptr<DrawList>& slot = lists()[&world];
    if (!slot) {
        slot = std::make_unique<DrawList>();
        slot->world_ = &world;
    }
    return *slot;
}

size_t DrawList::listCount() { return lists().size(); }

void DrawList::add(MeshRenderer& r) {
    if (r.drawList_) return;
    r.drawList_ = this;
    r.drawSlot_ = entries_.size();
    Entry e;
    e.renderer = &r;
    entries_.push_back(std::move(e));
    ++live_;
}

void DrawList::remove(MeshRenderer& r) {
    if (r.drawList_ != this) return;
    if (r.drawSlot_ < entries_.size() && entries_[r.drawSlot_].renderer == &r) {
        entries_[r.drawSlot_] = Entry{};
        holes_ = true;
        --live_;
    }
    r.drawList_ = nullptr;
    r.drawSlot_ = 0;
    // Last one out: the list goes (this with it), so ended worlds leave nothing behind.
    if (live_ == 0) lists().erase(world_);
}

void DrawList::refresh() {
    if (holes_) {
        // Compacting keeps the order; slots are renumbered.
        size_t out = 0;
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (!entries_[i].renderer) continue;
            if (out != i) entries_[out] = std::move(entries_[i]);
            entries_[out].renderer->drawSlot_ = out;
            ++out;
        }
        entries_.resize(out);
        holes_ = false;
    }
    for (Entry& e : entries_) {
        const MeshRenderer& r = *e.renderer;
        bool moved = false;
        // A known mesh is looked up again only when the name changes; an
        // unknown one every time, as it may be added to the library later.
        if (!e.mesh || e.meshName != r.mesh) {
            const mesh::Mesh* m = r.meshData();
            if (m != e.mesh) moved = true;
            e.mesh = m;
            e.meshName = r.mesh;
        }
        const core::Transform& t = r.transform();
        if (e.version != t.worldVersion()) {
            e.version = t.worldVersion();
            e.model = t.localToWorld();
            const glm::mat3 m3(e.model);
            e.normalMatrix = glm::transpose(glm::inverse(m3));
            e.mirrored = glm::determinant(m3) < 0;
            ++matrixUpdates_;
            moved = true;
        }
        if (moved) e.box = e.mesh ? e.mesh->bounds.transformed(e.model) : mesh::Bounds{};
    }
}

} // namespace rl::render
