// Feeds arbitrary bytes to the Xbox ADPCM WAVE reader. It may refuse them, but it must never
// read or write out of bounds, leak or end the program, and what it decodes must have the size
// its blocks promise and stay within a bounded multiple of the input.
#include "host/xbox_adpcm.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  XboxAdpcmSound sound;
  std::string why;
  const XboxAdpcmResult result = DecodeXboxAdpcmWav(data, size, &sound, &why);
  if (result == XboxAdpcmResult::kRefused && why.empty()) std::abort();
  if (result != XboxAdpcmResult::kDecoded) return 0;
  if (sound.channels < 1 || sound.channels > XBOX_ADPCM_MAX_CHANNELS || sound.sampleRate < 1) std::abort();
  if (sound.samples.size() % sound.channels != 0) std::abort();
  if (sound.samples.size() % (static_cast<size_t>(sound.samplesPerBlock) * sound.channels) != 0) std::abort();
  // A block of b bytes carries at most 2b samples plus one header sample per channel.
  if (sound.samples.size() > 2 * size + 8) std::abort();
  const std::vector<uint8_t> wav = BuildPcmWav(sound.samples.data(), sound.samples.size(), sound.channels,
                                               sound.sampleRate);
  if (wav.size() != 44 + 2 * sound.samples.size()) std::abort();
  return 0;
}
