#pragma once

#include <cstdint>

#include "platform/Clock.h"
#include "platform/RandomSource.h"

namespace scenara {

// The program's random source: xoshiro256** seeded from the wall clock's nanoseconds, mixed with
// a count of the reseeds so that two reseeds that read the same time still differ.
class ClockSeededRandom final : public RandomSource {
  public:
    explicit ClockSeededRandom(const Clock& clock);

    void Randomize() override;
    // 53 random bits: every double k / 2^53 for k from 0 to 2^53 - 1 with the same chance.
    double Rnd() override;

    // Seeds from `seed` alone (for tests of the generator itself).
    void Seed(std::uint64_t seed);
    std::uint64_t Next();

  private:
    const Clock& clock_;
    std::uint64_t state_[4];
    std::uint64_t reseeds_ = 0;
};

}  // namespace scenara
