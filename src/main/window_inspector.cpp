/*
 * Draws a read-only debug window with Dear ImGui: a status line, the scene's object tree, and the
 * selected object's components with their field values. Each frame, draw() walks the world's roots
 * through the recursive node(), which records a click in selected_, and then passes that object to
 * details(). Because the tree comes first, a click shows its details in the same frame. Nothing is
 * cached between frames except the selection and the visibility flag.
 */
#include "main/window_inspector.h"

#include "main/window_imgui.h"
#include "platform/core/reflect.h"
#include "platform/scene/scene_json.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>

namespace rl::main {

void Inspector::draw(app::Engine& engine, float framesPerSecond) {
    ImGui::SetNextWindowPos(ImVec2(12, 12), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(560, 640), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowBgAlpha(0.96f);
    // The close button clears visible_ through this pointer. Begin returns false when the window
    // is collapsed or clipped, yet End must still be called; the same holds for BeginChild and
    // EndChild below.
    if (!ImGui::Begin("Inspector (F1)", &visible_)) {
        ImGui::End();
        return;
    }
    const core::Time& t = engine.world().time();
    ImGui::Text("Scene %s   frame %llu   %.0f fps   time scale %.2f", engine.scenes().activeName().c_str(),
                static_cast<unsigned long long>(t.frameCount), framesPerSecond, t.timeScale);
    // The tree takes 45% of the height left, but at least 120: with 600 left it gets 270, with 200
    // left it gets 120. The details pane fills the rest.
    const float treeHeight = std::max(120.0f, ImGui::GetContentRegionAvail().y * 0.45f);
    if (ImGui::BeginChild("tree", ImVec2(0, treeHeight), true)) {
        for (const auto& root : engine.world().roots())
            node(*root);
    }
    ImGui::EndChild();
    if (ImGui::BeginChild("details", ImVec2(0, 0), true)) {
        if (core::SceneObject* o = selected_.get())
            details(*o);
        else
            ImGui::TextDisabled("Select an object above.");
    }
    ImGui::EndChild();
    ImGui::End();
}

void Inspector::node(core::SceneObject& o) {
    ImGuiTreeNodeFlags flags =
        ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_OpenOnDoubleClick | ImGuiTreeNodeFlags_SpanAvailWidth;
    const bool leaf = o.children().empty();
    // An open leaf pushes nothing on the ID stack, so the TreePop below must be skipped for it.
    if (leaf) flags |= ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen;
    if (selected_.get() == &o) flags |= ImGuiTreeNodeFlags_Selected;
    const bool inactive = !o.activeInHierarchy();
    if (inactive) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    const std::string label = (o.name.empty() ? std::string("(unnamed)") : o.name) + (o.activeSelf() ? "" : "  (off)");
    // The instance id keys the node, so siblings with equal names keep separate open states. The
    // label goes through "%s" so that a percent sign in a name is not read as a format.
    const bool open =
        ImGui::TreeNodeEx(reinterpret_cast<void*>(static_cast<uintptr_t>(o.instanceId())), flags, "%s", label.c_str());
    // Popped before the children are drawn, so each child picks its own colour.
    if (inactive) ImGui::PopStyleColor();
    // A click that opens or closes the node leaves the selection alone.
    if (ImGui::IsItemClicked() && !ImGui::IsItemToggledOpen()) selected_ = &o;
    if (open && !leaf) {
        for (const auto& child : o.children())
            node(*child);
        ImGui::TreePop();
    }
}

void Inspector::details(core::SceneObject& o) {
    ImGui::TextUnformatted(o.path().c_str());
    ImGui::Text("active %s (in scene %s)   tag %s   layer %d%s", o.activeSelf() ? "yes" : "no",
                o.activeInHierarchy() ? "yes" : "no", o.tag.c_str(), o.layer, o.persistent() ? "   persistent" : "");
    const math::Vec3 p = o.transform().localPosition(), e = o.transform().localEulerAngles(),
                     s = o.transform().localScale();
    auto z = [](float v) { return v == 0.0f ? 0.0f : v; }; // no "-0.0"
    ImGui::TextWrapped("position %.2f %.2f %.2f   rotation %.1f %.1f %.1f   scale %.2f %.2f %.2f", z(p.x), z(p.y),
                       z(p.z), z(e.x), z(e.y), z(e.z), z(s.x), z(s.y), z(s.z));
    for (const auto& c : o.components()) {
        // Scopes the header and the "fields" table by component, since two components of one type
        // would otherwise share ImGui IDs.
        ImGui::PushID(reinterpret_cast<void*>(static_cast<uintptr_t>(c->instanceId())));
        const std::string type(c->typeName());
        if (ImGui::CollapsingHeader(type.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
            if (auto* b = dynamic_cast<core::Behaviour*>(c.get()); b && !b->enabled()) ImGui::TextDisabled("disabled");
            const core::ClassInfoBase* info = core::registry().of(*c);
            if (!info) {
                ImGui::TextDisabled("not registered");
            } else if (ImGui::BeginTable("fields", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
                for (const core::FieldInfo* f : info->allFields()) {
                    std::string value;
                    // Caught per field, so one that throws shows its error and the remaining rows
                    // still appear. The replace handler turns invalid UTF-8 into a substitute
                    // character instead of throwing.
                    try {
                        value =
                            scene::fieldToJson(*c, *f).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                    } catch (const std::exception& ex) {
                        value = std::string("(unreadable: ") + ex.what() + ")";
                    }
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    ImGui::TextUnformatted(f->name.c_str());
                    ImGui::TableNextColumn();
                    // Zero wraps at the right edge of the column.
                    ImGui::PushTextWrapPos(0.0f);
                    ImGui::TextUnformatted(value.c_str());
                    ImGui::PopTextWrapPos();
                }
                // Unlike EndChild, EndTable may only follow a BeginTable that returned true.
                ImGui::EndTable();
            }
        }
        ImGui::PopID();
    }
}

} // namespace rl::main
