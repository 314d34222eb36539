// The progress of a timed move (a transform's glide or fade, a camera move, a camera path): the
// time since its start, taken in double precision and narrowed to float, over its length.
#pragma once

#include "render/corvane.h"

// The fraction from 0 to 1 that a move of `seconds` started at `start` has reached at `now`;
// *ended is set when it reaches 1. A length that is not above 0 (a fade changed to 0 while the
// move runs) ends the move at once instead of dividing by it.
inline float MoveFraction(XTIME now, XTIME start, float seconds, bool* ended) {
  float t = 1.0f;
  if (seconds > 0) t = static_cast<float>(now - start) / seconds;
  // Written so that a NaN fraction ends the move too.
  if (!(t < 1.0f)) {
    t = 1.0f;
    *ended = true;
  }
  return t;
}

// One timed move of a value: its two ends, its start on the engine clock and whether it runs.
// The running mark is kept apart from the start time, so a move started while the clock is 0
// (everything "initialize" starts) runs like any other.
template <typename T>
struct TimedMove {
  T from{};
  T to{};
  XTIME start = 0;
  bool running = false;

  void Start(const T& current, const T& target, XTIME now) {
    from = current;
    to = target;
    start = now;
    running = true;
  }
  // The fraction reached at `now` over `seconds`; the move stops running when it reaches 1.
  float Step(XTIME now, float seconds) {
    bool ended = false;
    const float t = MoveFraction(now, start, seconds, &ended);
    if (ended) running = false;
    return t;
  }
};
