// The Xbox ADPCM decoder against peers: sox writes IMA ADPCM whose blocks are laid out as the
// console's; with the tag set to 0x0069 our decode must equal sox's decode of the original
// sample for sample, and ffmpeg's within its rounding. Hand-built files check the block
// arithmetic and the refusal of lying files.
#include "host/xbox_adpcm.h"

#include "support/audio_files.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

struct Chunk {
  std::string id;
  Bytes body;
  int64_t declaredSize = -1;  // -1: the body's size
  bool pad = true;            // add the pad byte after an odd body
};

Bytes Riff(const std::vector<Chunk>& chunks) {
  Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  for (const Chunk& c : chunks) {
    b.insert(b.end(), c.id.begin(), c.id.end());
    Put32(b, static_cast<uint32_t>(c.declaredSize >= 0 ? c.declaredSize : c.body.size()));
    b.insert(b.end(), c.body.begin(), c.body.end());
    if (c.pad && (c.body.size() & 1)) b.push_back(0);
  }
  return b;
}

Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign, int samplesPerBlock = -1) {
  Bytes f;
  Put16(f, tag);
  Put16(f, channels);
  Put32(f, rate);
  Put32(f, rate * blockAlign);
  Put16(f, blockAlign);
  Put16(f, 4);
  if (samplesPerBlock >= 0) {
    Put16(f, 2);
    Put16(f, static_cast<uint32_t>(samplesPerBlock));
  }
  return f;
}

// Blocks of a mono stream whose header holds `first` with step index 0 and whose nibbles are
// all 0: each nibble adds step >> 3 = 0 and keeps the index at 0, so every sample is `first`.
Bytes ZeroNibbleBlocks(int blocks, int blockAlign, int16_t first) {
  Bytes d;
  for (int b = 0; b < blocks; ++b) {
    Put16(d, static_cast<uint16_t>(first));
    d.push_back(0);
    d.push_back(0);
    d.resize(d.size() + blockAlign - 4, 0);
  }
  return d;
}

XboxAdpcmResult Decode(const Bytes& file, XboxAdpcmSound* out, std::string* why = nullptr) {
  return DecodeXboxAdpcmWav(file.data(), file.size(), out, why);
}

class XboxAdpcmPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = support::MakeTempFolder("adpcm");
  }
  void TearDown() override {
    if (!m_dir.empty()) support::RemoveTree(m_dir);
  }
  std::string m_dir;
};

TEST_F(XboxAdpcmPeerTest, DecodeEqualsSoxSampleForSample) {
  struct Case {
    int rate;
    int channels;
    std::vector<std::string> synth;
  } cases[] = {
      {22050, 1, {"synth", "0.5", "sine", "440"}},
      {44100, 2, {"synth", "0.4", "sine", "300-3000", "sine", "5000"}},
      // Noise at full scale drives the step index to both ends and the predictor into its clamps.
      {8000, 1, {"synth", "0.3", "whitenoise", "gain", "+6"}},
      {32000, 2, {"synth", "0.25", "square", "150", "pinknoise"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channel(s)");
    const std::string xbox = m_dir + "/x" + std::to_string(c.rate) + ".wav";
    std::string ima;
    ASSERT_TRUE(support::MakeXboxAdpcmFile(xbox, c.rate, c.channels, c.synth, &ima));
    std::vector<int16_t> expected;
    ASSERT_TRUE(support::DecodeWithSox(ima, &expected));

    XboxAdpcmSound sound;
    ASSERT_EQ(Decode(support::ReadBytes(xbox), &sound), XboxAdpcmResult::kDecoded);
    EXPECT_EQ(sound.channels, c.channels);
    EXPECT_EQ(sound.sampleRate, c.rate);
    ASSERT_EQ(sound.samples.size(), expected.size());
    size_t mismatches = 0, first = 0;
    for (size_t i = 0; i < expected.size(); ++i)
      if (sound.samples[i] != expected[i] && mismatches++ == 0) first = i;
    EXPECT_EQ(mismatches, 0u) << "first at sample " << first;
  }
}

TEST_F(XboxAdpcmPeerTest, FfmpegReadsTheConsoleTagAlikeWithinRounding) {
  const std::string xbox = m_dir + "/x.wav";
  ASSERT_TRUE(support::MakeXboxAdpcmFile(xbox, 22050, 2, {"synth", "0.5", "sine", "220", "sine", "1760"}));
  std::vector<int16_t> peer;
  ASSERT_TRUE(support::DecodeWithFfmpeg(xbox, &peer));
  XboxAdpcmSound sound;
  ASSERT_EQ(Decode(support::ReadBytes(xbox), &sound), XboxAdpcmResult::kDecoded);
  // ffmpeg may stop at the length the file's fact chunk gives; compare what both have.
  ASSERT_GE(peer.size(), sound.samples.size() / 2);
  const size_t n = std::min(peer.size(), sound.samples.size());
  // ffmpeg computes each step's difference exactly where the IMA rule sums shifted steps, so
  // the two drift apart by a few units within a block; every block starts afresh.
  int worst = 0;
  double total = 0;
  for (size_t i = 0; i < n; ++i) {
    const int d = std::abs(peer[i] - sound.samples[i]);
    worst = std::max(worst, d);
    total += d;
  }
  EXPECT_LE(worst, 64);
  EXPECT_LE(total / n, 8.0);  // a wrong nibble order or step rule is off by thousands
}

TEST(XboxAdpcm, BlockArithmeticFollowsTheBlockAlignment) {
  // One channel, block align 36, no samples-per-block field: (36 - 4) x 2 / 1 + 1 = 65 samples
  // per block. 100 data bytes are 2 blocks; the last 28 bytes are dropped.
  Bytes data = ZeroNibbleBlocks(2, 36, 1000);
  data.resize(100, 0x77);
  XboxAdpcmSound sound;
  ASSERT_EQ(Decode(Riff({{"fmt ", Fmt(0x69, 1, 22050, 36)}, {"data", data}}), &sound), XboxAdpcmResult::kDecoded);
  EXPECT_EQ(sound.samplesPerBlock, 65);
  ASSERT_EQ(sound.samples.size(), 130u);
  EXPECT_EQ(sound.samples, std::vector<int16_t>(130, 1000));
}

TEST(XboxAdpcm, AFieldOfFewerSamplesPerBlockLeavesTheRestOfEachBlockUnread) {
  // 64 samples per block from the field: the header and 63 decoded, the 64th nibble unused.
  Bytes data = ZeroNibbleBlocks(1, 36, -5);
  XboxAdpcmSound sound;
  ASSERT_EQ(Decode(Riff({{"fmt ", Fmt(0x69, 1, 44100, 36, 64)}, {"data", data}}), &sound), XboxAdpcmResult::kDecoded);
  EXPECT_EQ(sound.samples, std::vector<int16_t>(64, -5));
}

TEST(XboxAdpcm, StereoBlocksInterleaveTheChannels) {
  // Two channels, block align 16: headers 300 and -300, then one group of 4 bytes each.
  Bytes block;
  Put16(block, 300);
  block.push_back(0);
  block.push_back(0);
  Put16(block, static_cast<uint16_t>(-300));
  block.push_back(0);
  block.push_back(0);
  block.resize(16, 0);
  XboxAdpcmSound sound;
  ASSERT_EQ(Decode(Riff({{"fmt ", Fmt(0x69, 2, 44100, 16)}, {"data", block}}), &sound), XboxAdpcmResult::kDecoded);
  ASSERT_EQ(sound.samples.size(), 2u * 9);
  for (size_t i = 0; i < sound.samples.size(); i += 2) {
    EXPECT_EQ(sound.samples[i], 300);
    EXPECT_EQ(sound.samples[i + 1], -300);
  }
}

TEST(XboxAdpcm, AChunkOfOddSizeIsFollowedByItsPadByte) {
  Bytes data = ZeroNibbleBlocks(1, 36, 7);
  XboxAdpcmSound sound;
  ASSERT_EQ(Decode(Riff({{"LIST", Bytes(5, 'x')}, {"fmt ", Fmt(0x69, 1, 22050, 36)}, {"data", data}}), &sound),
            XboxAdpcmResult::kDecoded);
  EXPECT_EQ(sound.samples, std::vector<int16_t>(65, 7));
}

TEST(XboxAdpcm, OtherFilesAreLeftToTheGenericLoader) {
  const Bytes mp3 = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0, 0xFF, 0xFB, 0x90, 0x00};
  XboxAdpcmSound sound;
  EXPECT_EQ(Decode(mp3, &sound), XboxAdpcmResult::kNotXboxAdpcm);
  EXPECT_EQ(Decode(Riff({{"fmt ", Fmt(0x11, 1, 22050, 36, 65)}, {"data", ZeroNibbleBlocks(1, 36, 0)}}), &sound),
            XboxAdpcmResult::kNotXboxAdpcm);
  EXPECT_EQ(Decode(Riff({{"data", ZeroNibbleBlocks(1, 36, 0)}}), &sound), XboxAdpcmResult::kNotXboxAdpcm);
  EXPECT_EQ(Decode(Bytes{'R', 'I', 'F', 'F'}, &sound), XboxAdpcmResult::kNotXboxAdpcm);
}

TEST(XboxAdpcm, LyingFilesAreRefusedWithTheReason) {
  const Bytes block = ZeroNibbleBlocks(1, 36, 0);
  struct Case {
    const char* why;
    Bytes file;
    const char* reason;
  } cases[] = {
      {"nine channels", Riff({{"fmt ", Fmt(0x69, 9, 22050, 36 * 9)}, {"data", ZeroNibbleBlocks(9, 36, 0)}}),
       "9 channels"},
      {"no channels", Riff({{"fmt ", Fmt(0x69, 0, 22050, 36)}, {"data", block}}), "no channels"},
      {"zero rate", Riff({{"fmt ", Fmt(0x69, 1, 0, 36)}, {"data", block}}), "sample rate 0"},
      {"block too small for two headers", Riff({{"fmt ", Fmt(0x69, 2, 22050, 7)}, {"data", block}}),
       "cannot hold the headers"},
      {"data past the end", Riff({{"fmt ", Fmt(0x69, 1, 22050, 36)}, {"data", block, 4000}}), "past the end"},
      {"format chunk past the end", Riff({{"fmt ", Fmt(0x69, 1, 22050, 36), 400}}), "past the end"},
      {"more samples per block than a block holds",
       Riff({{"fmt ", Fmt(0x69, 1, 22050, 36, 66)}, {"data", block}}), "do not fit"},
      {"no data", Riff({{"fmt ", Fmt(0x69, 1, 22050, 36)}}), "no sample data"},
      {"short format chunk", Riff({{"fmt ", Bytes{0x69, 0, 1, 0}}, {"data", block}}), "too short"},
  };
  for (const Case& c : cases) {
    XboxAdpcmSound sound;
    std::string why;
    EXPECT_EQ(Decode(c.file, &sound, &why), XboxAdpcmResult::kRefused) << c.why;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.why << ": " << why;
  }
}

TEST(XboxAdpcm, TheStepIndexOfAHeaderIsClampedTo88) {
  // Index 200 acts as 88 (step 32767): nibble 1 adds 32767 >> 3 + 32767 >> 2 = 12286.
  Bytes block;
  Put16(block, 0);
  block.push_back(200);
  block.push_back(0);
  block.push_back(0x01);  // first nibble 1, second 0
  block.resize(8, 0);
  XboxAdpcmSound sound;
  ASSERT_EQ(Decode(Riff({{"fmt ", Fmt(0x69, 1, 22050, 8, 3)}, {"data", block}}), &sound), XboxAdpcmResult::kDecoded);
  ASSERT_EQ(sound.samples.size(), 3u);
  EXPECT_EQ(sound.samples[1], 4095 + 8191);
  // Index 88 - 1 = 87 (step 29794): nibble 0 adds 29794 >> 3 = 3724.
  EXPECT_EQ(sound.samples[2], 4095 + 8191 + 3724);
}

TEST(XboxAdpcm, APcmWaveFileCarriesTheSamples) {
  const int16_t samples[] = {1, -2, 32767, -32768};
  const Bytes wav = BuildPcmWav(samples, 4, 2, 22050);
  ASSERT_EQ(wav.size(), 44u + 8);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(wav[22], 2);                                  // channels
  EXPECT_EQ(wav[24] | (wav[25] << 8), 22050);             // rate
  EXPECT_EQ(wav[32], 4);                                  // block align
  EXPECT_EQ(wav[44 + 4] | (wav[44 + 5] << 8), 0x7FFF);    // third sample
}

}  // namespace
