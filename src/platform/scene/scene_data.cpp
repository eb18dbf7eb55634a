#include "platform/scene/scene_data.h"

#include "platform/core/reflect.h"
#include "platform/scene/scene_json.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace rl::scene {

// The class registry lives in core; the loader reads it throughout.
using core::ClassInfoBase;
using core::FieldInfo;
using core::FieldKind;
using core::FieldType;
using core::registry;

using nlohmann::json;

// ---- Parsed form -------------------------------------------------------------------

struct FieldDef {
    std::string name;
    std::string where; // "file: json-path"
    json value;
};

struct ComponentDef {
    std::string type;
    std::string where;
    bool enabled = true;
    std::vector<FieldDef> fields;
};

struct ObjectDef {
    std::string where;
    std::string name;
    std::string tag = "Untagged";
    int layer = 0;
    bool active = true;
    math::Vec3 position{0.0f}, rotation{0.0f}, scale{1.0f};
    std::vector<ComponentDef> components;
    std::vector<ObjectDef> children;
};

struct SceneDef {
    std::string name;
    std::string file;
    std::vector<ObjectDef> roots;
};

const std::string& sceneName(const SceneDef& def) { return def.name; }

namespace {

class Parser {
public:
    Parser(std::filesystem::path root, std::vector<std::string>& errors, ParseProgress* progress)
        : root_(std::move(root)), errors_(errors), progress_(progress) {}

    std::shared_ptr<SceneDef> scene(const std::string& name) {
        auto def = std::make_shared<SceneDef>();
        def->name = name;
        def->file = relative(sceneFile(name));
        const json* doc = read(sceneFile(name));
        if (!doc) return nullptr;
        if (!doc->is_object()) {
            fail(def->file, "$", "a scene file holds an object {\"objects\": [...]}");
            return nullptr;
        }
        for (auto it = doc->begin(); it != doc->end(); ++it)
            if (it.key() != "name" && it.key() != "objects")
                fail(def->file, "$." + it.key(), "unknown key (a scene has \"name\" and \"objects\")");
        if (doc->contains("name") && (*doc)["name"] != name)
            fail(def->file, "$.name", "the scene is called '" + name + "' by its file name");
        if (!doc->contains("objects") || !(*doc)["objects"].is_array()) {
            fail(def->file, "$.objects", "expects an array of objects");
            return nullptr;
        }
        const json& objs = (*doc)["objects"];
        for (size_t i = 0; i < objs.size(); ++i) {
            ObjectDef o;
            if (object(objs[i], def->file, "$.objects[" + std::to_string(i) + "]", o))
                def->roots.push_back(std::move(o));
        }
        if (!ok_) return nullptr;
        return def;
    }

private:
    std::filesystem::path sceneFile(const std::string& n) const { return root_ / "scenes" / (n + ".json"); }
    std::filesystem::path prefabFile(const std::string& n) const { return root_ / "prefabs" / (n + ".json"); }

    std::string relative(const std::filesystem::path& p) const {
        std::error_code ec;
        auto rel = std::filesystem::relative(p, root_.parent_path(), ec);
        return ec || rel.empty() ? p.string() : rel.string();
    }

    void fail(const std::string& file, const std::string& path, const std::string& what) {
        ok_ = false;
        if (errors_.size() < 50) errors_.push_back(file + ": " + path + ": " + what);
    }

    static bool validName(const std::string& n) {
        return !n.empty() && n.find('/') == std::string::npos && n.find("..") == std::string::npos &&
               n.find('\\') == std::string::npos;
    }

    const json* read(const std::filesystem::path& file) {
        auto key = file.string();
        if (auto it = docs_.find(key); it != docs_.end()) return &it->second;
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            fail(relative(file), "$", "cannot read the file");
            return nullptr;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        json doc = json::parse(ss.str(), nullptr, false, true);
        if (progress_) progress_->filesRead.fetch_add(1);
        if (doc.is_discarded()) {
            // Parse again with exceptions for the position of the fault.
            std::string what = "is not valid JSON";
            try {
                json ignored = json::parse(ss.str(), nullptr, true, true);
                (void)ignored;
            } catch (const json::parse_error& e) {
                what = std::string("is not valid JSON (") + e.what() + ")";
            }
            fail(relative(file), "$", what);
            return nullptr;
        }
        return &docs_.emplace(key, std::move(doc)).first->second;
    }

    bool vec3(const json& j, const std::string& file, const std::string& path, math::Vec3& out) {
        if (!j.is_array() || j.size() != 3 || !j[0].is_number() || !j[1].is_number() || !j[2].is_number()) {
            fail(file, path, "expects [x, y, z]");
            return false;
        }
        out = math::Vec3(j[0].get<float>(), j[1].get<float>(), j[2].get<float>());
        return true;
    }

    // Reads the plain keys of an object node into `o` (over what is there).
    void header(const json& j, const std::string& file, const std::string& path, ObjectDef& o) {
        if (j.contains("name")) {
            if (!j["name"].is_string() || j["name"].get<std::string>().empty() ||
                j["name"].get<std::string>().find('/') != std::string::npos)
                fail(file, path + ".name", "expects a non-empty name without '/'");
            else
                o.name = j["name"].get<std::string>();
        }
        if (j.contains("tag")) {
            if (!j["tag"].is_string())
                fail(file, path + ".tag", "expects a text");
            else
                o.tag = j["tag"].get<std::string>();
        }
        if (j.contains("layer")) {
            if (!j["layer"].is_number_integer() || j["layer"].get<int>() < 0 || j["layer"].get<int>() > 31)
                fail(file, path + ".layer", "expects an integer from 0 to 31");
            else
                o.layer = j["layer"].get<int>();
        }
        if (j.contains("active")) {
            if (!j["active"].is_boolean())
                fail(file, path + ".active", "expects true or false");
            else
                o.active = j["active"].get<bool>();
        }
        if (j.contains("transform")) {
            const json& t = j["transform"];
            if (!t.is_object()) {
                fail(file, path + ".transform", "expects {position, rotation, scale}");
            } else {
                for (auto it = t.begin(); it != t.end(); ++it) {
                    std::string p = path + ".transform." + it.key();
                    if (it.key() == "position")
                        vec3(*it, file, p, o.position);
                    else if (it.key() == "rotation")
                        vec3(*it, file, p, o.rotation);
                    else if (it.key() == "scale")
                        vec3(*it, file, p, o.scale);
                    else
                        fail(file, p, "unknown key (use position, rotation in degrees, scale)");
                }
            }
        }
    }

    void component(const json& j, const std::string& file, const std::string& path, ObjectDef& o) {
        if (!j.is_object() || !j.contains("type") || !j["type"].is_string()) {
            fail(file, path, "a component is an object with a \"type\"");
            return;
        }
        std::string type = j["type"].get<std::string>();
        const ClassInfoBase* cls = registry().find(type);
        if (!cls || !cls->canCreate()) {
            fail(file, path + ".type", "unknown component type '" + type + "'");
            return;
        }
        // An instance's component overrides the prefab's first one of its type.
        ComponentDef* target = nullptr;
        for (auto& c : o.components)
            if (c.type == type) {
                target = &c;
                break;
            }
        if (!target) {
            o.components.push_back(ComponentDef{type, file + ": " + path, true, {}});
            target = &o.components.back();
        }
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string& key = it.key();
            if (key == "type") continue;
            if (key == "enabled") {
                if (!it->is_boolean())
                    fail(file, path + ".enabled", "expects true or false");
                else
                    target->enabled = it->get<bool>();
                continue;
            }
            if (!cls->findField(key)) {
                fail(file, path + "." + key, type + " has no field '" + key + "'");
                continue;
            }
            FieldDef f{key, file + ": " + path + "." + key, *it};
            bool replaced = false;
            for (auto& old : target->fields)
                if (old.name == key) {
                    old = f;
                    replaced = true;
                }
            if (!replaced) target->fields.push_back(std::move(f));
        }
    }

    // Fills `o` from node `j`; a prefab instance starts from its prefab.
    bool object(const json& j, const std::string& file, const std::string& path, ObjectDef& o) {
        if (!j.is_object()) {
            fail(file, path, "an object is a JSON object with a \"name\"");
            return false;
        }
        static const std::set<std::string> keys = {"name",      "tag",        "layer",    "active",
                                                   "transform", "components", "children", "prefab"};
        for (auto it = j.begin(); it != j.end(); ++it)
            if (!keys.count(it.key()))
                fail(file, path + "." + it.key(),
                     "unknown key (an object has name, tag, layer, active, transform, components, children, prefab)");
        if (j.contains("prefab")) {
            if (!j["prefab"].is_string() || !validName(j["prefab"].get<std::string>())) {
                fail(file, path + ".prefab", "expects the name of a file in data/prefabs");
                return false;
            }
            std::string prefab = j["prefab"].get<std::string>();
            if (prefabStack_.count(prefab)) {
                fail(file, path + ".prefab", "prefab '" + prefab + "' contains itself");
                return false;
            }
            auto pf = prefabFile(prefab);
            if (!docs_.count(pf.string())) {
                std::error_code ec;
                if (!std::filesystem::is_regular_file(pf, ec)) {
                    fail(file, path + ".prefab", "no prefab '" + prefab + "' (" + relative(pf) + " does not exist)");
                    return false;
                }
                if (progress_) progress_->filesKnown.fetch_add(1);
            }
            const json* doc = read(pf);
            if (!doc) return false;
            prefabStack_.insert(prefab);
            bool good = object(*doc, relative(pf), "$", o);
            prefabStack_.erase(prefab);
            if (!good) return false;
        } else if (!j.contains("name")) {
            fail(file, path + ".name", "every object needs a name");
        }
        o.where = file + ": " + path;
        header(j, file, path, o);
        if (j.contains("components")) {
            const json& cs = j["components"];
            if (!cs.is_array())
                fail(file, path + ".components", "expects an array");
            else
                for (size_t i = 0; i < cs.size(); ++i)
                    component(cs[i], file, path + ".components[" + std::to_string(i) + "]", o);
        }
        if (j.contains("children")) {
            const json& ch = j["children"];
            if (!ch.is_array()) {
                fail(file, path + ".children", "expects an array");
            } else {
                for (size_t i = 0; i < ch.size(); ++i) {
                    std::string cp = path + ".children[" + std::to_string(i) + "]";
                    // A child named like one of the prefab's is laid over it.
                    ObjectDef* existing = nullptr;
                    if (ch[i].is_object() && ch[i].contains("name") && !ch[i].contains("prefab"))
                        for (auto& c : o.children)
                            if (ch[i]["name"].is_string() && c.name == ch[i]["name"].get<std::string>()) existing = &c;
                    if (existing) {
                        object(ch[i], file, cp, *existing);
                    } else {
                        ObjectDef c;
                        if (object(ch[i], file, cp, c)) o.children.push_back(std::move(c));
                    }
                }
            }
        }
        return true;
    }

    std::filesystem::path root_;
    std::vector<std::string>& errors_;
    ParseProgress* progress_;
    std::map<std::string, json> docs_;
    std::set<std::string> prefabStack_;
    bool ok_ = true;
};

// ---- Building -----------------------------------------------------------------------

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
            o = world_.createObject(d.name, parent, false);
        } else {
            roots_.push_back(world_.createDetached(d.name));
            o = roots_.back().get();
        }
        o->tag = d.tag;
        o->layer = d.layer;
        o->transform().setLocalPosition(d.position);
        o->transform().setLocalRotation(math::euler(d.rotation));
        o->transform().setLocalScale(d.scale);
        for (const ComponentDef& cd : d.components) {
            const ClassInfoBase* cls = registry().find(cd.type);
            core::Component* c = o->addComponent(cls->create());
            if (auto* b = dynamic_cast<core::Behaviour*>(c); b && !cd.enabled) b->setEnabled(false);
            for (const FieldDef& f : cd.fields) {
                const FieldInfo* fi = cls->findField(f.name);
                if (needsScene(*fi->type))
                    later_.push_back(Pending{c, fi, &f, o});
                else
                    assign(Pending{c, fi, &f, o});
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
        std::string err = assignField(*p.component, *p.field, p.def->value, resolve);
        // Messages start with ":" or "[i]", continuing the field's own path.
        if (!err.empty() && errors_.size() < 50) errors_.push_back(p.def->where + err);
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

std::shared_ptr<const SceneDef> parseScene(const std::filesystem::path& dataRoot, const std::string& name,
                                           std::vector<std::string>& errors, ParseProgress* progress) {
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) {
        errors.push_back("scene '" + name + "': not a valid scene name");
        return nullptr;
    }
    Parser parser(dataRoot, errors, progress);
    return parser.scene(name);
}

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
