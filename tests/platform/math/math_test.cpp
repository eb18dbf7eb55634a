#include "platform/math/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace rl::math {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

::testing::AssertionResult vecNear(Vec3 actual, Vec3 expected, float tol = 1e-4f) {
    if (std::abs(actual.x - expected.x) <= tol && std::abs(actual.y - expected.y) <= tol &&
        std::abs(actual.z - expected.z) <= tol) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") vs expected ("
                                         << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

// Same rotation up to sign, measured independently of the code under test.
::testing::AssertionResult sameRotation(Quat actual, Quat expected, double tolDeg = 0.01) {
    // In double via the relative rotation: acos of a float dot product cannot
    // resolve the small angles these tolerances are about.
    glm::dquat a(actual.w, actual.x, actual.y, actual.z);
    glm::dquat e(expected.w, expected.x, expected.y, expected.z);
    glm::dquat rel = glm::conjugate(glm::normalize(e)) * glm::normalize(a);
    double deg =
        2.0 * std::atan2(glm::length(glm::dvec3(rel.x, rel.y, rel.z)), std::abs(rel.w)) * 180.0 / 3.14159265358979;
    if (deg <= tolDeg && std::abs(glm::length(actual) - 1.0f) < 1e-4f) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "rotations differ by " << deg << " degrees (length " << glm::length(actual)
                                         << "): (w " << actual.w << ", " << actual.x << ", " << actual.y << ", "
                                         << actual.z << ") vs (w " << expected.w << ", " << expected.x << ", "
                                         << expected.y << ", " << expected.z << ")";
}

const Quat kIdentity{1.0f, 0.0f, 0.0f, 0.0f};

// ---- Euler angles ---------------------------------------------------------

struct EulerCase {
    Vec3 degrees;
    Vec3 local;
    Vec3 world;
};

TEST(MathEuler, RotatesByEngineConventionAndOrder) {
    const EulerCase cases[] = {
        {{90, 0, 0}, kForward, {0, -1, 0}}, // positive pitch looks down
        {{0, 90, 0}, kForward, {1, 0, 0}},  // positive yaw turns right
        {{0, 0, 90}, kRight, {0, 1, 0}},    // positive roll lifts the right side
        {{30, 0, 0}, kForward, {0, -0.5f, 0.8660254f}},
        // Order z, then x, then y. Pitch before yaw: forward pitches to (0,-1,0),
        // which yaw leaves alone; yaw first would have given (1,0,0).
        {{90, 90, 0}, kForward, {0, -1, 0}},
        // Roll before yaw: right rolls to up, which yaw keeps; yaw first gives (0,0,-1).
        {{0, 90, 90}, kRight, {0, 1, 0}},
        // Roll before pitch: right rolls to up, pitch 90 takes up to forward.
        {{90, 0, 90}, kRight, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "euler(" << c.degrees.x << ", " << c.degrees.y << ", " << c.degrees.z << ")");
        EXPECT_TRUE(vecNear(euler(c.degrees) * c.local, c.world));
        EXPECT_TRUE(vecNear(euler(c.degrees.x, c.degrees.y, c.degrees.z) * c.local, c.world));
    }
}

TEST(MathEuler, EulerAnglesInvertsEulerIntoZeroTo360) {
    struct Case {
        Vec3 in;
        Vec3 out;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}},           {{30, 45, 60}, {30, 45, 60}}, {{-30, -45, -60}, {330, 315, 300}},
        {{10, 370, -190}, {10, 10, 170}}, {{89, 200, 5}, {89, 200, 5}}, {{-89.5f, 12, 300}, {270.5f, 12, 300}},
        {{0, 180, 0}, {0, 180, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "in " << c.in.x << ", " << c.in.y << ", " << c.in.z);
        Vec3 got = eulerAngles(euler(c.in));
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(got[i], 0.0f);
            EXPECT_LT(got[i], 360.0f);
            EXPECT_NEAR(deltaAngle(got[i], c.out[i]), 0.0f, 0.01f) << "component " << i;
        }
    }
}

TEST(MathEuler, GimbalPitchGivesTheTurnToYawWithoutNaN) {
    // At pitch +90 only yaw - roll is defined (90, 30, 20) is the same rotation as (90, 10, 0);
    // at pitch -90 it is yaw + roll, so (-90, 30, 20) is (270, 50, 0).
    struct Case {
        Vec3 in;
        Vec3 out;
    };
    const Case cases[] = {
        {{90, 30, 0}, {90, 30, 0}},
        {{90, 30, 20}, {90, 10, 0}},
        {{-90, 30, 20}, {270, 50, 0}},
        {{-90, 0, 0}, {270, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "in " << c.in.x << ", " << c.in.y << ", " << c.in.z);
        Vec3 got = eulerAngles(euler(c.in));
        ASSERT_FALSE(std::isnan(got.x) || std::isnan(got.y) || std::isnan(got.z));
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(deltaAngle(got[i], c.out[i]), 0.0f, 0.05f) << "component " << i;
        }
        EXPECT_TRUE(sameRotation(euler(got), euler(c.in), 0.005));
    }
}

TEST(MathEuler, RoundTripsEveryRotationIncludingNearGimbal) {
    const float pitches[] = {-90, -89.99f, -89.9f, -60, -1, 0, 0.5f, 45, 89.5f, 89.97f, 90, 135};
    for (float x : pitches) {
        for (float y = -180.0f; y <= 180.0f; y += 37.0f) {
            for (float z = -170.0f; z <= 180.0f; z += 41.0f) {
                Quat q = euler(x, y, z);
                Vec3 e = eulerAngles(q);
                ASSERT_TRUE(sameRotation(euler(e), q, 0.005))
                    << "euler(" << x << ", " << y << ", " << z << ") -> (" << e.x << ", " << e.y << ", " << e.z << ")";
            }
        }
    }
}

// ---- Building and comparing rotations ------------------------------------

TEST(MathRotation, AngleAxisNormalisesAxisAndSurvivesZeroAxis) {
    EXPECT_TRUE(sameRotation(angleAxis(90, {0, 5, 0}), euler(0, 90, 0)));
    EXPECT_TRUE(sameRotation(angleAxis(-30, kRight), euler(-30, 0, 0)));
    EXPECT_TRUE(sameRotation(angleAxis(45, Vec3(0.0f)), kIdentity));
}

TEST(MathRotation, LookRotationFacesForwardKeepingUp) {
    struct Case {
        Vec3 forward;
        Vec3 up;
        Quat expected;
    };
    const Case cases[] = {
        {{1, 0, 0}, kUp, euler(0, 90, 0)}, // looking right is a yaw of 90
        {{0, 0, 7}, kUp, kIdentity},
        {{0, 0, -1}, kUp, euler(0, 180, 0)},
        {{0, -1, 1}, kUp, euler(45, 0, 0)},
        {{0, 0, 1}, kRight, euler(0, 0, -90)}, // up along +x: roll of -90
        // Parallel to up: the plain turn from world forward, i.e. a pitch of -+90.
        {{0, 1, 0}, kUp, euler(-90, 0, 0)},
        {{0, -3, 0}, kUp, euler(90, 0, 0)},
        {{0, 0, 0}, kUp, kIdentity},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "forward " << c.forward.x << ", " << c.forward.y << ", " << c.forward.z);
        EXPECT_TRUE(sameRotation(lookRotation(c.forward, c.up), c.expected));
    }
}

TEST(MathRotation, LookRotationWithSlantedUpOrthogonalisesIt) {
    Quat q = lookRotation({1, 0, 0}, {0, 1, 1});
    EXPECT_TRUE(vecNear(forward(q), {1, 0, 0}));
    // Up is (0,1,1) with its forward part (none) removed, normalised.
    EXPECT_TRUE(vecNear(up(q), {0, 0.7071068f, 0.7071068f}));
    Quat zeroUp = lookRotation({1, 0, 0}, Vec3(0.0f));
    EXPECT_TRUE(vecNear(forward(zeroUp), {1, 0, 0}));
}

TEST(MathRotation, AngleBetweenRotations) {
    EXPECT_NEAR(angle(kIdentity, euler(0, 90, 0)), 90.0f, 1e-3f);
    EXPECT_NEAR(angle(euler(0, 10, 0), euler(0, 350, 0)), 20.0f, 1e-3f); // shorter way round
    EXPECT_NEAR(angle(euler(0, 90, 0), -euler(0, 90, 0)), 0.0f, 1e-3f);  // q and -q agree
    EXPECT_NEAR(angle(kIdentity, euler(0.01f, 0, 0)), 0.01f, 1e-4f);     // small angles resolve
    EXPECT_NEAR(angle(kIdentity, euler(180, 0, 0)), 180.0f, 1e-3f);
}

TEST(MathRotation, AngleBetweenDirections) {
    struct Case {
        Vec3 from;
        Vec3 to;
        float degrees;
    };
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, 90}, {{2, 0, 0}, {1, 1, 0}, 45}, {{1, 0, 0}, {-3, 0, 0}, 180},
        {{0, 0, 1}, {0, 0, 4}, 0},  {{0, 0, 0}, {1, 0, 0}, 0},  {{1e-20f, 0, 0}, {0, 1e-20f, 0}, 90},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(angle(c.from, c.to), c.degrees, 1e-3f)
            << c.from.x << "," << c.from.y << "," << c.from.z << " -> " << c.to.x << "," << c.to.y << "," << c.to.z;
    }
}

TEST(MathRotation, SignedAngleFollowsTheRightHandAboutAxis) {
    EXPECT_NEAR(signedAngle(kForward, kRight, kUp), 90.0f, 1e-3f); // yaw right is positive
    EXPECT_NEAR(signedAngle(kRight, kForward, kUp), -90.0f, 1e-3f);
    EXPECT_NEAR(signedAngle(kRight, kForward, -kUp), 90.0f, 1e-3f);
    EXPECT_NEAR(signedAngle(kForward, {0, -1, 1}, kRight), 45.0f, 1e-3f); // pitch down is positive
}

TEST(MathRotation, BasisVectorsAndInverse) {
    Quat yaw90 = euler(0, 90, 0);
    EXPECT_TRUE(vecNear(forward(yaw90), {1, 0, 0}));
    EXPECT_TRUE(vecNear(right(yaw90), {0, 0, -1}));
    EXPECT_TRUE(vecNear(up(yaw90), {0, 1, 0}));
    EXPECT_TRUE(vecNear(up(euler(90, 0, 0)), {0, 0, 1})); // pitching down tips up forward

    Quat q = euler(20, 130, -40);
    EXPECT_TRUE(sameRotation(q * inverse(q), kIdentity));
    EXPECT_TRUE(vecNear(inverse(yaw90) * Vec3(1, 0, 0), kForward));
    // A non-unit quaternion still inverts: (2q)^-1 * (2q) is identity.
    Quat doubled = q * 2.0f;
    Quat product = inverse(doubled) * doubled;
    EXPECT_TRUE(sameRotation(product, kIdentity));
    EXPECT_TRUE(sameRotation(inverse(Quat(0, 0, 0, 0)), kIdentity));
}

TEST(MathRotation, RotateTowardsStepsByAtMostMaxDegrees) {
    Quat target = euler(0, 90, 0);
    EXPECT_TRUE(sameRotation(rotateTowards(kIdentity, target, 30), euler(0, 30, 0)));
    EXPECT_TRUE(sameRotation(rotateTowards(kIdentity, target, 100), target));
    EXPECT_TRUE(sameRotation(rotateTowards(kIdentity, target, -30), euler(0, -30, 0)));
    EXPECT_TRUE(sameRotation(rotateTowards(target, target, 5), target));
    // 10 steps of 10 degrees reach a 90 degree target and stay there.
    Quat q = kIdentity;
    for (int i = 0; i < 10; ++i) {
        q = rotateTowards(q, target, 10);
    }
    EXPECT_TRUE(sameRotation(q, target));
}

TEST(MathRotation, FromToRotationIsTheShortestTurn) {
    struct Case {
        Vec3 from;
        Vec3 to;
    };
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}},     {{0, 0, 2}, {1, 0, 1}},
        {{1, 2, 3}, {-3, 0.5f, 2}}, {{0, 0, 1}, {0, 0, -1}}, // opposite: any 180 degree turn will do
        {{1, 0, 0}, {-1, 0, 0}},    {{0, 3, 0}, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from.x << "," << c.from.y << "," << c.from.z << " -> " << c.to.x << ","
                                          << c.to.y << "," << c.to.z);
        Quat q = fromToRotation(c.from, c.to);
        EXPECT_NEAR(glm::length(q), 1.0f, 1e-5f);
        EXPECT_TRUE(vecNear(q * glm::normalize(c.from), glm::normalize(c.to)));
        EXPECT_NEAR(angle(kIdentity, q), angle(c.from, c.to), 1e-2f);
    }
    EXPECT_TRUE(sameRotation(fromToRotation(Vec3(0.0f), kUp), kIdentity));
}

// ---- Scalars --------------------------------------------------------------

TEST(MathScalar, ClampLerpAndInverseLerp) {
    EXPECT_EQ(clamp(5.0f, 0.0f, 3.0f), 3.0f);
    EXPECT_EQ(clamp(-1.0f, 0.0f, 3.0f), 0.0f);
    EXPECT_EQ(clamp(2.0f, 3.0f, 0.0f), 2.0f); // bounds the wrong way round are swapped
    EXPECT_EQ(clamp(7, 0, 5), 5);
    EXPECT_EQ(clamp(-7, 5, 0), 0);
    EXPECT_EQ(clamp01(1.5f), 1.0f);
    EXPECT_EQ(clamp01(-0.5f), 0.0f);
    EXPECT_EQ(clamp01(0.25f), 0.25f);

    EXPECT_FLOAT_EQ(lerp(0.0f, 10.0f, 0.5f), 5.0f);
    EXPECT_FLOAT_EQ(lerp(0.0f, 10.0f, 2.0f), 10.0f); // t clamps
    EXPECT_FLOAT_EQ(lerp(0.0f, 10.0f, -1.0f), 0.0f);
    EXPECT_FLOAT_EQ(lerp(4.0f, -4.0f, 0.25f), 2.0f);
    EXPECT_FLOAT_EQ(lerpUnclamped(0.0f, 10.0f, 2.0f), 20.0f);
    EXPECT_FLOAT_EQ(lerpUnclamped(0.0f, 10.0f, -0.5f), -5.0f);

    EXPECT_FLOAT_EQ(inverseLerp(0.0f, 10.0f, 5.0f), 0.5f);
    EXPECT_FLOAT_EQ(inverseLerp(10.0f, 0.0f, 2.5f), 0.75f);
    EXPECT_FLOAT_EQ(inverseLerp(0.0f, 10.0f, 20.0f), 1.0f);
    EXPECT_FLOAT_EQ(inverseLerp(0.0f, 10.0f, -3.0f), 0.0f);
    EXPECT_EQ(inverseLerp(3.0f, 3.0f, 3.0f), 0.0f);
}

TEST(MathScalar, RepeatAndPingPong) {
    struct Case {
        float t;
        float length;
        float repeat;
        float pingPong;
    };
    // pingPong(t, L) = L - |repeat(t, 2L) - L|, e.g. t=5, L=2: repeat 1, 2 - 1 = 1.
    const Case cases[] = {
        {3, 2, 1, 1},     {5, 2, 1, 1},          {2, 2, 0, 2}, {-1, 2, 1, 1}, {370, 360, 10, 350}, {-10, 360, 350, 10},
        {720, 360, 0, 0}, {0.5f, 2, 0.5f, 0.5f}, {5, 0, 0, 0}, {5, -2, 0, 0}, // no length: nothing to wrap into
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(repeat(c.t, c.length), c.repeat, 1e-4f) << "repeat(" << c.t << ", " << c.length << ")";
        EXPECT_NEAR(pingPong(c.t, c.length), c.pingPong, 1e-4f) << "pingPong(" << c.t << ", " << c.length << ")";
    }
    // A tiny negative t must wrap just below the length or to 0, never to the length itself.
    float r = repeat(-1e-9f, 360.0f);
    EXPECT_GE(r, 0.0f);
    EXPECT_LT(r, 360.0f);
}

TEST(MathScalar, DeltaAngleIsTheShortestTurn) {
    struct Case {
        float current;
        float target;
        float delta;
    };
    const Case cases[] = {
        {10, 350, -20}, {350, 10, 20}, {0, 180, 180}, {0, -180, 180}, // (-180, 180]
        {0, 190, -170}, {0, 540, 180}, {720, 10, 10}, {-45, 45, 90},  {30, 30, 0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(deltaAngle(c.current, c.target), c.delta, 1e-4f)
            << "deltaAngle(" << c.current << ", " << c.target << ")";
    }
}

TEST(MathScalar, LerpAngleTakesTheShorterWay) {
    EXPECT_NEAR(lerpAngle(350, 10, 0.5f), 360.0f, 1e-4f); // 350 + 20 * 0.5
    EXPECT_NEAR(lerpAngle(10, 350, 0.5f), 0.0f, 1e-4f);
    EXPECT_NEAR(lerpAngle(0, 90, 2.0f), 90.0f, 1e-4f); // t clamps
}

TEST(MathScalar, MoveTowardsNeverOvershoots) {
    struct Case {
        float current;
        float target;
        float maxDelta;
        float result;
    };
    const Case cases[] = {
        {0, 10, 3, 3}, {0, 10, 30, 10}, {10, 0, 3, 7}, {0, -2, 3, -2}, {5, 5, 1, 5}, {0, 10, 10, 10},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(moveTowards(c.current, c.target, c.maxDelta), c.result)
            << "moveTowards(" << c.current << ", " << c.target << ", " << c.maxDelta << ")";
    }
    float v = 0.0f;
    for (int i = 0; i < 5; ++i) {
        v = moveTowards(v, 10.0f, 3.0f);
        EXPECT_LE(v, 10.0f);
    }
    EXPECT_EQ(v, 10.0f);
}

TEST(MathScalar, MoveTowardsAngleCrossesZero) {
    EXPECT_NEAR(moveTowardsAngle(350, 10, 5), 355.0f, 1e-4f);
    EXPECT_NEAR(moveTowardsAngle(10, 350, 5), 5.0f, 1e-4f);
    EXPECT_NEAR(moveTowardsAngle(350, 10, 30), 10.0f, 1e-4f); // arrives on the target as given
}

TEST(MathScalar, SmoothDampOneStepMatchesTheSpring) {
    // smoothTime 1, dt 0.1: omega 2, x 0.2, decay = 1 / (1 + 0.2 + 0.48*0.04 + 0.235*0.008)
    // = 1 / 1.22108 = 0.8189472. change = 0 - 10 = -10, temp = (0 + 2 * -10) * 0.1 = -2,
    // velocity = (0 - 2 * -2) * decay = 3.275789, output = 10 + (-10 - 2) * decay = 0.172634.
    float velocity = 0.0f;
    EXPECT_NEAR(smoothDamp(0.0f, 10.0f, velocity, 1.0f, kInf, 0.1f), 0.172634f, 1e-5f);
    EXPECT_NEAR(velocity, 3.275789f, 1e-5f);

    // maxSpeed 5 limits change to 5 * 1: temp = -1, velocity = 2 * decay = 1.637894,
    // output = 5 + (-5 - 1) * decay = 0.086317.
    velocity = 0.0f;
    EXPECT_NEAR(smoothDamp(0.0f, 10.0f, velocity, 1.0f, 5.0f, 0.1f), 0.086317f, 1e-5f);
    EXPECT_NEAR(velocity, 1.637894f, 1e-5f);

    // smoothTime 0 is used as 0.0001: omega 20000, the spring lands on the target.
    velocity = 0.0f;
    EXPECT_NEAR(smoothDamp(0.0f, 10.0f, velocity, 0.0f, kInf, 0.1f), 10.0f, 1e-4f);
    EXPECT_FALSE(std::isnan(velocity));

    // No time passed: nothing moves, velocity kept.
    velocity = 2.0f;
    EXPECT_FLOAT_EQ(smoothDamp(3.0f, 10.0f, velocity, 1.0f, kInf, 0.0f), 3.0f);
    EXPECT_FLOAT_EQ(velocity, 2.0f);
}

TEST(MathScalar, SmoothDampStopsOnTargetInsteadOfOvershooting) {
    // From 9.9 at velocity 50 with smoothTime 0.1, dt 0.1: decay = 1/6.8, the raw step gives
    // 10 + (-0.1 + 4.8) / 6.8 = 10.69, past 10, so it stops on 10 with zero velocity.
    float velocity = 50.0f;
    EXPECT_EQ(smoothDamp(9.9f, 10.0f, velocity, 0.1f, kInf, 0.1f), 10.0f);
    EXPECT_EQ(velocity, 0.0f);

    // Many frames converge monotonically without crossing the target.
    float x = 0.0f;
    velocity = 0.0f;
    for (int i = 0; i < 300; ++i) {
        float next = smoothDamp(x, 10.0f, velocity, 0.3f, kInf, 1.0f / 60.0f);
        ASSERT_GE(next, x);
        ASSERT_LE(next, 10.0f);
        x = next;
    }
    EXPECT_NEAR(x, 10.0f, 1e-3f);
}

TEST(MathScalar, SmoothDampAngleGoesThroughZero) {
    // From 350 to 10 is a +20 turn, so the step is 370 - 24 * 0.8189472 = 350.345268.
    float velocity = 0.0f;
    EXPECT_NEAR(smoothDampAngle(350.0f, 10.0f, velocity, 1.0f, kInf, 0.1f), 350.345268f, 1e-4f);
    EXPECT_GT(velocity, 0.0f);
}

TEST(MathScalar, ApproximatelyAndSign) {
    EXPECT_TRUE(approximately(1.0f, 1.0f + 1e-7f));
    EXPECT_TRUE(approximately(0.0f, 1e-7f));
    EXPECT_TRUE(approximately(1e6f, 1e6f + 0.5f)); // relative at large magnitudes
    EXPECT_FALSE(approximately(1.0f, 1.001f));
    EXPECT_FALSE(approximately(0.0f, 1e-3f));
    EXPECT_FALSE(approximately(1e6f, 1e6f + 4.0f));

    EXPECT_EQ(sign(0.0f), 1.0f);
    EXPECT_EQ(sign(2.5f), 1.0f);
    EXPECT_EQ(sign(-0.5f), -1.0f);
}

// ---- Vectors --------------------------------------------------------------

TEST(MathVector, LerpAndSlerpClampT) {
    EXPECT_TRUE(vecNear(lerp(Vec3(0, 0, 0), Vec3(2, 4, 6), 0.5f), {1, 2, 3}));
    EXPECT_TRUE(vecNear(lerp(Vec3(0, 0, 0), Vec3(2, 4, 6), 3.0f), {2, 4, 6}));
    EXPECT_TRUE(vecNear(lerp(Vec3(0, 0, 0), Vec3(2, 4, 6), -1.0f), {0, 0, 0}));

    Quat yaw90 = euler(0, 90, 0);
    EXPECT_TRUE(sameRotation(slerp(kIdentity, yaw90, 0.5f), euler(0, 45, 0)));
    EXPECT_TRUE(sameRotation(slerp(kIdentity, yaw90, 2.0f), yaw90));
    EXPECT_TRUE(sameRotation(slerp(kIdentity, yaw90, -1.0f), kIdentity));
    EXPECT_TRUE(sameRotation(slerpUnclamped(kIdentity, yaw90, 2.0f), euler(0, 180, 0)));
}

TEST(MathVector, SlerpQuatTakesTheShorterArc) {
    // Yaw 10 to yaw 350 is 20 degrees through 0, not 340 through 180.
    EXPECT_TRUE(sameRotation(slerp(euler(0, 10, 0), euler(0, 350, 0), 0.5f), kIdentity));
    // -q is the same rotation as q and must not send the blend the long way.
    EXPECT_TRUE(sameRotation(slerp(kIdentity, -euler(0, 90, 0), 0.5f), euler(0, 45, 0)));
    // Nearly equal rotations stay unit and in between.
    EXPECT_TRUE(sameRotation(slerp(kIdentity, euler(0, 0.02f, 0), 0.5f), euler(0, 0.01f, 0), 1e-3));
}

TEST(MathVector, SlerpVec3SwingsDirectionAndBlendsLength) {
    // x to 2z: the direction swings 45 degrees towards +z, length 1.5.
    float c = 1.5f * 0.7071068f;
    EXPECT_TRUE(vecNear(slerp(Vec3(1, 0, 0), Vec3(0, 0, 2), 0.5f), {c, 0, c}));
    EXPECT_TRUE(vecNear(slerp(Vec3(1, 0, 0), Vec3(0, 0, 2), 1.0f), {0, 0, 2}));
    EXPECT_TRUE(vecNear(slerp(Vec3(1, 0, 0), Vec3(3, 0, 0), 0.5f), {2, 0, 0}));
    EXPECT_TRUE(vecNear(slerp(Vec3(0, 0, 0), Vec3(2, 0, 0), 0.5f), {1, 0, 0})); // no direction: lerp
    // Opposite directions turn through some perpendicular: halfway is at right angles to both.
    Vec3 mid = slerp(Vec3(1, 0, 0), Vec3(-1, 0, 0), 0.5f);
    EXPECT_NEAR(glm::length(mid), 1.0f, 1e-4f);
    EXPECT_NEAR(mid.x, 0.0f, 1e-4f);
}

TEST(MathVector, MoveTowardsNeverOvershoots) {
    EXPECT_TRUE(vecNear(moveTowards(Vec3(0), Vec3(3, 4, 0), 1.0f), {0.6f, 0.8f, 0}));
    EXPECT_TRUE(vecNear(moveTowards(Vec3(0), Vec3(3, 4, 0), 10.0f), {3, 4, 0}));
    EXPECT_TRUE(vecNear(moveTowards(Vec3(1, 1, 1), Vec3(1, 1, 1), 1.0f), {1, 1, 1}));
}

TEST(MathVector, SmoothDampCapsSpeedOnLengthAndStopsOnTarget) {
    // Along one axis it is the scalar spring: see SmoothDampOneStepMatchesTheSpring.
    Vec3 velocity(0.0f);
    EXPECT_TRUE(vecNear(smoothDamp(Vec3(0), Vec3(10, 0, 0), velocity, 1.0f, kInf, 0.1f), {0.172634f, 0, 0}, 1e-5f));
    EXPECT_TRUE(vecNear(velocity, {3.275789f, 0, 0}, 1e-5f));

    // Towards (6, 8, 0), distance 10, maxSpeed 5 caps the change to length 5 along (0.6, 0.8):
    // 0.086317 along it. Clamping each component to 5 instead would give a different heading.
    velocity = Vec3(0.0f);
    EXPECT_TRUE(vecNear(smoothDamp(Vec3(0), Vec3(6, 8, 0), velocity, 1.0f, 5.0f, 0.1f),
                        {0.6f * 0.086317f, 0.8f * 0.086317f, 0}, 1e-5f));

    velocity = Vec3(50, 0, 0);
    EXPECT_TRUE(vecNear(smoothDamp(Vec3(9.9f, 0, 0), Vec3(10, 0, 0), velocity, 0.1f, kInf, 0.1f), {10, 0, 0}, 0.0f));
    EXPECT_TRUE(vecNear(velocity, {0, 0, 0}, 0.0f));
}

TEST(MathVector, LengthsAndNormalisation) {
    EXPECT_FLOAT_EQ(distance(Vec3(1, 2, 3), Vec3(4, 6, 3)), 5.0f);
    EXPECT_FLOAT_EQ(magnitude(Vec3(0, 3, 4)), 5.0f);
    EXPECT_TRUE(vecNear(normalized(Vec3(3, 0, 4)), {0.6f, 0, 0.8f}));
    EXPECT_TRUE(vecNear(normalized(Vec3(0)), {0, 0, 0}, 0.0f));
    EXPECT_TRUE(vecNear(normalized(Vec3(1e-6f, 0, 0)), {0, 0, 0}, 0.0f));

    EXPECT_TRUE(vecNear(clampMagnitude(Vec3(3, 4, 0), 2.5f), {1.5f, 2, 0}));
    EXPECT_TRUE(vecNear(clampMagnitude(Vec3(1, 0, 0), 5.0f), {1, 0, 0}));
    EXPECT_TRUE(vecNear(clampMagnitude(Vec3(1, 0, 0), -1.0f), {0, 0, 0}));
    EXPECT_TRUE(vecNear(scale(Vec3(1, 2, 3), Vec3(2, -1, 0.5f)), {2, -2, 1.5f}));
}

TEST(MathVector, ProjectAndProjectOnPlane) {
    EXPECT_TRUE(vecNear(project(Vec3(1, 1, 0), Vec3(0, 2, 0)), {0, 1, 0}));
    EXPECT_TRUE(vecNear(project(Vec3(2, 0, 0), Vec3(1, 1, 0)), {1, 1, 0}));
    EXPECT_TRUE(vecNear(project(Vec3(1, 1, 0), Vec3(0)), {0, 0, 0}));
    EXPECT_TRUE(vecNear(projectOnPlane(Vec3(1, 1, 0), Vec3(0, 5, 0)), {1, 0, 0}));
    EXPECT_TRUE(vecNear(projectOnPlane(Vec3(1, 1, 0), Vec3(0)), {1, 1, 0}));
}

TEST(MathMatrix, TrsScalesThenRotatesThenTranslates) {
    // Unit x scaled to (2,0,0), yawed 90 to (0,0,-2), moved to (1,2,1).
    Mat4 m = trs({1, 2, 3}, euler(0, 90, 0), {2, 1, 1});
    Vec4 p = m * Vec4(1, 0, 0, 1);
    EXPECT_TRUE(vecNear(Vec3(p), {1, 2, 1}));
    EXPECT_FLOAT_EQ(p.w, 1.0f);
    // Scale applies in local axes: local y (scale 1) yawed stays (0,1,0), plus position.
    EXPECT_TRUE(vecNear(Vec3(m * Vec4(0, 1, 0, 1)), {1, 3, 3}));
    // Directions ignore the translation.
    EXPECT_TRUE(vecNear(Vec3(m * Vec4(0, 0, 1, 0)), {1, 0, 0}));
    Mat4 identity = trs(Vec3(0), kIdentity, Vec3(1));
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            EXPECT_FLOAT_EQ(identity[c][r], c == r ? 1.0f : 0.0f);
        }
    }
}

} // namespace
} // namespace rl::math
