// Sound files for audio tests, made by peers nobody here wrote: sox synthesises IMA ADPCM WAVE
// files (tag 0x0011) whose block layout is the console's Xbox ADPCM; the same bytes with the
// tag 0x0069 are the console's file, and sox's or ffmpeg's decode of them is the expected PCM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace support {

// sox -n -r RATE -c CHANNELS [-e ENCODING] OUT SYNTH...; true on success. An empty encoding
// keeps sox's default for the file type (16-bit PCM for .wav).
bool SoxMake(const std::string& out, int rate, int channels, const std::string& encoding,
             const std::vector<std::string>& synth);
// An IMA ADPCM file turned into the console's: the format chunk's tag set to 0x0069.
bool MakeXboxAdpcmFile(const std::string& out, int rate, int channels, const std::vector<std::string>& synth,
                       std::string* imaPath = nullptr);
// Sets the format tag of a WAVE file's bytes; false when there is no format chunk.
bool SetWaveFormatTag(std::vector<uint8_t>* bytes, uint16_t tag);

// A peer's decode of a file to interleaved signed 16-bit samples at the file's own rate.
bool DecodeWithSox(const std::string& path, std::vector<int16_t>* samples);
bool DecodeWithFfmpeg(const std::string& path, std::vector<int16_t>* samples);

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace support
