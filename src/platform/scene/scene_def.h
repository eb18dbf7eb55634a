// scene/scene_def: the parsed form of a scene, between parsing and building.
// Private to the scene module.
#pragma once

#include "platform/math/math.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rl::scene {

struct FieldDef {
    std::string name;
    std::string where;           // "file: json-path"
    const nlohmann::json* value; // into SceneDef::docs, never copied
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
    // The parsed files the field values point into, by file label.
    std::map<std::string, std::unique_ptr<const nlohmann::json>> docs;
};

} // namespace rl::scene
