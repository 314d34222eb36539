// The audio engine on SDL's dummy driver: loading into the sound table, playing on channels,
// volume and pan arithmetic, muting, the finished flags, the post-mix ring and the music clock.
#include "host/audio_sdl.h"

#include "platform/diag_sink.h"
#include "support/audio_fixture.h"

#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

namespace {

using support::AudioTest;

TEST(AudioMapping, VolumeAndPanFollowTheMixerRanges) {
  const struct {
    float vol;
    int expected;
  } volumes[] = {{1.5f, 128}, {1.0f, 128}, {0.5f, 64}, {0.999f, 127}, {0.0f, 0}, {-0.2f, 0}, {NAN, 0}};
  for (const auto& v : volumes) EXPECT_EQ(DashAudio_VolumeToMixer(v.vol), v.expected) << v.vol;
  const struct {
    float pan;
    int left, right;
  } pans[] = {{0, 127, 127}, {-1, 255, 0}, {1, 0, 255}, {0.5f, 63, 191}, {-3, 255, 0}};
  for (const auto& p : pans) {
    int left = -1, right = -1;
    DashAudio_PanToMixer(p.pan, &left, &right);
    EXPECT_EQ(left, p.left) << p.pan;
    EXPECT_EQ(right, p.right) << p.pan;
  }
}

// The callbacks are fed directly here (the engine is closed, so no mixer thread writes too).
TEST(AudioTap, TheRingKeepsTheLatest512FramesOldestFirst) {
  ASSERT_FALSE(DashAudio_IsInitialized());
  std::vector<int16_t> stream;
  for (int i = 0; i < 600; ++i) {
    stream.push_back(static_cast<int16_t>(i));
    stream.push_back(static_cast<int16_t>(-i));
  }
  DashAudio_PostMixCallback(nullptr, reinterpret_cast<uint8_t*>(stream.data()), 600 * 4);
  std::vector<int16_t> left(600, 7), right(600, 7);
  DashAudio_GetPCMSamples(left.data(), right.data(), 600);  // at most 512
  for (int i = 0; i < 512; ++i) {
    EXPECT_EQ(left[i], 88 + i);
    EXPECT_EQ(right[i], -(88 + i));
  }
  EXPECT_EQ(left[512], 7);
  // A short buffer later: the latest frames end with it, across the ring's end.
  const int16_t more[] = {1000, -1000, 1001, -1001, 1002, -1002};
  DashAudio_PostMixCallback(nullptr, reinterpret_cast<uint8_t*>(const_cast<int16_t*>(more)), sizeof(more));
  int16_t l4[4], r4[4];
  DashAudio_GetPCMSamples(l4, r4, 4);
  EXPECT_EQ(std::vector<int16_t>(l4, l4 + 4), (std::vector<int16_t>{599, 1000, 1001, 1002}));
  EXPECT_EQ(std::vector<int16_t>(r4, r4 + 4), (std::vector<int16_t>{-599, -1000, -1001, -1002}));
  int16_t untouched[2] = {5, 5};
  DashAudio_GetPCMSamples(untouched, untouched + 1, 0);
  EXPECT_EQ(untouched[0], 5);
}

TEST(AudioTap, AFinishedFlagIsTakenOnce) {
  DashAudio_ChannelFinishedCallback(3);
  EXPECT_EQ(DashAudio_DidChannelFinish(3), 1);
  EXPECT_EQ(DashAudio_DidChannelFinish(3), 0);
  DashAudio_ChannelFinishedCallback(32);
  DashAudio_ChannelFinishedCallback(-1);
  EXPECT_EQ(DashAudio_DidChannelFinish(32), 0);
  EXPECT_EQ(DashAudio_DidChannelFinish(-1), 0);
}

TEST(AudioClosed, WithoutADeviceLoadsAnswerMinusOne) {
  ASSERT_FALSE(DashAudio_IsInitialized());
  EXPECT_EQ(DashAudio_LoadSound("xboxfs/Q/Audio/x.wav"), -1);
  EXPECT_EQ(DashAudio_LoadMusic("xboxfs/Q/Music/a/b.ogg"), -1);
  DashAudio_MuteAll();  // nothing while closed
  EXPECT_FALSE(DashAudio_IsMuted());
  EXPECT_EQ(DashAudio_PlaySound(0, 0, 0), -1);
}

class AudioEngineTest : public AudioTest {};

TEST_F(AudioEngineTest, ASecondInitChangesNothing) {
  const int handle = DashAudio_LoadSound(Tone("Q/Audio/a.wav", 0.05).c_str());
  ASSERT_EQ(handle, 0);
  EXPECT_EQ(DashAudio_Init(), 0);
  EXPECT_GT(DashAudio_GetSoundFrames(handle), 0);
  diag::Capture capture;
  DashAudio_Shutdown();
  EXPECT_EQ(capture.error(), "[Audio] SDL_mixer shutdown\n");
  EXPECT_FALSE(DashAudio_IsInitialized());
  EXPECT_EQ(DashAudio_Init(), 0);
  EXPECT_EQ(DashAudio_GetSoundFrames(handle), 0);  // the table was emptied
}

TEST_F(AudioEngineTest, The129thLoadFindsTheTableFull) {
  const std::string path = Tone("Q/Audio/a.wav", 0.01);
  for (int i = 0; i < DASHAUDIO_MAX_SOUNDS; ++i) ASSERT_EQ(DashAudio_LoadSound(path.c_str()), i);
  diag::Capture capture;
  EXPECT_EQ(DashAudio_LoadSound(path.c_str()), -1);
  EXPECT_EQ(capture.error(), "[Audio] Sound cache full (128)\n");
  DashAudio_FreeSound(5);
  DashAudio_FreeSound(500);  // ignored
  EXPECT_EQ(DashAudio_LoadSound(path.c_str()), 5);
}

TEST_F(AudioEngineTest, XboxAdpcmSoundsPlayAtTheirOwnPitchAndLengthOnTheOutput) {
  // 22,050 Hz mono: twice as many frames on the 44,100 Hz output. sox writes whole blocks of
  // 505 samples; 0.3 s is 6,615 samples, so 14 blocks (7,070 samples).
  const int handle = DashAudio_LoadSound(XboxTone("Q/Audio/x.wav", 0.3).c_str());
  ASSERT_GE(handle, 0);
  EXPECT_NEAR(DashAudio_GetSoundFrames(handle), 2 * 7070, 8);
  const int stereo = DashAudio_LoadSound(XboxTone("Q/Audio/s.wav", 0.3, 44100, 2).c_str());
  ASSERT_GE(stereo, 0);
  EXPECT_EQ(DashAudio_GetSoundFrames(stereo), 27 * 505);  // 13,230 samples in 27 blocks
}

TEST_F(AudioEngineTest, OtherFormatsGoToTheMixersLoader) {
  XboxTone("Q/Audio/x.wav", 0.1);
  const std::string ima = m_tree.Path("Q/Audio/.x.wav.ima.wav");
  const std::string ogg = m_tree.Path("Q/Audio/t.ogg");
  ASSERT_TRUE(support::SoxMake(ogg, 44100, 1, "", {"synth", "0.2", "sine", "300"}));
  EXPECT_GE(DashAudio_LoadSound(ogg.c_str()), 0);
  EXPECT_GE(DashAudio_LoadSound(ima.c_str()), 0);  // IMA ADPCM (0x0011) the mixer reads itself
}

// The mixer reads only plain files: a pipe or a device named as a sound or a song fails its load
// at once (it would otherwise wait for a writer, or read without end), and a link to a sound
// file still plays.
TEST_F(AudioEngineTest, PipesAndDevicesInPlaceOfSoundsAndSongsFailToLoad) {
  const std::string tone = Tone("Q/Audio/tone.wav", 0.05);
  const std::string link = m_tree.Path("Q/Audio/link.wav");
  ASSERT_EQ(::symlink(tone.c_str(), link.c_str()), 0);
  const std::string pipe = m_tree.Path("Q/Audio/pipe.wav");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string zero = m_tree.Path("Q/Audio/zero.ogg");
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  // The device lies outside the tree: the link to it is refused before anything is opened.
  const std::pair<std::string, std::string> cases[] = {
      {pipe, pipe + " is not a plain file"},
      {zero, "[xboxfs] Refused a path that leaves its drive: " + zero},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path);
    diag::Capture capture;
    EXPECT_EQ(DashAudio_LoadSound(path.c_str()), -1);
    EXPECT_EQ(DashAudio_LoadMusic(path.c_str()), -1);
    EXPECT_LT(DashAudio_ProbeMusicDuration(path.c_str()), 0);
    EXPECT_NE(capture.error().find(message), std::string::npos) << capture.error();
  }
  EXPECT_GE(DashAudio_LoadSound(link.c_str()), 0);
  EXPECT_EQ(DashAudio_LoadMusic(link.c_str()), 0);
}

TEST_F(AudioEngineTest, ALyingXboxFileIsRefusedByName) {
  const std::string path = XboxTone("Q/Audio/bad.wav", 0.1);
  std::vector<uint8_t> bytes = support::ReadBytes(path);
  bytes[22] = 9;  // nine channels
  support::WriteBytes(path, bytes);
  diag::Capture capture;
  EXPECT_EQ(DashAudio_LoadSound(path.c_str()), -1);
  EXPECT_NE(capture.error().find("[Audio] Refusing Xbox ADPCM file '" + path + "': 9 channels"), std::string::npos)
      << capture.error();
  EXPECT_NE(capture.error().find("[Audio] Failed to load '" + path + "'"), std::string::npos);
}

TEST_F(AudioEngineTest, AnXboxFileTooLargeToDecodeInMemoryIsRefusedUnread) {
  // Half a gigabyte (sparse: nothing is written) decodes to more than the 2 GiB the mixer reads
  // from memory; the file is refused from its size, before anything past the headers is read.
  const std::string path = XboxTone("Q/Audio/huge.wav", 0.1);
  std::filesystem::resize_file(path, (uint64_t{INT32_MAX} - 44) / 4 + 1);
  diag::Capture capture;
  EXPECT_EQ(DashAudio_LoadSound(path.c_str()), -1);
  EXPECT_NE(capture.error().find("[Audio] Refusing Xbox ADPCM file '" + path +
                                 "': 536870901 bytes is more than can be decoded in memory"),
            std::string::npos)
      << capture.error();
  std::filesystem::remove(path);
}

TEST_F(AudioEngineTest, AChannelsOldFinishedFlagDoesNotEndTheNextSound) {
  const int handle = DashAudio_LoadSound(Tone("Q/Audio/a.wav", 1).c_str());
  ASSERT_GE(handle, 0);
  DashAudio_ChannelFinishedCallback(0);  // left over from an earlier sound
  const int channel = DashAudio_PlaySound(handle, 0, 0);
  ASSERT_EQ(channel, 0);
  EXPECT_EQ(DashAudio_DidChannelFinish(0), 0);
  EXPECT_EQ(DashAudio_ChannelSound(0), handle);
  EXPECT_TRUE(WaitFor([] { return DashAudio_DidChannelFinish(0) == 1; }));
  EXPECT_EQ(DashAudio_ChannelSound(0), -1);
}

TEST_F(AudioEngineTest, ASoundStartsAtTheVolumeItIsGivenNotTheChannelsLast) {
  const int handle = DashAudio_LoadSound(Tone("Q/Audio/a.wav", 1).c_str());
  ASSERT_GE(handle, 0);
  const int first = DashAudio_PlaySound(handle, 0, 0);
  ASSERT_EQ(first, 0);
  DashAudio_SetChannelVolume(first, 0);  // what the channel's last sound leaves behind
  DashAudio_StopChannel(first);
  // A fade-in rises to the sound's own volume, not to the silence left on the channel.
  const int faded = DashAudio_PlaySound(handle, -1, 300, 0.5f);
  ASSERT_EQ(faded, 0);
  EXPECT_TRUE(WaitFor([&] { return Mix_FadingChannel(faded) == MIX_NO_FADING; }));
  EXPECT_EQ(Mix_Volume(faded, -1), 64);
  DashAudio_StopChannel(faded);
  const struct {
    float vol;
    int expected;
  } cases[] = {{0.25f, 32}, {1.0f, 128}, {0.0f, 0}};
  for (const auto& c : cases) {
    const int channel = DashAudio_PlaySound(handle, 0, 0, c.vol);
    EXPECT_EQ(Mix_Volume(channel, -1), c.expected) << c.vol;
    DashAudio_StopChannel(channel);
  }
  DashAudio_MuteAll();
  const int muted = DashAudio_PlaySound(handle, 0, 200, 1.0f);
  EXPECT_TRUE(WaitFor([&] { return Mix_FadingChannel(muted) == MIX_NO_FADING; }));
  EXPECT_EQ(Mix_Volume(muted, -1), 0);
}

TEST_F(AudioEngineTest, MutingSilencesEverySoundUntilUnmuted) {
  const int handle = DashAudio_LoadSound(Tone("Q/Audio/a.wav", 1).c_str());
  DashAudio_MuteAll();
  const int channel = DashAudio_PlaySound(handle, -1, 0);
  ASSERT_GE(channel, 0);
  EXPECT_EQ(Mix_Volume(channel, -1), 0);
  DashAudio_SetChannelVolume(channel, 1);
  DashAudio_SetMusicVolume(1);
  EXPECT_EQ(Mix_Volume(channel, -1), 0);
  EXPECT_EQ(Mix_VolumeMusic(-1), 0);
  DashAudio_UnmuteAll();
  for (int c = 0; c < DASHAUDIO_CHANNELS; ++c) EXPECT_EQ(Mix_Volume(c, -1), 128) << c;
  EXPECT_EQ(Mix_VolumeMusic(-1), 128);
  DashAudio_SetChannelVolume(channel, 0.25f);
  EXPECT_EQ(Mix_Volume(channel, -1), 32);
  DashAudio_StopChannel(channel);
  DashAudio_StopChannel(-1);  // "none": must not halt every channel
}

TEST_F(AudioEngineTest, AFadeOutEndsEvenAChannelThatIsSilent) {
  const int handle = DashAudio_LoadSound(Tone("Q/Audio/a.wav", 0.2).c_str());
  ASSERT_GE(handle, 0);
  // A looping sound at volume 0 (a silent clip, or everything muted) must still end when it is
  // faded out; nobody would stop it later.
  const int quiet = DashAudio_PlaySound(handle, -1, 0);
  ASSERT_GE(quiet, 0);
  DashAudio_SetChannelVolume(quiet, 0);
  DashAudio_FadeOutChannel(quiet, 100);
  EXPECT_TRUE(WaitFor([&] { return Mix_Playing(quiet) == 0; }));
  DashAudio_MuteAll();
  const int muted = DashAudio_PlaySound(handle, -1, 0);
  ASSERT_GE(muted, 0);
  DashAudio_FadeOutChannel(muted, 100);
  EXPECT_TRUE(WaitFor([&] { return Mix_Playing(muted) == 0; }));
  DashAudio_UnmuteAll();
  // An audible channel fades over its time, and a second request leaves that fade alone.
  const int loud = DashAudio_PlaySound(handle, -1, 0);
  ASSERT_GE(loud, 0);
  DashAudio_SetChannelVolume(loud, 1);
  DashAudio_FadeOutChannel(loud, 60000);
  DashAudio_FadeOutChannel(loud, 60000);
  EXPECT_EQ(Mix_FadingChannel(loud), MIX_FADING_OUT);
  EXPECT_EQ(Mix_Playing(loud), 1);
}

TEST_F(AudioEngineTest, StoppingPausedMusicWithAFadeEndsIt) {
  ASSERT_EQ(DashAudio_LoadMusic(Tone("Q/Music/A/song.wav", 3).c_str()), 0);
  DashAudio_PlayMusic(-1, 0);
  DashAudio_PauseMusic();
  DashAudio_StopMusic(100);  // a paused stream never advances a fade
  EXPECT_TRUE(WaitFor([] { return Mix_PlayingMusic() == 0; }));
}

TEST_F(AudioEngineTest, PausedMusicKeepsItsPosition) {
  ASSERT_EQ(DashAudio_LoadMusic(Tone("Q/Music/A/song.wav", 3).c_str()), 0);
  EXPECT_NEAR(DashAudio_GetMusicDuration(), 3.0, 0.01);
  DashAudio_PlayMusic(0, 0);
  EXPECT_EQ(DashAudio_IsMusicPlaying(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  DashAudio_PauseMusic();
  const double paused = DashAudio_GetMusicPosition();
  EXPECT_EQ(DashAudio_IsMusicPlaying(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  DashAudio_PauseMusic();
  EXPECT_EQ(DashAudio_GetMusicPosition(), paused);
  DashAudio_ResumeMusic();
  EXPECT_GE(DashAudio_GetMusicPosition(), paused);
  DashAudio_StopMusic(0);
  EXPECT_EQ(DashAudio_IsMusicPlaying(), 0);
  DashAudio_FreeMusic();
  EXPECT_EQ(DashAudio_GetMusicPosition(), 0);
  EXPECT_EQ(DashAudio_GetMusicDuration(), 0);
}

TEST_F(AudioEngineTest, XboxAdpcmSongsStreamFromTheirDecodedCopy) {
  const uint32_t before = DashAudio_GetMusicSerial();
  ASSERT_EQ(DashAudio_LoadMusic(XboxTone("Q/Music/A/x.wav", 1.0).c_str()), 0);
  // 1 s at 22,050 Hz is 22,050 samples: 44 blocks of 505, 22,220 samples.
  EXPECT_NEAR(DashAudio_GetMusicDuration(), 22220.0 / 22050, 0.001);
  EXPECT_EQ(DashAudio_GetMusicSerial(), before + 1);
  DashAudio_PlayMusic(0, 0);
  EXPECT_EQ(DashAudio_IsMusicPlaying(), 1);
  diag::Capture capture;
  EXPECT_EQ(DashAudio_LoadMusic(m_tree.Path("Q/Music/A/missing.ogg").c_str()), -1);
  EXPECT_NE(capture.error().find("[Audio] Failed to load music '"), std::string::npos);
  EXPECT_EQ(DashAudio_IsMusicPlaying(), 0);  // the earlier song was replaced, whatever came of it
}

}  // namespace
