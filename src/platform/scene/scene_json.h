// scene/scene_json: reading JSON text safely, and field values as JSON,
// shared by the scene loader and the headless runner's script, set and dump
// steps. Platform-internal (pulls in nlohmann).
//
// Index
//   Limits        nesting and size limits every loader applies
//   Reading       parseJsonText: text to JSON without throwing or deep recursion
//   Field values  assignField, fieldToJson, jsonToValue, valueToJson
#pragma once

#include "platform/core/reflect.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace rl::scene {

// ---- Limits ----

// Nesting of [ and { in one file; checked before parsing, so neither the
// parser nor a copy of the result can run out of stack.
inline constexpr size_t kMaxJsonDepth = 256;
// Scene objects inside scene objects, counted through prefabs.
inline constexpr size_t kMaxObjectDepth = 64;
// Nesting inside one field value, event argument or script step.
inline constexpr size_t kMaxValueDepth = 64;
// Objects one scene may build, prefabs expanded (counted before building).
inline constexpr size_t kMaxSceneObjects = 200000;

// ---- Reading ----

// Parses `text` (comments allowed) into `out`. Returns "" or what is wrong,
// e.g. "is not valid JSON (line 3, column 9: ...)"; never throws. Numbers
// outside double range and nesting deeper than `maxDepth` are refused.
std::string parseJsonText(std::string_view text, nlohmann::json& out, size_t maxDepth = kMaxJsonDepth);

// True if `value` nests deeper than `maxDepth` levels (a scalar is depth 0).
// Looks no deeper than `maxDepth` + 1, so any value is safe.
bool nestsDeeperThan(const nlohmann::json& value, size_t maxDepth);

// ---- Field values ----

// Resolves an object path met in a value; null if there is none.
using PathResolver = std::function<core::SceneObject*(const std::string& path)>;

// Writes `value` into the field `field` of `component`. References and event
// targets are looked up through `resolve`. Returns "" or what was wrong (with
// a json-path relative to `value`, e.g. "[2]: expects a number").
std::string assignField(core::Component& component, const core::FieldInfo& field, const nlohmann::json& value,
                        const PathResolver& resolve);

// The field's value as JSON (references as object paths, null when unset).
nlohmann::json fieldToJson(core::Component& component, const core::FieldInfo& field);

// A script or event argument as a method value; "" or what was wrong.
std::string jsonToValue(const nlohmann::json& j, core::ArgKind kind, const PathResolver& resolve, core::Value& out);
// Best-effort conversion when the parameter kind is not known.
core::Value jsonToValueLoose(const nlohmann::json& j, const PathResolver& resolve);
// A method value as JSON (an object as its path, nothing as null).
nlohmann::json valueToJson(const core::Value& v);
// A JSON number as a float; false for a non-number or one beyond float range
// (it would turn infinite).
bool jsonToFloat(const nlohmann::json& j, float& out);

} // namespace rl::scene
