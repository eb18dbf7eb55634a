// Parsing scene and prefab files into a SceneDef: no scene object is touched,
// so this may run on a loader thread. Every fault is "file: json-path: what".
#include "platform/core/reflect.h"
#include "platform/scene/scene_data.h"
#include "platform/scene/scene_def.h"
#include "platform/scene/scene_json.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>

namespace rl::scene {

using core::ClassInfoBase;
using core::registry;
using nlohmann::json;

// The returned reference points into `def`, so it lives only as long as `def` does.
const std::string& sceneName(const SceneDef& def) { return def.name; }

namespace {

// Opened at the end, so `tellg` gives the size and the text is read in one go. A short read gives
// nullopt, which load() records as a missing file. An empty file gives an empty text instead, so
// it is not taken for missing.
std::optional<std::string> readFromDisk(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    std::streamoff size = in.tellg();
    if (size < 0) return std::nullopt;
    std::string text(static_cast<size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(text.data(), size)) return std::nullopt;
    return text;
}

// Names are pasted into "scenes/<name>.json" and "prefabs/<name>.json", so separators and ".." are
// refused as they could lead out of that folder. "Btn.small" passes; "ui/Btn" and "a..b" do not.
bool validName(const std::string& n) {
    return !n.empty() && n.find('/') == std::string::npos && n.find("..") == std::string::npos &&
           n.find('\\') == std::string::npos;
}

// a + b, held just above the object limit so counts never overflow.
size_t addCapped(size_t a, size_t b) { return std::min(a + b, kMaxSceneObjects + 1); }

// One parse of one scene. scene() loads the scene file, sizes it with count(), then expands it
// with object(), which recurses through prefabs and children and hands the rest to header() and
// component(). Both passes share the documents cached by load() and prefab(). Faults are collected
// rather than thrown, so one run reports many of them, and `ok_` decides at the end whether a
// definition is returned.
class Parser {
public:
    // `errors` is held by reference and must outlive the parser. A null `progress` turns counting
    // off, and an empty `readFile` means reading from disk.
    Parser(const std::filesystem::path& root, std::vector<std::string>& errors, ParseProgress* progress,
           const ReadFile& readFile)
        : root_(root), errors_(errors), progress_(progress), readFile_(readFile ? readFile : ReadFile(readFromDisk)) {
        // Files are named for messages from the data folder down
        // ("data/prefabs/Btn.json"), by string alone: no file system call.
        std::filesystem::path base = root_.has_filename() ? root_.filename() : root_.parent_path().filename();
        // Both "x/data" and "x/data/" give "data/": with a trailing slash the file name is empty,
        // so the parent's is used. A root with no name at all, such as "/", is kept as it stands
        // and gets no second slash.
        label_ = base.empty() ? root_.string() : base.string();
        if (!label_.empty() && label_.back() != '/') label_ += '/';
    }

    std::shared_ptr<SceneDef> scene(const std::string& name) {
        auto def = std::make_shared<SceneDef>();
        def->name = name;
        def->file = label_ + "scenes/" + name + ".json";
        bool missing = false;
        const json* doc = load(root_ / "scenes" / (name + ".json"), def->file, &missing);
        // A missing file is reported here because load() leaves that to its caller; a file that is
        // there but faulty has been reported by load() already.
        if (!doc) {
            if (missing) fail(def->file, "$", "cannot read the file");
            return nullptr;
        }
        if (!doc->is_object()) {
            fail(def->file, "$", "a scene file holds an object {\"objects\": [...]}");
            return nullptr;
        }
        for (auto it = doc->begin(); it != doc->end(); ++it)
            if (it.key() != "name" && it.key() != "objects")
                fail(def->file, "$." + it.key(), "unknown key (a scene has \"name\" and \"objects\")");
        // `contains` must come first: indexing a const json object with an absent key is undefined
        // behaviour. A name that is not a text also compares unequal and is reported.
        if (doc->contains("name") && (*doc)["name"] != name)
            fail(def->file, "$.name", "the scene is called '" + name + "' by its file name");
        if (!doc->contains("objects") || !(*doc)["objects"].is_array()) {
            fail(def->file, "$.objects", "expects an array of objects");
            return nullptr;
        }
        const json& objs = (*doc)["objects"];
        // Counted before anything is expanded: prefabs of prefabs multiply.
        size_t total = 0;
        for (const json& o : objs)
            total = addCapped(total, count(o, 1));
        // Returning here is what keeps the expansion below bounded: object() has no limit of its
        // own on the number of objects, only on their depth.
        if (total > kMaxSceneObjects) {
            fail(def->file, "$.objects",
                 "the scene would build more than " + std::to_string(kMaxSceneObjects) +
                     " objects with its prefabs expanded; use fewer prefab instances or split the scene");
            return nullptr;
        }
        for (size_t i = 0; i < objs.size(); ++i) {
            ObjectDef o;
            // A root that cannot be used is left out and the loop goes on, so faults in later
            // roots are reported in the same run.
            if (object(objs[i], def->file, "$.objects[" + std::to_string(i) + "]", o, 1))
                def->roots.push_back(std::move(o));
        }
        // `roots` may be incomplete or hold half-read objects by now, so a single fault anywhere
        // refuses the whole scene.
        if (!ok_) return nullptr;
        // The fields in `roots` point into these documents and into `places_`, so the definition
        // must take both over. Moving the unique_ptrs and the deque leaves the pointed-to values
        // at the same addresses. Missing and faulty files have no document to hand over.
        for (auto& [label, d] : docs_)
            if (d.doc) def->docs.emplace(label, std::move(d.doc));
        def->places = std::move(places_);
        return def;
    }

private:
    // The document sits behind a pointer so that its address stays the same when the Doc is moved
    // into the map and the document later into the SceneDef.
    struct Doc {
        std::unique_ptr<const json> doc; // null if missing or faulty
        bool missing = false;
    };

    void fail(const std::string& file, const std::string& path, const std::string& what) {
        failAt(file + ": " + path, what);
    }
    // `where` is "file: json-path" already.
    void failAt(const std::string& where, const std::string& what) {
        // Set apart from the list, since the list stops growing at 50 lines and may hold lines
        // from before this parse; its size cannot tell whether this parse failed.
        ok_ = false;
        if (errors_.size() < 50) errors_.push_back(where + ": " + what);
    }

    // The parsed file, read once; null if it is missing (not reported) or
    // faulty (reported once, at its top).
    const json* load(const std::filesystem::path& file, const std::string& label, bool* missing = nullptr) {
        auto it = docs_.find(label);
        if (it == docs_.end()) {
            Doc d;
            std::optional<std::string> text = readFile_(file);
            if (progress_) progress_->filesRead.fetch_add(1);
            // Not reported here: the caller knows which place asked for the file and can name it,
            // as object() does for a prefab.
            if (!text) {
                d.missing = true;
            } else {
                auto doc = std::make_unique<json>();
                if (std::string what = parseJsonText(*text, *doc); !what.empty())
                    fail(label, "$", what);
                else
                    d.doc = std::move(doc);
            }
            // Missing and faulty files are stored too, so a second request neither reads the file
            // again nor repeats its error.
            it = docs_.emplace(label, std::move(d)).first;
        }
        if (missing) *missing = it->second.missing;
        return it->second.doc.get();
    }

    // If `doc` is null, `missing` tells the two cases apart: true means the user of the prefab
    // must report it, false means load() already has.
    struct Prefab {
        std::string label; // "data/prefabs/Btn.json"
        const json* doc;   // null if missing or faulty
        bool missing;
    };

    // The prefab `name`, read once; instances find it by name alone.
    const Prefab& prefab(const std::string& name) {
        auto it = prefabs_.find(name);
        if (it != prefabs_.end()) return it->second;
        // Raised before load() raises `filesRead`, so whoever watches the progress sees the prefab
        // as outstanding first. The early return above keeps a prefab used many times from being
        // counted again.
        if (progress_) progress_->filesKnown.fetch_add(1);
        Prefab p{label_ + "prefabs/" + name + ".json", nullptr, false};
        p.doc = load(root_ / "prefabs" / (name + ".json"), p.label, &p.missing);
        // The reference stays valid while nested prefabs are added, because map nodes do not move.
        // object() relies on this when it passes `label` down its recursion.
        return prefabs_.emplace(name, std::move(p)).first->second;
    }

    // Objects `node` would build with its prefabs expanded (a child laid over
    // a prefab's child counts as one more). Reports nothing: the full pass
    // reports each fault where it is met.
    size_t count(const json& node, size_t depth) {
        // Anything that is not an object, or lies too deep, counts as one and is not entered;
        // object() refuses it later.
        if (!node.is_object() || depth > kMaxObjectDepth) {
            if (depth > kMaxObjectDepth) countCut_ = true;
            return 1;
        }
        size_t n = 1;
        auto p = node.find("prefab");
        if (p != node.end() && p->is_string() && validName(p->get<std::string>())) {
            const std::string& name = p->get_ref<const std::string&>();
            // The remembered count covers the prefab alone; the children an instance lists itself
            // are added below. If a prefab builds 3 objects, an instance of it with one listed
            // child counts 3 + 1 = 4.
            if (auto m = counted_.find(name); m != counted_.end()) {
                n = m->second;
            } else if (!counting_.count(name)) {
                // A prefab already being counted is not entered again. Depth alone would not end
                // that recursion, since a prefab's root is counted at the depth of its instance. A
                // prefab without a document leaves `n` at 1.
                if (const json* doc = prefab(name).doc) {
                    bool cutBefore = countCut_;
                    // Cleared so that the flag tells about this prefab only; the earlier value is
                    // joined back in below, so that an enclosing prefab also learns that its count
                    // was cut.
                    countCut_ = false;
                    counting_.insert(name);
                    n = count(*doc, depth);
                    counting_.erase(name);
                    // A count cut short by depth depends on where it was met.
                    if (!countCut_) counted_[name] = n;
                    countCut_ = countCut_ || cutBefore;
                }
            }
        }
        auto ch = node.find("children");
        if (ch != node.end() && ch->is_array())
            for (const json& c : *ch) {
                n = addCapped(n, count(c, depth + 1));
                // Past the limit the exact number no longer matters, as scene() refuses the load
                // either way.
                if (n > kMaxSceneObjects) break;
            }
        return n;
    }

    // [x, y, z] into `out`; false (and `out` untouched) for anything else.
    static bool vec3(const json& j, math::Vec3& out) {
        // Filled apart from `out`, as a fault in z shows only after x and y have been written.
        math::Vec3 v;
        if (!j.is_array() || j.size() != 3 || !jsonToFloat(j[0], v.x) || !jsonToFloat(j[1], v.y) ||
            !jsonToFloat(j[2], v.z))
            return false;
        out = v;
        return true;
    }

    // The keys of an object node, met in one pass over it.
    struct Keys {
        // Null means the key is absent. A key written as JSON null still gets a pointer, so
        // header() reports it as a wrong type instead of passing over it.
        const json *name = nullptr, *tag = nullptr, *layer = nullptr, *active = nullptr, *transform = nullptr,
                   *components = nullptr, *children = nullptr, *prefab = nullptr;
    };

    // Reads the plain keys of an object node into `o` (over what is there).
    void header(const Keys& k, const std::string& file, const std::string& path, ObjectDef& o) {
        // Every key here works alike: absent keeps what `o` has, which for an instance is the
        // prefab's value, and a faulty one is reported and also leaves `o` as it was.
        if (const json* n = k.name) {
            if (!n->is_string() || n->get_ref<const std::string&>().empty() ||
                n->get_ref<const std::string&>().find('/') != std::string::npos)
                fail(file, path + ".name", "expects a non-empty name without '/'");
            else
                o.name = n->get_ref<const std::string&>();
        }
        if (const json* t = k.tag) {
            if (!t->is_string())
                fail(file, path + ".tag", "expects a text");
            else
                o.tag = t->get_ref<const std::string&>();
        }
        if (const json* l = k.layer) {
            // Range-checked as it stands in the file, before any narrowing.
            bool inRange = (l->is_number_unsigned() && l->get<uint64_t>() <= 31) ||
                           (l->is_number_integer() && l->get<int64_t>() >= 0 && l->get<int64_t>() <= 31);
            // 4294967298 is refused here, while cut to 32 bits first it would have passed as 2. A
            // layer written as 3.0 is a floating-point number in JSON and is refused as well.
            if (!inRange)
                fail(file, path + ".layer", "expects an integer from 0 to 31");
            else
                o.layer = static_cast<int>(l->get<int64_t>());
        }
        if (const json* a = k.active) {
            if (!a->is_boolean())
                fail(file, path + ".active", "expects true or false");
            else
                o.active = a->get<bool>();
        }
        if (const json* tr = k.transform) {
            const json& t = *tr;
            if (!t.is_object()) {
                fail(file, path + ".transform", "expects {position, rotation, scale}");
            } else {
                // The three vectors are laid over one by one: an instance that gives only
                // "position" keeps the prefab's rotation and scale.
                for (auto it = t.begin(); it != t.end(); ++it) {
                    const std::string& key = it.key();
                    math::Vec3* v = key == "position"   ? &o.position
                                    : key == "rotation" ? &o.rotation
                                    : key == "scale"    ? &o.scale
                                                        : nullptr;
                    if (!v)
                        fail(file, path + ".transform." + key,
                             "unknown key (use position, rotation in degrees, scale)");
                    else if (!vec3(*it, *v))
                        fail(file, path + ".transform." + key, "expects [x, y, z] (numbers within float range)");
                }
            }
        }
    }

    // Component entry `index` of the object at `path`. The first `inherited` of
    // `o.components` came from a prefab; `listed` holds the types of this list's
    // earlier entries.
    void component(const json& j, const std::string& file, const std::string& objectPath, size_t index, ObjectDef& o,
                   size_t inherited, std::vector<const ClassInfoBase*>& listed) {
        // Recorded before the checks, so that the messages below can use it too. Fields keep its
        // address, which holds because adding to the end of a deque does not move its elements.
        places_.push_back(file + ": " + objectPath + ".components[" + std::to_string(index) + "]");
        const std::string& place = places_.back();
        auto typeKey = j.is_object() ? j.find("type") : j.end();
        // The object test comes first, since `typeKey` may only be read if `j` is an object that
        // has the key.
        if (!j.is_object() || typeKey == j.end() || !typeKey->is_string()) {
            failAt(place, "a component is an object with a \"type\"");
            return;
        }
        const std::string& type = typeKey->get_ref<const std::string&>();
        const ClassInfoBase* cls = registry().find(type);
        if (!cls || !cls->canCreate()) {
            failAt(place + ".type", "unknown component type '" + type + "'");
            return;
        }
        // An instance's n-th component of a type is laid over the prefab's n-th one of that
        // type. Entries of one list never merge: two boxes on a body are two boxes.
        size_t nth = static_cast<size_t>(std::count(listed.begin(), listed.end(), cls));
        listed.push_back(cls);
        ComponentDef* target = nullptr;
        // `nth` drops only on a component of the same class. With [Box, Box] from the prefab and
        // [Box, Light, Box] listed, the last entry has one Box before it, so it skips the prefab's
        // first Box and takes the second. The Light finds no match and is appended. Searching only
        // the first `inherited` entries keeps appended components out of it.
        for (size_t i = 0; i < inherited && !target; ++i)
            if (o.components[i].cls == cls && nth-- == 0) target = &o.components[i];
        // `target` is taken after the push, which may move the whole vector. A new component
        // starts enabled; an inherited one keeps the prefab's setting unless "enabled" is given.
        if (!target) {
            o.components.push_back(ComponentDef{cls, true, {}});
            target = &o.components.back();
        }
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string& key = it.key();
            if (key == "type") continue;
            if (key == "enabled") {
                if (!it->is_boolean())
                    failAt(place + ".enabled", "expects true or false");
                else
                    target->enabled = it->get<bool>();
                continue;
            }
            // "type" and "enabled" are the component's own keys; a field of
            // that name is written with its class: "Light.type".
            std::string_view fieldName = key;
            // The part before the last dot must be this entry's own type, so a field that comes
            // from a base class is also written with the component's type. "Light.type" on a Light
            // looks up "type".
            if (size_t dot = key.rfind('.'); dot != std::string::npos) {
                if (std::string_view(key).substr(0, dot) != type) {
                    failAt(place + "." + key, "a field written as 'Class.field' names this component's type ('" + type +
                                                  "." + key.substr(dot + 1) + "')");
                    continue;
                }
                fieldName = std::string_view(key).substr(dot + 1);
            }
            const core::FieldInfo* field = cls->findField(fieldName);
            if (!field) {
                failAt(place + "." + key, type + " has no field '" + std::string(fieldName) + "'");
                continue;
            }
            // Refused before it is stored, so no FieldDef ever refers to a value nested too deep.
            if (nestsDeeperThan(*it, kMaxValueDepth)) {
                failAt(place + "." + key, "the value nests deeper than " + std::to_string(kMaxValueDepth) + " levels");
                continue;
            }
            FieldDef f{field, key, &place, &*it};
            // Each field is held once per component. An instance's value replaces the prefab's
            // along with its place, so the record points to the instance's file. "range" and
            // "Light.range" in one entry are the same field, and the one met later stays.
            auto old = std::find_if(target->fields.begin(), target->fields.end(),
                                    [&](const FieldDef& d) { return d.field == field; });
            if (old != target->fields.end())
                *old = std::move(f);
            else
                target->fields.push_back(std::move(f));
        }
    }

    // Fills `o` from node `j` at object depth `depth`; a prefab instance
    // starts from its prefab.
    bool object(const json& j, const std::string& file, const std::string& path, ObjectDef& o, size_t depth) {
        // False means `o` is not usable and the caller should drop it. True does not mean free of
        // faults: a bad key is reported through fail(), which clears `ok_`, while reading goes on
        // to find more.
        if (!j.is_object()) {
            fail(file, path, "an object is a JSON object with a \"name\"");
            return false;
        }
        if (depth > kMaxObjectDepth) {
            fail(file, path,
                 "objects nest deeper than " + std::to_string(kMaxObjectDepth) + " levels (prefabs included)");
            return false;
        }
        Keys k;
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string& key = it.key();
            const json** slot = key == "name"         ? &k.name
                                : key == "tag"        ? &k.tag
                                : key == "layer"      ? &k.layer
                                : key == "active"     ? &k.active
                                : key == "transform"  ? &k.transform
                                : key == "components" ? &k.components
                                : key == "children"   ? &k.children
                                : key == "prefab"     ? &k.prefab
                                                      : nullptr;
            if (slot)
                *slot = &*it;
            else
                fail(file, path + "." + key,
                     "unknown key (an object has name, tag, layer, active, transform, components, children, prefab)");
        }
        if (const json* p = k.prefab) {
            if (!p->is_string() || !validName(p->get<std::string>())) {
                fail(file, path + ".prefab", "expects the name of a file in data/prefabs");
                return false;
            }
            const std::string& name = p->get_ref<const std::string&>();
            // Only the chain of prefabs now being expanded is searched, so using one prefab twice
            // side by side is fine. The depth check cannot replace this: a prefab whose root is an
            // instance of itself would recurse without getting deeper.
            if (std::find(prefabStack_.begin(), prefabStack_.end(), name) != prefabStack_.end()) {
                fail(file, path + ".prefab", "prefab '" + name + "' contains itself");
                return false;
            }
            const Prefab& pf = prefab(name);
            if (pf.missing) {
                fail(file, path + ".prefab", "no prefab '" + name + "' (" + pf.label + " does not exist)");
                return false;
            }
            if (!pf.doc) return false; // its fault is reported already
            prefabStack_.push_back(name);
            // The prefab's root becomes this object itself, hence the same `o` and the same
            // `depth`, while messages now name the prefab's file from "$". The instance's own keys
            // are read afterwards because the later value wins: layer 5 in the prefab and 2 here
            // gives 2.
            bool good = object(*pf.doc, pf.label, "$", o, depth);
            prefabStack_.pop_back();
            if (!good) return false;
        } else if (!k.name) {
            // An instance may leave the name out, as it takes the prefab's.
            fail(file, path + ".name", "every object needs a name");
        }
        header(k, file, path, o);
        if (const json* cs = k.components) {
            if (!cs->is_array()) {
                fail(file, path + ".components", "expects an array");
            } else {
                // Taken before the loop, while `o.components` holds just what the prefab brought;
                // component() appends to that vector.
                size_t inherited = o.components.size();
                std::vector<const ClassInfoBase*> listed;
                for (size_t i = 0; i < cs->size(); ++i)
                    component((*cs)[i], file, path, i, o, inherited, listed);
            }
        }
        if (const json* chs = k.children) {
            if (!chs->is_array()) {
                fail(file, path + ".children", "expects an array");
            } else {
                for (size_t i = 0; i < chs->size(); ++i) {
                    const json& ch = (*chs)[i];
                    std::string cp = path + ".children[" + std::to_string(i) + "]";
                    // A child named like one of the prefab's is laid over it.
                    ObjectDef* existing = nullptr;
                    // A child that names a prefab is always added as a new object, even if its
                    // name matches an existing child.
                    if (ch.is_object() && !ch.contains("prefab"))
                        if (auto n = ch.find("name"); n != ch.end() && n->is_string())
                            for (auto& c : o.children)
                                if (c.name == n->get_ref<const std::string&>()) existing = &c;
                    if (existing) {
                        // The result can be ignored: the existing child stays in place, and any
                        // fault has already cleared `ok_`. The pointer is looked up anew for each
                        // entry, since the push below may move the children.
                        object(ch, file, cp, *existing, depth + 1);
                    } else {
                        ObjectDef c;
                        if (object(ch, file, cp, c, depth + 1)) o.children.push_back(std::move(c));
                    }
                }
            }
        }
        return true;
    }

    std::filesystem::path root_;
    std::string label_; // "data/"
    std::vector<std::string>& errors_;
    ParseProgress* progress_;
    ReadFile readFile_;
    std::map<std::string, Doc> docs_; // by label
    // Prefabs being expanded, outermost first; object() pushes and pops around its recursion.
    std::vector<std::string> prefabStack_;
    std::deque<std::string> places_; // stable addresses: fields point at them
    std::map<std::string, Prefab, std::less<>> prefabs_;
    // Finished counts by prefab name, so a prefab used a thousand times is walked once; counts cut
    // short by depth are not kept.
    std::map<std::string, size_t> counted_;
    // Prefabs whose count is under way, which ends the recursion of one that contains itself.
    std::set<std::string> counting_;
    bool countCut_ = false;
    bool ok_ = true;
};

} // namespace

// Null means refused, with the reasons added to `errors`; lines already there are kept. All the
// working state lives in a Parser made for this call, and the result owns the documents and places
// its fields point to, so it outlives the parser.
std::shared_ptr<const SceneDef> parseScene(const std::filesystem::path& dataRoot, const std::string& name,
                                           std::vector<std::string>& errors, ParseProgress* progress,
                                           const ReadFile& readFile) {
    if (!validName(name)) {
        errors.push_back("scene '" + name + "': not a valid scene name");
        return nullptr;
    }
    try {
        Parser parser(dataRoot, errors, progress, readFile);
        return parser.scene(name);
    } catch (const std::exception& e) {
        // Out of memory or a reader that throws: refused like any bad data.
        errors.push_back("scene '" + name + "': cannot be loaded (" + e.what() + ")");
        return nullptr;
    }
}

} // namespace rl::scene
