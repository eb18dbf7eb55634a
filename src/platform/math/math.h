// math: the game's vector, rotation and easing helpers over glm.
//
// World axes: +x right, +y up, +z forward. Angles are in degrees everywhere in
// this module's interface. Euler angles (x, y, z) apply roll about z first,
// then pitch about x, then yaw about y (q = qy * qx * qz); positive pitch
// looks down. Quaternions are plain glm quaternions, so `q * v` rotates v.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace rl::math {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

inline constexpr Vec3 kForward{0.0f, 0.0f, 1.0f};
inline constexpr Vec3 kUp{0.0f, 1.0f, 0.0f};
inline constexpr Vec3 kRight{1.0f, 0.0f, 0.0f};
inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kDeg2Rad = kPi / 180.0f;
inline constexpr float kRad2Deg = 180.0f / kPi;

// ---- Rotations ------------------------------------------------------------

// Rotation from Euler angles in degrees (any value; roll z, then pitch x, then yaw y).
Quat euler(float x, float y, float z);
// Same as euler(x, y, z) with the angles packed as a vector, in degrees.
Quat euler(Vec3 degrees);
// Euler angles of a unit rotation, each in [0, 360) degrees; at pitch +-90 the
// roll is reported as 0 and the yaw carries the whole turn about the vertical.
Vec3 eulerAngles(Quat rotation);

// Rotation of `degrees` about `axis` (any length; a zero axis gives identity).
Quat angleAxis(float degrees, Vec3 axis);
// Rotation whose forward is `forward` and whose up leans towards `up` (both any
// length). Zero forward gives identity; forward parallel to up gives the
// shortest turn from world forward to `forward`.
Quat lookRotation(Vec3 forward, Vec3 up = kUp);
// Angle between two unit rotations, degrees in [0, 180].
float angle(Quat a, Quat b);
// Angle between two directions, degrees in [0, 180]; 0 if either is zero.
float angle(Vec3 from, Vec3 to);
// angle(from, to) signed by the turn's sense about `axis` (right-handed), degrees in [-180, 180].
float signedAngle(Vec3 from, Vec3 to, Vec3 axis);
// World direction of the rotated local +z (unit for a unit rotation).
Vec3 forward(Quat rotation);
// World direction of the rotated local +x (unit for a unit rotation).
Vec3 right(Quat rotation);
// World direction of the rotated local +y (unit for a unit rotation).
Vec3 up(Quat rotation);
// Inverse rotation (conjugate over squared length; identity for a zero quaternion).
Quat inverse(Quat rotation);
// Turns `from` towards `to` by at most maxDegrees; reaches `to` exactly when
// close enough. Negative maxDegrees turns away.
Quat rotateTowards(Quat from, Quat to, float maxDegrees);
// Shortest rotation taking direction `from` onto direction `to` (any lengths;
// identity if either is zero; 180 degrees about a perpendicular axis when opposite).
Quat fromToRotation(Vec3 from, Vec3 to);

// ---- Scalars --------------------------------------------------------------

// value limited to [min, max]; bounds given the wrong way round are swapped.
float clamp(float value, float min, float max);
// Integer value limited to [min, max]; bounds given the wrong way round are swapped.
int clamp(int value, int min, int max);
// value limited to [0, 1].
float clamp01(float value);
// a..b at t, t clamped to [0, 1].
float lerp(float a, float b, float t);
// a..b at t, t unclamped (extrapolates).
float lerpUnclamped(float a, float b, float t);
// Where value sits between a and b, in [0, 1]; 0 when a == b.
float inverseLerp(float a, float b, float value);
// t wrapped into [0, length) (length > 0; returns 0 otherwise).
float repeat(float t, float length);
// t bounced back and forth across [0, length] (length > 0; returns 0 otherwise).
float pingPong(float t, float length);
// Degrees a..b at t in [0, 1] along the shorter way round; result not wrapped.
float lerpAngle(float a, float b, float t);
// current moved towards target by at most maxDelta; never overshoots.
float moveTowards(float current, float target, float maxDelta);
// Degrees current moved towards target the shorter way, at most maxDelta degrees.
float moveTowardsAngle(float current, float target, float maxDelta);
// Shortest turn from current to target in degrees, in (-180, 180].
float deltaAngle(float current, float target);
// Critically damped spring step towards target. smoothTime (s, >= 0.0001 used)
// is roughly the time to arrive; maxSpeed in units/s caps the pull; deltaTime
// in s. currentVelocity is read and updated; never overshoots the target.
float smoothDamp(float current, float target, float& currentVelocity, float smoothTime, float maxSpeed,
                 float deltaTime);
// smoothDamp for angles in degrees, taking the shorter way round.
float smoothDampAngle(float current, float target, float& currentVelocity, float smoothTime, float maxSpeed,
                      float deltaTime);
// True when a and b differ by no more than float noise at their magnitude.
bool approximately(float a, float b);
// -1 for negative values, 1 otherwise (0 gives 1).
float sign(float value);

// ---- Vectors --------------------------------------------------------------

// a..b at t, t clamped to [0, 1].
Vec3 lerp(Vec3 a, Vec3 b, float t);
// Rotation a..b at t clamped to [0, 1], along the shorter arc; unit result.
Quat slerp(Quat a, Quat b, float t);
// Rotation a..b at t unclamped, along the shorter arc; unit result.
Quat slerpUnclamped(Quat a, Quat b, float t);
// Directions swung a..b at t in [0, 1], lengths interpolated linearly.
Vec3 slerp(Vec3 a, Vec3 b, float t);
// current moved towards target by at most maxDistance; never overshoots.
Vec3 moveTowards(Vec3 current, Vec3 target, float maxDistance);
// smoothDamp for points: same spring, speed capped on the vector's length.
Vec3 smoothDamp(Vec3 current, Vec3 target, Vec3& velocity, float smoothTime, float maxSpeed, float deltaTime);
// Euclidean distance between two points.
float distance(Vec3 a, Vec3 b);
// Length of v.
float magnitude(Vec3 v);
// v at unit length; vectors shorter than 1e-5 give zero (their direction is noise).
Vec3 normalized(Vec3 v);
// Component of v along onNormal (any length; zero normal gives zero).
Vec3 project(Vec3 v, Vec3 onNormal);
// v with its component along planeNormal removed (zero normal returns v).
Vec3 projectOnPlane(Vec3 v, Vec3 planeNormal);
// v shortened to at most maxLength (negative counts as 0).
Vec3 clampMagnitude(Vec3 v, float maxLength);
// Component-wise product.
Vec3 scale(Vec3 a, Vec3 b);

// Local-to-world matrix: scale, then rotate, then translate.
Mat4 trs(Vec3 position, Quat rotation, Vec3 scale);

} // namespace rl::math
