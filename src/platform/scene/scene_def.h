// scene/scene_def: the parsed form of a scene, between parsing and building.
// Private to the scene module.
#pragma once

#include "platform/math/math.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rl::scene {

struct FieldDef {
    std::string name;            // as registered
    std::string key;             // as written: "intensity", "Light.type"
    const std::string* place;    // "file: json-path" of its component entry, in SceneDef::places
    const nlohmann::json* value; // into SceneDef::docs, never copied

    // "file: json-path" of the value, for messages.
    std::string where() const { return *place + "." + key; }
};

struct ComponentDef {
    std::string type;
    bool enabled = true;
    std::vector<FieldDef> fields;
};

struct ObjectDef {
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
    // The parsed files the field values point into, by file label.
    std::map<std::string, std::unique_ptr<const nlohmann::json>> docs;
    // One location per component entry read; shared by its fields.
    std::deque<std::string> places;
};

} // namespace rl::scene
