#pragma once

namespace scenara {

// A uniform pseudo-random source that is reseeded from the clock.
class RandomSource {
  public:
    virtual ~RandomSource() = default;

    // Reseeds the source from the system clock. Two reseeds in quick succession (even within the
    // same second) give independent sequences.
    virtual void Randomize() = 0;

    // The next number, uniform in [0, 1). With T up to 2^32 and beyond, the integer part of T
    // times this number takes every value from 0 to T - 1 with the same chance.
    virtual double Rnd() = 0;
};

}  // namespace scenara
