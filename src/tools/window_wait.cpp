/*
 * Chooses how a window's loop waits after each frame: SleepAfterFrame asks the idle draw rate for
 * a wait, then either waits for input in short slices that check for a quit request, or falls back
 * to the frame pacer's sleep.
 */
#include "tools/window_wait.h"

#include "script/runner.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace host {

namespace {

double NowSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

bool WindowUnseen(SDL_Window* window) {
  // A null window is judged with no window flags.
  return WindowUnseen(SDL_GetCurrentVideoDriver(), window ? SDL_GetWindowFlags(window) : 0, std::getenv("QOR_HEADLESS"));
}

void WaitForInput(double seconds) {
  const double end = NowSeconds() + seconds;
  // In slices: a quit signal does not wake SDL's wait, but must end the program promptly.
  constexpr double kSliceSeconds = 0.1;
  for (;;) {
    if (g_bQuitRequested) return;
    const double left = end - NowSeconds();
    if (left <= 0.0) return;
    // The added millisecond keeps a remainder below one millisecond from becoming a zero timeout,
    // which would only poll: 0.0004 s left gives 0 + 1 = 1 ms.
    const int ms = static_cast<int>(std::min(left, kSliceSeconds) * 1000.0) + 1;
    // With a null event pointer the event stays queued.
    if (SDL_WaitEventTimeout(nullptr, ms)) return;
  }
}

void SleepAfterFrame(FramePacer& pacer, IdleDrawRate& idle, SDL_Window* window, bool busy) {
  const double wait = idle.AfterFrame(NowSeconds(), WindowUnseen(window), busy);
  if (wait > 0.0) {
    WaitForInput(wait);
  } else {
    pacer.SleepAfterSwap();
  }
}

}  // namespace host
