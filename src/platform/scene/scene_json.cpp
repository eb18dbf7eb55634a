/*
 * Moves data between JSON text, nlohmann values and the reflected fields and method arguments of
 * components. Text passes a bracket scan for nesting depth before the parser sees it. A parsed
 * value then goes through assignField, which follows the field's type, recursing for lists, and
 * writes straight into the component's memory; event calls turn their arguments into values
 * through jsonToValue. Faults travel as returned strings, empty for success, and each level puts
 * its own piece of the path in front. Object paths are looked up only through the resolver the
 * caller passes in.
 */
#include "platform/scene/scene_json.h"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace rl::scene {

// The class registry lives in core; the loader reads it throughout.
using core::ArgKind;
using core::ClassInfoBase;
using core::Event;
using core::FieldInfo;
using core::FieldKind;
using core::FieldType;
using core::MethodInfo;
using core::registry;
using core::Value;

using nlohmann::json;

// ---- Reading ---------------------------------------------------------------------

bool jsonToFloat(const json& j, float& out) {
    // Covers whole and fractional numbers alike. The test comes first because get<double> throws
    // on a text, array, object or null.
    if (!j.is_number()) return false;
    double d = j.get<double>();
    // Written as a negated <= so that a NaN, which fails every comparison, is refused along with
    // numbers that are too large. 3.5e38 is refused, as the largest float is about 3.4e38. On
    // false `out` keeps its old value.
    if (!(std::abs(d) <= static_cast<double>(std::numeric_limits<float>::max()))) return false;
    out = static_cast<float>(d);
    return true;
}

namespace {

std::string where(std::string_view text, size_t offset) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The offset where nesting first passes `maxDepth`, or npos. Only brackets
// outside strings and comments count; the parser finds every other fault.
size_t tooDeepAt(std::string_view text, size_t maxDepth) {
    // One table lookup per byte keeps this pass a small part of a parse.
    static const auto special = [] {
        // One flag per possible byte value; the only bytes set are those that can change the depth
        // or begin a string or comment.
        std::array<bool, 256> t{};
        for (unsigned char c : std::string_view("\"[]{}/"))
            t[c] = true;
        return t;
    }();
    const size_t n = text.size();
    size_t depth = 0;
    for (size_t i = 0; i < n; ++i) {
        // The cast matters where char is signed: a byte above 127 would otherwise become a
        // negative index into the table.
        if (!special[static_cast<unsigned char>(text[i])]) continue;
        switch (text[i]) {
        case '"':
            // Leaves `i` on the closing quote. A backslash skips the character after it, so an
            // escaped quote does not end the string. If the string is never closed, `i` reaches
            // the end and the outer loop stops too.
            for (++i; i < n && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
            break;
        case '[':
        case '{':
            // With maxDepth 2, "[[[" returns offset 2, the third bracket. Square and curly
            // brackets share one count, and whether they pair up correctly is left to the parser.
            if (++depth > maxDepth) return i;
            break;
        case ']':
        case '}':
            // An unmatched closing bracket must not take the unsigned depth below zero, where it
            // would wrap to a huge number and spoil the count for what follows.
            if (depth > 0) --depth;
            break;
        default: // '/': a comment, or a fault the parser reports
            if (i + 1 < n && text[i + 1] == '/') {
                while (i < n && text[i] != '\n')
                    ++i;
            } else if (i + 1 < n && text[i + 1] == '*') {
                size_t end = text.find("*/", i + 2);
                i = end == std::string_view::npos ? n : end + 1;
            }
        }
    }
    return std::string_view::npos;
}

} // namespace

std::string parseJsonText(std::string_view text, json& out, size_t maxDepth) {
    if (size_t at = tooDeepAt(text, maxDepth); at != std::string_view::npos)
        return "nests deeper than " + std::to_string(maxDepth) + " levels (" + where(text, at) + ")";
    try {
        // The arguments after the text mean no callback, throw on faults, and skip comments. `out`
        // is assigned only once the parse has succeeded, so a throw leaves it as it was.
        out = json::parse(text, nullptr, true, true);
        return "";
    } catch (const json::parse_error& e) {
        // nlohmann counts the byte position from 1 while `where` takes an offset from 0. Byte 9 on
        // the first line becomes offset 8 and prints as column 9. The test for 0 keeps the
        // subtraction from wrapping.
        return "is not valid JSON (" + where(text, e.byte > 0 ? e.byte - 1 : 0) + ": " + e.what() + ")";
    } catch (const json::out_of_range& e) {
        // nlohmann reports numbers beyond double range this way.
        return std::string("has a number outside the range of a double (") + e.what() + ")";
    } catch (const std::exception& e) {
        // Catches the remaining standard exceptions, running out of memory among them, so that
        // they too come back as a message.
        return std::string("cannot be read (") + e.what() + ")";
    }
}

namespace {

// Recursion stops at `left` == 0, so it never goes deeper than the limit
// whatever the value holds.
bool deeperThan(const json& j, size_t left) {
    // Only arrays and objects add a level, even empty ones. With a limit of 1, [5] passes because
    // its child is a scalar, while [[5]] does not: the inner array is reached with `left` at 0.
    if (!j.is_structured()) return false;
    if (left == 0) return true;
    for (const json& child : j)
        if (deeperThan(child, left - 1)) return true;
    return false;
}

} // namespace

bool nestsDeeperThan(const json& value, size_t maxDepth) { return deeperThan(value, maxDepth); }

// ---- Field values ------------------------------------------------------------------

namespace {

std::string typeOf(const json& j) {
    switch (j.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
        return "a number";
    case json::value_t::string:
        return "a text";
    case json::value_t::array:
        return "an array";
    case json::value_t::object:
        return "an object";
    default:
        return "something else";
    }
}

// Starts with a colon so that callers can put a path piece in front. "[2]" joined with this gives
// "[2]: expects a number, got null".
std::string expect(const std::string& what, const json& j) { return ": expects " + what + ", got " + typeOf(j); }

// The length has to match exactly. Elements are stored as they are read, so when a later one is
// wrong the earlier ones are already in `out`; a caller that needs all or nothing must pass a
// temporary.
bool readFloats(const json& j, size_t n, float* out) {
    if (!j.is_array() || j.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (!jsonToFloat(j[i], out[i])) return false;
    return true;
}

// Returns 0 to 15, or -1 for a character that is not a hex digit, which readColour tests before it
// combines two digits.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "#rrggbb" or "#rrggbbaa".
bool readColour(const std::string& s, math::Vec4& out) {
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return false;
    // Alpha starts at 1, so a colour written with six digits is opaque.
    float c[4] = {1, 1, 1, 1};
    // `i` walks the digit pairs behind the '#' and `k` the channels. "#ff8000" yields 255, 128 and
    // 0, stored as 1.0, about 0.502 and 0.0. The size test above guarantees whole pairs and at
    // most four channels.
    for (size_t i = 1, k = 0; i < s.size(); i += 2, ++k) {
        int hi = hexDigit(s[i]), lo = hexDigit(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        c[k] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    out = math::Vec4(c[0], c[1], c[2], c[3]);
    return true;
}

std::string assignValue(const FieldType& t, void* m, const json& j, const PathResolver& resolve);

// Collects the calls in a local Event and replaces `ev` only when each entry is right, so a fault
// halfway leaves the old calls in place. An empty array is valid and removes the calls `ev` had.
std::string assignEvent(Event& ev, const json& j, const PathResolver& resolve) {
    if (!j.is_array()) return expect("an array of calls", j);
    Event out;
    for (size_t i = 0; i < j.size(); ++i) {
        const json& c = j[i];
        std::string at = "[" + std::to_string(i) + "]";
        if (!c.is_object()) return at + expect("an object {target, type, method, arg}", c);
        // Refusing unknown keys turns a misspelt "arg" into an error; otherwise it would pass
        // unnoticed wherever the method takes no arguments.
        for (auto it = c.begin(); it != c.end(); ++it)
            if (it.key() != "target" && it.key() != "type" && it.key() != "method" && it.key() != "arg" &&
                it.key() != "args")
                return at + "." + it.key() + ": unknown key (use target, type, method, arg or args)";
        if (!c.contains("target") || !c["target"].is_string()) return at + ".target: expects the path of an object";
        if (!c.contains("type") || !c["type"].is_string()) return at + ".type: expects a component type name";
        if (!c.contains("method") || !c["method"].is_string()) return at + ".method: expects a method name";
        std::string path = c["target"].get<std::string>();
        core::SceneObject* target = resolve(path);
        if (!target) return at + ".target: no object at '" + path + "'";
        const ClassInfoBase* cls = registry().find(c["type"].get<std::string>());
        if (!cls) return at + ".type: unknown component type '" + c["type"].get<std::string>() + "'";
        // Takes the first component whose class is the named type or derives from it. When an
        // object has several that fit, their order in components() decides.
        core::Component* comp = nullptr;
        for (auto& k : target->components())
            if (const ClassInfoBase* kc = registry().of(*k); kc && kc->isA(*cls)) {
                comp = k.get();
                break;
            }
        if (!comp) return at + ".type: '" + path + "' has no " + cls->name() + " component";
        // Looked up on the class the data names, not on the class of the component found, which
        // may be a derived one.
        const MethodInfo* m = cls->findMethod(c["method"].get<std::string>());
        if (!m) return at + ".method: " + cls->name() + " has no method '" + c["method"].get<std::string>() + "'";
        std::vector<const json*> args; // into the scene data, never copied
        // "args" wins when both keys are present. With neither, the list stays empty, which suits
        // a method without parameters. An "arg" of null still counts as one argument.
        if (c.contains("args")) {
            if (!c["args"].is_array()) return at + ".args" + expect("an array", c["args"]);
            for (const json& a : c["args"])
                args.push_back(&a);
        } else if (c.contains("arg")) {
            args.push_back(&c["arg"]);
        }
        Event::Call call;
        call.target = core::Ref<core::Component>(comp);
        call.method = m;
        // Must come before the loop below, which uses the argument's index to read m->params and
        // would run past its end if there were too many arguments.
        if (args.size() != m->params.size())
            return at + ": method '" + m->name + "' takes " + std::to_string(m->params.size()) + " argument(s), got " +
                   std::to_string(args.size());
        for (size_t a = 0; a < args.size(); ++a) {
            Value v;
            // Each argument is converted for the kind its parameter declares. Messages from
            // jsonToValue carry no leading colon, unlike those of assignValue, so the colon is
            // added on return.
            std::string err = jsonToValue(*args[a], m->params[a], resolve, v);
            if (!err.empty()) return at + ".arg: " + err;
            call.args.push_back(std::move(v));
        }
        out.addCall(std::move(call));
    }
    ev = std::move(out);
    return "";
}

// `m` must point at storage of exactly the type `t` describes, because the casts below rely on it
// unchecked. Most kinds test the JSON type before they write. Returned messages begin with a colon
// or with a path piece, ready to be joined to the caller's own path.
std::string assignValue(const FieldType& t, void* m, const json& j, const PathResolver& resolve) {
    switch (t.kind) {
    case FieldKind::Bool:
        if (!j.is_boolean()) return expect("true or false", j);
        *static_cast<bool*>(m) = j.get<bool>();
        return "";
    case FieldKind::Int:
    case FieldKind::Enum: {
        if (!j.is_number()) return expect("an integer", j);
        double d = j.get<double>();
        // The checks run on the double, which holds each 32-bit integer exactly, because casting a
        // double outside the range to int32_t is undefined. 3 and 3.0 are both accepted as 3,
        // while 2.5 and 2147483648 are refused.
        if (std::floor(d) != d || d < -2147483648.0 || d > 2147483647.0)
            return ": expects a 32-bit integer, got " + j.dump();
        // An enum goes through its type's setter, since its storage need not be as wide as an
        // int32_t.
        if (t.kind == FieldKind::Int)
            *static_cast<int32_t*>(m) = static_cast<int32_t>(d);
        else
            t.setInt(m, static_cast<int32_t>(d));
        return "";
    }
    case FieldKind::Float:
        if (!j.is_number()) return expect("a number", j);
        // jsonToFloat writes only on success, so a number out of range leaves the field unchanged.
        if (!jsonToFloat(j, *static_cast<float*>(m))) return ": expects a number within float range, got " + j.dump();
        return "";
    case FieldKind::Double:
        if (!j.is_number()) return expect("a number", j);
        *static_cast<double*>(m) = j.get<double>();
        return "";
    case FieldKind::String:
        if (!j.is_string()) return expect("a text", j);
        *static_cast<std::string*>(m) = j.get<std::string>();
        return "";
    case FieldKind::Vec2:
        if (!readFloats(j, 2, &(*static_cast<math::Vec2*>(m))[0])) return expect("[x, y]", j);
        return "";
    case FieldKind::Vec3:
        if (!readFloats(j, 3, &(*static_cast<math::Vec3*>(m))[0])) return expect("[x, y, z]", j);
        return "";
    case FieldKind::Vec4: {
        auto* v = static_cast<math::Vec4*>(m);
        // A text that is no valid colour falls through to the shared message at the end, since
        // neither array read accepts a text.
        if (j.is_string() && readColour(j.get<std::string>(), *v)) return "";
        // Read into a temporary so that a faulty array never reaches the field. Four numbers are
        // tried first, then three with alpha 1: [1, 0, 0] fails the first size test and ends as
        // (1, 0, 0, 1).
        float f[4];
        if (readFloats(j, 4, f)) {
            *v = math::Vec4(f[0], f[1], f[2], f[3]);
            return "";
        }
        if (readFloats(j, 3, f)) {
            *v = math::Vec4(f[0], f[1], f[2], 1.0f);
            return "";
        }
        return expect("[r, g, b, a] or \"#rrggbb\"", j);
    }
    case FieldKind::ObjectRef:
    case FieldKind::ComponentRef: {
        // Null is a valid value and clears the reference; it is not looked up as a path.
        if (j.is_null()) {
            t.setRef(m, nullptr);
            return "";
        }
        if (!j.is_string()) return expect("the path of an object, or null", j);
        std::string path = j.get<std::string>();
        core::SceneObject* o = resolve(path);
        if (!o) return ": no object at '" + path + "'";
        if (t.kind == FieldKind::ObjectRef) {
            t.setRef(m, o);
            return "";
        }
        // The data names only the object, so the first component the field's type accepts is
        // taken.
        for (auto& c : o->components())
            if (t.accepts(c.get())) {
                t.setRef(m, c.get());
                return "";
            }
        return ": '" + path + "' has no " + t.name + " component";
    }
    case FieldKind::Event:
        return assignEvent(*static_cast<Event*>(m), j, resolve);
    case FieldKind::List: {
        if (!j.is_array()) return expect("an array", j);
        // The list takes the length of the array before its elements are filled in, so elements
        // beyond that length go. If an element is faulty, the new length and the elements before
        // it stay.
        t.resize(m, j.size());
        for (size_t i = 0; i < j.size(); ++i) {
            // Each list level puts its index in front of the message from below, so a wrong entry
            // 0 inside entry 1 of a list of lists reads "[1][0]: ...".
            std::string err = assignValue(*t.element, t.at(m, i), j[i], resolve);
            if (!err.empty()) return "[" + std::to_string(i) + "]" + err;
        }
        return "";
    }
    }
    return ": unsupported field type";
}

// The counterpart of assignValue, with the same demand on `m`: it must point at storage of the
// type `t` describes.
json valueOf(const FieldType& t, void* m) {
    switch (t.kind) {
    case FieldKind::Bool:
        return *static_cast<bool*>(m);
    case FieldKind::Int:
        return *static_cast<int32_t*>(m);
    case FieldKind::Enum:
        return t.getInt(m);
    case FieldKind::Float:
        // JSON numbers are held as doubles, so the float is widened and may show more digits than
        // were written: 0.1 comes out as 0.10000000149011612.
        return *static_cast<float*>(m);
    case FieldKind::Double:
        return *static_cast<double*>(m);
    case FieldKind::String:
        return *static_cast<std::string*>(m);
    case FieldKind::Vec2: {
        auto v = *static_cast<math::Vec2*>(m);
        return json::array({v.x, v.y});
    }
    case FieldKind::Vec3: {
        auto v = *static_cast<math::Vec3*>(m);
        return json::array({v.x, v.y, v.z});
    }
    case FieldKind::Vec4: {
        auto v = *static_cast<math::Vec4*>(m);
        return json::array({v.x, v.y, v.z, v.w});
    }
    case FieldKind::ObjectRef:
    case FieldKind::ComponentRef: {
        // A component is written as the path of its object, the same form assignValue reads. Which
        // of several matching components was meant is not recorded.
        core::Object* o = t.getRef(m);
        if (!o) return nullptr;
        if (auto* so = dynamic_cast<core::SceneObject*>(o)) return so->path();
        if (auto* c = dynamic_cast<core::Component*>(o)) return c->object().path();
        return nullptr;
    }
    case FieldKind::Event: {
        json out = json::array();
        for (auto& c : static_cast<Event*>(m)->calls()) {
            json call = {{"method", c.method ? c.method->name : ""}};
            // A call whose target is null is listed with its method alone, without target and
            // type.
            if (auto* tc = c.target.get()) {
                call["target"] = tc->object().path();
                call["type"] = std::string(tc->typeName());
            }
            out.push_back(call);
        }
        return out;
    }
    case FieldKind::List: {
        json out = json::array();
        size_t n = t.size(m);
        for (size_t i = 0; i < n; ++i)
            out.push_back(valueOf(*t.element, t.at(m, i)));
        return out;
    }
    }
    return nullptr;
}

} // namespace

std::string assignField(core::Component& component, const FieldInfo& field, const json& value,
                        const PathResolver& resolve) {
    // The value goes directly into the component's own storage. The afterSet hook is optional and
    // runs only when the whole value was accepted, so it is not called on a half-filled list.
    std::string err = assignValue(*field.type, field.access(component), value, resolve);
    if (err.empty() && field.afterSet) field.afterSet(component);
    return err;
}

json fieldToJson(core::Component& component, const FieldInfo& field) {
    return valueOf(*field.type, field.access(component));
}

// `out` is set only on success. A case that meets the wrong JSON type breaks out of the switch to
// the shared message at the end; a path that resolves to nothing has its own message.
std::string jsonToValue(const json& j, ArgKind kind, const PathResolver& resolve, Value& out) {
    switch (kind) {
    case ArgKind::Bool:
        if (!j.is_boolean()) break;
        out = j.get<bool>();
        return "";
    case ArgKind::Int:
        if (j.is_number_integer()) {
            out = j.get<int64_t>();
            return "";
        }
        if (j.is_number_unsigned() && j.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) {
            out = static_cast<int64_t>(j.get<uint64_t>());
            return "";
        }
        // Whole doubles only, and only where int64 holds them exactly.
        if (j.is_number_float() && std::floor(j.get<double>()) == j.get<double>() &&
            std::abs(j.get<double>()) < 9.0e15) {
            // The limit lies just below 2^53, about 9.007e15, beyond which doubles skip some whole
            // numbers. 4.0 becomes 4, while 4.5 falls through to the error.
            out = static_cast<int64_t>(j.get<double>());
            return "";
        }
        break;
    case ArgKind::Float:
    case ArgKind::Double:
        if (!j.is_number()) break;
        // Both kinds are stored as a double, so a whole number such as 2 is accepted as well.
        out = j.get<double>();
        return "";
    case ArgKind::String:
        if (!j.is_string()) break;
        out = j.get<std::string>();
        return "";
    case ArgKind::Object: {
        if (j.is_null()) {
            // An empty object reference rather than an empty Value, so the argument keeps the type
            // its parameter expects.
            out = core::Ref<core::SceneObject>();
            return "";
        }
        if (!j.is_string()) break;
        core::SceneObject* o = resolve(j.get<std::string>());
        if (!o) return "no object at '" + j.get<std::string>() + "'";
        out = core::Ref<core::SceneObject>(o);
        return "";
    }
    }
    return std::string("expects ") + (kind == ArgKind::Int || kind == ArgKind::Object ? "an " : "a ") +
           argKindName(kind) + ", got " + typeOf(j);
}

// The JSON type alone decides the result, so 2.0 stays a double and a text stays a text, even if
// it looks like an object path. Null, arrays and objects become a default Value.
Value jsonToValueLoose(const json& j, const PathResolver& resolve) {
    if (j.is_boolean()) return j.get<bool>();
    if (j.is_number_integer()) return j.get<int64_t>();
    if (j.is_number_unsigned() && j.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) return j.get<int64_t>();
    if (j.is_number()) return j.get<double>();
    if (j.is_string()) return j.get<std::string>();
    return Value();
}

json valueToJson(const Value& v) {
    // The lambda is compiled once for each type a Value can hold. Its return type is spelled out
    // because the branches yield different types. Object references need their own branch to be
    // written as a path, or as null when empty.
    return std::visit(
        [](const auto& x) -> json {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return nullptr;
            else if constexpr (std::is_same_v<T, core::Ref<core::SceneObject>>)
                return x.get() ? json(x->path()) : json(nullptr);
            else
                return x;
        },
        v);
}

} // namespace rl::scene
