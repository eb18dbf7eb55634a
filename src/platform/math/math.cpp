#include "platform/math/math.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace rl::math {

namespace {

constexpr Quat kIdentity{1.0f, 0.0f, 0.0f, 0.0f};

// Below this a direction is treated as absent: its normalised value is noise.
constexpr float kNormalEpsilon = 1e-5f;

// Wraps degrees into [0, 360); the final guard stops -1e-9 landing on 360.
float wrapDegrees(double degrees) {
    double wrapped = std::fmod(degrees, 360.0);
    if (wrapped < 0.0) {
        wrapped += 360.0;
    }
    float result = static_cast<float>(wrapped);
    return result >= 360.0f ? 0.0f : result;
}

Vec3 anyPerpendicular(Vec3 unit) {
    // Cross with the world axis least aligned with `unit` so the result is well conditioned.
    Vec3 axis = std::abs(unit.x) < 0.9f ? kRight : kUp;
    return glm::normalize(glm::cross(unit, axis));
}

} // namespace

// ---- Rotations ------------------------------------------------------------

Quat euler(float x, float y, float z) {
    Quat qx = glm::angleAxis(x * kDeg2Rad, kRight);
    Quat qy = glm::angleAxis(y * kDeg2Rad, kUp);
    Quat qz = glm::angleAxis(z * kDeg2Rad, kForward);
    return qy * qx * qz;
}

Quat euler(Vec3 degrees) { return euler(degrees.x, degrees.y, degrees.z); }

Vec3 eulerAngles(Quat rotation) {
    // Work in double from the matrix of R = Ry * Rx * Rz, whose entries are
    //   m12 = -sin x,  m02 = sin y cos x,  m22 = cos y cos x,
    //   m10 = cos x sin z,  m11 = cos x cos z,
    // and, at cos x = 0, m00 = cos(y -+ z), m01 = sin(y -+ z) for sin x = +-1.
    glm::dquat q(rotation.w, rotation.x, rotation.y, rotation.z);
    double len = glm::length(q);
    if (!(len > 0.0) || !std::isfinite(len)) {
        return Vec3(0.0f);
    }
    q /= len;
    glm::dmat3 m = glm::mat3_cast(q); // column-major: m[col][row]
    auto at = [&m](int row, int col) { return m[col][row]; };

    double cosX = std::hypot(at(1, 0), at(1, 1));
    double x = std::atan2(-at(1, 2), cosX);
    double y = 0.0;
    double z = 0.0;
    if (cosX > 1e-5) {
        y = std::atan2(at(0, 2), at(2, 2));
        // Near pitch +-90, y above is mostly float noise; solving roll from what is
        // left after undoing pitch and yaw makes the three compose back exactly anyway.
        glm::dquat qx = glm::angleAxis(x, glm::dvec3(1.0, 0.0, 0.0));
        glm::dquat qy = glm::angleAxis(y, glm::dvec3(0.0, 1.0, 0.0));
        glm::dquat rest = glm::conjugate(qx) * glm::conjugate(qy) * q;
        z = 2.0 * std::atan2(rest.z, rest.w);
    } else if (at(1, 2) < 0.0) { // pitch +90: only y - z is defined, give it all to yaw
        y = std::atan2(at(0, 1), at(0, 0));
    } else { // pitch -90: only y + z is defined
        y = std::atan2(-at(0, 1), at(0, 0));
    }
    constexpr double kToDeg = 180.0 / 3.14159265358979323846;
    return Vec3(wrapDegrees(x * kToDeg), wrapDegrees(y * kToDeg), wrapDegrees(z * kToDeg));
}

Quat angleAxis(float degrees, Vec3 axis) {
    float len = glm::length(axis);
    if (!(len > 0.0f)) {
        return kIdentity;
    }
    return glm::angleAxis(degrees * kDeg2Rad, axis / len);
}

Quat lookRotation(Vec3 forwardDir, Vec3 upDir) {
    float len = glm::length(forwardDir);
    if (!(len > 0.0f)) {
        return kIdentity;
    }
    Vec3 f = forwardDir / len;
    Vec3 r = glm::cross(upDir, f);
    float rLen = glm::length(r);
    if (!(rLen > 1e-6f * std::max(glm::length(upDir), 1.0f))) {
        // Up gives no roll reference (parallel or zero): take the plain turn from world forward.
        return fromToRotation(kForward, f);
    }
    r /= rLen;
    Vec3 u = glm::cross(f, r);
    return glm::normalize(glm::quat_cast(glm::mat3(r, u, f)));
}

float angle(Quat a, Quat b) {
    // atan2 of the relative rotation rather than acos of the dot product: acos
    // near 1 cannot resolve angles below ~0.05 degrees in float.
    Quat rel = glm::conjugate(a) * b;
    float s = glm::length(Vec3(rel.x, rel.y, rel.z));
    return 2.0f * std::atan2(s, std::abs(rel.w)) * kRad2Deg;
}

float angle(Vec3 from, Vec3 to) {
    // Double keeps the product of squared lengths from underflowing for tiny vectors.
    double denom = std::sqrt(double(glm::dot(from, from)) * double(glm::dot(to, to)));
    if (!(denom > 0.0)) {
        return 0.0f;
    }
    double c = std::clamp(double(glm::dot(from, to)) / denom, -1.0, 1.0);
    return static_cast<float>(std::acos(c)) * kRad2Deg;
}

float signedAngle(Vec3 from, Vec3 to, Vec3 axis) {
    return angle(from, to) * sign(glm::dot(axis, glm::cross(from, to)));
}

Vec3 forward(Quat rotation) { return rotation * kForward; }

Vec3 right(Quat rotation) { return rotation * kRight; }

Vec3 up(Quat rotation) { return rotation * kUp; }

Quat inverse(Quat rotation) {
    float len2 = glm::dot(rotation, rotation);
    if (!(len2 > 0.0f)) {
        return kIdentity;
    }
    return glm::conjugate(rotation) / len2;
}

Quat rotateTowards(Quat from, Quat to, float maxDegrees) {
    float total = angle(from, to);
    if (total == 0.0f) {
        return to;
    }
    return slerpUnclamped(from, to, std::min(1.0f, maxDegrees / total));
}

Quat fromToRotation(Vec3 from, Vec3 to) {
    float lf = glm::length(from);
    float lt = glm::length(to);
    if (!(lf > 0.0f) || !(lt > 0.0f)) {
        return kIdentity;
    }
    Vec3 a = from / lf;
    Vec3 b = to / lt;
    float d = glm::dot(a, b);
    if (d < -1.0f + 1e-6f) {
        Vec3 axis = anyPerpendicular(a);
        return Quat(0.0f, axis.x, axis.y, axis.z);
    }
    // Half-way quaternion: (1 + cos t, sin t * axis) normalises to (cos t/2, sin t/2 * axis).
    Vec3 c = glm::cross(a, b);
    return glm::normalize(Quat(1.0f + d, c.x, c.y, c.z));
}

// ---- Scalars --------------------------------------------------------------

float clamp(float value, float min, float max) {
    if (min > max) {
        std::swap(min, max);
    }
    return value < min ? min : (value > max ? max : value);
}

int clamp(int value, int min, int max) {
    if (min > max) {
        std::swap(min, max);
    }
    return value < min ? min : (value > max ? max : value);
}

float clamp01(float value) { return clamp(value, 0.0f, 1.0f); }

float lerp(float a, float b, float t) { return a + (b - a) * clamp01(t); }

float lerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }

float inverseLerp(float a, float b, float value) {
    if (a == b) {
        return 0.0f;
    }
    return clamp01((value - a) / (b - a));
}

float repeat(float t, float length) {
    if (!(length > 0.0f)) {
        return 0.0f;
    }
    float r = t - std::floor(t / length) * length;
    // Rounding can land a tiny negative t on `length` itself; that is 0 once wrapped.
    if (r >= length || r < 0.0f) {
        return 0.0f;
    }
    return r;
}

float pingPong(float t, float length) {
    if (!(length > 0.0f)) {
        return 0.0f;
    }
    float r = repeat(t, length * 2.0f);
    return length - std::abs(r - length);
}

float lerpAngle(float a, float b, float t) { return a + deltaAngle(a, b) * clamp01(t); }

float moveTowards(float current, float target, float maxDelta) {
    if (std::abs(target - current) <= maxDelta) {
        return target;
    }
    return current + sign(target - current) * maxDelta;
}

float moveTowardsAngle(float current, float target, float maxDelta) {
    float delta = deltaAngle(current, target);
    if (-maxDelta < delta && delta < maxDelta) {
        return target;
    }
    return moveTowards(current, current + delta, maxDelta);
}

float deltaAngle(float current, float target) {
    float delta = repeat(target - current, 360.0f);
    return delta > 180.0f ? delta - 360.0f : delta;
}

float smoothDamp(float current, float target, float& currentVelocity, float smoothTime, float maxSpeed,
                 float deltaTime) {
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    float x = omega * deltaTime;
    // Pade-style approximation of exp(-x), accurate enough for a frame step.
    float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float maxChange = std::max(0.0f, maxSpeed) * smoothTime;
    float change = clamp(current - target, -maxChange, maxChange);
    float goal = current - change;
    float temp = (currentVelocity + omega * change) * deltaTime;
    currentVelocity = (currentVelocity - omega * temp) * decay;
    float output = goal + (change + temp) * decay;
    // The spring may step past the real target on a long frame; stop on it instead.
    if ((target - current > 0.0f) == (output > target)) {
        output = target;
        currentVelocity = 0.0f;
    }
    return output;
}

float smoothDampAngle(float current, float target, float& currentVelocity, float smoothTime, float maxSpeed,
                      float deltaTime) {
    return smoothDamp(current, current + deltaAngle(current, target), currentVelocity, smoothTime, maxSpeed, deltaTime);
}

bool approximately(float a, float b) {
    return std::abs(b - a) <= std::max(1e-6f * std::max(std::abs(a), std::abs(b)), FLT_EPSILON * 8.0f);
}

float sign(float value) { return value >= 0.0f ? 1.0f : -1.0f; }

// ---- Vectors --------------------------------------------------------------

Vec3 lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * clamp01(t); }

Quat slerp(Quat a, Quat b, float t) { return slerpUnclamped(a, b, clamp01(t)); }

Quat slerpUnclamped(Quat a, Quat b, float t) {
    float d = glm::dot(a, b);
    if (d < 0.0f) { // q and -q are the same rotation; flip to take the shorter arc
        b = -b;
        d = -d;
    }
    if (d > 0.9995f) {
        // Nearly equal: the sine ratio loses precision, a normalised lerp is exact enough.
        return glm::normalize(a + (b - a) * t);
    }
    float theta = std::acos(std::min(d, 1.0f));
    float s = std::sin(theta);
    float wa = std::sin((1.0f - t) * theta) / s;
    float wb = std::sin(t * theta) / s;
    return glm::normalize(a * wa + b * wb);
}

Vec3 slerp(Vec3 a, Vec3 b, float t) {
    t = clamp01(t);
    float la = glm::length(a);
    float lb = glm::length(b);
    if (la < kNormalEpsilon || lb < kNormalEpsilon) {
        return lerp(a, b, t);
    }
    Vec3 ua = a / la;
    Vec3 ub = b / lb;
    float length = lerpUnclamped(la, lb, t);
    float theta = angle(ua, ub);
    Vec3 axis = glm::cross(ua, ub);
    float axisLen = glm::length(axis);
    if (axisLen < 1e-6f) {
        if (glm::dot(ua, ub) > 0.0f) {
            return ua * length; // same direction: only the length changes
        }
        axis = anyPerpendicular(ua);
    } else {
        axis /= axisLen;
    }
    return (glm::angleAxis(theta * t * kDeg2Rad, axis) * ua) * length;
}

Vec3 moveTowards(Vec3 current, Vec3 target, float maxDistance) {
    Vec3 d = target - current;
    float dist = glm::length(d);
    if (dist <= maxDistance || dist == 0.0f) {
        return target;
    }
    return current + d / dist * maxDistance;
}

Vec3 smoothDamp(Vec3 current, Vec3 target, Vec3& velocity, float smoothTime, float maxSpeed, float deltaTime) {
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    float x = omega * deltaTime;
    float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    Vec3 change = clampMagnitude(current - target, std::max(0.0f, maxSpeed) * smoothTime);
    Vec3 goal = current - change;
    Vec3 temp = (velocity + omega * change) * deltaTime;
    velocity = (velocity - omega * temp) * decay;
    Vec3 output = goal + (change + temp) * decay;
    if (glm::dot(target - current, output - target) > 0.0f) {
        output = target;
        velocity = Vec3(0.0f);
    }
    return output;
}

float distance(Vec3 a, Vec3 b) { return glm::length(a - b); }

float magnitude(Vec3 v) { return glm::length(v); }

Vec3 normalized(Vec3 v) {
    float len = glm::length(v);
    return len > kNormalEpsilon ? v / len : Vec3(0.0f);
}

Vec3 project(Vec3 v, Vec3 onNormal) {
    float len2 = glm::dot(onNormal, onNormal);
    if (!(len2 > FLT_MIN)) {
        return Vec3(0.0f);
    }
    return onNormal * (glm::dot(v, onNormal) / len2);
}

Vec3 projectOnPlane(Vec3 v, Vec3 planeNormal) { return v - project(v, planeNormal); }

Vec3 clampMagnitude(Vec3 v, float maxLength) {
    maxLength = std::max(0.0f, maxLength);
    float len = glm::length(v);
    if (len <= maxLength) {
        return v;
    }
    return v * (maxLength / len);
}

Vec3 scale(Vec3 a, Vec3 b) { return a * b; }

Mat4 trs(Vec3 position, Quat rotation, Vec3 scaleFactors) {
    Mat4 m = glm::mat4_cast(rotation);
    m[0] *= scaleFactors.x;
    m[1] *= scaleFactors.y;
    m[2] *= scaleFactors.z;
    m[3] = Vec4(position, 1.0f);
    return m;
}

} // namespace rl::math
