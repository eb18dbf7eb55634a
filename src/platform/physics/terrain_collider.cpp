// TerrainCollider: a heightmap as Bullet's heightfield, placed so its samples
// land where the heightmap says.
#include "platform/mesh/heightmap.h"
#include "platform/physics/physics_internal.h"
#include "platform/scene/scene_manager.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

namespace rl::physics {

std::shared_ptr<const mesh::Heightmap> TerrainCollider::heightmap() const {
    if (given_) return given_;
    if (tried_ && loadedFor_ == terrain) return loaded_;
    tried_ = true;
    loadedFor_ = terrain;
    loaded_.reset();
    if (terrain.empty()) return nullptr; // no ground yet: set in code, or named later
    const scene::SceneManager* scenes = scene::SceneManager::current();
    std::string why;
    const std::filesystem::path file =
        mesh::terrainFile(scenes ? scenes->dataRoot() : std::filesystem::path(), terrain, why);
    if (file.empty())
        core::log::error(describeSelf() + ": terrain '" + terrain + "' " + why + "; the collider has no shape");
    else if (!(loaded_ = mesh::heightmaps().get(file)))
        core::log::error(describeSelf() + ": terrain '" + terrain + "' cannot be used; the collider has no shape");
    return loaded_;
}

void TerrainCollider::setHeightmap(std::shared_ptr<const mesh::Heightmap> map) { given_ = std::move(map); }

void TerrainCollider::describe(core::ClassInfo<TerrainCollider>& c) { c.field("terrain", &TerrainCollider::terrain); }

void PhysicsWorld::Impl::buildTerrain(Handle& h, const TerrainCollider& t, Vec3 scale) {
    std::shared_ptr<const mesh::Heightmap> map = t.heightmap();
    if (!map || map->empty()) return;
    auto size = [](float v) { return finite(v) ? std::max(std::abs(v), 1e-4f) : 1.0f; };
    const Vec3 s(size(scale.x), size(scale.y), size(scale.z));
    // A level field still needs a box with some height.
    const float lo = map->minHeight, hi = std::max(map->maxHeight, map->minHeight + 0.01f);
    auto field =
        std::make_unique<btHeightfieldTerrainShape>(map->width, map->depth, map->heights.data(), lo, hi, 1, false);
    field->setLocalScaling(btVector3(map->cell * s.x, s.y, map->cell * s.z));
    field->buildAccelerator();
    // Bullet centres the field on its box; the child's offset puts sample (0, 0) at the map's origin.
    const math::Vec2 mid = map->origin + 0.5f * (map->extent() - map->origin);
    auto holder = std::make_unique<btCompoundShape>(false, 1);
    holder->addChildShape(
        btTransform(btQuaternion::getIdentity(), btVector3(mid.x * s.x, 0.5f * (lo + hi) * s.y, mid.y * s.z)),
        field.get());
    h.heightmap = std::move(map);
    h.heightfield = std::move(field);
    h.shape = std::move(holder);
}

} // namespace rl::physics
