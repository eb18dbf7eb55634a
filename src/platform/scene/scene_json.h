// scene/scene_json: field values as JSON, shared by the scene loader and the
// headless runner's set and dump steps. Platform-internal (pulls in nlohmann).
#pragma once

#include "platform/core/reflect.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace rl::scene {

// Resolves an object path met in a value; null if there is none.
using PathResolver = std::function<core::SceneObject*(const std::string& path)>;

// Writes `value` into the field `field` of `component`. References and event
// targets are looked up through `resolve`. Returns "" or what was wrong (with
// a json-path relative to `value`, e.g. "[2]: expects a number").
std::string assignField(core::Component& component, const core::FieldInfo& field, const nlohmann::json& value,
                        const PathResolver& resolve);

// The field's value as JSON (references as object paths, null when unset).
nlohmann::json fieldToJson(core::Component& component, const core::FieldInfo& field);

// A script or event argument as a method value.
std::string jsonToValue(const nlohmann::json& j, core::ArgKind kind, const PathResolver& resolve, core::Value& out);
// Best-effort conversion when the parameter kind is not known.
core::Value jsonToValueLoose(const nlohmann::json& j, const PathResolver& resolve);
nlohmann::json valueToJson(const core::Value& v);

} // namespace rl::scene
