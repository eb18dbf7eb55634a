/*
 * Describes component classes at run time, so that fields and methods can be found by name and
 * methods called with loosely typed values. Registry owns the class entries and indexes them by
 * name and by C++ type; each entry searches its own members and then its base's. MethodInfo
 * converts arguments before it calls, and Event uses it to run stored calls, followed by its plain
 * listeners. Failures come back as text, where an empty string means success, or go to the error
 * log.
 */
#include "platform/core/reflect.h"

#include "platform/core/format.h"
#include "platform/core/log.h"

#include <algorithm>
#include <cmath>

namespace rl::core {

// ---- Values -------------------------------------------------------------------

std::string describeValue(const Value& v) {
    // Text for messages. Strings are quoted and escaped so their limits show, and an object
    // reference prints its path, or a fixed phrase once the object is gone.
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return "nothing";
            else if constexpr (std::is_same_v<T, bool>)
                return x ? "true" : "false";
            else if constexpr (std::is_same_v<T, int64_t>)
                return std::to_string(x);
            else if constexpr (std::is_same_v<T, double>)
                return core::formatGeneral(x);
            else if constexpr (std::is_same_v<T, std::string>)
                return core::log::jsonQuote(x);
            else
                return x.get() ? "'" + x->path() + "'" : std::string("a missing object");
        },
        v);
}

const char* argKindName(ArgKind kind) {
    switch (kind) {
    case ArgKind::Bool:
        return "boolean";
    case ArgKind::Int:
        return "integer";
    case ArgKind::Float:
        return "number";
    case ArgKind::Double:
        return "number";
    case ArgKind::String:
        return "text";
    case ArgKind::Object:
        return "object";
    }
    // Reached only by a value outside the listed kinds.
    return "?";
}

namespace {

// Converts `v` to what a parameter of `kind` takes, or explains why not.
std::string convertArg(ArgKind kind, const Value& v, Value& out) {
    switch (kind) {
    case ArgKind::Bool:
        // The comma expression stores the value in out and then returns the empty string that
        // signals success. A break means no accepted type matched and leads to the message at the
        // end.
        if (auto* b = std::get_if<bool>(&v)) return out = *b, "";
        break;
    case ArgKind::Int:
        if (auto* i = std::get_if<int64_t>(&v)) return out = *i, "";
        // A whole double is taken as an integer: 3.0 becomes 3, while 2.5 is refused. The bound
        // lies just under 2^53, up to which doubles hold each integer exactly; it also keeps out
        // infinity, which equals its own floor, and NaN fails the floor comparison.
        if (auto* d = std::get_if<double>(&v); d && std::floor(*d) == *d && std::abs(*d) < 9.0e15)
            return out = static_cast<int64_t>(*d), "";
        break;
    // Both kinds are handed on as double, and integers are widened.
    case ArgKind::Float:
    case ArgKind::Double:
        if (auto* d = std::get_if<double>(&v)) return out = *d, "";
        if (auto* i = std::get_if<int64_t>(&v)) return out = static_cast<double>(*i), "";
        break;
    case ArgKind::String:
        if (auto* s = std::get_if<std::string>(&v)) return out = *s, "";
        break;
    case ArgKind::Object:
        if (auto* o = std::get_if<core::Ref<core::SceneObject>>(&v)) return out = *o, "";
        // "Nothing" is a valid object argument and becomes an unset reference.
        if (std::holds_alternative<std::monostate>(v)) return out = core::Ref<core::SceneObject>(), "";
        break;
    }
    return std::string("expects ") + (kind == ArgKind::Int || kind == ArgKind::Object ? "an " : "a ") +
           argKindName(kind) + ", got " + describeValue(v);
}

} // namespace

// Runs the same count and conversion tests as invoke but calls nothing and discards the converted
// values, so a call can be validated without a target.
std::string MethodInfo::check(std::span<const Value> args) const {
    if (args.size() != params.size())
        return "method '" + name + "' takes " + std::to_string(params.size()) + " argument(s), got " +
               std::to_string(args.size());
    Value scratch;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string err = convertArg(params[i], args[i], scratch);
        if (!err.empty()) return "method '" + name + "' argument " + std::to_string(i + 1) + " " + err;
    }
    return "";
}

std::string MethodInfo::invoke(core::Component& target, std::span<const Value> args, Value* result) const {
    if (args.size() != params.size())
        return "method '" + name + "' takes " + std::to_string(params.size()) + " argument(s), got " +
               std::to_string(args.size());
    // All arguments are converted before the call, so a bad one leaves the target untouched: with
    // two parameters, a fault in the second is reported as argument 2 and the method never runs.
    std::vector<Value> converted(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        std::string err = convertArg(params[i], args[i], converted[i]);
        if (!err.empty()) return "method '" + name + "' argument " + std::to_string(i + 1) + " " + err;
    }
    Value r = call(target, converted);
    // The caller may pass null to ignore the result; on failure *result keeps its old value.
    if (result) *result = std::move(r);
    return "";
}

// ---- Field types ----------------------------------------------------------------

#define RL_SIMPLE_FIELD(T, KIND, NAME)                                                                                 \
    const FieldType* FieldTypeOf<T>::get() {                                                                           \
        static const FieldType t{FieldKind::KIND, NAME};                                                               \
        return &t;                                                                                                     \
    }
// Each line defines get() for one type. It returns the address of a single static descriptor,
// built on the first call, so repeated calls for a type give the same pointer.
RL_SIMPLE_FIELD(bool, Bool, "boolean")
RL_SIMPLE_FIELD(int32_t, Int, "integer")
RL_SIMPLE_FIELD(float, Float, "number")
RL_SIMPLE_FIELD(double, Double, "number")
RL_SIMPLE_FIELD(std::string, String, "text")
RL_SIMPLE_FIELD(math::Vec2, Vec2, "2-vector")
RL_SIMPLE_FIELD(math::Vec3, Vec3, "3-vector")
RL_SIMPLE_FIELD(math::Vec4, Vec4, "4-vector or colour")
RL_SIMPLE_FIELD(Event, Event, "event")
#undef RL_SIMPLE_FIELD

const FieldType* FieldTypeOf<core::Ref<core::SceneObject>>::get() {
    // Reference fields also need accessors that work through untyped pointers. In both, m must
    // point to a Ref<SceneObject>, as the static_cast checks nothing.
    static const FieldType t = [] {
        FieldType f{FieldKind::ObjectRef, "scene object"};
        // An object that is not a SceneObject casts to null, so assigning it clears the field
        // instead of storing a wrong type.
        f.setRef = [](void* m, core::Object* o) {
            *static_cast<core::Ref<core::SceneObject>*>(m) =
                core::Ref<core::SceneObject>(dynamic_cast<core::SceneObject*>(o));
        };
        f.getRef = [](const void* m) -> core::Object* {
            return static_cast<const core::Ref<core::SceneObject>*>(m)->get();
        };
        return f;
    }();
    return &t;
}

std::string componentTypeName(std::type_index type) {
    // Falls back to a general word, so messages can still name a type that was not registered.
    if (const ClassInfoBase* c = registry().find(type)) return c->name();
    return "component";
}

// ---- Classes ----------------------------------------------------------------------

const FieldInfo* ClassInfoBase::findField(std::string_view n) const {
    for (auto& f : fields_)
        if (f.name == n) return &f;
    return base_ ? base_->findField(n) : nullptr;
}

const MethodInfo* ClassInfoBase::findMethod(std::string_view n) const {
    for (auto& m : methods_)
        if (m.name == n) return &m;
    return base_ ? base_->findMethod(n) : nullptr;
}

// Lists base fields first, down to this class's own. A name declared at two levels appears twice
// here, while findField returns only the derived one.
std::vector<const FieldInfo*> ClassInfoBase::allFields() const {
    std::vector<const FieldInfo*> out;
    if (base_) out = base_->allFields();
    for (auto& f : fields_)
        out.push_back(&f);
    return out;
}

bool ClassInfoBase::isA(const ClassInfoBase& other) const {
    // Walks up the base chain comparing addresses, so a class counts as being itself.
    for (const ClassInfoBase* c = this; c; c = c->base_)
        if (c == &other) return true;
    return false;
}

const ClassInfoBase* Registry::find(std::string_view name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

const ClassInfoBase* Registry::find(std::type_index type) const {
    auto it = byType_.find(type);
    return it == byType_.end() ? nullptr : it->second;
}

// typeid on the reference gives the object's exact dynamic type. A component whose own class is
// unregistered gives null, even if its base class is registered.
const ClassInfoBase* Registry::of(const core::Component& component) const { return find(typeid(component)); }

// Lists the accepted classes in registration order; refused ones are left out.
std::vector<const ClassInfoBase*> Registry::all() const {
    std::vector<const ClassInfoBase*> out;
    for (auto& c : classes_)
        out.push_back(c.get());
    return out;
}

// True the first time a module name is seen and false afterwards, so a caller can guard its
// registration against running twice.
bool Registry::once(std::string_view module) {
    if (std::find(modules_.begin(), modules_.end(), module) != modules_.end()) return false;
    modules_.emplace_back(module);
    return true;
}

// Tells a repeated registration from a clash. The same name with the same type returns the entry
// already there; a free name with a free type returns null with no fault. Otherwise one of the two
// is taken: the fault is logged and kept, and null is returned as well, so null alone does not
// mean the name is free.
ClassInfoBase* Registry::existing(std::string_view name, std::type_index type) {
    auto byName = byName_.find(name);
    auto byType = byType_.find(type);
    if (byName != byName_.end() && byName->second->type() == type) return byName->second;
    if (byName == byName_.end() && byType == byType_.end()) return nullptr;
    // If both the name and the type are taken by different entries, the name clash is the one
    // reported.
    std::string fault = byName != byName_.end()
                            ? "class name '" + std::string(name) +
                                  "' is already registered for another type; give one of them another name"
                            : "a type registered as '" + byType->second->name() + "' cannot also be registered as '" +
                                  std::string(name) + "'; register each class once";
    core::log::error(fault + " (the second registration is ignored)");
    faults_.push_back(std::move(fault));
    return nullptr;
}

void Registry::insert(std::unique_ptr<ClassInfoBase> info) {
    // existing() has already reported a clash; the entry is kept unlisted.
    if (byName_.count(info->name()) || byType_.count(info->type())) {
        // Kept alive rather than destroyed, so pointers to the refused entry stay valid although
        // no lookup finds it.
        refused_.push_back(std::move(info));
        return;
    }
    // The maps hold plain pointers to entries owned by classes_, so they must be filled before the
    // move, which leaves info null. Each entry has its own allocation, so the pointers survive
    // growth of the list.
    byName_.emplace(info->name(), info.get());
    byType_.emplace(info->type(), info.get());
    classes_.push_back(std::move(info));
}

Registry& registry() {
    // Built on first use, so code that registers during static initialisation finds it ready.
    static Registry r;
    return r;
}

// ---- Events -------------------------------------------------------------------------

void Event::invoke() const {
    // Copies: a call may change this event (a listener removing itself).
    auto calls = calls_;
    for (const Call& c : calls) {
        // Checked just before each call, because an earlier call in this loop may have destroyed
        // the target. A failed call is logged with its origin and the rest still run.
        core::Component* target = c.target.get();
        if (!target) {
            core::log::error(c.where + ": the target of the event call '" + (c.method ? c.method->name : "?") +
                             "' no longer exists; call skipped");
            continue;
        }
        if (!c.method) {
            core::log::error(c.where + ": an event call names no method; call skipped");
            continue;
        }
        std::string err = c.method->invoke(*target, c.args);
        if (!err.empty()) core::log::error(c.where + ": " + err);
    }
    // Copied only after the calls have run, so a listener added by one of them is included in this
    // round. One removed by another listener during the loop below still runs this time.
    auto listeners = listeners_;
    for (auto& [id, fn] : listeners)
        fn();
}

int Event::addListener(std::function<void()> fn) {
    // Ids count upward and are not reused after a removal, so an old id cannot remove a newer
    // listener.
    int id = nextId_++;
    listeners_.emplace_back(id, std::move(fn));
    return id;
}

void Event::removeListener(int id) {
    // An unknown id matches nothing and is ignored.
    std::erase_if(listeners_, [id](const auto& p) { return p.first == id; });
}

} // namespace rl::core
