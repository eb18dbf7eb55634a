// scene/scene_def: the parsed form of a scene, between parsing and building.
// Private to the scene module.
#pragma once

#include "platform/core/reflect.h"
#include "platform/math/math.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rl::scene {

// Every text below points into SceneDef::docs (or is a literal): the parsed
// form copies nothing out of the files.
struct FieldDef {
    const core::FieldInfo* field; // of the component's class
    std::string_view key;         // as written: "intensity", "Light.type"
    const std::string* place;     // "file: json-path" of its component entry, in SceneDef::places
    const nlohmann::json* value;

    // "file: json-path" of the value, for messages.
    std::string where() const { return *place + "." + std::string(key); }
};

struct ComponentDef {
    const core::ClassInfoBase* cls; // registered and creatable
    bool enabled = true;
    std::vector<FieldDef> fields;
};

struct ObjectDef {
    std::string_view name;
    std::string_view tag = "Untagged";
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
    // The parsed files the field values point into, by file label.
    std::map<std::string, std::unique_ptr<const nlohmann::json>> docs;
    // One location per component entry read; shared by its fields.
    std::deque<std::string> places;
};

} // namespace rl::scene
