#include "platform/core/random.h"

#include <algorithm>
#include <utility>

namespace rl::core {

namespace {

constexpr uint64_t kMultiplier = 6364136223846793005ULL;
// Stream 54 ((54 << 1) | 1), as in PCG's own demo, so its published outputs
// double as our golden values. Fixed: only the seed picks the sequence.
constexpr uint64_t kIncrement = 109ULL;

// 2^24 - 1: value() divides the top 24 bits by this so that 1.0 is reachable.
constexpr float kMax24 = 16777215.0f;

} // namespace

Random::Random(uint64_t seed) { this->seed(seed); }

void Random::seed(uint64_t seed) {
    // PCG's reference seeding: step once from zero, add the seed, step again so
    // that nearby seeds do not start with nearby outputs.
    state_ = 0;
    nextU32();
    state_ += seed;
    nextU32();
}

uint32_t Random::nextU32() {
    uint64_t old = state_;
    state_ = old * kMultiplier + kIncrement;
    auto xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    auto rot = static_cast<uint32_t>(old >> 59u);
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

float Random::value() {
    // 24 bits fit a float's mantissa exactly, so every step of the grid is distinct.
    return static_cast<float>(nextU32() >> 8) / kMax24;
}

float Random::range(float min, float max) {
    if (min > max) {
        std::swap(min, max);
    }
    // In double so that max - min cannot overflow for wide float bounds.
    double t = value();
    double r = double(min) + (double(max) - double(min)) * t;
    auto result = static_cast<float>(r);
    // Rounding to float must not step outside the bounds the caller gave.
    return std::clamp(result, min, max);
}

int Random::range(int min, int maxExclusive) {
    if (maxExclusive <= min) {
        return min;
    }
    auto span = static_cast<uint32_t>(int64_t(maxExclusive) - int64_t(min));
    // Reject the low 2^32 mod span values so every result is equally likely.
    uint32_t threshold = (0u - span) % span;
    uint32_t r = nextU32();
    while (r < threshold) {
        r = nextU32();
    }
    return static_cast<int>(int64_t(min) + int64_t(r % span));
}

Random& random() {
    static Random instance;
    return instance;
}

} // namespace rl::core
