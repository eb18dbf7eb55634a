// core/random: the engine's seeded random numbers.
//
// Every draw comes from integer arithmetic of our own (PCG32, XSH-RR output)
// and floats are built from the integer bits here, so a seed replays the same
// sequence on every platform, compiler and standard library. Not thread-safe:
// give each thread its own Random, and keep random() to the game thread.
#pragma once

#include <cstdint>

namespace rl::core {

class Random {
public:
    // Generator started from `seed` (any value, 0 included).
    explicit Random(uint64_t seed = 1);

    // Restarts the sequence from `seed`; the same seed always replays the same draws.
    void seed(uint64_t seed);
    // Uniform float in [0, 1], both ends reachable (24-bit resolution).
    float value();
    // Uniform float in [min, max], both ends included; min > max are swapped. Finite bounds only.
    float range(float min, float max);
    // Uniform integer in [min, maxExclusive); returns min when maxExclusive <= min. Unbiased.
    int range(int min, int maxExclusive);
    // Next raw 32 bits of the sequence.
    uint32_t nextU32();

private:
    uint64_t state_ = 0;
};

// The process-wide generator, seeded with 1 until someone calls seed(); lives for the whole run.
Random& random();

} // namespace rl::core
