/*
 * Makes and decodes sound files by running sox and ffmpeg as child programs and passing data
 * through files on disk. MakeXboxAdpcmFile has sox write an IMA ADPCM file, then copies its bytes
 * to the output with only the format chunk's tag changed. Each decoder has a peer write raw
 * little-endian 16-bit samples beside the input, then loads that file as samples.
 */
#include "support/audio_files.h"

#include "support/run_program.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace support {

namespace {

// Always true: a missing or short file just gives fewer samples, and an odd trailing byte is
// dropped (5 bytes give 2 samples).
bool ReadSamples(const std::string& path, std::vector<int16_t>* samples) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  samples->assign(bytes.size() / 2, 0);
  if (!samples->empty()) std::memcpy(samples->data(), bytes.data(), samples->size() * 2);
  return true;
}

}  // namespace

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool SoxMake(const std::string& out, int rate, int channels, const std::string& encoding,
             const std::vector<std::string>& synth) {
  std::vector<std::string> args = {"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels)};
  if (!encoding.empty()) {
    args.push_back("-e");
    args.push_back(encoding);
  }
  args.push_back(out);
  args.insert(args.end(), synth.begin(), synth.end());
  return RunProgram(args);
}

bool SetWaveFormatTag(std::vector<uint8_t>* bytes, uint16_t tag) {
  // RIFF chunks start at offset 12, past "RIFF", the size and "WAVE"; each has a 4-byte id and a
  // 4-byte little-endian size. Requiring 10 bytes keeps the tag bytes at pos + 8 and pos + 9 in
  // range.
  for (size_t pos = 12; pos + 10 <= bytes->size();) {
    const uint8_t* p = bytes->data() + pos;
    const uint32_t size = p[4] | (p[5] << 8) | (p[6] << 16) | (static_cast<uint32_t>(p[7]) << 24);
    if (std::memcmp(p, "fmt ", 4) == 0) {
      (*bytes)[pos + 8] = static_cast<uint8_t>(tag);
      (*bytes)[pos + 9] = static_cast<uint8_t>(tag >> 8);
      return true;
    }
    // Chunk data is padded to even length: after a chunk of size 17 the next starts at pos + 8 +
    // 17 + 1 = pos + 26.
    pos += 8 + size + (size & 1);
  }
  return false;
}

bool MakeXboxAdpcmFile(const std::string& out, int rate, int channels, const std::vector<std::string>& synth,
                       std::string* imaPath) {
  // A dot file beside the output: music scans pass it by.
  const size_t slash = out.rfind('/');
  // For "a/b.wav" the slash is at 1, giving "a/.b.wav.ima.wav"; with no slash, npos + 1 wraps to 0
  // and "b.wav" gives ".b.wav.ima.wav".
  const std::string ima = out.substr(0, slash + 1) + "." + out.substr(slash + 1) + ".ima.wav";
  if (!SoxMake(ima, rate, channels, "ima-adpcm", synth)) return false;
  std::vector<uint8_t> bytes = ReadBytes(ima);
  // The IMA file stays on disk either way; on success its path is handed back through imaPath.
  if (!SetWaveFormatTag(&bytes, 0x0069)) return false;
  WriteBytes(out, bytes);
  if (imaPath) *imaPath = ima;
  return true;
}

bool DecodeWithSox(const std::string& path, std::vector<int16_t>* samples) {
  const std::string raw = path + ".sox.raw";
  // The raw file's name is built from the input's, so decodes of different inputs, or by sox and
  // ffmpeg of one input, never share a file.
  if (!RunProgram({"sox", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", raw})) return false;
  return ReadSamples(raw, samples);
}

bool DecodeWithFfmpeg(const std::string& path, std::vector<int16_t>* samples) {
  const std::string raw = path + ".ffmpeg.raw";
  if (!RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-f", "s16le", "-acodec", "pcm_s16le", raw}))
    return false;
  return ReadSamples(raw, samples);
}

}  // namespace support
