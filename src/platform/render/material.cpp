// The material library and the textures materials draw with.
#include "platform/core/log.h"
#include "platform/render/render.h"
#include "platform/render/texture_files.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

namespace rl::render {

using nlohmann::json;

// ---- Library ------------------------------------------------------------------

namespace {

// Accepts "#rrggbb" or "#rrggbbaa" with digits in either case; alpha stays 1 when it is left out.
// On failure out is untouched, so a caller's default survives.
bool parseHex(std::string_view s, math::Vec4& out) {
    if (s.size() != 7 && s.size() != 9) return false;
    if (s[0] != '#') return false;
    float c[4] = {0, 0, 0, 1};
    // i steps over digit pairs and i + k skips the '#'. In "#ff8000", i = 0 reads "ff" as 255 and
    // gives 1.0, i = 2 reads "80" as 128 and gives about 0.502, and i = 4 reads "00" as 0.
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        int v = 0;
        for (size_t k = 1; k <= 2; ++k) {
            const char ch = s[i + k];
            v *= 16;
            if (ch >= '0' && ch <= '9')
                v += ch - '0';
            else if (ch >= 'a' && ch <= 'f')
                v += ch - 'a' + 10;
            else if (ch >= 'A' && ch <= 'F')
                v += ch - 'A' + 10;
            else
                return false;
        }
        c[i / 2] = static_cast<float>(v) / 255.0f;
    }
    out = math::Vec4(c[0], c[1], c[2], c[3]);
    return true;
}

// Fills a local copy first, so an array that fails at its third number leaves out as it was. Three
// numbers keep alpha at 1.
bool parseColor(const json& j, math::Vec4& out) {
    if (j.is_string()) return parseHex(j.get<std::string>(), out);
    if (!j.is_array() || (j.size() != 3 && j.size() != 4)) return false;
    math::Vec4 c(1.0f);
    for (size_t i = 0; i < j.size(); ++i) {
        if (!j[i].is_number()) return false;
        const double v = j[i].get<double>();
        // Written as a negated range test so that NaN, which fails both comparisons, is refused
        // too.
        if (!(v >= 0.0 && v <= 1.0)) return false;
        c[static_cast<int>(i)] = static_cast<float>(v);
    }
    out = c;
    return true;
}

std::string shownPath(const std::filesystem::path& file) {
    // "data/materials/materials.json" rather than an absolute path.
    const std::filesystem::path root = file.parent_path().parent_path();
    // The error code overload keeps a filesystem failure from throwing while an error line is
    // being built; the full path is shown instead.
    std::error_code ec;
    auto rel = std::filesystem::relative(file, root.parent_path(), ec);
    return ec || rel.empty() ? file.string() : rel.string();
}

} // namespace

// Replaces the whole library. An unreadable file leaves it empty, so non-empty names then resolve
// to the magenta material.
bool MaterialLibrary::loadFile(const std::filesystem::path& file) {
    // Set before loadText runs, because its texture check looks for files under this folder. The
    // root is the sibling of the material file's own folder.
    textureRoot_ = file.parent_path().parent_path() / "textures";
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        materials_.clear();
        reported_.clear();
        core::log::error(shownPath(file) + ": $: cannot read the file");
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return loadText(ss.str(), shownPath(file));
}

// Rebuilds the list and returns false if anything was reported, yet keeps what it could read: a
// false result does not mean an empty library. Pointers and references into the old list are dead
// after the clear.
bool MaterialLibrary::loadText(std::string_view text, std::string_view fileName) {
    materials_.clear();
    reported_.clear();
    const std::string file(fileName);
    bool ok = true;
    auto fail = [&](const std::string& path, const std::string& what) {
        ok = false;
        core::log::error(file + ": " + path + ": " + what);
    };
    json doc = json::parse(text, nullptr, false, true);
    // The first parse runs without exceptions, and both parses accept comments. Only for broken
    // text is it parsed again with exceptions on, to get the parser's message for the log.
    if (doc.is_discarded()) {
        std::string what = "is not valid JSON";
        try {
            json ignored = json::parse(text, nullptr, true, true);
            (void)ignored;
        } catch (const json::parse_error& e) {
            what = std::string("is not valid JSON (") + e.what() + ")";
        }
        fail("$", what);
        return false;
    }
    if (!doc.is_object() || !doc.contains("materials") || !doc["materials"].is_array()) {
        fail("$", "a material file holds an object {\"materials\": [...]}");
        return false;
    }
    // An unknown top-level key makes the result false but does not stop the materials from
    // loading.
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (it.key() != "materials") fail("$." + it.key(), "unknown key (a material file has \"materials\")");

    const json& list = doc["materials"];
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string at = "$.materials[" + std::to_string(i) + "]";
        const json& e = list[i];
        if (!e.is_object()) {
            fail(at, "expects an object with a \"name\"");
            continue;
        }
        Material m;
        if (!e.contains("name") || !e["name"].is_string() || e["name"].get<std::string>().empty()) {
            fail(at + ".name", "expects a non-empty name; entry skipped");
            continue;
        }
        m.name = e["name"].get<std::string>();
        // The first definition of a name wins. This keeps names unique, which find relies on when
        // it returns its first match.
        if (find(m.name)) {
            fail(at + ".name", "'" + m.name + "' is already defined above; entry skipped");
            continue;
        }
        // A bad field is reported and keeps the Material's default, while the other fields are
        // still read and the entry is still added. Only a bad entry, a missing name or a repeated
        // one drops the whole material.
        for (auto f = e.begin(); f != e.end(); ++f) {
            const std::string& key = f.key();
            const json& v = f.value();
            const std::string where = at + "." + key;
            if (key == "name") {
                continue;
            } else if (key == "color") {
                if (!parseColor(v, m.color))
                    fail(where, "expects [r, g, b] or [r, g, b, a] in 0..1, or \"#rrggbb[aa]\"");
            } else if (key == "texture") {
                if (!v.is_string()) {
                    fail(where, "expects a texture name or a file under textures/");
                    continue;
                }
                const std::string t = v.get<std::string>();
                // An empty name and a built-in texture need no file. Anything else must pass the
                // folder test before the disk is touched, and the existence test is skipped while
                // no texture root is set, as when only text has been loaded.
                if (t.empty() || isProceduralTexture(t)) {
                    m.texture = t;
                } else if (!isInsideTextureFolder(t)) {
                    fail(where, "'" + t + "' must be a path inside textures/");
                } else if (!textureRoot_.empty() && !std::filesystem::is_regular_file(textureRoot_ / t)) {
                    fail(where, "'" + t + "' is neither a built-in texture nor a file under textures/");
                } else {
                    m.texture = t;
                }
            } else if (key == "tiling") {
                // A single number tiles both axes alike: 4 becomes (4, 4). Zero and negative
                // values are refused in both forms.
                if (v.is_number() && v.get<double>() > 0) {
                    m.tiling = math::Vec2(static_cast<float>(v.get<double>()));
                } else if (v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number() &&
                           v[0].get<double>() > 0 && v[1].get<double>() > 0) {
                    m.tiling =
                        math::Vec2(static_cast<float>(v[0].get<double>()), static_cast<float>(v[1].get<double>()));
                } else {
                    fail(where, "expects a positive number or [u, v] of positive numbers");
                }
            } else if (key == "unlit" || key == "transparent" || key == "worldUv") {
                if (!v.is_boolean()) {
                    fail(where, "expects true or false");
                    continue;
                }
                (key == "unlit" ? m.unlit : key == "transparent" ? m.transparent : m.worldUv) = v.get<bool>();
            } else if (key == "specular") {
                if (!v.is_number() || v.get<double>() < 0 || v.get<double>() > 1)
                    fail(where, "expects a number in 0..1");
                else
                    m.specular = static_cast<float>(v.get<double>());
            } else if (key == "skyLight") {
                if (!parseColor(v, m.skyLight))
                    fail(where, "expects [r, g, b] or [r, g, b, a] in 0..1, or \"#rrggbb[aa]\"");
            } else {
                fail(where, "unknown key (a material has name, color, texture, tiling, worldUv, unlit, transparent, "
                            "specular, skyLight)");
            }
        }
        materials_.push_back(std::move(m));
    }
    return ok;
}

// The pointer goes into materials_, so it holds only until the next load.
const Material* MaterialLibrary::find(std::string_view name) const {
    for (const Material& m : materials_)
        if (m.name == name) return &m;
    return nullptr;
}

// Gives a drawable material for whatever name comes in: the grey default for an empty name,
// magenta for an unknown one. Each unknown name is logged once per load, as loading clears
// reported_.
const Material& MaterialLibrary::resolve(std::string_view name) const {
    if (name.empty()) return defaultMaterial();
    if (const Material* m = find(name)) return *m;
    if (std::find(reported_.begin(), reported_.end(), name) == reported_.end()) {
        reported_.emplace_back(name);
        core::log::error("materials: no material called '" + std::string(name) + "'; drawn magenta");
    }
    return missing();
}

// A sort number for a material: its place in the list, then the default, then anything else. With
// three materials loaded they get 0 to 2, the default 3 and the missing one 4.
uint32_t MaterialLibrary::orderOf(const Material& m) const {
    // std::less gives a total order even for pointers into unrelated objects, which the built-in <
    // does not promise; m may well live outside the vector.
    const std::less<const Material*> before;
    if (!materials_.empty() && !before(&m, materials_.data()) && before(&m, materials_.data() + materials_.size()))
        return static_cast<uint32_t>(&m - materials_.data());
    return static_cast<uint32_t>(materials_.size()) + (&m == &defaultMaterial() ? 0u : 1u);
}

std::vector<std::string> MaterialLibrary::names() const {
    std::vector<std::string> out;
    for (const Material& m : materials_)
        out.push_back(m.name);
    return out;
}

const Material& MaterialLibrary::defaultMaterial() {
    static const Material m = [] {
        Material d;
        d.name = "default";
        d.color = math::Vec4(0.6f, 0.6f, 0.6f, 1.0f);
        return d;
    }();
    return m;
}

// Unlit and without highlight, so the magenta shows at full strength whatever the scene's light.
const Material& MaterialLibrary::missing() {
    static const Material m = [] {
        Material d;
        d.name = "missing";
        d.color = math::Vec4(1.0f, 0.0f, 1.0f, 1.0f);
        d.unlit = true;
        d.specular = 0;
        return d;
    }();
    return m;
}

// ---- The game's library ---------------------------------------------------------

namespace {
MaterialLibrary& library() {
    static MaterialLibrary lib;
    return lib;
}
} // namespace

bool loadMaterials(const std::filesystem::path& dataRoot) {
    MaterialLibrary& lib = library();
    // Recorded before loading and whatever the result, so materials() does not try a broken file
    // again on each call.
    lib.setLoadedFrom(dataRoot);
    return lib.loadFile(dataRoot / "materials" / "materials.json");
}

// Loads on demand when the current root names another data folder than the last one loaded. Such a
// call replaces the list, so don't hold a Material reference from before it.
MaterialLibrary& materials() {
    MaterialLibrary& lib = library();
    if (const MaterialsRoot* root = MaterialsRoot::current())
        if (!root->dataRoot().empty() && lib.loadedFrom() != root->dataRoot()) loadMaterials(root->dataRoot());
    return lib;
}

} // namespace rl::render
