// nav: navigation meshes, path queries and crowd agents over Recast, Detour and DetourCrowd.
//
// The static world is gathered on the main thread into a plain triangle
// soup, `NavMeshDef`, which tests can also fill by hand: every enabled,
// non-trigger collider of an active object, except those that move — under a
// rigid body, on an object with a NavAgent, or on one the caller's
// `MoverTest` names (the engine names the player and the NPCs' bodies). Recast builds a navigation mesh from it, at
// once or on a worker thread (only the soup crosses threads; the build
// reports progress 0..1 and a status). `NavQuery` answers nearest point,
// on-mesh, raycast and path questions without allocating per call.
// `NavAgent` is a behaviour that walks its object over the mesh; the agents
// of one world share one DetourCrowd, stepped once per frame by `NavSystem`
// in the systems' pre-tick, right after the physics step (docs/lifecycle.md).
//
// The mesh is a grid of square Recast tiles (48 m by default) in one Detour
// mesh. Each tile is rasterised from the triangles that touch it plus a
// border, and split into watershed regions: small tiles keep watershed
// cheap, and its compact regions give polygons no longer than a tile, so
// A* over them finds near-straight paths on open ground. Tiles build on
// several threads; each lands in its own slot and they join the mesh in
// grid order, so the mesh is the same whatever the thread count.
//
// A scene load builds its mesh on a worker before the scene shows and installs
// it before the scene's objects wake (`NavSystem::prepareScene`, wired to the
// scene manager by the engine), so an agent is on the mesh in its first
// onActivate.
//
// Units are metres, seconds and degrees. Non-finite input to any query or to
// setDestination is refused: the call returns false (or nothing) and logs
// one error line. Main thread only, except NavBuild's worker.
//
// Index
//   ---- Definitions ----   NavSettings, NavMeshDef, gatherStatic
//   ---- NavMesh ----       the built mesh; NavMesh::build, NavBuild (background)
//   ---- NavQuery ----      nearest point, on mesh, raycast, path
//   ---- NavAgent ----      the crowd agent component
//   ---- NavSystem ----     the per-world crowd and mesh; the frame's crowd update
//   ---- Module ----        navSystem(), registerClasses()
#pragma once

#include "platform/core/current.h"
#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/math/math.h"
#include "platform/scene/scene_manager.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

class dtNavMesh;
class dtNavMeshQuery;
class dtCrowd;

namespace rl::nav {

// ---- Definitions ---------------------------------------------------------------------

// How the mesh is built, for one kind of agent: by default a player-sized
// soldier (the player rig's capsule and its motor's step and slope).
struct NavSettings {
    float agentRadius = 0.35f;   // metres kept clear of walls
    float agentHeight = 1.8f;    // metres of headroom needed
    float agentClimb = 0.35f;    // metres of step an agent walks up
    float agentSlope = 45.0f;    // degrees of the steepest walkable slope
    float cellSize = 0.25f;      // metres, horizontal voxel size; grown so the map is at most 8192 cells a side
    float tileSize = 48.0f;      // metres, side of a mesh tile (rounded to whole cells, at least 16)
    float cellHeight = 0.1f;     // metres, vertical voxel size
    float maxEdgeLength = 12.0f; // metres, longest polygon edge along borders
    float minRegionArea = 4.0f;  // square metres: smaller islands are dropped
    int maxAgents = 1024;        // crowd capacity of a world
};

// A triangle soup in world space (metres): three indices per triangle.
struct NavMeshDef {
    std::vector<math::Vec3> vertices;
    std::vector<int32_t> indices;
    // Appends one triangle (world metres).
    void addTriangle(math::Vec3 a, math::Vec3 b, math::Vec3 c);
    // Appends an axis-aligned box of full extents `size` at `center` (metres).
    void addBox(math::Vec3 center, math::Vec3 size);
    // Triangles so far.
    size_t triangleCount() const { return indices.size() / 3; }
};

// Whether an object is moved by game code (a character); its colliders and
// those of its children never join the mesh. Empty: nothing beyond the rules.
using MoverTest = std::function<bool(const core::SceneObject&)>;

// Appends to `out`, in world metres, the triangles (box, sphere, capsule,
// mesh) of every static collider under `roots`: enabled, not a trigger, its
// object active, and neither it nor an ancestor carrying an enabled rigid
// body, a NavAgent or what `isMover` names. Reads flags, not the lifecycle,
// so staged objects (built, not yet woken) count as they will wake. Main
// thread. Returns the number of colliders taken.
size_t gatherStatic(std::span<core::SceneObject* const> roots, NavMeshDef& out, const MoverTest& isMover = {});
// The same over every root of `world`.
size_t gatherStatic(const core::World& world, NavMeshDef& out, const MoverTest& isMover = {});

// ---- NavMesh -------------------------------------------------------------------------

enum class BuildStatus { Idle, Running, Done, Failed };

// A built navigation mesh. Immutable once built; queries and crowds hold it shared.
class NavMesh {
public:
    ~NavMesh();
    NavMesh(const NavMesh&) = delete;
    NavMesh& operator=(const NavMesh&) = delete;

    // Builds from `def` (any thread); null with `error` filled when the soup
    // is empty, has bad indices or non-finite vertices, or nothing is walkable.
    // `progress`, if given, moves from 0 to 1 as tiles finish (0.95 at the
    // last tile, 1 once assembled). `threads` tiles build at once, the caller's
    // thread among them (0: one per hardware thread); the result does not
    // depend on it. `cancel`, if given and set, stops between tiles: null with
    // "cancelled" in `error`.
    static std::shared_ptr<NavMesh> build(const NavMeshDef& def, const NavSettings& settings, std::string* error,
                                          std::atomic<float>* progress = nullptr, int threads = 0,
                                          const std::atomic<bool>* cancel = nullptr);

    // The settings it was built with (cellSize as used, after any growth for a big map).
    const NavSettings& settings() const { return settings_; }
    // Walkable polygons in the mesh.
    int polygonCount() const { return polygons_; }
    // Tiles that hold polygons (empty ones are left out of the mesh).
    int tileCount() const { return tiles_; }
    // For benchmarks comparing with Detour itself: the dtNavMesh, alive as long as this mesh.
    dtNavMesh* detour() const { return mesh_; }

private:
    NavMesh() = default;
    dtNavMesh* mesh_ = nullptr;
    NavSettings settings_;
    int polygons_ = 0;
    int tiles_ = 0;
};

// A build on a worker thread. start() copies nothing but the soup it is given.
class NavBuild {
public:
    NavBuild() = default;
    // Cancels a running build and waits for its worker to end.
    ~NavBuild();
    NavBuild(const NavBuild&) = delete;
    NavBuild& operator=(const NavBuild&) = delete;

    // Starts building `def`; false (and an error line) while a build is still running.
    bool start(NavMeshDef def, const NavSettings& settings = {});
    // Idle, Running, Done (take() has the mesh) or Failed (error() says why).
    BuildStatus status() const { return status_.load(); }
    // 0..1 through the tiles of the running or last build.
    float progress() const { return progress_.load(); }
    // Why the last build failed; valid once status() is Failed.
    const std::string& error() const;
    // The mesh once Done, null once Failed (error() stays until the next start);
    // either way the build is Idle again. Null while Running or Idle.
    std::shared_ptr<NavMesh> take();
    // Blocks until the running build ends (for tests and tools).
    void wait();
    // Asks a running build to stop after the tiles in hand; it then ends
    // Failed with "cancelled". Nothing when no build runs.
    void cancel();

private:
    std::thread worker_;
    std::atomic<BuildStatus> status_{BuildStatus::Idle};
    std::atomic<float> progress_{0.0f};
    std::atomic<bool> cancel_{false};
    std::shared_ptr<NavMesh> result_;
    std::string error_;
};

// ---- NavQuery ------------------------------------------------------------------------

class CorridorSearch;

// Questions about one mesh. Holds its own Detour buffers, so no call allocates.
// Every point is world metres; a query with non-finite input returns false
// (or 0) and logs one error line; the outputs are left as they were on a false.
class NavQuery {
public:
    static constexpr int kMaxPath = 512; // polygons along a path at most

    // A query over `mesh` (kept alive by it); a null mesh answers false to all.
    explicit NavQuery(std::shared_ptr<const NavMesh> mesh);
    ~NavQuery();
    NavQuery(const NavQuery&) = delete;
    NavQuery& operator=(const NavQuery&) = delete;

    // The point of the mesh nearest to `p` inside the box of half-size
    // `extent` around it, into `out`; false when no polygon is in the box.
    bool nearestPoint(math::Vec3 p, math::Vec3 extent, math::Vec3& out) const;
    // Whether `p` lies within `tolerance` metres (horizontally and vertically) of the mesh surface.
    bool isOnMesh(math::Vec3 p, float tolerance = 0.25f) const;

    struct RayHit {
        bool blocked = false;    // a wall (mesh edge) stopped the ray before `to`
        float fraction = 1.0f;   // 0..1 along from -> to where it stopped; 1 when not blocked
        math::Vec3 point{0.0f};  // where it stopped, on the segment from the snapped start to `to` (metres)
        math::Vec3 normal{0.0f}; // the wall's horizontal normal when blocked, else zero
    };
    // Walks the mesh surface from `from` (snapped to the mesh within 1 m) toward
    // `to` in plan view; false when `from` is off the mesh.
    bool raycast(math::Vec3 from, math::Vec3 to, RayHit& hit) const;

    // The straight path (corners, first = start, last = end or the reachable
    // point nearest to it) from `from` to `to`, both snapped within 1 m, into
    // `out`; returns the corner count (0: no path; at most out.size()).
    // `complete`, if given, says whether the last corner is `to` itself.
    size_t path(math::Vec3 from, math::Vec3 to, std::span<math::Vec3> out, bool* complete = nullptr) const;

    // The mesh queried, or null.
    const NavMesh* mesh() const { return mesh_.get(); }

private:
    std::shared_ptr<const NavMesh> mesh_;
    dtNavMeshQuery* query_ = nullptr;
    mutable std::vector<uint64_t> polys_; // path buffer (dtPolyRef)
    mutable std::vector<float> straight_; // straight path corners, xyz
    std::unique_ptr<CorridorSearch> search_; // its node pool, kept between paths
};

// ---- NavAgent ------------------------------------------------------------------------

class NavSystem;

// Walks its object over the navigation mesh of its world's NavSystem.
// Added before a mesh exists, or away from it, it stays still with
// isOnNavMesh() false, and joins the crowd once a mesh is there and its
// position is on it. Moving its transform from outside teleports it (it
// rejoins at the new place). Deactivation and destruction take it out.
class NavAgent : public core::Behaviour {
public:
    float speed = 3.5f;            // metres per second at most
    float acceleration = 8.0f;     // metres per second squared at most
    float radius = 0.4f;           // metres kept from other agents
    float height = 1.8f;           // metres
    float stoppingDistance = 0.1f; // metres short of the destination where it stops
    float angularSpeed = 360.0f;   // degrees per second it turns to face where it walks; 0 leaves rotation alone
    // Registers the fields above and the methods "stop" and "resume".
    static void describe(core::ClassInfo<NavAgent>& c);

    ~NavAgent() override;
    // Whether it is in its world's crowd, standing on the mesh. An active agent
    // not yet in the crowd tries to join first, so a behaviour asking in its
    // own onActivate (even before this agent's) gets the answer at once.
    bool isOnNavMesh() const;
    // Walks to the mesh point nearest `p` (within 2 m across, 4 m up or down);
    // false when it is off the mesh, `p` is non-finite (one error line) or no mesh is near `p`.
    bool setDestination(math::Vec3 p);
    // Stops where it is, keeping the destination (isStopped() becomes true).
    void stop();
    // Goes on to the kept destination after stop().
    void resume();
    // Whether stop() holds it.
    bool isStopped() const { return stopped_; }
    // Walking somewhere at some speed: only then does the crowd steer it round others.
    bool avoiding() const { return moving_ && !stopped_ && speed > 0; }
    // Whether it has a destination it is walking to (false once it arrived).
    bool hasPath() const;
    // Metres left along its path: the corners it steers by, then straight to
    // the destination; 0 without a path.
    float remainingDistance() const;
    // Its velocity in world metres per second (zero off the crowd).
    math::Vec3 velocity() const;
    // The way ahead: the next path corners the crowd steers by (at most 4),
    // then the destination, into `out` (up to `max`); returns the count, 0 without a path.
    size_t pathCorners(math::Vec3* out, size_t max) const;
    // The destination last set (world metres).
    math::Vec3 destination() const { return destination_; }

    // Joins the world's NavSystem (a no-op in a world without one), and its crowd
    // at once when a mesh is there and it stands on it.
    void onActivate() override;
    // Leaves the crowd.
    void onDeactivate() override;

private:
    friend class NavSystem;
    void joinNow();
    NavSystem* system_ = nullptr; // set while listed in a system
    int crowdIndex_ = -1;         // slot in the crowd, -1 while waiting
    bool stopped_ = false;
    bool moving_ = false; // a destination is set and not reached
    math::Vec3 destination_{0.0f};
    uint64_t placedVersion_ = 0;        // transform stamp after the crowd last moved it
    math::Vec3 placedPos_{0.0f};        // where the crowd last put it (a turn alone is no teleport)
    float paramsKey_[4] = {0, 0, 0, 0}; // speed, acceleration, radius, height sent to the crowd
};

// ---- NavSystem -----------------------------------------------------------------------

// The mesh and the crowd of one world. The engine makes one per world; a
// world without a mesh costs nothing per frame.
class NavSystem : public core::System, public core::Current<NavSystem> {
public:
    // Joins `world` (which must outlive it) and takes in its active agents.
    explicit NavSystem(core::World& world, NavSettings settings = {});
    // Leaves the world; agents stay as components, outside any crowd.
    ~NavSystem() override;

    // The crowd update: agents join or leave, move, and their objects follow.
    // Nothing runs without a mesh or at a scaled delta of 0 (beyond joining).
    void preTick(core::World& world) override;
    // Installs the background build once it is done.
    void lateTick(core::World& world) override;
    // Drops the mesh, and cancels a background build still running for the old scene: the next scene brings its own.
    void onSceneUnload(core::World& world) override;

    // Uses `mesh` from now on (null: none); agents rejoin on it next frame.
    void setMesh(std::shared_ptr<NavMesh> mesh);
    // Builds from the world's static colliders at once; false with an error line on failure.
    bool buildNow();
    // Gathers the static colliders now and builds them on a worker thread;
    // the mesh is installed in the late tick of the frame it finishes.
    bool buildInBackground();
    // The mesh of a scene being loaded, from its staged `roots` with `build`
    // settings: gathered now, built on a worker (`background`) or at once, and
    // put in use by install(). A scene with no static collider gets no mesh
    // and no error; a failed build logs its reason at install. The prep must
    // not outlive this system.
    std::unique_ptr<scene::ScenePrep> prepareScene(std::span<core::SceneObject* const> roots, bool background,
                                                   const NavSettings& build);
    // Names the objects game code moves, for every gather of this system.
    MoverTest isMover;
    // The background build (status, progress).
    const NavBuild& build() const { return build_; }
    // The mesh in use, or null.
    const std::shared_ptr<NavMesh>& mesh() const { return mesh_; }
    // A query over the mesh in use, or null without one; valid until the mesh changes.
    NavQuery* query() { return query_.get(); }
    // The build settings (used by buildNow / buildInBackground).
    NavSettings settings;

    // Agents listed (in the crowd or waiting).
    size_t agentCount() const { return agents_.size(); }
    // For benchmarks comparing with Detour itself: the dtCrowd, or null without a mesh.
    dtCrowd* detourCrowd() const { return crowd_; }

    // The NavSystem of `world`, or null.
    static NavSystem* of(const core::World& world);

private:
    friend class NavAgent;
    void add(NavAgent& a);
    void remove(NavAgent& a);
    void tryJoin(NavAgent& a);
    void leaveCrowd(NavAgent& a);
    void resetCrowd();
    bool snap(math::Vec3 p, math::Vec3 extent, uint64_t& ref, math::Vec3& out) const;

    core::World& world_;
    std::shared_ptr<NavMesh> mesh_;
    std::unique_ptr<NavQuery> query_;
    dtCrowd* crowd_ = nullptr;
    std::vector<NavAgent*> agents_;
    size_t waiting_ = 0;        // listed agents not in the crowd
    bool discardBuild_ = false; // the running build belongs to an unloaded scene
    NavBuild build_;
};

// ---- Module --------------------------------------------------------------------------

// The current world's NavSystem, or null in an engine without one.
NavSystem* navSystem();

// Registers "NavAgent"; once.
void registerClasses(core::Registry& r);

} // namespace rl::nav
