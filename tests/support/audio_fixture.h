// A test with the audio engine open on SDL's dummy driver (the mixer thread runs in real time
// and the callbacks fire) over a temporary content tree; sounds are made with sox.
#pragma once

#include "host/audio_sdl.h"
#include "support/audio_files.h"
#include "support/content_tree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace support {

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    MakeContent();
    if (HasFatalFailure()) return;
    ASSERT_EQ(DashAudio_Init(), 0);
  }
  void TearDown() override {
    DashAudio_UnmuteAll();
    DashAudio_Shutdown();
  }
  // Runs before the engine opens (and scans the music folder).
  virtual void MakeContent() {}

  // A 16-bit PCM sound of the tone under the content root.
  std::string Tone(const std::string& relative, double seconds, int rate = 44100, int channels = 1,
                   const std::string& extra = "") {
    const std::string path = m_tree.Path(relative);
    m_tree.MakeFolder(relative.substr(0, relative.rfind('/')));
    std::vector<std::string> synth = {"synth", std::to_string(seconds), "sine", "440"};
    if (!extra.empty()) synth.push_back(extra);
    EXPECT_TRUE(SoxMake(path, rate, channels, "", synth)) << path;
    return path;
  }
  std::string XboxTone(const std::string& relative, double seconds, int rate = 22050, int channels = 1) {
    const std::string path = m_tree.Path(relative);
    m_tree.MakeFolder(relative.substr(0, relative.rfind('/')));
    EXPECT_TRUE(MakeXboxAdpcmFile(path, rate, channels, {"synth", std::to_string(seconds), "sine", "440"})) << path;
    return path;
  }

  // Polls until the condition holds or the time (seconds) runs out; the mixer runs meanwhile.
  // The deadline only bounds a failure: it is long enough for a machine busy with other tests.
  static bool WaitFor(const std::function<bool()>& condition, double seconds = 30);

  ScopedContentTree m_tree;
};

}  // namespace support
