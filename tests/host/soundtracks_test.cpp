// The soundtrack library built from a music folder at audio start-up, and the MusicCollection
// node scripts read it through.
#include "host/soundtracks.h"

#include "platform/diag_sink.h"
#include "support/audio_fixture.h"
#include "support/script_run.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class SoundtrackTest : public support::AudioTest {
 protected:
  void MakeContent() override {
    // Listed Empty, Jazz, Rock: IDs 1 (dropped: no song), 2 and 3.
    m_tree.MakeFolder("Q/Music/Empty");
    m_tree.Write("Q/Music/Empty/readme.txt", "no songs here");
    Tone("Q/Music/Rock/b.wav", 2.5);     // 2.5 s rounds to 3
    Tone("Q/Music/Rock/Track.MP3", 0.1);  // a WAV under another name: the mixer reads it all the same
    m_tree.Write("Q/Music/Rock/notes.txt", "x");
    m_tree.Write("Q/Music/Rock/Zed.m4a", "not an m4a the mixer can read");
    m_tree.MakeFolder("Q/Music/Rock/.hidden");
    m_tree.MakeFolder("Q/Music/Rock/Inner.mp3");  // a folder, not a song
    XboxTone("Q/Music/Jazz/a.wav", 1.0);
    m_tree.MakeFolder("Q/Music/.hidden");
    m_tree.Write("Q/Music/loose.mp3", "files directly in the root are not songs");
  }
};

TEST_F(SoundtrackTest, FoldersAreSoundtracksAndAudioFilesSongs) {
  ASSERT_EQ(DashMusic_GetSoundtrackCount(), 2);
  EXPECT_STREQ(DashMusic_GetSoundtrackName(0), "Jazz");
  EXPECT_STREQ(DashMusic_GetSoundtrackName(1), "Rock");
  EXPECT_EQ(DashMusic_GetSoundtrackID(0), 2);
  EXPECT_EQ(DashMusic_GetSoundtrackID(1), 3);
  EXPECT_EQ(DashMusic_GetSoundtrackIndexFromID(3), 1);
  EXPECT_EQ(DashMusic_GetSoundtrackIndexFromID(1), -1);

  // Byte order: capitals first.
  ASSERT_EQ(DashMusic_GetSongCount(1), 3);
  EXPECT_STREQ(DashMusic_GetSongName(1, 0), "Track");
  EXPECT_STREQ(DashMusic_GetSongName(1, 1), "Zed");
  EXPECT_STREQ(DashMusic_GetSongName(1, 2), "b");
  EXPECT_EQ(DashMusic_GetSongDuration(1, 2), 3);
  EXPECT_EQ(DashMusic_GetSongDuration(1, 1), 0);  // unreadable: listed, no duration
  EXPECT_EQ(DashMusic_GetSongDuration(0, 0), 1);  // Xbox ADPCM: 22,220 samples at 22,050 Hz
  EXPECT_EQ(DashMusic_GetSongID(1, 2), 3002);
  EXPECT_EQ(DashMusic_GetSongPath(1, 2), m_tree.Path("Q/Music/Rock/b.wav"));
  EXPECT_STREQ(DashMusic_GetSongPathByID(3002), DashMusic_GetSongPath(1, 2));
  EXPECT_STREQ(DashMusic_GetSongPathByID(3001), DashMusic_GetSongPath(1, 1));
  EXPECT_EQ(DashMusic_GetSongPathByID(1000), nullptr);
  EXPECT_EQ(DashMusic_GetSongPathByID(3003), nullptr);
  EXPECT_EQ(DashMusic_GetSongPathByID(-5), nullptr);

  // Out of range: the neutral answers.
  EXPECT_EQ(DashMusic_GetSoundtrackID(2), -1);
  EXPECT_STREQ(DashMusic_GetSoundtrackName(-1), "");
  EXPECT_EQ(DashMusic_GetSongCount(9), 0);
  EXPECT_EQ(DashMusic_GetSongCount(0), 1);
  EXPECT_EQ(DashMusic_GetSongID(0, 1), -1);
  EXPECT_STREQ(DashMusic_GetSongName(0, 5), "");
  EXPECT_STREQ(DashMusic_GetSongPath(5, 0), "");
  EXPECT_EQ(DashMusic_GetSongDuration(0, -1), 0);
}

TEST_F(SoundtrackTest, TheScanSaysWhichSongsItCannotRead) {
  diag::Capture capture;
  EXPECT_EQ(DashMusic_Scan((m_tree.root() + "/Q/Music").c_str()), 2);
  const std::string& err = capture.error();
  EXPECT_NE(err.find("[Audio] Song '" + m_tree.Path("Q/Music/Rock/Zed.m4a") + "' cannot be read here"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("[Audio] 2 soundtracks loaded\n"), std::string::npos);
  EXPECT_EQ(err.find("Track"), std::string::npos);
}

// Symbolic links in the music folder are followed only while they stay in the content tree, as
// for every other content path: a folder or a song leading out is neither listed (so scripts
// cannot list or play it) nor opened by the duration probe.
TEST_F(SoundtrackTest, LinksLeadingOutOfTheContentTreeAreLeftOut) {
  const std::string elsewhere = m_tree.base() + "/elsewhere";
  support::WriteTextFile(elsewhere + "/far.wav", "RIFF");
  std::filesystem::create_directory_symlink(elsewhere, m_tree.Path("Q/Music/Outside"));
  std::filesystem::create_symlink("/etc/passwd", m_tree.Path("Q/Music/Rock/passwd.mp3"));
  std::filesystem::create_symlink("../Jazz/a.wav", m_tree.Path("Q/Music/Rock/borrowed.wav"));  // stays inside
  std::filesystem::create_directory_symlink("Jazz", m_tree.Path("Q/Music/Smooth"));          // stays inside

  diag::Capture capture;
  ASSERT_EQ(DashMusic_Scan((m_tree.root() + "/Q/Music").c_str()), 3);
  std::vector<std::string> names;
  for (int i = 0; i < DashMusic_GetSoundtrackCount(); ++i) names.push_back(DashMusic_GetSoundtrackName(i));
  EXPECT_EQ(names, (std::vector<std::string>{"Jazz", "Rock", "Smooth"}));
  std::vector<std::string> songs;
  for (int i = 0; i < DashMusic_GetSongCount(1); ++i) songs.push_back(DashMusic_GetSongName(1, i));
  EXPECT_EQ(songs, (std::vector<std::string>{"Track", "Zed", "b", "borrowed"}));
  EXPECT_EQ(DashMusic_GetSongDuration(1, 3), 1);
  const std::string& err = capture.error();
  for (const char* left : {"Q/Music/Outside", "Q/Music/Rock/passwd.mp3"})
    EXPECT_NE(err.find("[Audio] Skipping '" + m_tree.Path(left) + "': a symbolic link leads out of " + m_tree.root() +
                       "\n"),
              std::string::npos)
        << err;
  EXPECT_EQ(err.find("far.wav"), std::string::npos) << err;
  EXPECT_EQ(err.find("passwd.mp3' cannot be read"), std::string::npos) << "the probe opened it: " << err;

  // A music folder that is itself a link out gives no soundtracks at all.
  support::WriteTextFile(m_tree.base() + "/library/Album/far.wav", "RIFF");
  std::filesystem::create_directory_symlink(m_tree.base() + "/library", m_tree.Path("Q/Away"));
  EXPECT_EQ(DashMusic_Scan((m_tree.root() + "/Q/Away").c_str()), 0);
}

TEST_F(SoundtrackTest, ASoundtrackListsAtMost1000SongsSoTheirIDsStayDistinct) {
  // Song IDs are soundtrack ID x 1000 + index: a 1001st song would carry the next soundtrack's
  // first ID.
  char name[32];
  for (int i = 0; i <= 1000; ++i) {
    std::snprintf(name, sizeof(name), "Big/All/s%04d.ogg", i);
    m_tree.Write(name, "x");
  }
  m_tree.Write("Big/Next/first.ogg", "x");
  diag::Capture capture;
  ASSERT_EQ(DashMusic_Scan((m_tree.root() + "/Big").c_str()), 2);
  EXPECT_NE(capture.error().find("[Audio] Soundtrack 'All' holds 1001 songs; only the first 1000 are listed\n"),
            std::string::npos);
  ASSERT_EQ(DashMusic_GetSongCount(0), 1000);
  EXPECT_STREQ(DashMusic_GetSongName(0, 999), "s0999");
  EXPECT_EQ(DashMusic_GetSongID(0, 999), 1999);
  EXPECT_EQ(DashMusic_GetSongPathByID(2000), m_tree.Path("Big/Next/first.ogg"));
  EXPECT_EQ(capture.error().find("s1000"), std::string::npos) << "the song left out is not even opened";
}

// A PCM WAVE header claiming 8-bit mono at 1 Hz and a data chunk of nearly 4 GiB, with four
// bytes of it present: the mixer reports over 4 x 10^9 seconds.
std::string LyingLongWav() {
  std::string wav = "RIFF";
  auto put = [&wav](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  put(0xFFFFFFF0u, 4);
  wav += "WAVEfmt ";
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(1, 4);  // 1 Hz
  put(1, 4);  // bytes a second
  put(1, 2);  // block align
  put(8, 2);  // bits
  wav += "data";
  put(0xFFFFFF00u, 4);
  wav += std::string(4, '\x80');
  return wav;
}

TEST_F(SoundtrackTest, ASongClaimingMoreSecondsThanAnIntHoldsIsCappedAndTheSumToo) {
  m_tree.Write("Long/Liar/one.wav", LyingLongWav());
  m_tree.Write("Long/Liar/two.wav", LyingLongWav());
  ASSERT_EQ(DashMusic_Scan((m_tree.root() + "/Long").c_str()), 1);
  ASSERT_EQ(DashMusic_GetSongCount(0), 2);
  EXPECT_EQ(DashMusic_GetSongDuration(0, 0), 2147483647);
  // 2^31 - 1 seconds: 35,791,394 minutes and 7 seconds, for the song and for the two together.
  ScriptRun run(
      "DEF MC MusicCollection {}\n"
      "function initialize() { log(\"> \" + MC.FormatSoundtrackSongTime(0, 1) + \" \" + MC.FormatSoundtrackTime(0)); }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  ASSERT_TRUE(run.Call("initialize"));
  EXPECT_EQ(run.Logs(), (std::vector<std::string>{"35791394:07 35791394:07"}));
}

TEST_F(SoundtrackTest, AMissingFolderIsNormal) {
  diag::Capture capture;
  EXPECT_EQ(DashMusic_Scan((m_tree.root() + "/nowhere").c_str()), 0);
  EXPECT_EQ(capture.error(), "[Audio] Music directory '" + m_tree.root() +
                                 "/nowhere' not found (this is OK if no music installed)\n");
  EXPECT_EQ(DashMusic_Scan(nullptr), 0);
  EXPECT_EQ(DashMusic_GetSoundtrackCount(), 0);
}

TEST_F(SoundtrackTest, ShutdownClearsTheList) {
  DashAudio_Shutdown();
  EXPECT_EQ(DashMusic_GetSoundtrackCount(), 0);
}

// Without a sound device (SDL's audio on a driver that does not exist) the engine does not open,
// yet the library is listed as with one: the music player shows it and can say why nothing
// plays. The songs' lengths, which only the mixer's decoders read, stay unknown, and no song is
// called unreadable for it. Shut-down clears the list as ever.
class SoundtracksWithoutDevice : public SoundtrackTest {
 protected:
  void SetUp() override {
    while (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    MakeContent();
  }
  void TearDown() override {
    DashAudio_Shutdown();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
};

TEST_F(SoundtracksWithoutDevice, TheLibraryIsListedWithoutLengths) {
  diag::Capture capture;
  EXPECT_EQ(DashAudio_Init(), -1);
  EXPECT_FALSE(DashAudio_IsInitialized());
  ASSERT_EQ(DashMusic_GetSoundtrackCount(), 2);
  EXPECT_STREQ(DashMusic_GetSoundtrackName(0), "Jazz");
  EXPECT_EQ(DashMusic_GetSoundtrackID(1), 3);
  ASSERT_EQ(DashMusic_GetSongCount(1), 3);
  EXPECT_STREQ(DashMusic_GetSongName(1, 2), "b");
  EXPECT_EQ(DashMusic_GetSongPathByID(3002), m_tree.Path("Q/Music/Rock/b.wav"));
  for (int st = 0; st < 2; ++st)
    for (int song = 0; song < DashMusic_GetSongCount(st); ++song)
      EXPECT_EQ(DashMusic_GetSongDuration(st, song), 0) << st << " " << song;
  const std::string& err = capture.error();
  EXPECT_NE(err.find("[Audio] Mix_OpenAudio failed: "), std::string::npos) << err;
  EXPECT_NE(err.find("[Audio] 2 soundtracks loaded\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("cannot be read here"), std::string::npos) << err;
  DashAudio_Shutdown();
  EXPECT_EQ(DashMusic_GetSoundtrackCount(), 0);
}

TEST(SoundtrackTime, MinutesAndSeconds) {
  const struct {
    int seconds;
    const char* text;
  } cases[] = {{-5, "0:00"}, {0, "0:00"}, {65, "1:05"}, {3661, "61:01"}};
  for (const auto& c : cases) EXPECT_STREQ(DashMusic_FormatTime(c.seconds), c.text) << c.seconds;
}

TEST_F(SoundtrackTest, MusicCollectionAnswersScripts) {
  ScriptRun run(
      "DEF MC MusicCollection {}\n"
      "function initialize() {\n"
      "  log(\"> \" + MC.GetSoundtrackCount() + \" \" + MC.GetSoundtrackID(1) + \" \" + MC.GetSoundtrackIndexFromID(2));\n"
      "  log(\"> \" + MC.GetSoundtrackName(1) + \" \" + MC.FormatSoundtrackTime(1) + \" \" + MC.GetSoundtrackSongCount(1));\n"
      "  log(\"> \" + MC.GetSoundtrackSongID(1, 2) + \" \" + MC.GetSoundtrackSongName(1, 2) + \" \" + MC.FormatSoundtrackSongTime(1, 1));\n"
      "  MC.AddSoundtrack(1); MC.DeleteSoundtrack(0); MC.ClearCopyList(); MC.AddSongToCopyList(0, 0); MC.StartCopy();\n"
      "  MC.SetSongName(0, 0, \"x\"); MC.SetSoundtrackName(0, \"y\"); MC.MoveSongUp(1, 1); MC.MoveSongDown(1, 1);\n"
      "  MC.DeleteSong(1, 0);\n"
      "  log(\"> \" + MC.CreateSoundtrackName() + \"|\" + MC.GetUpdateString() + \"|\" + MC.copyProgress + \" \" + MC.error);\n"
      "  log(\"> \" + MC.GetSoundtrackCount() + \" \" + MC.GetSoundtrackSongName(1, 0));\n"
      "}\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  ASSERT_TRUE(run.Call("initialize"));
  EXPECT_EQ(run.Logs(), (std::vector<std::string>{"2 3 0", "Rock 0:03 3", "3002 b 0:00", "New Soundtrack||0 0",
                                                  "2 Track"}))
      << run.Output();
  EXPECT_TRUE(run.Errors().empty());
}

}  // namespace
