/*
 * Randomize folds the clock and a counter into one seed, Seed spreads it over the four state
 * words, and Next steps them for Rnd to scale.
 */
#include "platform/system/portable/ClockSeededRandom.h"

#include <chrono>

namespace scenara {
namespace {

std::uint64_t SplitMix64(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::uint64_t RotateLeft(std::uint64_t x, int k) {
    // `k` must lie between 1 and 63, as a shift by 64 is undefined.
    return (x << k) | (x >> (64 - k));
}

}  // namespace

ClockSeededRandom::ClockSeededRandom(const Clock& clock) : clock_(clock) {
    Randomize();
}

void ClockSeededRandom::Seed(std::uint64_t seed) {
    // SplitMix64 advances `seed` each time, so the words differ and cannot all be zero, a state
    // Next would not leave.
    for (std::uint64_t& s : state_) s = SplitMix64(seed);
}

void ClockSeededRandom::Randomize() {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.WallTime().time_since_epoch())
            .count();
    std::uint64_t mixed = static_cast<std::uint64_t>(ns);
    ++reseeds_;
    // This call also moves reseeds_ on by SplitMix64's constant.
    mixed ^= SplitMix64(reseeds_);
    Seed(mixed);
}

std::uint64_t ClockSeededRandom::Next() {
    const std::uint64_t result = RotateLeft(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = RotateLeft(state_[3], 45);
    return result;
}

double ClockSeededRandom::Rnd() {
    return static_cast<double>(Next() >> 11) * 0x1.0p-53;
}

}  // namespace scenara
