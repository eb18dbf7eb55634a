// core/reflect: the registry that describes every component class.
//
// One entry per class: its type name, a factory, its fields (name, type,
// member pointer) and its methods (name, arguments). The same entry drives
// scene loading, button and event bindings, delayed calls by name, the
// headless runner's call/set/dump steps and the debug inspector.
//
//   void GameManager::describe(core::ClassInfo<GameManager>& c) {
//       c.field("m_leftTime", &GameManager::m_leftTime)
//        .method("BtnPause", &GameManager::BtnPause);
//   }
//   void registerClasses(core::Registry& r) {
//       if (!r.once("mission")) return;           // a module registers once
//       r.add<GameManager>("GameManager");        // one explicit list
//   }
//
// The registry is filled once at start-up on the main thread and only read
// afterwards, so loader threads may read it.
//
// Index
//   Values        Value, ArgKind, describeValue
//   Methods       MethodInfo: check and invoke with argument conversion
//   Field types   FieldKind, FieldType, FieldTypeOf<T> for each member type
//   Classes       FieldHint, FieldInfo, ClassInfoBase, ClassInfo<T> (the builder)
//   Registry      Registry, registry()
//   Events        Event: bound calls and listeners
#pragma once

#include "platform/core/scene_object.h"
#include "platform/math/math.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <variant>
#include <vector>

namespace rl::core {

// ---- Values ----

// A value handed to a method, or read back from one.
using Value = std::variant<std::monostate, bool, int64_t, double, std::string, core::Ref<core::SceneObject>>;
// The value for messages: "true", "3", "\"text\"", "'Canvas/Panel'".
std::string describeValue(const Value& v);

enum class ArgKind { Bool, Int, Float, Double, String, Object };
// The kind for messages: "integer", "number", "text"...
const char* argKindName(ArgKind kind);

// ---- Methods ----

struct MethodInfo {
    std::string name;
    std::vector<ArgKind> params;
    bool returnsValue = false;
    std::function<Value(core::Component&, std::span<const Value>)> call; // args already converted

    // "" if `args` convert to the parameters (then invoke() will not refuse
    // them), else what is wrong: "method 'Hit' argument 1 expects an integer, got 1.5".
    std::string check(std::span<const Value> args) const;
    // Converts `args` to the parameters and calls; "" or what was wrong (then
    // nothing is called). The return value, if any, goes to `result`.
    std::string invoke(core::Component& target, std::span<const Value> args, Value* result = nullptr) const;
};

// ---- Field types ----

enum class FieldKind { Bool, Int, Enum, Float, Double, String, Vec2, Vec3, Vec4, ObjectRef, ComponentRef, Event, List };

// How a field's member is read and written, independent of its class.
struct FieldType {
    FieldKind kind;
    std::string name; // for messages: "int", "Image", "list of string"
    // ObjectRef, ComponentRef
    bool (*accepts)(const core::Component*) = nullptr;
    void (*setRef)(void* member, core::Object* target) = nullptr;
    core::Object* (*getRef)(const void* member) = nullptr;
    // Enum
    int32_t (*getInt)(const void* member) = nullptr;
    void (*setInt)(void* member, int32_t value) = nullptr;
    // List
    const FieldType* element = nullptr;
    size_t (*size)(const void* member) = nullptr;
    void (*resize)(void* member, size_t n) = nullptr;
    void* (*at)(void* member, size_t i) = nullptr;
};

class Event;

template <class T> struct FieldTypeOf;

// The shared description of member type T; lives as long as the process.
template <class T> const FieldType* fieldType() { return FieldTypeOf<T>::get(); }

// Built-in field types (defined in reflect.cpp).
template <> struct FieldTypeOf<bool> { static const FieldType* get(); };
template <> struct FieldTypeOf<int32_t> { static const FieldType* get(); };
template <> struct FieldTypeOf<float> { static const FieldType* get(); };
template <> struct FieldTypeOf<double> { static const FieldType* get(); };
template <> struct FieldTypeOf<std::string> { static const FieldType* get(); };
template <> struct FieldTypeOf<math::Vec2> { static const FieldType* get(); };
template <> struct FieldTypeOf<math::Vec3> { static const FieldType* get(); };
template <> struct FieldTypeOf<math::Vec4> { static const FieldType* get(); };
template <> struct FieldTypeOf<Event> { static const FieldType* get(); };
template <> struct FieldTypeOf<core::Ref<core::SceneObject>> { static const FieldType* get(); };

// A name for component type C in messages; specialised by the registry lookup.
std::string componentTypeName(std::type_index type);

template <class C>
requires std::is_base_of_v<core::Component, C>
struct FieldTypeOf<core::Ref<C>> {
    static const FieldType* get() {
        static const FieldType t = [] {
            FieldType f{FieldKind::ComponentRef, componentTypeName(typeid(C))};
            f.accepts = [](const core::Component* c) { return dynamic_cast<const C*>(c) != nullptr; };
            f.setRef = [](void* m, core::Object* o) {
                *static_cast<core::Ref<C>*>(m) = core::Ref<C>(dynamic_cast<C*>(o));
            };
            f.getRef = [](const void* m) -> core::Object* { return static_cast<const core::Ref<C>*>(m)->get(); };
            return f;
        }();
        return &t;
    }
};

template <class E>
requires std::is_enum_v<E>
struct FieldTypeOf<E> {
    static const FieldType* get() {
        static const FieldType t = [] {
            FieldType f{FieldKind::Enum, "enum (integer)"};
            f.getInt = [](const void* m) { return static_cast<int32_t>(*static_cast<const E*>(m)); };
            f.setInt = [](void* m, int32_t v) { *static_cast<E*>(m) = static_cast<E>(v); };
            return f;
        }();
        return &t;
    }
};

template <class X> struct FieldTypeOf<std::vector<X>> {
    static const FieldType* get() {
        static const FieldType t = [] {
            const FieldType* e = fieldType<X>();
            FieldType f{FieldKind::List, "list of " + e->name};
            f.element = e;
            f.size = [](const void* m) { return static_cast<const std::vector<X>*>(m)->size(); };
            f.resize = [](void* m, size_t n) { static_cast<std::vector<X>*>(m)->resize(n); };
            f.at = [](void* m, size_t i) -> void* { return &(*static_cast<std::vector<X>*>(m))[i]; };
            return f;
        }();
        return &t;
    }
};

// ---- Classes ----

// What the inspector shows beside a number: its sensible range and unit.
// A hint only: writes are not refused (afterSet keeps values in range).
struct FieldHint {
    double min = 0, max = 0; // min == max: no range
    const char* unit = "";   // "s", "m", "deg", "m/s"...
};

struct FieldInfo {
    std::string name;
    const FieldType* type;
    std::function<void*(core::Component&)> access;
    // Runs after every write from data or a script (to keep a value in range).
    std::function<void(core::Component&)> afterSet;
    FieldHint hint;
};

class ClassInfoBase {
public:
    ClassInfoBase(std::string name, std::type_index type) : name_(std::move(name)), type_(type) {}
    virtual ~ClassInfoBase() = default;

    // The registered name, as scene data and scripts spell it.
    const std::string& name() const { return name_; }
    // The C++ type the entry describes.
    std::type_index type() const { return type_; }
    // A new component of this class with its defaults, or null if abstract.
    std::unique_ptr<core::Component> create() const { return factory_ ? factory_() : nullptr; }
    // False for an abstract class (scene data cannot name it as a component).
    bool canCreate() const { return factory_ != nullptr; }

    // The field called `name`: own fields first, then the base class's; null if none.
    const FieldInfo* findField(std::string_view name) const;
    // The method called `name`: own methods first, then the base class's; null if none.
    const MethodInfo* findMethod(std::string_view name) const;
    // Every field, the base class's first (the inspector's order).
    std::vector<const FieldInfo*> allFields() const;
    // Own methods only, in registration order.
    const std::vector<MethodInfo>& methods() const { return methods_; }
    // The entry that lends its fields and methods, or null.
    const ClassInfoBase* base() const { return base_; }
    // True if `other` is this class or one of its bases.
    bool isA(const ClassInfoBase& other) const;

protected:
    std::string name_;
    std::type_index type_;
    std::function<std::unique_ptr<core::Component>()> factory_;
    std::vector<FieldInfo> fields_;
    std::vector<MethodInfo> methods_;
    const ClassInfoBase* base_ = nullptr;
    friend class Registry;
};

namespace detail {

template <class A> ArgKind argKind() {
    using D = std::remove_cvref_t<A>;
    if constexpr (std::is_same_v<D, bool>)
        return ArgKind::Bool;
    else if constexpr (std::is_integral_v<D>)
        return ArgKind::Int;
    else if constexpr (std::is_same_v<D, float>)
        return ArgKind::Float;
    else if constexpr (std::is_same_v<D, double>)
        return ArgKind::Double;
    else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>)
        return ArgKind::String;
    else if constexpr (std::is_same_v<D, core::SceneObject*> || std::is_same_v<D, core::Ref<core::SceneObject>>)
        return ArgKind::Object;
    else
        static_assert(sizeof(D) == 0, "unsupported method argument type");
}

// `v` is already converted to kind argKind<A>() by MethodInfo::invoke.
template <class A> decltype(auto) argFrom(const Value& v) {
    using D = std::remove_cvref_t<A>;
    if constexpr (std::is_same_v<D, bool>)
        return std::get<bool>(v);
    else if constexpr (std::is_integral_v<D>)
        return static_cast<D>(std::get<int64_t>(v));
    else if constexpr (std::is_floating_point_v<D>)
        return static_cast<D>(std::get<double>(v));
    else if constexpr (std::is_same_v<D, std::string>)
        return std::get<std::string>(v);
    else if constexpr (std::is_same_v<D, std::string_view>)
        return std::string_view(std::get<std::string>(v));
    else if constexpr (std::is_same_v<D, core::SceneObject*>)
        return std::get<core::Ref<core::SceneObject>>(v).get();
    else
        return std::get<core::Ref<core::SceneObject>>(v);
}

template <class R> Value toValue(R&& r) {
    using D = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<D, bool>)
        return Value(r);
    else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>)
        return Value(static_cast<int64_t>(r));
    else if constexpr (std::is_floating_point_v<D>)
        return Value(static_cast<double>(r));
    else if constexpr (std::is_convertible_v<D, std::string>)
        return Value(std::string(r));
    else
        return Value();
}

template <class T, class Fn, class... A, size_t... I>
Value callWith(T& self, Fn fn, std::span<const Value> args, std::index_sequence<I...>) {
    using R = decltype((self.*fn)(argFrom<A>(args[I])...));
    if constexpr (std::is_void_v<R>) {
        (self.*fn)(argFrom<A>(args[I])...);
        return Value();
    } else {
        return toValue((self.*fn)(argFrom<A>(args[I])...));
    }
}

} // namespace detail

template <class T> class ClassInfo : public ClassInfoBase {
public:
    explicit ClassInfo(std::string name) : ClassInfoBase(std::move(name), typeid(T)) {
        if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
            factory_ = [] { return std::make_unique<T>(); };
    }

    // A field of T (or of one of its bases) that scene data may set.
    // Scene data writes a field named "type" or "enabled" (the component's
    // own keys) as "Class.field", e.g. "Light.type" (docs/scene-format.md).
    template <class M> ClassInfo& field(std::string_view name, M member) {
        using F = std::remove_reference_t<decltype(std::declval<T&>().*member)>;
        fields_.push_back(FieldInfo{std::string(name), fieldType<F>(),
                                    [member](core::Component& c) -> void* { return &(static_cast<T&>(c).*member); },
                                    nullptr, FieldHint{}});
        return *this;
    }
    // A field whose writes are followed by `afterSet(self)`.
    template <class M, class After> ClassInfo& field(std::string_view name, M member, After afterSet) {
        field(name, member);
        fields_.back().afterSet = [afterSet](core::Component& c) { afterSet(static_cast<T&>(c)); };
        return *this;
    }

    // Range and unit of the field added last, for the inspector:
    //   c.field("m_leftTime", &GameManager::m_leftTime).hint(0, 600, "s");
    ClassInfo& hint(double min, double max, const char* unit = "") {
        if (!fields_.empty()) fields_.back().hint = FieldHint{min, max, unit};
        return *this;
    }

    // A method callable by name (buttons, events, delayed calls, scripts).
    template <class C, class R, class... A> ClassInfo& method(std::string_view name, R (C::*fn)(A...)) {
        return addMethod<R, A...>(name, fn);
    }
    template <class C, class R, class... A> ClassInfo& method(std::string_view name, R (C::*fn)(A...) const) {
        return addMethod<R, A...>(name, fn);
    }

private:
    template <class R, class... A, class Fn> ClassInfo& addMethod(std::string_view name, Fn fn) {
        MethodInfo m;
        m.name = std::string(name);
        m.params = {detail::argKind<A>()...};
        m.returnsValue = !std::is_void_v<R>;
        m.call = [fn](core::Component& c, std::span<const Value> args) {
            return detail::callWith<T, Fn, A...>(static_cast<T&>(c), fn, args, std::index_sequence_for<A...>{});
        };
        methods_.push_back(std::move(m));
        return *this;
    }
};

// ---- Registry ----

class Registry {
public:
    // Registers T under `name`: T::describe(ClassInfo<T>&) fills it when T
    // has one; `Base` (already registered) lends its fields and methods.
    // Registering T under the same name again returns the existing entry.
    // A name taken by another type, or T already registered under another
    // name, is refused: an error is logged and kept in faults(), and the
    // returned entry belongs to no lookup (it lives as long as the registry).
    template <class T, class Base = void> ClassInfo<T>& add(std::string_view name) {
        if (ClassInfoBase* same = existing(name, typeid(T))) return static_cast<ClassInfo<T>&>(*same);
        auto info = std::make_unique<ClassInfo<T>>(std::string(name));
        ClassInfo<T>& ref = *info;
        if constexpr (!std::is_void_v<Base>) ref.base_ = find(typeid(Base));
        if constexpr (requires(ClassInfo<T> & c) { T::describe(c); }) T::describe(ref);
        insert(std::move(info));
        return ref;
    }

    // True the first time `module` asks, false afterwards: a module's
    // registerClasses() returns early when it is not the first.
    bool once(std::string_view module);

    // The entry registered as `name`, or null. Valid as long as the registry.
    const ClassInfoBase* find(std::string_view name) const;
    // The entry of C++ type `type`, or null.
    const ClassInfoBase* find(std::type_index type) const;
    // The entry of a component's own class, or null if unregistered.
    const ClassInfoBase* of(const core::Component& component) const;
    // Every entry, in registration order.
    std::vector<const ClassInfoBase*> all() const;
    // The registrations refused so far, one line each.
    const std::vector<std::string>& faults() const { return faults_; }

private:
    // The entry for exactly (name, type), or null when `add` must build one.
    ClassInfoBase* existing(std::string_view name, std::type_index type);
    void insert(std::unique_ptr<ClassInfoBase> info);
    std::vector<std::unique_ptr<ClassInfoBase>> classes_;
    std::vector<std::unique_ptr<ClassInfoBase>> refused_; // kept so add() never hands out a dangling entry
    std::map<std::string, ClassInfoBase*, std::less<>> byName_;
    std::map<std::type_index, ClassInfoBase*> byType_;
    std::vector<std::string> modules_;
    std::vector<std::string> faults_;
};

// The one registry of the process.
Registry& registry();

// ---- Events ----

// Button clicks and scene events: calls bound in scene data plus listeners
// added by code. A call whose target is gone logs an error and is skipped.
class Event {
public:
    struct Call {
        core::Ref<core::Component> target;
        const MethodInfo* method = nullptr;
        std::vector<Value> args;
        std::string where; // "file: json-path", for run-time errors
    };

    // Runs the bound calls in order, then the listeners; a call whose target
    // is gone or whose arguments are refused logs one error and is skipped.
    void invoke() const;
    // Binds one more call (scene data does this at load).
    void addCall(Call call) { calls_.push_back(std::move(call)); }
    // Adds a listener run after the calls; returns its id for removeListener.
    int addListener(std::function<void()> fn);
    // Drops the listener `id`; an unknown id does nothing.
    void removeListener(int id);
    // The bound calls, in order.
    const std::vector<Call>& calls() const { return calls_; }
    // True with no call and no listener.
    bool empty() const { return calls_.empty() && listeners_.empty(); }

private:
    std::vector<Call> calls_;
    std::vector<std::pair<int, std::function<void()>>> listeners_;
    int nextId_ = 1;
};

} // namespace rl::core
