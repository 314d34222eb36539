// The disc drive and the DVD player over a scripted media-player back end: disc insertion and
// ejection calling the root's functions, scans, typed chapter numbers (bounded), A-B repeat,
// the mode and time events, eject restoring the sound.
#include "host/disc_drive.h"

#include "host/audio_sdl.h"
#include "host/dashapp.h"
#include "host/media_player.h"
#include "script/group.h"
#include "script/instance.h"
#include "support/script_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A player whose state the test sets and whose calls it reads.
class ScriptedPlayer : public CMediaPlayerBackend {
 public:
  // The comma operator logs the call and then changes the state in one statement. NextChapter
  // counts instead of logging (467), so chapter steps show up in nextChapters, not in calls.
  void Play() override { Log("play"), state = MP_PLAYING; }
  void Pause() override { Log("pause"), state = MP_PAUSED; }
  void TogglePause() override { Log("toggle"), state = state == MP_PLAYING ? MP_PAUSED : MP_PLAYING; }
  void Stop() override { Log("stop"), state = MP_STOPPED; }
  void Seek(double s) override { Log("seek " + Num(s)); }
  void SeekRelative(double s) override { Log("seekrel " + Num(s)); }
  void NextChapter() override { ++nextChapters; }
  void PrevChapter() override { Log("prevchapter"); }
  void NextAudioTrack() override { Log("nextaudio"); }
  void NextSubtitleTrack() override { Log("nextsub"); }
  void FrameStep() override { Log("framestep"); }
  void SetSpeed(double s) override { Log("speed " + Num(s)); }
  void SetZoom(double z) override { Log("zoom " + Num(z)); }
  void SetZoomPos(double x, double y) override { Log("zoompos " + Num(x) + " " + Num(y)); }
  void SetABLoopA() override { Log("A"); }
  void SetABLoopB() override { Log("B"); }
  void ClearABLoop() override { Log("clearAB"); }
  int GetState() override { return state; }
  double GetPosition() override { return position; }
  const char* GetAudioLanguage() override { return audioLanguage; }
  const char* GetSubtitleLanguage() override { return ""; }

  // %g drops trailing zeros, giving logged forms like "0.5", "2" and "-0.6".
  static std::string Num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%g", v);
    return buf;
  }
  void Log(const std::string& call) { calls.push_back(call); }

  int state = MP_IDLE;
  double position = 0;
  const char* audioLanguage = "";
  int nextChapters = 0;
  std::vector<std::string> calls;
};

class DVDPlayerTest : public ::testing::Test {
 protected:
  // player is declared before run, so it is built first and destroyed last. The back end is
  // installed once the scene exists and removed before player goes away.
  DVDPlayerTest()
      : run("DEF D DVDPlayer {}\n"
            "function OnPlaybackModeChange() { log(\"> mode \" + D.playbackMode); }\n"
            "function OnTimeChange() { log(\"> time \" + D.minutes + \":\" + D.seconds); }\n"
            "function OnAudioChange() { log(\"> audio \" + D.audioLanguage); }\n") {
    MediaPlayer_SetBackend(&player);
  }
  ~DVDPlayerTest() override { MediaPlayer_SetBackend(nullptr); }

  // The root is a group whose first child is the scene's only node, the DVD player D.
  CDVDPlayer* dvd() { return static_cast<CDVDPlayer*>(static_cast<CGroup*>(run.root())->m_children.GetNode(0)); }
  // Swapping empties the log, so each check sees only the calls made since the previous one.
  std::vector<std::string> TakeCalls() {
    std::vector<std::string> calls;
    calls.swap(player.calls);
    return calls;
  }

  ScriptedPlayer player;
  ScriptRun run;
};

// In fast-scan mode 5 each forwardScan doubles the speed, 2, 4, 8, 16, 32, then wraps back to 2.
// Play sets speed 1 before playing.
TEST_F(DVDPlayerTest, ForwardScansDoubleUpToThirtyTwoThenStartAgain) {
  dvd()->play();
  TakeCalls();
  std::vector<int> speeds;
  for (int i = 0; i < 6; ++i) {
    dvd()->forwardScan();
    speeds.push_back(dvd()->m_scanSpeed);
    EXPECT_EQ(dvd()->m_playbackMode, 5);
    EXPECT_FALSE(dvd()->m_scanSlow);
  }
  EXPECT_EQ(speeds, (std::vector<int>{2, 4, 8, 16, 32, 2}));
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"speed 2", "speed 4", "speed 8", "speed 16", "speed 32", "speed 2"}));
  dvd()->play();
  EXPECT_EQ(dvd()->m_scanSpeed, 1);
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"speed 1", "play"})) << "play ends the scan";
}

// From pause (mode 1) the first scan plays at half speed and leaves the stored speed at 2, so the
// next scan is fast at 4.
TEST_F(DVDPlayerTest, ScanFromPauseIsSlowMotionThenFast) {
  dvd()->m_playbackMode = 1;
  dvd()->forwardScan();
  EXPECT_TRUE(dvd()->m_scanSlow);
  EXPECT_EQ(dvd()->m_scanSpeed, 2);
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"speed 0.5", "play"}));
  dvd()->forwardScan();  // the mode is 5 now: a fast scan
  EXPECT_FALSE(dvd()->m_scanSlow);
  EXPECT_EQ(dvd()->m_scanSpeed, 4);
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"speed 4"}));
}

// A backward scan pauses the player and seeks back by hand. Three advances of 0.1 s make 0.3 s,
// which passes the quarter second once, so there is exactly one relative seek of -0.6. stopScan
// returns to speed 1 and playing in mode 3.
TEST_F(DVDPlayerTest, BackwardScanStepsBackEveryQuarterSecond) {
  player.state = MP_PLAYING;
  dvd()->m_playbackMode = 3;
  dvd()->backwardScan();
  EXPECT_TRUE(dvd()->m_bScanBackward);
  EXPECT_EQ(dvd()->m_scanSpeed, 2);
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"pause"}));
  for (int i = 0; i < 3; ++i) dvd()->Advance(0.1f);
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"seekrel -0.6"}));
  dvd()->stopScan();
  EXPECT_FALSE(dvd()->m_bScanBackward);
  EXPECT_EQ(dvd()->m_playbackMode, 3);
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"speed 1", "play"}));
}

// Digits 1 and 2 make 12. Nothing happens after 1.0 s, but at 2.01 s the player seeks to 0 and
// steps 11 chapters forward, and the number clears.
TEST_F(DVDPlayerTest, TypedNumberStepsChaptersAfterTwoSecondsAndIsBounded) {
  player.state = MP_PLAYING;
  dvd()->digit(1);
  dvd()->digit(2);
  EXPECT_EQ(dvd()->m_number, 12);
  dvd()->Advance(1.0f);
  EXPECT_EQ(player.nextChapters, 0);
  TakeCalls();
  dvd()->Advance(1.01f);
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"seek 0"}));
  EXPECT_EQ(player.nextChapters, 11);
  EXPECT_EQ(dvd()->m_number, 0);

  dvd()->digit(4);
  dvd()->digit(-1);
  EXPECT_EQ(dvd()->m_number, 0);
  dvd()->Advance(3.0f);
  EXPECT_EQ(player.nextChapters, 11) << "-1 cancels";

  // A chapter number has at most three digits; further digits and non-digits are ignored.
  for (int d : {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 10, -7}) dvd()->digit(d);
  EXPECT_EQ(dvd()->m_number, 999);
  dvd()->Advance(2.5f);
  // 999 is reached through one seek to 0 plus 998 steps.
  EXPECT_EQ(player.nextChapters, 11 + 998);

  // A number a script stores itself steps no further than a typed one could.
  dvd()->digit(5);
  // Overwrites the typed 5 directly; the step count is still capped at 998.
  dvd()->m_number = 2000000000;
  dvd()->Advance(2.5f);
  EXPECT_EQ(player.nextChapters, 11 + 998 + 998);
  EXPECT_EQ(dvd()->m_number, 0);
}

// The button cycles through setting A, setting B and clearing, which returns the state to 0.
TEST_F(DVDPlayerTest, ABRepeatSetsASetsBClears) {
  dvd()->abRepeat();
  dvd()->abRepeat();
  dvd()->abRepeat();
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"A", "B", "clearAB"}));
  EXPECT_EQ(dvd()->m_abRepeatState, 0);
}

// Events fire only on a change. Paused at 61.5 s reports mode 1 and 1:1 and sets domain 3, frame
// 15 and title 1.
TEST_F(DVDPlayerTest, ModeAndTimeEventsFollowThePlayer) {
  dvd()->Advance(0.016f);
  EXPECT_TRUE(run.Logs().empty()) << "idle: nothing changes";
  player.state = MP_PAUSED;
  player.position = 61.5;
  dvd()->Advance(0.016f);
  dvd()->Advance(0.016f);
  EXPECT_EQ(run.Logs(), (std::vector<std::string>{"mode 1", "time 1:1"}));
  EXPECT_EQ(dvd()->m_domain, 3);
  EXPECT_EQ(dvd()->m_frames, 15);
  EXPECT_EQ(dvd()->m_title, 1);
  run.Clear();
  player.state = MP_PLAYING;
  // The loop runs the position from 61.6 to 63.0 in 0.1 s steps; the bound 63.05 keeps 63.0 in
  // despite rounding. Playing reports mode 3 once, then each new second once.
  for (double p = 61.6; p < 63.05; p += 0.1) {
    player.position = p;
    dvd()->Advance(0.1f);
  }
  EXPECT_EQ(run.Logs(), (std::vector<std::string>{"mode 3", "time 1:2", "time 1:3"})) << "once per second";
  run.Clear();
  // Stopping reports mode 0 and clears the title and domain.
  player.state = MP_STOPPED;
  dvd()->Advance(0.016f);
  dvd()->Advance(0.016f);
  EXPECT_EQ(run.Logs(), (std::vector<std::string>{"mode 0"}));
  EXPECT_EQ(dvd()->m_title, 0);
  EXPECT_EQ(dvd()->m_domain, 0);
}

// An audio track change fires OnAudioChange with the player's language; an empty answer keeps the
// previous one. Eject then resets speed, A-B, zoom and zoom position, stops, and undoes the mute.
TEST_F(DVDPlayerTest, TrackChangesRefreshLanguagesAndEjectRestoresTheSound) {
  player.audioLanguage = "de";
  dvd()->nextAudioStream();
  EXPECT_EQ(run.Logs(), (std::vector<std::string>{"audio de"}));
  player.audioLanguage = "";
  dvd()->nextAudioStream();
  EXPECT_STREQ(dvd()->m_audioLanguage, "de") << "an empty answer leaves it";

  dvd()->setScale(2);
  dvd()->setZoomPos(0.25f, 0.5f);
  TakeCalls();
  DashAudio_MuteAll();
  dvd()->eject();
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"speed 1", "clearAB", "zoom 1", "zoompos 0 0", "stop"}));
  EXPECT_EQ(dvd()->m_zoomScale, 1.0f);
  EXPECT_FALSE(DashAudio_IsMuted());
}

// g_pObject gives DiscDrive_SetDiscType a root whose functions it calls. Setting Video calls
// StartDVDPlayer each time, and none goes to GoToLauncher. LaunchDisc is intercepted and ends in
// StartDVDPlayer, logged with type none.
TEST(DiscDrive, InsertingAndEjectingCallTheRootInstance) {
  ScriptRun run("DEF Drive DiscDrive {}\n"
                "function StartDVDPlayer() { log(\"> start \" + Drive.discType); }\n"
                "function GoToLauncher() { log(\"> launcher \" + Drive.discType); }\n"
                "function launch() { Drive.LaunchDisc(); }\n");
  ASSERT_TRUE(run.ok());
  g_pObject = static_cast<CInstance*>(run.root());
  DiscDrive_SetDiscType("Video");
  DiscDrive_SetDiscType("Video");
  DiscDrive_SetDiscType("none");
  DiscDrive_SetDiscType("none");
  run.Call("launch");
  // Cleared before run goes out of scope, so no later call reaches this root.
  g_pObject = nullptr;
  EXPECT_EQ(run.Logs(), (std::vector<std::string>{"start Video", "start Video", "launcher none", "start none"}));
  EXPECT_NE(run.Output().find("[DiscDrive] discType='Video', called StartDVDPlayer directly\n"), std::string::npos);
  EXPECT_NE(run.Output().find("[DiscDrive] discType='none', navigated to launcher\n"), std::string::npos);
  EXPECT_NE(run.Output().find("[DiscDrive] LaunchDisc intercepted\n"), std::string::npos);

  // Without a root instance only the type changes.
  DiscDrive_SetDiscType("Video");
  // A fresh scene's drive reads none even though Video was just set.
  EXPECT_EQ(EvalText("Drive.discType", "DEF Drive DiscDrive {}\n"), "none") << "a new drive starts without a disc";
}

// No drive exists outside a scene, so setting a type must do nothing. A drive without a disc
// reports 0 tracks, 0:00 times and empty names.
TEST(DiscDrive, WithoutADriveNothingHappens) {
  EXPECT_EQ(CDiscDrive::s_instance, nullptr);
  DiscDrive_SetDiscType("Video");  // no crash, no call
  EXPECT_EQ(EvalText("D.getTrackCount() + \"|\" + D.FormatTotalTime() + \"|\" + D.FormatTrackTime(1) + \"|\" + "
                     "D.getArtist() + D.getTitle() + D.getTrackName(1)",
                     "DEF D DiscDrive {}\n"),
            "0|0:00|0:00|");
}

}  // namespace
