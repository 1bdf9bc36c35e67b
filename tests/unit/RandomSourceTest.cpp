// The program's random source with the real clock: reseeded before every draw, as each change
// does, the draws stay uniform even in a tight loop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <vector>

#include "platform/Clock.h"
#include "platform/system/portable/ClockSeededRandom.h"
#include "platform/system/portable/SystemClock.h"

namespace scenara {
namespace {

// Pearson's statistic for `counts` against equal expectations.
double ChiSquare(const std::vector<std::int64_t>& counts, double expected) {
    double x = 0;
    for (const std::int64_t c : counts)
        x += (static_cast<double>(c) - expected) * (static_cast<double>(c) - expected) / expected;
    return x;
}

// The chi-square value that a uniform source exceeds with probability 0.001 (Wilson and
// Hilferty's approximation, within 0.1 % for these degrees of freedom).
double Critical(int degrees) {
    const double z = 3.090232;  // the standard normal's 0.999 quantile
    const double d = static_cast<double>(degrees);
    const double a = 2.0 / (9.0 * d);
    return d * std::pow(1.0 - a + z * std::sqrt(a), 3);
}

struct UniformCase {
    std::int64_t total;  // T
    int buckets;
};

class Draws : public testing::TestWithParam<UniformCase> {};

TEST_P(Draws, ReseededBeforeEachDrawStayUniform) {
    const UniformCase c = GetParam();
    constexpr int kDraws = 100000;
    SystemClock clock;
    ClockSeededRandom random(clock);
    std::vector<std::int64_t> counts(static_cast<std::size_t>(c.buckets));
    for (int i = 0; i < kDraws; ++i) {
        random.Randomize();
        const auto k = static_cast<std::int64_t>(static_cast<double>(c.total) * random.Rnd());
        ASSERT_GE(k, 0);
        ASSERT_LT(k, c.total);
        ++counts[static_cast<std::size_t>(k / (c.total / c.buckets))];
    }
    const double x = ChiSquare(counts, static_cast<double>(kDraws) / c.buckets);
    const double limit = Critical(c.buckets - 1);
    std::cout << "T = " << c.total << ", " << c.buckets << " buckets: chi-square " << x << " with "
              << c.buckets - 1 << " degrees of freedom (limit at 0.001: " << limit << ")\n";
    EXPECT_LT(x, limit);
}

INSTANTIATE_TEST_SUITE_P(Totals, Draws,
                         testing::Values(UniformCase{1000, 1000}, UniformCase{3000000000LL, 1000}),
                         [](const auto& p) {
                             return std::string("T").append(std::to_string(p.param.total));
                         });

TEST(Draws, TwoReseedsAtTheSameMomentDiffer) {
    // A clock that never moves: the reseeds still give different sequences.
    class StoppedClock final : public Clock {
      public:
        std::int64_t MonotonicMs() const override { return 0; }
        std::chrono::system_clock::time_point WallTime() const override { return {}; }
    } stopped;
    ClockSeededRandom random(stopped);
    random.Randomize();
    const double first = random.Rnd();
    random.Randomize();
    EXPECT_NE(random.Rnd(), first);
}

TEST(Draws, TheLargestDrawStaysBelowOne) {
    SystemClock clock;
    ClockSeededRandom random(clock);
    for (int i = 0; i < 1000000; ++i) ASSERT_LT(random.Rnd(), 1.0);
    // The largest value that 53 bits give, times the largest total, stays below the total.
    const double top = 1.0 - 0x1.0p-53;
    for (const std::int64_t t : {std::int64_t{1}, std::int64_t{3}, std::int64_t{3000000000},
                                 std::int64_t{1} << 40, (std::int64_t{1} << 52) - 1})
        EXPECT_LT(static_cast<std::int64_t>(static_cast<double>(t) * top), t) << t;
}

}  // namespace
}  // namespace scenara
