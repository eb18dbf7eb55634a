// Physics queries, rigid bodies and the capsule mover against small scenes.
#include "platform/physics/physics.h"
#include "support/test_game.h"

#include <gtest/gtest.h>

#include <functional>

namespace rl::test {
namespace {

using math::Vec3;
using physics::BoxCollider;
using physics::CapsuleCollider;
using physics::Collider;
using physics::MeshCollider;
using physics::RaycastHit;
using physics::Rigidbody;
using physics::SphereCollider;
using physics::TriggerHits;

// Gives each test a game with an empty scene and helpers that fill it. phys is a borrowed pointer
// that belongs to the current game, so whoever replaces game must fetch phys again. The helpers
// set collider fields after adding the component, and therefore the tests run a frame before they
// query.
struct Physics : ::testing::Test {
    TestData data{{{"S", R"({"objects": []})"}}};
    std::unique_ptr<TestGame> game;
    physics::PhysicsWorld* phys = nullptr;

    // Also called by hand in the middle of a test to get an empty world: assigning game destroys
    // the previous one with all its objects, and phys is then looked up afresh.
    void SetUp() override {
        game = std::make_unique<TestGame>(data.root());
        ASSERT_TRUE(game->engine->ok());
        // The registry outlives a single game, so the classes are registered only if they are not
        // there yet.
        if (!core::registry().find("BoxCollider")) physics::registerClasses(core::registry());
        phys = physics::physicsWorld();
        ASSERT_NE(phys, nullptr);
    }
    core::World& world() { return game->world(); }
    core::SceneObject* object(const char* name, Vec3 at) {
        core::SceneObject* o = world().createObject(name);
        o->transform().setPosition(at);
        return o;
    }
    // The position is the centre of the box, since the collider's own centre is left at its
    // default: a 1 m box at z = 3 has its near face at z = 2.5.
    BoxCollider* box(const char* name, Vec3 at, Vec3 size) {
        auto* b = object(name, at)->addComponent<BoxCollider>();
        b->size = size;
        return b;
    }
    // A floor whose top is at y = 0.
    BoxCollider* floor(Vec3 size = Vec3(40, 1, 40), Vec3 at = Vec3(0, -0.5f, 0)) { return box("Floor", at, size); }
    // Puts the object's origin at the soles: the centre is 0.9 m up and half the height is 0.9 m,
    // so the capsule's lowest point is at the given position. The 0.4 m radius is what the tests
    // subtract from a wall's face to find where the capsule must stop.
    CapsuleCollider* player(Vec3 feet) {
        auto* c = object("Player", feet)->addComponent<CapsuleCollider>();
        c->radius = 0.4f;
        c->height = 1.8f;
        c->center = Vec3(0, 0.9f, 0);
        return c;
    }
    float feetY(const CapsuleCollider& c) const { return c.object().transform().position().y; }
};

// ---- Queries ----------------------------------------------------------------------

TEST_F(Physics, RaycastFindsTheNearestAndRaycastAllEveryHitInOrder) {
    // Created out of order of distance, so a correct sequence of hits cannot come from the order
    // of creation. "Aside" is 3 m off the ray and must not appear.
    box("Far", Vec3(0, 0, 9), Vec3(1));
    box("Near", Vec3(0, 0, 3), Vec3(1));
    box("Mid", Vec3(0, 0, 6), Vec3(1));
    box("Aside", Vec3(3, 0, 6), Vec3(1));
    game->frames(1); // sizes set after adding reach the simulation in the physics phase
    RaycastHit hit;
    // The direction need not be unit length.
    ASSERT_TRUE(phys->raycast(Vec3(0), Vec3(0, 0, 10), 20, hit));
    EXPECT_EQ(hit.collider->object().name, "Near");
    // Distances are in metres, not in multiples of the direction, which is 10 long here: 3 - 0.5 =
    // 2.5.
    EXPECT_NEAR(hit.distance, 2.5f, 1e-4f);
    EXPECT_NEAR(hit.point.z, 2.5f, 1e-4f);
    EXPECT_NEAR(hit.normal.z, -1.0f, 1e-4f);

    std::vector<RaycastHit> all;
    // Room for more than the three hits expected, so an unchanged data pointer below shows that
    // the vector's storage was kept.
    all.reserve(8);
    const RaycastHit* storage = all.data();
    ASSERT_EQ(phys->raycastAll(Vec3(0), Vec3(0, 0, 1), 20, all), 3u);
    EXPECT_EQ(all.data(), storage); // the caller's buffer is reused
    EXPECT_EQ(all[0].collider->object().name, "Near");
    EXPECT_EQ(all[1].collider->object().name, "Mid");
    EXPECT_EQ(all[2].collider->object().name, "Far");
    EXPECT_NEAR(all[2].distance, 8.5f, 1e-4f);

    // Out of reach, zero direction, bad distance: nothing (and the buffer is cleared).
    EXPECT_FALSE(phys->raycast(Vec3(0), Vec3(0, 0, 1), 2.4f, hit));
    // A direction of zero length cannot be normalised, so it has to be turned down, as do the
    // negative distance and the NaN origin that follow.
    EXPECT_FALSE(phys->raycast(Vec3(0), Vec3(0), 20, hit));
    EXPECT_FALSE(phys->raycast(Vec3(0), Vec3(0, 0, 1), -1, hit));
    EXPECT_FALSE(phys->raycast(Vec3(NAN), Vec3(0, 0, 1), 20, hit));
    // The vector still holds the three hits from before, so this also shows that a rejected query
    // empties it.
    EXPECT_EQ(phys->raycastAll(Vec3(0), Vec3(0), 20, all), 0u);
    EXPECT_TRUE(all.empty());

    RaycastHit line;
    // Starts in the gap between "Mid" and "Far" and runs backwards, so the nearest box is measured
    // from the first point given.
    ASSERT_TRUE(phys->linecast(Vec3(0, 0, 7), Vec3(0, 0, 0), line));
    EXPECT_EQ(line.collider->object().name, "Mid");
    // The segment ends inside the gap between the back of "Near" at 3.5 and the face of "Mid" at
    // 5.5.
    EXPECT_FALSE(phys->linecast(Vec3(0, 0, 4), Vec3(0, 0, 5), line));
}

TEST_F(Physics, LayerMasksAndTheTriggerPolicyFilterQueries) {
    auto* trig = box("Trigger", Vec3(0, 0, 2), Vec3(1));
    trig->isTrigger = true;
    auto* wall = box("Wall", Vec3(0, 0, 4), Vec3(1));
    wall->object().layer = 5;
    box("Back", Vec3(0, 0, 6), Vec3(1));
    game->frames(1); // the layer change reaches the simulation in the physics phase
    RaycastHit hit;
    // Names the nearest collider under the given mask and trigger policy, or "-" when nothing is
    // hit, so that each rule can be checked in one line.
    auto nearest = [&](physics::LayerMask mask, TriggerHits t) {
        return phys->raycast(Vec3(0), Vec3(0, 0, 1), 20, hit, mask, t) ? hit.collider->object().name : std::string("-");
    };
    EXPECT_EQ(nearest(physics::kAllLayers, TriggerHits::UseGlobal), "Trigger");
    EXPECT_EQ(nearest(physics::kAllLayers, TriggerHits::Ignore), "Wall");
    // The trigger is dropped by the policy and the wall by the mask, which leaves the box behind
    // them both.
    EXPECT_EQ(nearest(physics::kAllLayers & ~physics::layerBit(5), TriggerHits::Ignore), "Back");
    EXPECT_EQ(nearest(physics::layerBit(5), TriggerHits::Collide), "Wall");
    EXPECT_EQ(nearest(physics::layerBit(7), TriggerHits::Collide), "-");
    // UseGlobal follows this switch, which was on until now. The explicit policies must not be
    // affected by it, as the Collide check below shows.
    phys->queriesHitTriggers = false;
    EXPECT_EQ(nearest(physics::kAllLayers, TriggerHits::UseGlobal), "Wall");
    EXPECT_EQ(nearest(physics::kAllLayers, TriggerHits::Collide), "Trigger");

    std::vector<Collider*> found;
    // The sphere reaches from z = 1.4 to 4.6 and so touches the trigger, which ends at 2.5, and
    // the wall, which starts at 3.5, but not the box behind.
    EXPECT_EQ(phys->overlapSphere(Vec3(0, 0, 3), 1.6f, found, physics::kAllLayers, TriggerHits::Collide), 2u);
    // With no policy given the global switch decides, and it is off now, so only the wall is left.
    EXPECT_EQ(phys->overlapSphere(Vec3(0, 0, 3), 1.6f, found, physics::kAllLayers), 1u);
    EXPECT_EQ(found[0], wall);
    // The mask takes out the wall's layer and the global switch the trigger. The count of 0 is for
    // this call alone; earlier finds do not carry over.
    EXPECT_EQ(phys->overlapSphere(Vec3(0, 0, 3), 1.6f, found, ~physics::layerBit(5)), 0u);
    EXPECT_EQ(phys->overlapSphere(Vec3(0, 0, 3), 0.4f, found), 0u); // touches nothing
    EXPECT_EQ(phys->overlapSphere(Vec3(0, 0, 3), -1, found), 0u);
}

TEST_F(Physics, SphereCastStopsRadiusShortOfTheWall) {
    box("Wall", Vec3(0, 0, 5.5f), Vec3(10, 10, 1)); // face at z = 5
    auto* mesh = object("Slab", Vec3(20, 0, 8))->addComponent<MeshCollider>();
    mesh->mesh = "plane";
    mesh->object().transform().setEulerAngles(Vec3(-90, 0, 0)); // stands up, facing -z at z = 8
    game->frames(1);
    for (float r : {0.1f, 0.5f, 1.5f}) {
        SCOPED_TRACE(r);
        RaycastHit hit;
        // The distance is how far the sphere's centre travels, unaffected by the direction's
        // length of 2. With r = 1.5 the centre stops at z = 3.5, while the reported point is the
        // contact on the wall at z = 5.
        ASSERT_TRUE(phys->sphereCast(Vec3(0), r, Vec3(0, 0, 2), 20, hit));
        EXPECT_EQ(hit.collider->object().name, "Wall");
        EXPECT_NEAR(hit.distance, 5.0f - r, 2e-3f);
        EXPECT_NEAR(hit.normal.z, -1.0f, 1e-3f);
        EXPECT_NEAR(hit.point.z, 5.0f, 2e-3f);
        // The same check against a flat mesh instead of a box. At x = 20 the sweep is clear of the
        // wall, which ends at x = 5.
        ASSERT_TRUE(phys->sphereCast(Vec3(20, 0, 0), r, Vec3(0, 0, 1), 20, hit));
        EXPECT_EQ(hit.collider->object().name, "Slab");
        EXPECT_NEAR(hit.distance, 8.0f - r, 2e-3f);
    }
    // Starting inside the wall: the wall is not reported, what lies beyond is.
    box("Beyond", Vec3(0, 0, 12), Vec3(1));
    game->frames(1);
    RaycastHit hit;
    // The sphere starts at the middle of the wall and, with a radius of 0.2, is wholly inside its
    // 1 m thickness.
    ASSERT_TRUE(phys->sphereCast(Vec3(0, 0, 5.5f), 0.2f, Vec3(0, 0, 1), 20, hit));
    EXPECT_EQ(hit.collider->object().name, "Beyond");
}

TEST_F(Physics, CollidersFollowTheirObjectsScaleCentreAndParent) {
    auto* b = box("Box", Vec3(0, 0, 5), Vec3(1));
    b->object().transform().setLocalScale(Vec3(1, 1, 4)); // near face at z = 3
    auto* s = object("Ball", Vec3(5, 0, 0))->addComponent<SphereCollider>();
    s->center = Vec3(0, 0, 3); // sits at (5, 0, 3)
    core::SceneObject* parent = object("Parent", Vec3(-5, 0, 0));
    // The child stands at z = 4 in the world through its parent. Its sphere keeps the default
    // radius of 0.5, so its near side is expected at 3.5.
    core::SceneObject* child = world().createObject("Child", parent);
    child->transform().setLocalPosition(Vec3(0, 0, 4));
    child->addComponent<SphereCollider>();
    game->frames(1);
    RaycastHit hit;
    ASSERT_TRUE(phys->raycast(Vec3(0), Vec3(0, 0, 1), 20, hit));
    EXPECT_NEAR(hit.distance, 3.0f, 1e-3f);
    ASSERT_TRUE(phys->raycast(Vec3(5, 0, 0), Vec3(0, 0, 1), 20, hit));
    EXPECT_NEAR(hit.distance, 2.5f, 1e-3f);
    ASSERT_TRUE(phys->raycast(Vec3(-5, 0, 0), Vec3(0, 0, 1), 20, hit));
    EXPECT_EQ(hit.collider->object().name, "Child");
    EXPECT_NEAR(hit.distance, 3.5f, 1e-3f);

    // Moving the parent, the box or the centre moves the collider at the next physics phase.
    parent->transform().setPosition(Vec3(-5, 0, 2));
    // Expected after the next frame: the child at z = 6 less its radius gives 5.5, the box at 10
    // less half of its scaled depth of 4 gives 8, and the ball at 1 less its radius gives 0.5.
    b->object().transform().setPosition(Vec3(0, 0, 10));
    s->center = Vec3(0, 0, 1);
    game->frames(1);
    ASSERT_TRUE(phys->raycast(Vec3(-5, 0, 0), Vec3(0, 0, 1), 20, hit));
    EXPECT_NEAR(hit.distance, 5.5f, 1e-3f);
    ASSERT_TRUE(phys->raycast(Vec3(0), Vec3(0, 0, 1), 20, hit));
    EXPECT_NEAR(hit.distance, 8.0f, 1e-3f);
    ASSERT_TRUE(phys->raycast(Vec3(5, 0, 0), Vec3(0, 0, 1), 20, hit));
    EXPECT_NEAR(hit.distance, 0.5f, 1e-3f);
    // The bounds are in world space and include the scale: 10 - 2 and 10 + 2.
    auto [lo, hi] = b->bounds();
    EXPECT_NEAR(lo.z, 8.0f, 1e-4f);
    EXPECT_NEAR(hi.z, 12.0f, 1e-4f);

    // Deactivated colliders are gone from queries; back when reactivated.
    child->setActive(false);
    // No frame runs between setActive and the ray, so switching a collider off or on has to take
    // effect at once, unlike a move, which waits for the physics phase.
    EXPECT_FALSE(phys->raycast(Vec3(-5, 0, 0), Vec3(0, 0, 1), 20, hit));
    child->setActive(true);
    EXPECT_TRUE(phys->raycast(Vec3(-5, 0, 0), Vec3(0, 0, 1), 20, hit));
}

TEST_F(Physics, MeshCollidersTakeExplicitTrianglesAndReportBadOnes) {
    auto* m = object("Ramp", Vec3(0))->addComponent<MeshCollider>();
    m->vertices = {{-1, 0, 2}, {1, 0, 2}, {0, 2, 2}};
    m->indices = {0, 1, 2, 0, 1, 7}; // the second triangle points past the vertices
    game->frames(1);
    RaycastHit hit;
    // The good triangle must still be solid, although the list also holds a bad one.
    ASSERT_TRUE(phys->raycast(Vec3(0, 0.5f, 0), Vec3(0, 0, 1), 10, hit));
    EXPECT_NEAR(hit.distance, 2.0f, 1e-4f);
    // Counts the logged errors that contain the given text, so the checks tell one report from
    // several.
    auto errorsAbout = [&](const std::string& what) {
        auto e = game->log.errors();
        return std::count_if(e.begin(), e.end(),
                             [&](const std::string& l) { return l.find(what) != std::string::npos; });
    };
    EXPECT_EQ(errorsAbout("MeshCollider on 'Ramp': 1 triangle(s)"), 1);
    auto* unknown = object("Unknown", Vec3(0, 0, 5))->addComponent<MeshCollider>();
    unknown->mesh = "no-such-mesh";
    game->frames(3);
    EXPECT_EQ(errorsAbout("MeshCollider on 'Unknown': no mesh called 'no-such-mesh'"), 1); // once, not each frame
    // A collider whose mesh cannot be found has no shape, so a ray through its position meets
    // nothing.
    EXPECT_FALSE(phys->raycast(Vec3(0, 0, 4), Vec3(0, 0, 1), 10, hit));
}

// ---- Rigid bodies ----------------------------------------------------------------

TEST_F(Physics, ABodyFallsOntoABoxAndComesToRest) {
    floor();
    core::SceneObject* crate = object("Crate", Vec3(0, 3, 0));
    auto* rb = crate->addComponent<Rigidbody>();
    crate->addComponent<BoxCollider>()->size = Vec3(1);
    // Ten frames are a sixth of a second, enough for a free fall to reach about 1.6 m/s; the
    // checks below ask for more than 1.
    game->frames(10);
    EXPECT_LT(crate->transform().position().y, 3.0f);
    EXPECT_LT(rb->velocity().y, -1.0f);
    game->run(3.0);
    // The floor's top is at 0 and the crate is 1 m high, so its centre comes to rest at half of
    // that.
    EXPECT_NEAR(crate->transform().position().y, 0.5f, 0.02f);
    EXPECT_NEAR(glm::length(rb->velocity()), 0.0f, 0.05f);
    RaycastHit hit;
    ASSERT_TRUE(phys->raycast(Vec3(0, 5, 0), Vec3(0, -1, 0), 10, hit));
    EXPECT_EQ(hit.collider->object().name, "Crate");
    EXPECT_EQ(hit.collider->attachedRigidbody(), rb);
}

TEST_F(Physics, KinematicBodiesHoldStillUntilSwitchedAndCarryTheirChildColliders) {
    core::SceneObject* truck = object("Truck", Vec3(0, 5, 0));
    auto* rb = truck->addComponent<Rigidbody>();
    rb->isKinematic = true;
    core::SceneObject* cab = world().createObject("Cab", truck);
    cab->transform().setLocalPosition(Vec3(0, 0, 2));
    // The truck itself has no collider. The box on its child has to find the body by way of its
    // parent.
    auto* cabBox = cab->addComponent<BoxCollider>();
    game->frames(30);
    EXPECT_FLOAT_EQ(truck->transform().position().y, 5.0f);
    EXPECT_EQ(cabBox->attachedRigidbody(), rb);

    rb->setKinematic(false);
    // Half a second of free fall is about 1.2 m, so the truck should be near y = 3.8.
    game->frames(30);
    float fallen = truck->transform().position().y;
    EXPECT_LT(fallen, 4.0f);
    // The child collider went down with the body.
    RaycastHit hit;
    // Cast at the height the truck has fallen to. A collider left behind at y = 5 would be missed.
    ASSERT_TRUE(phys->raycast(Vec3(0, fallen, -3), Vec3(0, 0, 1), 10, hit));
    EXPECT_EQ(hit.collider, cabBox);

    // Switching back while the body is falling must stop it dead: the height is compared with the
    // one recorded before the switch.
    rb->setKinematic(true);
    game->frames(30);
    EXPECT_FLOAT_EQ(truck->transform().position().y, fallen);
    // Moved by its transform, it stays where it is put.
    truck->transform().setPosition(Vec3(10, 1, 0));
    game->frames(3);
    EXPECT_FLOAT_EQ(truck->transform().position().x, 10.0f);
    ASSERT_TRUE(phys->raycast(Vec3(10, 1, -3), Vec3(0, 0, 1), 10, hit));
    EXPECT_EQ(hit.collider, cabBox);
    // The ray starts at z = -3 and the cab's near face is at 2 - 0.5 = 1.5, so the distance is
    // 4.5. Moving the cab 2 m further along its body makes it 6.5 below.
    EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
    // A child collider moved on its body follows at the next physics phase.
    cab->transform().setLocalPosition(Vec3(0, 0, 4));
    game->frames(1);
    ASSERT_TRUE(phys->raycast(Vec3(10, 1, -3), Vec3(0, 0, 1), 10, hit));
    EXPECT_NEAR(hit.distance, 6.5f, 1e-3f);
}

TEST_F(Physics, IgnoredPairsAndOffLayersDoNotTouch) {
    floor();
    core::SceneObject* a = object("A", Vec3(-2, 1, 0));
    a->addComponent<Rigidbody>();
    auto* aBox = a->addComponent<BoxCollider>();
    core::SceneObject* b = object("B", Vec3(2, 1, 0));
    b->addComponent<Rigidbody>();
    b->addComponent<BoxCollider>();
    b->layer = 4;
    // The two bodies get past the floor by different rules: B because its layer does not collide
    // with the floor's layer 0, A because its collider is paired with the floor's as ignored.
    phys->setLayerCollision(0, 4, false);
    phys->ignoreCollision(*aBox, *world().find("Floor")->getComponent<BoxCollider>());
    // Asks through the base class type, which must lead to the same collider as the box lookup
    // above.
    EXPECT_TRUE(phys->isIgnored(*aBox, *world().find("Floor")->getComponent<Collider>()));
    // The layers are given in the opposite order from the call that set them: the rule holds both
    // ways.
    EXPECT_FALSE(phys->layersCollide(4, 0));
    // A second of free fall from y = 1 is almost 5 m, which takes both well below the floor's
    // underside at y = -1.
    game->run(1.0);
    EXPECT_LT(a->transform().position().y, -1.0f);
    EXPECT_LT(b->transform().position().y, -1.0f);
}

// ---- Sync -------------------------------------------------------------------------

// The physics phase skips colliders and bodies whose placement stamp did not
// change since it last read them; every way code moves one must still reach
// the simulation, also right after the simulation moved it itself.
TEST_F(Physics, EveryWayOfMovingAColliderReachesTheSimulation) {
    struct Move {
        const char* name;
        std::function<core::SceneObject*(Physics&)> make; // a 1 m box reaching x = 0, z = 5; returns what moves
        std::function<void(core::SceneObject&)> move;     // by 10 m along +x
    };
    // A body drifting 1 mm a frame, so the simulation writes its transform back.
    auto drifting = [](core::SceneObject* o) {
        // Without gravity the body stays at the height of the test's rays while it drifts.
        auto* rb = o->addComponent<Rigidbody>();
        rb->useGravity = false;
        rb->setVelocity(Vec3(0.06f, 0, 0));
        return rb;
    };
    const Move moves[] = {
        {"static collider teleported", [](Physics& t) { return &t.box("B", Vec3(0, 0, 5), Vec3(1))->object(); },
         [](core::SceneObject& o) { o.transform().setPosition(Vec3(10, 0, 5)); }},
        {"parent moved",
         [](Physics& t) {
             // The object that moves has no collider of its own, so the change must reach the box
             // through its parent.
             core::SceneObject* p = t.object("P", Vec3(0.0f));
             core::SceneObject* b = t.world().createObject("B", p);
             b->transform().setLocalPosition(Vec3(0, 0, 5));
             b->addComponent<BoxCollider>();
             return p;
         },
         [](core::SceneObject& p) { p.transform().setPosition(Vec3(10, 0, 0)); }},
        {"re-parented under a moved object",
         [](Physics& t) {
             // Q waits at x = 10. The box is expected to keep its local position (0, 0, 5) under
             // the new parent, which puts it at (10, 0, 5) in the world without its own position
             // being set.
             t.object("Q", Vec3(10, 0, 0));
             return &t.box("B", Vec3(0, 0, 5), Vec3(1))->object();
         },
         [](core::SceneObject& o) { o.setParent(o.world().find("Q")); }},
        {"kinematic body moved",
         [](Physics& t) {
             // A kinematic body is moved by its transform, so here the change has to travel from
             // the object to the simulation.
             core::SceneObject* o = t.object("B", Vec3(0, 0, 5));
             o->addComponent<Rigidbody>()->isKinematic = true;
             o->addComponent<BoxCollider>();
             return o;
         },
         [](core::SceneObject& o) { o.transform().translate(Vec3(10, 0, 0)); }},
        {"dynamic body teleported after the simulation moved it",
         [drifting](Physics& t) {
             core::SceneObject* o = t.object("B", Vec3(0, 0, 5));
             // The body must already be moving when it is teleported, so that the simulation's own
             // write to the transform comes just before the move from code.
             drifting(o);
             o->addComponent<BoxCollider>();
             return o;
         },
         [](core::SceneObject& o) { o.transform().translate(Vec3(10, 0, 0)); }},
        {"collider moved on a body the simulation moves",
         [drifting](Physics& t) {
             // The body goes on drifting while its child is the object returned and moved. The new
             // offset of the box has to be noticed although the body's own placement is being
             // written by the simulation.
             core::SceneObject* o = t.object("Body", Vec3(0, 0, 5));
             drifting(o);
             core::SceneObject* b = t.world().createObject("B", o);
             b->addComponent<BoxCollider>();
             return b;
         },
         [](core::SceneObject& b) { b.transform().setLocalPosition(Vec3(10, 0, 0)); }},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        core::SceneObject* moved = m.make(*this);
        // Gives the simulation a few frames to read the objects and, for the drifting bodies, to
        // write their transforms back. They shift by about 3 mm, far too little to leave the ray.
        game->frames(3);
        RaycastHit hit;
        ASSERT_TRUE(phys->raycast(Vec3(0), Vec3(0, 0, 1), 20, hit));
        EXPECT_EQ(hit.collider->object().name, "B");
        m.move(*moved);
        game->frames(1);
        // The old place must be empty after a single frame. The name in the message is read only
        // if the ray did hit, when the collider has been filled in.
        EXPECT_FALSE(phys->raycast(Vec3(0), Vec3(0, 0, 1), 20, hit)) << hit.collider->object().name;
        ASSERT_TRUE(phys->raycast(Vec3(10, 0, 0), Vec3(0, 0, 1), 20, hit));
        EXPECT_EQ(hit.collider->object().name, "B");
        EXPECT_NEAR(hit.distance, 4.5f, 0.05f);
        // All cases share one world, so the whole tree is removed from its root; destroying just
        // the moved object could leave its parent behind for the next case.
        world().destroyNow(*moved->root());
        // In the re-parenting case Q is the root by now and has gone with the line above. This
        // removes it if the box did not end up under it.
        if (core::SceneObject* q = world().find("Q")) world().destroyNow(*q);
    }
}

// ---- The capsule mover ---------------------------------------------------------

TEST_F(Physics, CapsuleWalksOnTheGroundStopsAtWallsAndSlidesAlongThem) {
    auto* ground = object("Ground", Vec3(0))->addComponent<MeshCollider>();
    ground->mesh = "plane";
    ground->object().transform().setLocalScale(Vec3(4, 1, 4)); // 40 x 40 m
    box("Wall", Vec3(3.5f, 1, 0), Vec3(1, 2, 20));             // face at x = 3
    CapsuleCollider* c = player(Vec3(0, 0, 0));
    game->frames(1);
    physics::PhysicsWorld::MoveResult r;
    // Each move asks for 0.1 m forward and a little downwards, which keeps the capsule pressed to
    // the ground. Twenty of them make 2.0 m, still short of the wall, and r keeps the result of
    // the last one.
    for (int i = 0; i < 20; ++i)
        r = phys->moveCapsule(*c, Vec3(0.1f, -0.05f, 0), 0.3f, 45);
    EXPECT_TRUE(r.grounded);
    EXPECT_FALSE(r.hitSides);
    EXPECT_NEAR(c->object().transform().position().x, 2.0f, 1e-3f);
    EXPECT_NEAR(feetY(*c), 0.0f, 0.05f);

    // Twenty more would end at x = 4, but the wall's face is at 3, so the last moves run against
    // it and should gain nothing in x.
    for (int i = 0; i < 20; ++i)
        r = phys->moveCapsule(*c, Vec3(0.1f, -0.05f, 0), 0.3f, 45);
    EXPECT_TRUE(r.hitSides);
    EXPECT_NEAR(r.moved.x, 0.0f, 1e-3f);
    float x = c->object().transform().position().x;
    EXPECT_NEAR(x, 3.0f - 0.4f, 0.05f);
    // The capsule stops slightly short of touching: a small gap to the wall remains.
    EXPECT_LT(x, 3.0f - 0.4f);

    // Into the wall at 45 degrees: the push along it survives.
    r = phys->moveCapsule(*c, Vec3(0.1f, -0.05f, 0.1f), 0.3f, 45);
    // Of the diagonal push the part along the wall passes in full, while the part into the wall is
    // taken away.
    EXPECT_NEAR(r.moved.z, 0.1f, 1e-3f);
    EXPECT_NEAR(r.moved.x, 0.0f, 1e-3f);
    EXPECT_TRUE(r.grounded);

    // Put 0.15 m into the wall, the next move pushes it out first.
    c->object().transform().setPosition(Vec3(2.75f, 0, 0));
    r = phys->moveCapsule(*c, Vec3(0, -0.05f, 0), 0.3f, 45);
    // Being pushed out must bring the side of the capsule back to the wall's face; the lower limit
    // on the next line makes sure it is not thrown far beyond that.
    EXPECT_LE(c->object().transform().position().x, 3.0f - 0.4f + 1e-3f);
    EXPECT_GT(c->object().transform().position().x, 2.5f);
}

TEST_F(Physics, CapsuleClimbsLowStepsButNotHighOnes) {
    struct Case {
        float height;
        bool climbs;
    };
    for (Case k : {Case{0.3f, true}, Case{1.0f, false}}) {
        SCOPED_TRACE(k.height);
        // Starts each height in a new world, otherwise the first case's step and player would
        // stand in the way of the second.
        SetUp();
        floor();
        box("Step", Vec3(3, k.height / 2, 0), Vec3(2, k.height, 4)); // from x = 2 to 4
        CapsuleCollider* c = player(Vec3(0, 0, 0));
        game->frames(1);
        physics::PhysicsWorld::MoveResult r;
        // Thirty moves of 0.1 m would end at x = 3, the middle of the step. The step height passed
        // is 0.4, which lies between the two cases, 0.3 and 1.0.
        for (int i = 0; i < 30; ++i)
            r = phys->moveCapsule(*c, Vec3(0.1f, -0.05f, 0), 0.4f, 45);
        float x = c->object().transform().position().x;
        EXPECT_TRUE(r.grounded);
        if (k.climbs) {
            // The full distance has been covered, so going up the step costs no forward movement.
            EXPECT_NEAR(x, 3.0f, 1e-3f);
            EXPECT_NEAR(feetY(*c), k.height, 0.05f);
        } else {
            // Held at the step's face at x = 2, less the radius, with the feet still on the floor.
            EXPECT_NEAR(x, 2.0f - 0.4f, 0.05f);
            EXPECT_NEAR(feetY(*c), 0.0f, 0.05f);
        }
    }
}

TEST_F(Physics, CapsuleFallsOffALedgeAndLandsBelow) {
    floor(Vec3(4, 1, 4), Vec3(0, 2.5f, 0)); // a platform with its top at y = 3
    floor(Vec3(40, 1, 40), Vec3(0, -0.5f, 0));
    CapsuleCollider* c = player(Vec3(0, 3, 0));
    game->frames(1);
    const float dt = 1.0f / 60, gravity = 9.81f;
    // The test keeps the falling speed itself, because moveCapsule carries out just the
    // displacement it is given.
    float vy = 0;
    bool leftGround = false, landed = false;
    // Two seconds at the most. Walking to the edge takes about 20 frames and falling 3 m about 47,
    // so the loop should end early through the break.
    for (int i = 0; i < 120; ++i) {
        vy -= gravity * dt;
        auto r = phys->moveCapsule(*c, Vec3(0.1f, vy * dt, 0), 0.3f, 45);
        // Standing on something cancels the falling speed. Without this it would build up during
        // the walk and the capsule would leave the ledge already falling fast.
        if (r.grounded) vy = 0;
        // Asks for a drop of more than 0.1 m below the platform's top, so one ungrounded frame on
        // the platform does not count as leaving it, and the landing cannot be mistaken for the
        // start.
        if (!r.grounded && feetY(*c) < 2.9f) leftGround = true;
        if (leftGround && r.grounded) {
            landed = true;
            break;
        }
    }
    EXPECT_TRUE(leftGround);
    EXPECT_TRUE(landed);
    EXPECT_NEAR(feetY(*c), 0.0f, 0.05f);
    // The platform ends at x = 2, so beyond 2.4 the whole capsule, with its radius of 0.4, is
    // clear of the edge.
    EXPECT_GT(c->object().transform().position().x, 2.4f);
}

TEST_F(Physics, CapsulePassesTriggersItselfAndIgnoredColliders) {
    floor();
    auto* gate = box("Gate", Vec3(2, 1, 0), Vec3(0.5f, 2, 4));
    gate->isTrigger = true;
    auto* glass = box("Glass", Vec3(4, 1, 0), Vec3(0.5f, 2, 4));
    box("Wall", Vec3(6, 1, 0), Vec3(0.5f, 2, 4));
    CapsuleCollider* c = player(Vec3(0, 0, 0));
    // The glass is a solid collider; the ignored pair alone lets the capsule through it.
    phys->ignoreCollision(*c, *glass);
    game->frames(1); // the capsule is in the simulation: its own sweeps skip it
    // Eighty moves would reach x = 8, so the capsule has to pass the gate and the glass and then
    // be held by the wall at 6.
    for (int i = 0; i < 80; ++i)
        phys->moveCapsule(*c, Vec3(0.1f, -0.05f, 0), 0.3f, 45);
    // The wall's centre less half its thickness and the capsule's radius gives 5.35.
    EXPECT_NEAR(c->object().transform().position().x, 6 - 0.25f - 0.4f, 0.05f);
    // The capsule's collider moved with it at once.
    RaycastHit hit;
    // No frame has run since the last move. The ray starts beyond the glass, which ends at 4.25,
    // and has to meet the capsule before the wall.
    ASSERT_TRUE(phys->raycast(Vec3(4.5f, 1, 0), Vec3(1, 0, 0), 10, hit, physics::kAllLayers, TriggerHits::Ignore));
    EXPECT_EQ(hit.collider, c);
}

// ---- Scene data ----------------------------------------------------------------

TEST_F(Physics, SceneDataSetsColliderAndBodyFields) {
    TestData d{{{"S", R"({"objects": [
        {"name": "Volume", "transform": {"position": [0, 0, 4]}, "components": [
            {"type": "BoxCollider", "isTrigger": true, "size": [2, 2, 2], "center": [0, 1, 0]}]},
        {"name": "Ball", "transform": {"position": [0, 10, 0]}, "components": [
            {"type": "Rigidbody", "mass": 3, "useGravity": false},
            {"type": "SphereCollider", "radius": 0.25}]},
        {"name": "Pill", "components": [{"type": "CapsuleCollider", "radius": 0.3, "height": 1.5}]},
        {"name": "Ground", "components": [{"type": "MeshCollider", "mesh": "plane"}]}
    ]})"}}};
    // Replaces the empty game from SetUp with one that has this scene, which is why phys is
    // fetched again once the scene has loaded.
    game = std::make_unique<TestGame>(d.root());
    if (!core::registry().find("BoxCollider")) physics::registerClasses(core::registry());
    ASSERT_TRUE(game->engine->scenes().loadNow("S")) << ::testing::PrintToString(game->log.errors());
    phys = physics::physicsWorld();
    auto* v = world().find("Volume")->getComponent<BoxCollider>();
    EXPECT_TRUE(v->isTrigger);
    EXPECT_EQ(v->center, Vec3(0, 1, 0));
    auto* rb = world().find("Ball")->getComponent<Rigidbody>();
    EXPECT_FLOAT_EQ(rb->mass, 3.0f);
    EXPECT_FALSE(rb->useGravity);
    EXPECT_FLOAT_EQ(world().find("Pill")->getComponent<CapsuleCollider>()->height, 1.5f);
    // One for each object in the scene; the ball's Rigidbody is not a collider and does not count.
    EXPECT_EQ(phys->colliderCount(), 4u);
    game->frames(10);
    // With gravity off in the data the ball must not have moved at all after ten frames.
    EXPECT_FLOAT_EQ(world().find("Ball")->transform().position().y, 10.0f);
    RaycastHit hit;
    // Cast at x = 3, clear of the pill at the origin and of the volume, so that the plane is the
    // first thing below.
    ASSERT_TRUE(phys->raycast(Vec3(3, 1, 0), Vec3(0, -1, 0), 5, hit));
    EXPECT_EQ(hit.collider->object().name, "Ground");
    // "Collider" itself is only a base: scene data cannot make one.
    EXPECT_FALSE(core::registry().find("Collider")->canCreate());
    // Fields declared on the base must be found through the derived class, or scene data could not
    // set isTrigger on a sphere.
    EXPECT_TRUE(core::registry().find("SphereCollider")->findField("isTrigger"));
}

} // namespace
} // namespace rl::test
