#include "platform/core/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

namespace rl::core {
namespace {

std::vector<uint32_t> draws(Random& rng, int count) {
    std::vector<uint32_t> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(rng.nextU32());
    }
    return out;
}

TEST(CoreRandom, MatchesPublishedPcg32Outputs) {
    // PCG32 seeded with 42 on stream 54, as printed by PCG's reference demo. Pinning
    // the raw bits is what keeps replays identical across compilers and platforms.
    Random rng(42);
    const std::vector<uint32_t> expected = {0xa15c02b7u, 0x7b47f409u, 0xba1d3330u,
                                            0x83d2f293u, 0xbfa4784bu, 0xcbed606eu};
    EXPECT_EQ(draws(rng, 6), expected);
}

TEST(CoreRandom, SeedReplaysTheSameSequence) {
    Random a(12345);
    Random b(12345);
    std::vector<uint32_t> first = draws(a, 100);
    EXPECT_EQ(first, draws(b, 100));

    a.seed(12345); // reseeding restarts, whatever was drawn before
    EXPECT_EQ(draws(a, 100), first);

    Random other(12346);
    EXPECT_NE(draws(other, 100), first);

    Random byDefault;
    Random one(1);
    EXPECT_EQ(draws(byDefault, 20), draws(one, 20));

    // Mixed calls replay too, not only raw draws.
    Random c(99);
    Random d(99);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(c.value(), d.value());
        EXPECT_EQ(c.range(-3.0f, 8.0f), d.range(-3.0f, 8.0f));
        EXPECT_EQ(c.range(0, 1000), d.range(0, 1000));
    }
}

TEST(CoreRandom, IntRangeExcludesTheUpperEndAndCoversTheRest) {
    Random rng(7);
    std::map<int, int> counts;
    const int n = 30000;
    for (int i = 0; i < n; ++i) {
        counts[rng.range(2, 5)]++;
    }
    ASSERT_EQ(counts.size(), 3u) << "values outside {2, 3, 4} were drawn";
    for (int v : {2, 3, 4}) {
        // Expected 10000 each, standard deviation ~82: 9500..10500 is over 6 sigma.
        EXPECT_GT(counts[v], 9500) << v;
        EXPECT_LT(counts[v], 10500) << v;
    }

    for (int i = 0; i < 1000; ++i) {
        int v = rng.range(-3, -1);
        EXPECT_TRUE(v == -3 || v == -2) << v;
    }
}

TEST(CoreRandom, IntRangeDegenerateAndExtremeBounds) {
    Random rng(3);
    EXPECT_EQ(rng.range(5, 5), 5);
    EXPECT_EQ(rng.range(5, 2), 5);
    EXPECT_EQ(rng.range(5, 6), 5);
    EXPECT_EQ(rng.range(INT_MAX, INT_MIN), INT_MAX);
    bool sawNegative = false;
    bool sawPositive = false;
    for (int i = 0; i < 1000; ++i) {
        int v = rng.range(INT_MIN, INT_MAX); // span 2^32 - 1 must not overflow
        EXPECT_LT(v, INT_MAX);
        sawNegative |= v < 0;
        sawPositive |= v > 0;
    }
    EXPECT_TRUE(sawNegative && sawPositive);
}

TEST(CoreRandom, IntRangeHasNoModuloBias) {
    // Span 3 * 2^30: a plain `r % span` would fold the lowest 2^30 of the 2^32 raw
    // values onto the first third, drawing it half the time instead of a third.
    Random rng(5);
    const int n = 6000;
    int firstThird = 0;
    for (int i = 0; i < n; ++i) {
        firstThird += rng.range(INT_MIN, 1 << 30) < -(1 << 30) ? 1 : 0;
    }
    // Expected 2000, standard deviation ~37.
    EXPECT_GT(firstThird, 1800);
    EXPECT_LT(firstThird, 2200);
}

TEST(CoreRandom, ValueReachesBothEndsExactly) {
    // Seeds found by search whose first draw has its top 24 bits all zero / all one.
    Random low(7926344);
    EXPECT_EQ(low.value(), 0.0f);
    Random high(72881006);
    EXPECT_EQ(high.value(), 1.0f);
    Random highRange(72881006);
    EXPECT_EQ(highRange.range(-2.0f, 3.0f), 3.0f);
}

TEST(CoreRandom, FloatsStayWithinBothEnds) {
    Random rng(11);
    float lo = 1.0f;
    float hi = 0.0f;
    double sum = 0.0;
    const int n = 100000;
    for (int i = 0; i < n; ++i) {
        float v = rng.value();
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
    }
    EXPECT_LT(lo, 1e-3f);
    EXPECT_GT(hi, 1.0f - 1e-3f);
    EXPECT_NEAR(sum / n, 0.5, 0.01);

    int wideInside = 0;
    for (int i = 0; i < 10000; ++i) {
        float v = rng.range(-2.5f, 7.0f);
        ASSERT_GE(v, -2.5f);
        ASSERT_LE(v, 7.0f);
        float swapped = rng.range(5.0f, 1.0f); // bounds given the wrong way round
        ASSERT_GE(swapped, 1.0f);
        ASSERT_LE(swapped, 5.0f);
        float wide = rng.range(-FLT_MAX, FLT_MAX); // max - min overflows a float
        ASSERT_GE(wide, -FLT_MAX);
        ASSERT_LE(wide, FLT_MAX);
        wideInside += std::abs(wide) < FLT_MAX / 2 ? 1 : 0;
        // Bounds one step apart: rounding must not step outside either.
        float tight = rng.range(0.1f, std::nextafter(0.1f, 1.0f));
        ASSERT_GE(tight, 0.1f);
        ASSERT_LE(tight, std::nextafter(0.1f, 1.0f));
    }
    EXPECT_GT(wideInside, 4000); // half the draws land inside, not pinned to the ends
    EXPECT_EQ(rng.range(3.0f, 3.0f), 3.0f);
}

TEST(CoreRandom, EngineGeneratorIsOneSeedableInstance) {
    EXPECT_EQ(&random(), &random());
    random().seed(2024);
    std::vector<uint32_t> first = draws(random(), 10);
    random().seed(2024);
    EXPECT_EQ(draws(random(), 10), first);
}

} // namespace
} // namespace rl::core
