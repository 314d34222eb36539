// AudioClip on the dummy driver: audio URLs, the transport modes and their events, the end of a
// sound, streamed songs, and the clip's hold on its channel and on the music stream.
#include "host/audio_clip.h"

#include "host/audio_sdl.h"
#include "platform/diag_sink.h"
#include "script/group.h"
#include "support/audio_fixture.h"
#include "support/script_run.h"

#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Logs = std::vector<std::string>;

const char kHandlers[] =
    "  function onPlay() { log(\"> onPlay \" + transportMode); }\n"
    "  function onStop() { log(\"> onStop \" + transportMode); }\n"
    "  function onPause() { log(\"> onPause \" + transportMode); }\n"
    "  function OnTransportModeChanged() { log(\"> mode \" + transportMode); }\n"
    "  function OnEndOfAudio() { log(\"> end \" + progress); }\n"
    "  function OnProgressChanged() { log(\"> progress\"); }\n";

std::string ClipClass(const std::string& properties) {
  return "DEF Clip AudioClip {\n" + properties + "\n" + kHandlers + "}\n";
}

CAudioClip* ClipOf(const ScriptRun& run, int index = 0) {
  return static_cast<CAudioClip*>(static_cast<CGroup*>(run.root())->m_children.GetNode(index));
}

void SetUrl(CAudioClip* clip, const char* url) {
  clip->SetProperty(clip->FindProp("url", 3), &url, static_cast<int>(std::strlen(url)));
}

class AudioClipTest : public support::AudioTest {
 protected:
  void MakeContent() override {
    Tone("Q/Audio/Click.wav", 0.1);
    // Long enough that no pause of a busy machine between two checks outlasts it.
    Tone("Q/Audio/Long.wav", 10);
    Tone("Q/Music/Album/one.wav", 2);
    Tone("Q/Music/Album/two.wav", 2);
  }
  // Frames at a running clock until the clip leaves mode 1 or the time runs out.
  static Logs RunUntilStopped(ScriptRun& run, CAudioClip* clip, double seconds = 30) {
    Logs logs;
    double now = 1;
    WaitFor([&] {
      run.Clear();
      run.Frame(now += 1.0 / 60);
      for (const std::string& l : run.Logs()) logs.push_back(l);
      return clip->m_transportMode != 1;
    }, seconds);
    return logs;
  }
};

TEST_F(AudioClipTest, URLsResolveInsideTheDrives) {
  const std::string click = m_tree.Path("Q/Audio/Click.wav");
  EXPECT_EQ(std::string(ResolveAudioURL("Audio\\Click.wav")), click);
  EXPECT_EQ(std::string(ResolveAudioURL("audio/click.WAV")), click);  // case-insensitive
  EXPECT_EQ(std::string(ResolveAudioURL("Q:\\Music\\Album\\one.wav")), m_tree.Path("Q/Music/Album/one.wav"));
  diag::Capture capture;
  EXPECT_EQ(ResolveAudioURL("..\\..\\..\\etc\\passwd"), nullptr);
  EXPECT_NE(capture.error().find("[Audio] Cannot resolve audio URL"), std::string::npos);
  EXPECT_EQ(ResolveAudioURL(""), nullptr);
  EXPECT_EQ(ResolveAudioURL(nullptr), nullptr);
}

TEST_F(AudioClipTest, PlayPauseAndStopReportTheirModes) {
  // Looping, so the sound still plays however slowly the test runs.
  ScriptRun run(ClipClass("url \"Audio/Long.wav\" fade 1 loop true"));
  ASSERT_TRUE(run.ok()) << run.Output();
  CAudioClip* clip = ClipOf(run);
  clip->Pause();  // stopped: nothing
  EXPECT_TRUE(run.Logs().empty());

  const auto played = std::chrono::steady_clock::now();
  clip->Play();
  EXPECT_EQ(run.Logs(), (Logs{"onPlay 1", "mode 1"}));
  ASSERT_GE(clip->m_channel, 0);
  const int channel = clip->m_channel;
  // The mixer ends the one-second fade-in by its own clock: it is still running unless this
  // thread was held up for that long (a busy machine), which the clock read after it tells.
  const int fading = Mix_FadingChannel(channel);
  if (std::chrono::steady_clock::now() - played < std::chrono::milliseconds(990)) {
    EXPECT_EQ(fading, MIX_FADING_IN);
  }
  EXPECT_TRUE(clip->m_isActive);

  run.Clear();
  clip->PlayOrPause();
  EXPECT_EQ(run.Logs(), (Logs{"onPause 2", "mode 2"}));
  EXPECT_EQ(Mix_Paused(channel), 1);
  run.Clear();
  clip->PlayOrPause();
  EXPECT_EQ(run.Logs(), (Logs{"onPlay 1", "mode 1"}));
  EXPECT_EQ(Mix_Paused(channel), 0);

  // With a fade the channel fades out, yet the clip is stopped at once. The mixer fades out
  // only a channel it can hear, so the fade-in has run its course first; the long fade-out
  // outlasts any delay before the check.
  ASSERT_TRUE(WaitFor([&] { return Mix_FadingChannel(channel) == MIX_NO_FADING; }));
  EXPECT_EQ(Mix_Volume(channel, -1), 128);
  clip->m_fade = 30;
  run.Clear();
  clip->Stop();
  EXPECT_EQ(run.Logs(), (Logs{"onStop 0", "mode 0"}));
  EXPECT_EQ(Mix_FadingChannel(channel), MIX_FADING_OUT);
  EXPECT_EQ(clip->m_channel, -1);
  EXPECT_FALSE(clip->m_isActive);
  // Stopping a stopped clip still tells.
  run.Clear();
  clip->Stop();
  EXPECT_EQ(run.Logs(), (Logs{"onStop 0", "mode 0"}));
}

TEST_F(AudioClipTest, NothingToPlaySendsNoEvent) {
  for (const char* url : {"cd:1", "Audio/Missing.wav", "st:9000", ""}) {
    ScriptRun run(ClipClass(std::string("url \"") + url + "\""));
    ASSERT_TRUE(run.ok()) << url;
    ClipOf(run)->Play();
    EXPECT_EQ(ClipOf(run)->m_transportMode, 0) << url;
    EXPECT_TRUE(run.Logs().empty()) << url;
  }
}

TEST_F(AudioClipTest, APlayingClipRepointedAtNothingPlayableEnds) {
  // The next Play unloads the song that plays; when the new url gives nothing to play (a song
  // the mixer cannot read, an audio CD), the clip has ended and says so, so that a player
  // moves on; played again it stays stopped without a word.
  for (const char* next : {"Audio/Missing.wav", "cd:1", "st:9000"}) {
    ScriptRun run(ClipClass("url \"st:1000\""));
    ASSERT_TRUE(run.ok());
    CAudioClip* clip = ClipOf(run);
    clip->Play();
    ASSERT_EQ(clip->m_transportMode, 1);
    SetUrl(clip, next);
    run.Clear();
    clip->Play();
    EXPECT_EQ(run.Logs(), (Logs{"end 1", "mode 0"})) << next;
    EXPECT_EQ(clip->m_transportMode, 0) << next;
    EXPECT_FALSE(clip->m_isActive) << next;
    EXPECT_EQ(DashAudio_IsMusicPlaying(), 0) << next;
    run.Clear();
    clip->Play();
    EXPECT_TRUE(run.Logs().empty()) << next;
  }
}

TEST_F(AudioClipTest, ASoundEndsInTheFrameAfterItsChannelFinishes) {
  ScriptRun run(ClipClass("url \"Audio/Click.wav\""));
  ASSERT_TRUE(run.ok());
  CAudioClip* clip = ClipOf(run);
  clip->Play();
  const Logs logs = RunUntilStopped(run, clip);
  EXPECT_EQ(logs, (Logs{"end 1", "mode 0"}));
  EXPECT_EQ(clip->m_channel, -1);
  EXPECT_FALSE(clip->m_isActive);
}

TEST_F(AudioClipTest, ALoopingSoundNeverEndsAndASecondPlayLeavesOneVoice) {
  ScriptRun run(ClipClass("url \"Audio/Click.wav\" loop true"));
  ASSERT_TRUE(run.ok());
  CAudioClip* clip = ClipOf(run);
  clip->Play();
  clip->Play();
  EXPECT_EQ(Mix_Playing(-1), 1);
  const Logs logs = RunUntilStopped(run, clip, 0.5);
  EXPECT_TRUE(logs.empty());
  EXPECT_EQ(clip->m_transportMode, 1);
}

TEST_F(AudioClipTest, ASilentLoopStoppedWithAFadeEnds) {
  // Volume 0 (or everything muted): the fade-out must still end the loop, which the clip no
  // longer follows once it is stopped.
  for (const bool muted : {false, true}) {
    ScriptRun run(ClipClass(std::string("url \"Audio/Click.wav\" loop true fade 0.2 volume ") + (muted ? "1" : "0")));
    ASSERT_TRUE(run.ok());
    CAudioClip* clip = ClipOf(run);
    if (muted) DashAudio_MuteAll();
    clip->Play();
    ASSERT_GE(clip->m_channel, 0);
    run.Frame(1);
    clip->Stop();
    EXPECT_TRUE(WaitFor([] { return Mix_Playing(-1) == 0; })) << (muted ? "muted" : "volume 0");
    DashAudio_UnmuteAll();
  }
}

TEST_F(AudioClipTest, APausedSoundIsNotLeftHoldingItsChannel) {
  // A paused voice never plays on by itself: stopped with a fade, or replaced by a new Play, it
  // is halted (before, it stayed paused on its channel for the rest of the run).
  for (const bool stopWithFade : {true, false}) {
    ScriptRun run(ClipClass("url \"Audio/Long.wav\" fade 0.5"));
    ASSERT_TRUE(run.ok());
    CAudioClip* clip = ClipOf(run);
    clip->Play();
    const int channel = clip->m_channel;
    ASSERT_GE(channel, 0);
    clip->Pause();
    ASSERT_EQ(Mix_Paused(channel), 1);
    if (stopWithFade) {
      clip->Stop();
      EXPECT_EQ(Mix_Playing(channel), 0) << "stop";
    } else {
      clip->Play();
      EXPECT_EQ(Mix_Playing(-1), 1) << "play";  // the new voice only
      EXPECT_EQ(Mix_Paused(-1), 0) << "play";
      EXPECT_EQ(clip->m_transportMode, 1);
    }
    Mix_HaltChannel(-1);
  }
}

TEST_F(AudioClipTest, ASecondPlayOfAOneShotSoundStartsASecondVoice) {
  ScriptRun run(ClipClass("url \"Audio/Long.wav\""));
  ASSERT_TRUE(run.ok());
  CAudioClip* clip = ClipOf(run);
  clip->Play();
  const int first = clip->m_channel;
  clip->Play();
  EXPECT_EQ(Mix_Playing(-1), 2);
  EXPECT_NE(clip->m_channel, first);  // the clip follows the newer voice
}

TEST_F(AudioClipTest, AStoppedClipsFlagDoesNotEndTheNextClipOnItsChannel) {
  ScriptRun run(ClipClass("url \"Audio/Long.wav\"") + "DEF Other AudioClip { url \"Audio/Long.wav\" }\n");
  ASSERT_TRUE(run.ok());
  CAudioClip* first = ClipOf(run, 0);
  CAudioClip* second = ClipOf(run, 1);
  first->Play();
  const int channel = first->m_channel;
  first->Stop();  // halting sets the channel's finished flag
  second->Play();
  EXPECT_EQ(second->m_channel, channel);
  run.Frame(1);
  run.Frame(1.1);
  EXPECT_EQ(second->m_transportMode, 1);
}

TEST_F(AudioClipTest, AStreamedSongSendsProgressEveryFrame) {
  ScriptRun run(ClipClass("url \"st:1001\" sendProgress true"));
  ASSERT_TRUE(run.ok());
  CAudioClip* clip = ClipOf(run);
  clip->Play();
  EXPECT_TRUE(clip->m_isStreaming);
  EXPECT_EQ(DashAudio_IsMusicPlaying(), 1);
  EXPECT_EQ(clip->getMinutes(), 0);
  WaitFor([] { return DashAudio_GetMusicPosition() > 0.2; });
  run.Clear();
  run.Frame(1);
  run.Frame(1.1);
  EXPECT_EQ(run.Logs(), (Logs{"progress", "progress"}));
  EXPECT_GT(clip->m_progress, 0.05f);
  EXPECT_LT(clip->m_progress, 1.0f);
}

TEST_F(AudioClipTest, MinutesAndSecondsAreTheStreamsPositionAndZeroForASound) {
  ScriptRun run(ClipClass("url \"st:1000\"") + "DEF Other AudioClip { url \"Audio/Long.wav\" }\n");
  ASSERT_TRUE(run.ok());
  CAudioClip* song = ClipOf(run, 0);
  CAudioClip* sound = ClipOf(run, 1);
  song->Play();
  sound->Play();
  ASSERT_TRUE(WaitFor([] { return DashAudio_GetMusicPosition() > 1.1; }));
  // The whole seconds of the position, read between two readings of it.
  const double before = DashAudio_GetMusicPosition();
  const int seconds = song->getSeconds();
  const double after = DashAudio_GetMusicPosition();
  EXPECT_GE(seconds, static_cast<int>(before));
  EXPECT_LE(seconds, static_cast<int>(after));
  EXPECT_GE(seconds, 1);
  EXPECT_EQ(song->getMinutes(), 0);
  EXPECT_EQ(sound->getMinutes(), 0);
  EXPECT_EQ(sound->getSeconds(), 0);
  // Another clip's song takes the stream: its position is not the first clip's.
  CAudioClip* other = static_cast<CAudioClip*>(CAudioClip::CreateNode());
  SetUrl(other, "st:1000");
  other->Play();
  ASSERT_TRUE(WaitFor([] { return DashAudio_GetMusicPosition() > 1.1; }));
  EXPECT_GE(other->getSeconds(), 1);
  EXPECT_EQ(song->getSeconds(), 0);
  other->Release();
}

TEST_F(AudioClipTest, AVisualizersSourceAdvancesOnceMoreEachFrame) {
  // The clip sits in the scene and is a visualizer's source: advanced twice a frame.
  ScriptRun run(ClipClass("url \"st:1001\" sendProgress true") + "AudioVisualizer { source USE Clip }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  ClipOf(run)->Play();
  run.Clear();
  run.Frame(1);
  EXPECT_EQ(run.Logs(), (Logs{"progress", "progress"}));
}

TEST_F(AudioClipTest, AClipFreesOnlyItsOwnMusic) {
  CAudioClip* a = static_cast<CAudioClip*>(CAudioClip::CreateNode());
  CAudioClip* b = static_cast<CAudioClip*>(CAudioClip::CreateNode());
  SetUrl(a, "st:1000");
  SetUrl(b, "Q:\\Music\\Album\\two.wav");  // a Music folder path: streamed
  a->Play();
  b->Play();  // replaces a's song
  EXPECT_TRUE(b->m_isStreaming);
  a->Release();
  EXPECT_EQ(DashAudio_IsMusicPlaying(), 1);
  // a's song was taken: played again, it loads its own once more.
  b->Release();
  EXPECT_EQ(DashAudio_IsMusicPlaying(), 0);
}

TEST_F(AudioClipTest, AReleasedOrRepointedClipStopsItsSound) {
  CAudioClip* clip = static_cast<CAudioClip*>(CAudioClip::CreateNode());
  SetUrl(clip, "Audio/Long.wav");
  clip->Play();
  const int channel = clip->m_channel;
  ASSERT_GE(channel, 0);
  SetUrl(clip, "Audio/Click.wav");
  EXPECT_EQ(Mix_Playing(channel), 1);  // a new url waits for the next Play
  clip->Play();
  EXPECT_LE(Mix_Playing(-1), 1);  // the old sound was halted (the short new one may be over already)
  const int second = clip->m_channel;
  clip->Release();
  EXPECT_EQ(Mix_Playing(second), 0);
}

TEST_F(AudioClipTest, PeriodicAudioGroupStoresItsPropertiesAndAdvancesItsChildren) {
  ScriptRun run(
      "DEF G PeriodicAudioGroup { period 5 periodNoise 1.5 isActive true children [\n" + ClipClass("url \"Audio/Click.wav\"") +
      "] }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  auto* group = static_cast<CPeriodicAudioGroup*>(static_cast<CGroup*>(run.root())->m_children.GetNode(0));
  EXPECT_EQ(group->m_period, 5.0f);
  EXPECT_EQ(group->m_periodNoise, 1.5f);
  EXPECT_TRUE(group->m_isActive);
  auto* clip = static_cast<CAudioClip*>(group->m_children.GetNode(0));
  clip->Play();
  EXPECT_EQ(RunUntilStopped(run, clip), (Logs{"end 1", "mode 0"}));
}

}  // namespace
