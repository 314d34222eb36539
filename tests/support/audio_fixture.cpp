/*
 * Polls a condition every 5 ms on the steady clock until it holds or the deadline passes.
 */
#include "support/audio_fixture.h"

#include <chrono>
#include <thread>

namespace support {

bool AudioTest::WaitFor(const std::function<bool()>& condition, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last check after the deadline, so a condition that came true during the final sleep still
  // counts.
  return condition();
}

}  // namespace support
