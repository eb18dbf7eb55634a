// NavAgent and NavSystem: one DetourCrowd per world, stepped after the physics step.
#include "platform/core/log.h"
#include "platform/nav/nav.h"

#include <DetourCrowd.h>
#include <DetourNavMesh.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace rl::nav {

namespace {

std::vector<std::pair<const core::World*, NavSystem*>>& systems() {
    static std::vector<std::pair<const core::World*, NavSystem*>> all;
    return all;
}

bool finite(math::Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

math::Vec3 vec(const float* f) { return math::Vec3(f[0], f[1], f[2]); }

// How far from the mesh an agent may stand and still join it.
constexpr math::Vec3 kJoinExtent{0.5f, 1.0f, 0.5f};
// How far from the mesh a destination may be.
constexpr math::Vec3 kDestinationExtent{2.0f, 4.0f, 2.0f};

dtCrowdAgentParams paramsOf(NavAgent& a) {
    dtCrowdAgentParams p;
    std::memset(&p, 0, sizeof(p));
    p.radius = std::max(std::fabs(a.radius), 0.01f);
    p.height = std::max(std::fabs(a.height), 0.01f);
    p.maxAcceleration = std::fabs(a.acceleration);
    p.maxSpeed = std::fabs(a.speed);
    p.collisionQueryRange = p.radius * 12.0f;
    p.pathOptimizationRange = p.radius * 30.0f;
    p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO | DT_CROWD_SEPARATION;
    // Steering round others is the crowd's dearest step; an agent that is not
    // walking anywhere has nothing to steer (walkers still steer round it).
    if (a.avoiding()) p.updateFlags |= DT_CROWD_OBSTACLE_AVOIDANCE;
    p.obstacleAvoidanceType = 2;
    p.separationWeight = 2.0f;
    p.userData = &a;
    return p;
}

} // namespace

// ---- NavAgent ----

void NavAgent::describe(core::ClassInfo<NavAgent>& c) {
    c.field("speed", &NavAgent::speed)
        .hint(0, 20, "m/s")
        .field("acceleration", &NavAgent::acceleration)
        .hint(0, 100, "m/s2")
        .field("radius", &NavAgent::radius)
        .hint(0.05f, 3, "m")
        .field("height", &NavAgent::height)
        .hint(0.1f, 5, "m")
        .field("stoppingDistance", &NavAgent::stoppingDistance)
        .hint(0, 10, "m")
        .field("angularSpeed", &NavAgent::angularSpeed)
        .hint(0, 1080, "deg/s")
        .method("stop", &NavAgent::stop)
        .method("resume", &NavAgent::resume);
}

NavAgent::~NavAgent() {
    if (system_) system_->remove(*this);
}

bool NavAgent::isOnNavMesh() const {
    // A brain checks in its own onActivate, which may come before this agent's
    // or before the crowd's next update: joining now gives it the true answer.
    if (crowdIndex_ < 0) const_cast<NavAgent*>(this)->joinNow();
    if (!system_ || crowdIndex_ < 0) return false;
    const dtCrowdAgent* ag = system_->crowd_->getAgent(crowdIndex_);
    return ag && ag->active && ag->state == DT_CROWDAGENT_STATE_WALKING;
}

bool NavAgent::setDestination(math::Vec3 p) {
    if (!finite(p)) {
        core::log::error("nav: NavAgent.setDestination on '" + object().name + "': non-finite destination refused");
        return false;
    }
    if (!isOnNavMesh()) return false;
    uint64_t ref = 0;
    math::Vec3 snapped;
    if (!system_->snap(p, kDestinationExtent, ref, snapped)) return false;
    destination_ = snapped;
    moving_ = true;
    if (!stopped_) system_->crowd_->requestMoveTarget(crowdIndex_, static_cast<dtPolyRef>(ref), &snapped.x);
    return true;
}

void NavAgent::stop() {
    stopped_ = true;
    if (system_ && crowdIndex_ >= 0) system_->crowd_->resetMoveTarget(crowdIndex_);
}

void NavAgent::resume() {
    stopped_ = false;
    if (!moving_ || !isOnNavMesh()) return;
    uint64_t ref = 0;
    math::Vec3 snapped;
    if (system_->snap(destination_, kDestinationExtent, ref, snapped))
        system_->crowd_->requestMoveTarget(crowdIndex_, static_cast<dtPolyRef>(ref), &snapped.x);
}

bool NavAgent::hasPath() const { return moving_ && isOnNavMesh(); }

float NavAgent::remainingDistance() const {
    if (!hasPath()) return 0.0f;
    const dtCrowdAgent* ag = system_->crowd_->getAgent(crowdIndex_);
    math::Vec3 at = vec(ag->npos);
    float sum = 0.0f;
    for (int i = 0; i < ag->ncorners; ++i) {
        const math::Vec3 c = vec(&ag->cornerVerts[i * 3]);
        sum += glm::length(c - at);
        at = c;
    }
    return sum + glm::length(destination_ - at);
}

math::Vec3 NavAgent::velocity() const {
    if (!system_ || crowdIndex_ < 0) return math::Vec3(0.0f);
    return vec(system_->crowd_->getAgent(crowdIndex_)->vel);
}

size_t NavAgent::pathCorners(math::Vec3* out, size_t max) const {
    if (!hasPath() || !out) return 0;
    const dtCrowdAgent* ag = system_->crowd_->getAgent(crowdIndex_);
    size_t n = 0;
    for (int i = 0; i < ag->ncorners && n < max; ++i)
        out[n++] = vec(&ag->cornerVerts[i * 3]);
    if (n < max && (n == 0 || glm::length(out[n - 1] - destination_) > 0.01f)) out[n++] = destination_;
    return n;
}

void NavAgent::onActivate() { joinNow(); }

void NavAgent::joinNow() {
    if (!system_) {
        // Not activated yet (or asked for early by another behaviour on its object).
        if (!enabled() || !object().activeInHierarchy()) return;
        NavSystem* s = NavSystem::of(world());
        if (!s) return;
        s->add(*this);
    }
    if (crowdIndex_ < 0 && system_->crowd_) system_->tryJoin(*this);
}

void NavAgent::onDeactivate() {
    if (system_) system_->remove(*this);
}

// ---- NavSystem ----

NavSystem::NavSystem(core::World& world, NavSettings s) : settings(s), world_(world) {
    world_.addSystem(this);
    systems().emplace_back(&world_, this);
    for (NavAgent* a : world_.findComponents<NavAgent>())
        if (a->isActiveAndEnabled()) add(*a);
}

NavSystem::~NavSystem() {
    world_.removeSystem(this);
    std::erase_if(systems(), [this](const auto& e) { return e.second == this; });
    for (NavAgent* a : agents_) {
        a->system_ = nullptr;
        a->crowdIndex_ = -1;
    }
    dtFreeCrowd(crowd_);
}

NavSystem* NavSystem::of(const core::World& world) {
    auto& all = systems();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->first == &world) return it->second;
    return nullptr;
}

void NavSystem::add(NavAgent& a) {
    if (a.system_) return;
    a.system_ = this;
    a.crowdIndex_ = -1;
    agents_.push_back(&a);
    ++waiting_;
}

void NavSystem::remove(NavAgent& a) {
    if (a.system_ != this) return;
    if (a.crowdIndex_ >= 0)
        leaveCrowd(a);
    else
        --waiting_;
    auto it = std::find(agents_.begin(), agents_.end(), &a);
    if (it != agents_.end()) {
        *it = agents_.back();
        agents_.pop_back();
    }
    a.system_ = nullptr;
}

void NavSystem::leaveCrowd(NavAgent& a) {
    crowd_->removeAgent(a.crowdIndex_);
    a.crowdIndex_ = -1;
    ++waiting_;
}

bool NavSystem::snap(math::Vec3 p, math::Vec3 extent, uint64_t& ref, math::Vec3& out) const {
    if (!crowd_) return false;
    dtPolyRef r = 0;
    float nearest[3];
    if (dtStatusFailed(
            crowd_->getNavMeshQuery()->findNearestPoly(&p.x, &extent.x, crowd_->getFilter(0), &r, nearest)) ||
        !r)
        return false;
    ref = r;
    out = vec(nearest);
    return true;
}

void NavSystem::tryJoin(NavAgent& a) {
    core::Transform& t = a.transform();
    uint64_t ref = 0;
    math::Vec3 at;
    const math::Vec3 p = t.position();
    if (!finite(p) || !snap(p, kJoinExtent, ref, at)) return;
    const dtCrowdAgentParams params = paramsOf(a);
    const int idx = crowd_->addAgent(&at.x, &params);
    if (idx < 0) return; // the crowd is full: it waits for a free slot
    a.crowdIndex_ = idx;
    --waiting_;
    a.paramsKey_[0] = a.speed, a.paramsKey_[1] = a.acceleration, a.paramsKey_[2] = a.radius, a.paramsKey_[3] = a.height;
    t.setPosition(at);
    a.placedVersion_ = t.worldVersion();
    a.placedPos_ = t.position();
    if (a.moving_ && !a.stopped_) {
        uint64_t dref = 0;
        math::Vec3 d;
        if (snap(a.destination_, kDestinationExtent, dref, d))
            crowd_->requestMoveTarget(idx, static_cast<dtPolyRef>(dref), &d.x);
        else
            a.moving_ = false;
    }
}

void NavSystem::resetCrowd() {
    for (NavAgent* a : agents_)
        a->crowdIndex_ = -1;
    waiting_ = agents_.size();
    dtFreeCrowd(crowd_);
    crowd_ = nullptr;
    if (!mesh_) return;
    crowd_ = dtAllocCrowd();
    const float maxRadius = std::max(2.0f, mesh_->settings().agentRadius * 4.0f);
    if (!crowd_ || !crowd_->init(std::max(1, settings.maxAgents), maxRadius, mesh_->detour())) {
        core::log::error("nav: out of memory for the crowd");
        dtFreeCrowd(crowd_);
        crowd_ = nullptr;
        return;
    }
    // Avoidance quality 2 of Recast's usual four: good enough for soldiers, affordable at 1000.
    dtObstacleAvoidanceParams oa;
    std::memcpy(&oa, crowd_->getObstacleAvoidanceParams(0), sizeof(oa));
    oa.velBias = 0.5f;
    oa.adaptiveDivs = 7;
    oa.adaptiveRings = 2;
    oa.adaptiveDepth = 3;
    crowd_->setObstacleAvoidanceParams(2, &oa);
}

void NavSystem::setMesh(std::shared_ptr<NavMesh> mesh) {
    mesh_ = std::move(mesh);
    query_ = mesh_ ? std::make_unique<NavQuery>(mesh_) : nullptr;
    resetCrowd();
}

bool NavSystem::buildNow() {
    NavMeshDef def;
    gatherStatic(world_, def, isMover);
    std::string why;
    auto mesh = NavMesh::build(def, settings, &why);
    if (!mesh) {
        core::log::error(why);
        return false;
    }
    setMesh(std::move(mesh));
    return true;
}

bool NavSystem::buildInBackground() {
    NavMeshDef def;
    gatherStatic(world_, def, isMover);
    if (!build_.start(std::move(def), settings)) return false;
    discardBuild_ = false;
    return true;
}

namespace {

// The last scene mesh built, kept for the run: a replay or a reload of the same
// map finds it here instead of building it again. Main thread.
struct LastSceneMesh {
    NavMeshDef def;
    NavSettings settings;
    std::shared_ptr<NavMesh> mesh;
    bool matches(const NavMeshDef& d, const NavSettings& s) const {
        return mesh && std::memcmp(&settings, &s, sizeof(NavSettings)) == 0 && def.indices == d.indices &&
               def.vertices == d.vertices;
    }
};
LastSceneMesh& lastSceneMesh() {
    static LastSceneMesh last;
    return last;
}

// A scene's mesh, built while the scene loads and put in use just before it wakes.
class SceneMeshPrep final : public scene::ScenePrep {
public:
    explicit SceneMeshPrep(NavSystem& system) : system_(system) {}
    float progress() const override { return build_ ? build_->progress() : 1.0f; }
    bool finished() const override {
        const BuildStatus s = build_ ? build_->status() : BuildStatus::Done;
        return s == BuildStatus::Done || s == BuildStatus::Failed;
    }
    void wait() override {
        if (build_) build_->wait();
    }
    void install() override {
        if (build_) {
            build_->wait();
            mesh_ = build_->take();
            if (!mesh_) error_ = build_->error();
            build_.reset();
        }
        if (mesh_ && !def_.indices.empty()) {
            LastSceneMesh& last = lastSceneMesh();
            last.def = std::move(def_);
            last.settings = settings_;
            last.mesh = mesh_;
        }
        if (mesh_)
            system_.setMesh(std::move(mesh_));
        else if (!error_.empty())
            core::log::error(error_);
        error_.clear();
    }

    NavSystem& system_;
    std::unique_ptr<NavBuild> build_; // background: the worker's build
    std::shared_ptr<NavMesh> mesh_;   // at once: the mesh built (or found)
    std::string error_;
    NavMeshDef def_; // the soup built, remembered once installed
    NavSettings settings_;
};

} // namespace

std::unique_ptr<scene::ScenePrep> NavSystem::prepareScene(std::span<core::SceneObject* const> roots, bool background,
                                                          const NavSettings& build) {
    auto prep = std::make_unique<SceneMeshPrep>(*this);
    NavMeshDef def;
    gatherStatic(roots, def, isMover);
    if (def.triangleCount() == 0) return prep; // nothing to walk on, nothing to say: the scene runs without a mesh
    if (lastSceneMesh().matches(def, build)) {
        prep->mesh_ = lastSceneMesh().mesh; // immutable, so scenes and worlds may share it
        return prep;
    }
    prep->def_ = def;
    prep->settings_ = build;
    if (background) {
        prep->build_ = std::make_unique<NavBuild>();
        prep->build_->start(std::move(def), build);
    } else {
        prep->mesh_ = NavMesh::build(def, build, &prep->error_);
    }
    return prep;
}

void NavSystem::lateTick(core::World&) {
    const BuildStatus s = build_.status();
    if (s != BuildStatus::Done && s != BuildStatus::Failed) return;
    auto mesh = build_.take();
    if (discardBuild_) { // built for a scene that has gone since
        discardBuild_ = false;
        return;
    }
    if (mesh)
        setMesh(std::move(mesh));
    else
        core::log::error(build_.error());
}

void NavSystem::onSceneUnload(core::World&) {
    discardBuild_ = build_.status() == BuildStatus::Running;
    build_.cancel(); // its tiles are for a map that has gone
    setMesh(nullptr);
}

void NavSystem::preTick(core::World& world) {
    if (!crowd_) return; // no mesh: nothing to do, whatever the agents
    for (size_t i = 0; i < agents_.size(); ++i) {
        NavAgent& a = *agents_[i];
        if (a.crowdIndex_ < 0) {
            tryJoin(a);
            continue;
        }
        // Moved from outside since the crowd placed it: a teleport, so rejoin there.
        // A soldier turning to aim changes the stamp too, but not the position.
        if (a.transform().worldVersion() != a.placedVersion_) {
            const math::Vec3 p = a.transform().position();
            if (glm::length(p - a.placedPos_) > 1e-3f) {
                leaveCrowd(a);
                tryJoin(a);
                continue;
            }
            a.placedVersion_ = a.transform().worldVersion();
        }
        // Whether the crowd steers it round others is read back from the crowd itself.
        const bool avoidingSent =
            (crowd_->getAgent(a.crowdIndex_)->params.updateFlags & DT_CROWD_OBSTACLE_AVOIDANCE) != 0;
        if (a.paramsKey_[0] != a.speed || a.paramsKey_[1] != a.acceleration || a.paramsKey_[2] != a.radius ||
            a.paramsKey_[3] != a.height || avoidingSent != a.avoiding()) {
            a.paramsKey_[0] = a.speed, a.paramsKey_[1] = a.acceleration, a.paramsKey_[2] = a.radius,
            a.paramsKey_[3] = a.height;
            const dtCrowdAgentParams p = paramsOf(a);
            crowd_->updateAgentParameters(a.crowdIndex_, &p);
        }
    }
    const float dt = world.time().deltaTime;
    if (!(dt > 0.0f)) return;
    crowd_->update(dt, nullptr);
    for (NavAgent* a : agents_) {
        if (a->crowdIndex_ < 0) continue;
        const dtCrowdAgent* ag = crowd_->getAgent(a->crowdIndex_);
        core::Transform& t = a->transform();
        t.setPosition(vec(ag->npos));
        // Faces its motion; standing still (or creeping) keeps the last heading. Most
        // agents walk straight most of the time, so an aligned one costs one dot product.
        const math::Vec3 flatVel(ag->vel[0], 0, ag->vel[2]);
        if (a->angularSpeed > 0.0f && glm::dot(flatVel, flatVel) > 0.01f) {
            const math::Vec3 dir = glm::normalize(flatVel);
            const math::Quat r = t.rotation();
            if (glm::dot(math::forward(r), dir) < 0.99996f) // about half a degree off
                t.setRotation(math::rotateTowards(r, math::lookRotation(dir), a->angularSpeed * dt));
        }
        a->placedVersion_ = t.worldVersion();
        a->placedPos_ = t.position();
        if (!a->moving_ || a->stopped_) continue;
        if (ag->targetState == DT_CROWDAGENT_TARGET_FAILED) {
            a->moving_ = false;
        } else if (ag->targetState == DT_CROWDAGENT_TARGET_VALID &&
                   glm::length(vec(ag->npos) - a->destination_) <= std::max(a->stoppingDistance, 0.02f) &&
                   a->remainingDistance() <= std::max(a->stoppingDistance, 0.02f)) {
            // The straight distance is a floor of the path's, so most agents skip the walk along the corners.
            crowd_->resetMoveTarget(a->crowdIndex_);
            a->moving_ = false;
        }
    }
}

NavSystem* navSystem() {
    core::World* w = core::World::current();
    return w ? NavSystem::of(*w) : nullptr;
}

void registerClasses(core::Registry& r) {
    if (!r.once("nav")) return;
    r.add<NavAgent>("NavAgent");
}

} // namespace rl::nav
