/*
 * Decodes Xbox ADPCM WAVE files held in memory into interleaved 16-bit PCM, and wraps such PCM
 * back into a plain WAVE file. DecodeXboxAdpcmWav walks the RIFF chunks, decides from the format
 * tag whether the file belongs here, validates the layout, then decodes block by block. Each block
 * reseeds per-channel predictor state from its headers and feeds every nibble through
 * DecodeNibble. Refuse turns a fault into kRefused with an optional reason, and the Put helpers
 * write BuildPcmWav's little-endian header.
 */
#include "host/xbox_adpcm.h"

#include <cstdio>
#include <cstring>

namespace {

// The standard IMA ADPCM tables.
const int16_t s_imaStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
const int8_t s_imaIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// Every caller here checks first that the bytes read are present.
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, static_cast<uint16_t>(x));
  Put16(v, static_cast<uint16_t>(x >> 16));
}

struct ChannelState {
  int predictor;
  int stepIndex;
};

// The current step scales the three magnitude bits, and bit 3 gives the sign. For example, step 7
// with nibble 5 gives 0 + 1 + 7 = 8, and the index moves by s_imaIndexTable[5] = 4. Both results
// are clamped, so the sample fits int16 and the next lookup stays inside the 89-entry table.
inline int16_t DecodeNibble(ChannelState& st, unsigned nibble) {
  const int step = s_imaStepTable[st.stepIndex];
  int diff = step >> 3;
  if (nibble & 1) diff += step >> 2;
  if (nibble & 2) diff += step >> 1;
  if (nibble & 4) diff += step;
  if (nibble & 8) diff = -diff;
  int p = st.predictor + diff;
  if (p < -32768) p = -32768;
  if (p > 32767) p = 32767;
  st.predictor = p;
  int idx = st.stepIndex + s_imaIndexTable[nibble];
  if (idx < 0) idx = 0;
  if (idx > 88) idx = 88;
  st.stepIndex = idx;
  return static_cast<int16_t>(p);
}

// The reasons are this file's own fixed formats, never text from the file.
XboxAdpcmResult Refuse(std::string* pWhy, const char* format, long a = 0, long b = 0) {
  if (pWhy) {
    char text[160];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
    // Extra arguments are ignored by snprintf, so every format can take the same two longs; the
    // text is cut at 159 characters.
    std::snprintf(text, sizeof(text), format, a, b);
#pragma GCC diagnostic pop
    *pWhy = text;
  }
  return XboxAdpcmResult::kRefused;
}

}  // namespace

XboxAdpcmResult DecodeXboxAdpcmWav(const uint8_t* data, size_t size, XboxAdpcmSound* pOut, std::string* pWhy) {
  if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
    return XboxAdpcmResult::kNotXboxAdpcm;

  // Walk the chunks first: whether the file is ours at all is only known once the format
  // chunk is found, and a structural fault matters only for a file that is ours.
  const uint8_t* fmt = nullptr;
  size_t fmtSize = 0;
  const uint8_t* payload = nullptr;
  size_t payloadSize = 0;
  bool payloadFound = false;
  const char* structuralFault = nullptr;
  size_t pos = 12;
  // pos never exceeds size, because a chunk is only skipped when it fits and a pad byte only when
  // one remains, so size - pos cannot wrap.
  while (size - pos >= 8) {
    const uint8_t* header = data + pos;
    const uint32_t chunkSize = Read32(header + 4);
    pos += 8;
    if (chunkSize > size - pos) {
      structuralFault = "a chunk runs past the end of the file";
      // What there is of a cut format chunk still tells whether the file claims to be ours.
      if (std::memcmp(header, "fmt ", 4) == 0) {
        fmt = data + pos;
        fmtSize = size - pos;
      }
      break;
    }
    if (std::memcmp(header, "fmt ", 4) == 0) {
      fmt = data + pos;
      fmtSize = chunkSize;
    } else if (std::memcmp(header, "data", 4) == 0) {
      // A later data chunk replaces an earlier one.
      payload = data + pos;
      payloadSize = chunkSize;
      payloadFound = true;
    }
    pos += chunkSize;
    // A chunk of odd size is followed by a pad byte.
    if ((chunkSize & 1) && pos < size) ++pos;
  }

  // A file without the tag, or whose format chunk is too short to hold one, goes to other loaders
  // even if its chunks are broken.
  if (!fmt || fmtSize < 2 || Read16(fmt) != WAVE_FORMAT_XBOX_ADPCM) return XboxAdpcmResult::kNotXboxAdpcm;
  if (structuralFault) return Refuse(pWhy, structuralFault);
  if (fmtSize < 16) return Refuse(pWhy, "format chunk of %ld bytes is too short", static_cast<long>(fmtSize));

  const int channels = Read16(fmt + 2);
  const uint32_t sampleRate = Read32(fmt + 4);
  const int blockAlign = Read16(fmt + 12);
  // Format chunks of 20 bytes or more carry the samples per block at offset 18; zero or absent
  // means it is derived below.
  int samplesPerBlock = fmtSize >= 20 ? Read16(fmt + 18) : 0;

  if (channels == 0) return Refuse(pWhy, "no channels");
  if (channels > XBOX_ADPCM_MAX_CHANNELS)
    return Refuse(pWhy, "%ld channels (at most %ld)", channels, XBOX_ADPCM_MAX_CHANNELS);
  if (sampleRate == 0) return Refuse(pWhy, "sample rate 0");
  if (sampleRate > 1000000) return Refuse(pWhy, "sample rate %ld Hz", static_cast<long>(sampleRate));
  // Every channel's 4-byte header must fit, or the group count below would go negative.
  if (blockAlign < 4 * channels)
    return Refuse(pWhy, "block alignment %ld cannot hold the headers of %ld channels", blockAlign, channels);
  if (!payloadFound || payloadSize == 0) return Refuse(pWhy, "no sample data");

  // For example, mono with blockAlign 36 gives (36-4)/4 = 8 groups, capacity 1 + 64 = 65 and a
  // derived samplesPerBlock of 32*2/1+1 = 65. Stereo with 72 gives the same 8 groups and 65
  // samples.
  const int groupsPerBlock = (blockAlign - 4 * channels) / (4 * channels);
  const int capacity = 1 + groupsPerBlock * 8;  // samples per channel one block can carry
  if (samplesPerBlock == 0) samplesPerBlock = (blockAlign - 4 * channels) * 2 / channels + 1;
  if (samplesPerBlock > capacity)
    return Refuse(pWhy, "%ld samples per block do not fit blocks of %ld bytes", samplesPerBlock, blockAlign);

  // blockAlign is at least 4 here, so the division is defined, and a payload shorter than one
  // block decodes to no samples.
  const size_t blocks = payloadSize / static_cast<size_t>(blockAlign);  // a partial block is dropped
  const size_t totalFrames = blocks * static_cast<size_t>(samplesPerBlock);
  pOut->channels = channels;
  pOut->sampleRate = static_cast<int>(sampleRate);
  pOut->samplesPerBlock = samplesPerBlock;
  pOut->samples.assign(totalFrames * channels, 0);
  int16_t* out = pOut->samples.data();

  ChannelState state[XBOX_ADPCM_MAX_CHANNELS];
  int16_t decoded[XBOX_ADPCM_MAX_CHANNELS][8];
  for (size_t b = 0; b < blocks; ++b) {
    const uint8_t* block = payload + b * blockAlign;
    int16_t* frame = out + b * samplesPerBlock * channels;
    for (int c = 0; c < channels; ++c) {
      const uint8_t* h = block + 4 * c;
      state[c].predictor = static_cast<int16_t>(Read16(h));
      // Clamped so a corrupt index cannot read past the step table.
      state[c].stepIndex = h[2] > 88 ? 88 : h[2];
      frame[c] = static_cast<int16_t>(state[c].predictor);
    }
    frame += channels;
    const uint8_t* group = block + 4 * channels;
    int remaining = samplesPerBlock - 1;
    // All four bytes of each channel are decoded, but only the first `remaining` frames are
    // written, so a last group may be partial. The loop stops once samplesPerBlock frames are
    // written, which keeps writes inside this block's frames.
    for (int g = 0; g < groupsPerBlock && remaining > 0; ++g, group += 4 * channels) {
      for (int c = 0; c < channels; ++c) {
        const uint8_t* bytes = group + 4 * c;
        for (int i = 0; i < 4; ++i) {
          decoded[c][2 * i] = DecodeNibble(state[c], bytes[i] & 0x0F);
          decoded[c][2 * i + 1] = DecodeNibble(state[c], bytes[i] >> 4);
        }
      }
      const int n = remaining < 8 ? remaining : 8;
      for (int s = 0; s < n; ++s)
        for (int c = 0; c < channels; ++c) *frame++ = decoded[c][s];
      remaining -= n;
    }
  }
  return XboxAdpcmResult::kDecoded;
}

std::vector<uint8_t> BuildPcmWav(const int16_t* samples, size_t sampleCount, int channels, int sampleRate) {
  // The RIFF size, 36 + data bytes, counts the 4-byte WAVE tag, the 24-byte fmt chunk and the
  // 8-byte data chunk header.
  const uint32_t dataBytes = static_cast<uint32_t>(sampleCount * 2);
  std::vector<uint8_t> wav;
  wav.reserve(44 + dataBytes);
  wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
  Put32(wav, 36 + dataBytes);
  wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(wav, 16);
  Put16(wav, 1);  // PCM
  Put16(wav, static_cast<uint16_t>(channels));
  Put32(wav, static_cast<uint32_t>(sampleRate));
  // For 16-bit samples, stereo at 44100 Hz gives 176400 bytes per second and 4 bytes per frame.
  Put32(wav, static_cast<uint32_t>(sampleRate) * channels * 2);
  Put16(wav, static_cast<uint16_t>(channels * 2));
  Put16(wav, 16);
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  Put32(wav, dataBytes);
  for (size_t i = 0; i < sampleCount; ++i) Put16(wav, static_cast<uint16_t>(samples[i]));
  return wav;
}
