// Building a parsed scene's objects on the main thread, then resolving the
// references between them once the whole scene exists.
#include "platform/core/reflect.h"
#include "platform/scene/scene_data.h"
#include "platform/scene/scene_def.h"
#include "platform/scene/scene_json.h"

namespace rl::scene {

using core::FieldInfo;
using core::FieldKind;
using core::FieldType;

namespace {

struct Pending {
    core::Component* component;
    const FieldInfo* field;
    const FieldDef* def;
    core::SceneObject* holder;
};

class Builder {
public:
    Builder(core::World& world, std::vector<std::unique_ptr<core::SceneObject>>& roots,
            std::vector<std::string>& errors)
        : world_(world), roots_(roots), errors_(errors) {}

    void build(const ObjectDef& d, core::SceneObject* parent) {
        core::SceneObject* o;
        if (parent) {
            o = world_.createObject(std::string(d.name), parent, false);
        } else {
            roots_.push_back(world_.createDetached(std::string(d.name)));
            o = roots_.back().get();
        }
        o->tag = d.tag;
        o->layer = d.layer;
        o->transform().setLocalPosition(d.position);
        o->transform().setLocalRotation(math::euler(d.rotation));
        o->transform().setLocalScale(d.scale);
        for (const ComponentDef& cd : d.components) {
            core::Component* c = o->addComponent(cd.cls->create());
            if (auto* b = dynamic_cast<core::Behaviour*>(c); b && !cd.enabled) b->setEnabled(false);
            for (const FieldDef& f : cd.fields) {
                if (needsScene(*f.field->type))
                    later_.push_back(Pending{c, f.field, &f, o});
                else
                    assign(Pending{c, f.field, &f, o});
            }
        }
        for (const ObjectDef& cd : d.children)
            build(cd, o);
        // Activity last, so children are built under the right flags.
        if (!d.active) o->setActive(false);
    }

    void resolveAll() {
        for (const Pending& p : later_)
            assign(p);
    }

private:
    static bool needsScene(const FieldType& t) {
        if (t.kind == FieldKind::List) return needsScene(*t.element);
        return t.kind == FieldKind::ObjectRef || t.kind == FieldKind::ComponentRef || t.kind == FieldKind::Event;
    }

    void assign(const Pending& p) {
        PathResolver resolve = [&](const std::string& path) { return find(path, p.holder); };
        std::string err = assignField(*p.component, *p.field, *p.def->value, resolve);
        // Messages start with ":" or "[i]", continuing the field's own path.
        if (!err.empty() && errors_.size() < 50) errors_.push_back(p.def->where() + err);
    }

    // "Root/Child" from the new scene's roots, then the kept objects;
    // "./Child" and "../Sibling" from the object holding the field.
    core::SceneObject* find(const std::string& path, core::SceneObject* holder) const {
        if (path.empty()) return nullptr;
        if (path == "." || path.rfind("./", 0) == 0 || path.rfind("..", 0) == 0) return holder->findChild(path);
        size_t slash = path.find('/');
        std::string first = path.substr(0, slash);
        std::string rest = slash == std::string::npos ? "" : path.substr(slash + 1);
        for (auto& r : roots_)
            if (r->name == first) return rest.empty() ? r.get() : r->findChild(rest);
        for (auto& r : world_.roots())
            if (r->persistent() && r->name == first) return rest.empty() ? r.get() : r->findChild(rest);
        return nullptr;
    }

    core::World& world_;
    std::vector<std::unique_ptr<core::SceneObject>>& roots_;
    std::vector<std::string>& errors_;
    std::vector<Pending> later_;
};

} // namespace

bool instantiate(core::World& world, const SceneDef& def, std::vector<std::unique_ptr<core::SceneObject>>& roots,
                 std::vector<std::string>& errors) {
    size_t before = errors.size();
    Builder b(world, roots, errors);
    for (const ObjectDef& o : def.roots)
        b.build(o, nullptr);
    b.resolveAll();
    if (errors.size() != before) {
        roots.clear(); // staged objects: no hook has run, they simply go
        return false;
    }
    return true;
}

} // namespace rl::scene
