// The console's sound files: RIFF WAVE files whose format tag 0x0069 marks Xbox ADPCM, four-bit
// IMA/DVI samples in blocks that begin with one header per channel. The mixer cannot read them,
// so they are decoded here, whole, into 16-bit PCM.
//
// Block layout (little-endian): per channel, in channel order, a 4-byte header {int16 first
// sample, uint8 step index, reserved byte}; then groups of 4 bytes per channel, in channel
// order, each carrying 8 samples of its channel, low nibble first.
//
// Files are outside input: every size is checked against the bytes present, and a file that
// claims the Xbox ADPCM tag but lies about its layout is refused with the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t WAVE_FORMAT_XBOX_ADPCM = 0x0069;
// The decoder keeps per-block state for this many channels; files with more are refused.
constexpr int XBOX_ADPCM_MAX_CHANNELS = 8;

struct XboxAdpcmSound {
  int channels = 0;
  int sampleRate = 0;
  int samplesPerBlock = 0;      // per channel
  std::vector<int16_t> samples;  // interleaved by channel: frames x channels
};

enum class XboxAdpcmResult {
  kNotXboxAdpcm,  // not a RIFF WAVE file with the Xbox ADPCM tag: some other loader's business
  kRefused,       // tagged Xbox ADPCM but malformed; the reason says why
  kDecoded,
};

// Decodes a whole file held in memory. On kRefused, *pWhy (when given) names the fault.
XboxAdpcmResult DecodeXboxAdpcmWav(const uint8_t* data, size_t size, XboxAdpcmSound* pOut, std::string* pWhy);

// A plain 16-bit PCM WAVE file (44-byte header) holding the samples, for handing decoded
// sound to loaders that read files from memory.
std::vector<uint8_t> BuildPcmWav(const int16_t* samples, size_t sampleCount, int channels, int sampleRate);
