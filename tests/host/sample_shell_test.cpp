// The sample tree's menu shell run by the application core on a GL target of the program's
// view size: the main menu arrives and takes input, the highlight glides, choosing goes to a
// sub-level and B comes back, the gallery's sub-scene loads from its own class file, and the
// frame shows the menu with its labels. The keys reach the bound control node through the
// Joystick node's key-state source, as the program's keyboard does.
#include "host/dashapp.h"

#include "base/engine_links.h"
#include "content/settingsfile.h"
#include "content/xboxfs.h"
#include "host/audio_clip.h"
#include "host/audio_sdl.h"
#include "host/audio_visualizer.h"
#include "host/joystick.h"
#include "host/saved_game_grid.h"
#include "host/saved_games.h"
#include "render/gl_program.h"
#include "render/texture_cache.h"
#include "scene/inline.h"
#include "scene/level.h"
#include "scene/text.h"
#include "scene/transform.h"
#include "script/class.h"
#include "script/instance.h"
#include "script/runner.h"
#include "support/content_tree.h"
#include "support/engine_registration.h"
#include "support/gl_context.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <time.h>

namespace {

using qortest::Rgba;

std::array<Uint8, SDL_NUM_SCANCODES> g_keys;
const Uint8* TestKeys(int* pnKeys) {
  *pnKeys = SDL_NUM_SCANCODES;
  return g_keys.data();
}
bool TestFocus() { return true; }
const JoyKeyboardSource kTestKeyboard = {&TestKeys, &TestFocus};

constexpr int kWidth = 1280, kHeight = 720;

CObject* Member(CInstance* instance, const char* name) {
  if (!instance) return nullptr;
  CObject* member = FindMember(instance->GetNodeClass(), name, static_cast<int>(std::strlen(name)));
  if (!member || member->m_obj != objMember) return nullptr;
  return instance->m_vars.GetNode(static_cast<CMember*>(member)->m_nMember);
}

class SampleShell : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_gl.Open(kWidth, kHeight)) << m_gl.error();
    g_gl = {};
    ASSERT_TRUE(InitGLShaders());
    g_bProjectionDirty = true;
    g_now = 0;
    g_keys.fill(0);
    SetJoyKeyboardSource(&kTestKeyboard);
    std::filesystem::copy(std::string(QOR_SOURCE_DIR) + "/sample/xboxfs", m_tree.root(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    // The fonts the build makes for the sample, which its labels are drawn in.
    std::filesystem::copy(std::string(QOR_BINARY_DIR) + "/xboxfs/Q/Fonts", m_tree.root() + "/Q/Fonts",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    PrepareTree();
    ASSERT_TRUE(InitApp());
    m_shell = dynamic_cast<CInstance*>(Member(g_pObject, "TheShell"));
    ASSERT_NE(m_shell, nullptr);
  }
  // Changes to the copied tree before the program starts.
  virtual void PrepareTree() {}
  // The shell's settings file on the virtual drive.
  std::string ShellSettingsPath() {
    std::string host;
    EXPECT_TRUE(XboxFS_Translate("E:\\TDATA\\QOR Sample\\shell.ini", &host));
    return host;
  }
  void TearDown() override {
    SetJoyKeyboardSource(nullptr);
    CleanupApp();
    support::ResetEngine();  // the menu's textures belong to this test's GL context
    delete g_pSkinSettings;
    g_pSkinSettings = nullptr;
    std::free(g_sSkinDir);
    g_sSkinDir = nullptr;
    if (g_pD3DDev) g_pD3DDev->Release();
    g_pD3DDev = nullptr;
    g_gl = {};
    g_now = 0;
    m_gl.Close();
  }
  void Frame() {
    m_clock += 0.05;
    AdvanceAt(m_clock);
    Draw();
  }
  // Frames of 1/20 s up to the clock `until`.
  void RunTo(double until) {
    while (m_clock + 0.05 <= until + 1e-9) Frame();
  }
  // Holds the key down until the bound Joystick node has polled it, then lets it go.
  void Tap(SDL_Scancode key) {
    const CJoystick* bound = CJoystick::c_pBoundJoystick;
    ASSERT_NE(bound, nullptr) << "no control node has input";
    const XTIME due = bound->m_timeNextUpdate;
    g_keys[key] = 1;
    do {
      Frame();
    } while (m_clock < due);
    g_keys[key] = 0;
  }
  // Pixels of exactly the colour in the rectangle (x, y from the top left, w x h).
  int CountColour(int x0, int y0, int w, int h, Rgba colour) const {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        if (m_gl.Pixel(x, y) == colour) ++n;
    return n;
  }
  // The title "QOR Desktop" under the title bar and the clock in the lower right (text/text.xap),
  // in their materials' colours.
  int TitlePixels() const { return CountColour(380, 60, 520, 100, Rgba{250, 210, 120, 255}); }
  int ClockPixels() const { return CountColour(680, 640, 440, 70, Rgba{200, 90, 20, 255}); }
  template <typename T>
  T* Def(const char* name) {
    return dynamic_cast<T*>(Member(m_shell, name));
  }
  // The menu's highlight (menu/menu.xap); its height above the view's centre is 218 pixels
  // round the first item, 80 less for each item further down.
  CTransform* Highlight() { return dynamic_cast<CTransform*>(Member(Def<CInstance>("Menu"), "Highlight")); }
  // From the main menu to the music room (the second item), arrived.
  void EnterMusicRoom() {
    RunTo(1.5);
    Tap(SDL_SCANCODE_DOWN);
    Tap(SDL_SCANCODE_RETURN);
    RunTo(m_clock + 1.5);
    ASSERT_EQ(g_pCurLevel, Def<CLevel>("MusicRoom"));
  }
  // What the Text node `name` of the music room's library panel (music/library.xap) shows.
  std::string SongsText(const char* name) {
    auto* node = dynamic_cast<CTextNode*>(Member(Def<CInstance>("Songs"), name));
    return node && node->m_text ? node->m_text : "(none)";
  }

  qortest::GLContext m_gl;
  support::ScopedContentTree m_tree;
  CInstance* m_shell = nullptr;
  double m_clock = 0;
};

TEST_F(SampleShell, TheMenuMovesBetweenLevelsAndTheGalleryLoadsItsSubScene) {
  RunTo(1.5);
  CLevel* mainMenu = Def<CLevel>("MainMenu");
  ASSERT_NE(mainMenu, nullptr);
  EXPECT_EQ(g_pCurLevel, mainMenu);
  EXPECT_EQ(CJoystick::c_pBoundJoystick, Def<CCorvaneNode>("MainMenuInput"));
  EXPECT_EQ(support::ReadTextFile(ShellSettingsPath()), "[ScreenSaver]\nDelay=60\n")
      << "the first run writes the screen saver's default delay";

  // The panel, the highlight round the first item, the item inside it.
  EXPECT_EQ(m_gl.Pixel(182, 112), (Rgba{255, 140, 38, 255})) << "highlight";
  EXPECT_EQ(m_gl.Pixel(226, 140), (Rgba{51, 66, 127, 255})) << "first item";
  // Each item's face (200 x 52 pixels from x 186, 80 pixels apart from y 116) carries its label:
  // light text in the middle, as wide as its word, the rest of the face in the item's blue.
  int labelWidths[3] = {};
  for (int item = 0; item < 3; ++item) {
    const int top = 116 + 80 * item;
    int left = 386, right = 186, lit = 0;
    for (int y = top; y < top + 52; ++y)
      for (int x = 186; x < 386; ++x) {
        const Rgba p = m_gl.Pixel(x, y);
        if (p.r < 150 || p.r <= p.b) continue;
        ++lit;
        left = std::min(left, x);
        right = std::max(right, x);
      }
    SCOPED_TRACE("item " + std::to_string(item));
    EXPECT_GT(lit, 150) << "the label draws";
    EXPECT_NEAR((left + right) / 2.0, 286, 6) << "in the middle of its face";
    EXPECT_GT(left, 196);
    EXPECT_LT(right, 376);
    labelWidths[item] = right - left;
  }
  EXPECT_LT(labelWidths[1], labelWidths[0]) << "\"Music\" is shorter than \"Gallery\"";
  EXPECT_LT(labelWidths[0], labelWidths[2]) << "\"Gallery\" is shorter than \"Memory\"";

  Tap(SDL_SCANCODE_DOWN);
  CTransform* highlight = Highlight();
  ASSERT_NE(highlight, nullptr);
  RunTo(m_clock + 0.1);
  EXPECT_LT(highlight->m_translation.y, 218);
  EXPECT_GT(highlight->m_translation.y, 138) << "on its way";
  RunTo(m_clock + 0.4);
  EXPECT_EQ(highlight->m_translation.y, 138);
  EXPECT_EQ(m_gl.Pixel(182, 192), (Rgba{255, 140, 38, 255})) << "the highlight round the second item";

  Tap(SDL_SCANCODE_RETURN);
  EXPECT_EQ(g_pCurLevel, Def<CLevel>("MusicRoom"));
  EXPECT_EQ(CJoystick::c_pBoundJoystick, nullptr) << "no input during the transition";
  RunTo(m_clock + 1.1);
  EXPECT_EQ(CJoystick::c_pBoundJoystick, Def<CCorvaneNode>("MusicInput"));
  EXPECT_FALSE(mainMenu->m_visible);

  Tap(SDL_SCANCODE_BACKSPACE);
  EXPECT_EQ(g_pCurLevel, mainMenu);
  RunTo(m_clock + 1.1);
  EXPECT_EQ(CJoystick::c_pBoundJoystick, Def<CCorvaneNode>("MainMenuInput"));

  Tap(SDL_SCANCODE_UP);
  RunTo(m_clock + 0.3);
  EXPECT_EQ(highlight->m_translation.y, 218);
  Tap(SDL_SCANCODE_SPACE);
  CLevel* gallery = Def<CLevel>("Gallery");
  EXPECT_EQ(g_pCurLevel, gallery);
  RunTo(m_clock + 3.5);
  auto* sub = dynamic_cast<CInline*>(gallery->m_children.GetNode(0));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->m_children.GetLength(), 1) << "the gallery's class file made its sub-scene";
  EXPECT_EQ(CJoystick::c_pBoundJoystick, Def<CCorvaneNode>("GalleryInput"));
  // The thumbnail's orange frame at the upper right (x 846 to 1094, y 157 to 303), faded in, and
  // the sky picture in it.
  EXPECT_EQ(m_gl.Pixel(848, 159), (Rgba{255, 140, 38, 255}));
  EXPECT_EQ(m_gl.Pixel(1092, 301), (Rgba{255, 140, 38, 255}));
  EXPECT_NE(m_gl.Pixel(970, 230), (Rgba{255, 140, 38, 255}));
}

// The menu's sounds and the music room's song, played through the audio engine (SDL's dummy
// driver mixes in real time): moving and choosing play their clips, the music room streams its
// song into the mixer with the visualizer following it, and leaving the room stops it.
TEST_F(SampleShell, TheMenuPlaysItsSoundsAndTheMusicRoomItsSongUnderTheVisualizer) {
  ASSERT_TRUE(DashAudio_IsInitialized());
  RunTo(1.5);
  auto* move = Def<CAudioClip>("MoveSound");
  auto* choose = Def<CAudioClip>("ChooseSound");
  auto* song = Def<CAudioClip>("Song");
  ASSERT_TRUE(move && choose && song);
  // A clip that played is playing now or has ended (progress 1); one never played has neither.
  auto played = [](const CAudioClip* clip) {
    return clip->m_soundHandle >= 0 && (clip->m_transportMode == 1 || clip->m_progress == 1.0f);
  };
  EXPECT_FALSE(played(move));
  Tap(SDL_SCANCODE_DOWN);
  EXPECT_TRUE(played(move)) << "moving the highlight plays the move sound";
  EXPECT_GT(DashAudio_GetSoundFrames(move->m_soundHandle), 0);
  EXPECT_FALSE(played(choose));

  Tap(SDL_SCANCODE_RETURN);
  EXPECT_TRUE(played(choose)) << "choosing an item plays the choose sound";
  RunTo(m_clock + 1.1);
  ASSERT_EQ(g_pCurLevel, Def<CLevel>("MusicRoom"));
  EXPECT_EQ(song->m_transportMode, 1);
  EXPECT_TRUE(song->m_isStreaming) << "st:1001 is a song of the sample soundtrack";
  EXPECT_EQ(DashAudio_IsMusicPlaying(), 1);
  auto* panel = Def<CInstance>("SongPanel");
  auto* visualizer = dynamic_cast<CAudioVisualizer*>(Member(panel, "Visualizer"));
  ASSERT_NE(visualizer, nullptr);
  EXPECT_EQ(visualizer->m_source, song);
  // The song reaches the mixer's output, which the visualizer reads.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int loudest = 0;
  while (loudest < 1000 && std::chrono::steady_clock::now() < deadline) {
    int16_t left[256], right[256];
    DashAudio_GetPCMSamples(left, right, 256);
    for (int i = 0; i < 256; ++i) loudest = std::max({loudest, std::abs(left[i]), std::abs(right[i])});
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(loudest, 1000) << "the song is not heard in the mix";

  Tap(SDL_SCANCODE_BACKSPACE);
  RunTo(m_clock + 1.1);  // the room is left when the transition ends
  EXPECT_EQ(song->m_transportMode, 0) << "leaving the music room stops its song";
  EXPECT_EQ(DashAudio_IsMusicPlaying(), 0);
}

// The music room's library panel (music/library.xap) at the right: the sample soundtrack's
// name and total time, its two songs with their times (Evening Tones, 2.7 s of Xbox ADPCM, shows
// 0:03; Morning Tones, 4 s of Ogg Vorbis, 0:04), the highlight on the song the room's clip plays,
// and "Now playing". Up and Down choose the song: the clip is given its "st:" url and plays it.
TEST_F(SampleShell, TheMusicRoomListsTheLibraryAndUpAndDownChooseTheSong) {
  ASSERT_TRUE(DashAudio_IsInitialized());
  ASSERT_NO_FATAL_FAILURE(EnterMusicRoom());
  auto* song = Def<CAudioClip>("Song");
  ASSERT_TRUE(song && Def<CInstance>("Songs"));
  const struct {
    const char* node;
    const char* text;
  } kShown[] = {
      {"Title", "QOR Sampler"}, {"TotalTime", "0:07"},   {"Name0", "Evening Tones"}, {"Time0", "0:03"},
      {"Name1", "Morning Tones"}, {"Time1", "0:04"},     {"Name2", ""},              {"Time2", ""},
      {"NowPlaying", "Now playing: Morning Tones"},
  };
  for (const auto& shown : kShown) EXPECT_EQ(SongsText(shown.node), shown.text) << shown.node;
  EXPECT_STREQ(song->m_url, "st:1001") << "the room's song stays chosen";

  // Light text pixels (the labels' colour) inside a box of the panel.
  auto lit = [&](int left, int top, int width, int height) {
    int count = 0;
    for (int y = top; y < top + height; ++y)
      for (int x = left; x < left + width; ++x) {
        const Rgba p = m_gl.Pixel(x, y);
        if (p.r > 150 && p.g > 120 && p.r > p.b) ++count;
      }
    return count;
  };
  const Rgba orange{255, 140, 38, 255};
  // Rows 56 pixels apart, the first from y 225 to 275; names from x 795, times end by x 1075.
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_GT(lit(795, 235 + 56 * row, 180, 30), 200) << "the song's name draws";
    EXPECT_GT(lit(1012, 235 + 56 * row, 63, 30), 60) << "its time draws";
  }
  EXPECT_EQ(lit(795, 347, 280, 30), 0) << "the third row is empty";
  EXPECT_GT(lit(781, 170, 200, 30), 200) << "the soundtrack's name draws";
  EXPECT_GT(lit(781, 455, 200, 45), 400) << "\"Now playing\" draws";
  EXPECT_EQ(m_gl.Pixel(777, 306), orange) << "the highlight on the second song";
  EXPECT_NE(m_gl.Pixel(777, 250), orange);

  Tap(SDL_SCANCODE_UP);
  EXPECT_STREQ(song->m_url, "st:1000") << "Up chooses the first song";
  EXPECT_EQ(song->m_transportMode, 1);
  EXPECT_TRUE(song->m_isStreaming) << "and the clip plays it";
  RunTo(m_clock + 0.5);
  EXPECT_EQ(SongsText("NowPlaying"), "Now playing: Evening Tones");
  EXPECT_EQ(m_gl.Pixel(777, 250), orange) << "the highlight moved to the first song";
  EXPECT_NE(m_gl.Pixel(777, 306), orange);
  Tap(SDL_SCANCODE_UP);
  EXPECT_STREQ(song->m_url, "st:1000") << "there is no song above the first";
  RunTo(m_clock + 0.3);
  Tap(SDL_SCANCODE_DOWN);
  EXPECT_STREQ(song->m_url, "st:1001");
  EXPECT_EQ(SongsText("NowPlaying"), "Now playing: Morning Tones");
  Tap(SDL_SCANCODE_RIGHT);
  EXPECT_STREQ(song->m_url, "st:1001") << "the sample has one soundtrack";
}

// The screen saver with its delay from the shell's settings file: the curtain falls over the
// whole view, and the first key only lifts it.
class SampleShellScreenSaver : public SampleShell {
 protected:
  void PrepareTree() override {
    support::WriteTextFile(m_tree.Path("E/TDATA/QOR Sample/shell.ini"), "[ScreenSaver]\nDelay=3\n");
  }
};

TEST_F(SampleShellScreenSaver, TheCurtainFallsAfterTheDelayAndTheFirstKeyOnlyLiftsIt) {
  const Rgba item{51, 66, 127, 255};
  RunTo(2.9);
  EXPECT_EQ(m_gl.Pixel(226, 140), item);
  RunTo(3.6);
  const Rgba dark = m_gl.Pixel(226, 140);
  EXPECT_LT(dark.r, 20);
  EXPECT_LT(dark.g, 20);
  EXPECT_LT(dark.b, 30) << "the curtain is down";

  CTransform* highlight = Highlight();
  ASSERT_NE(highlight, nullptr);
  Tap(SDL_SCANCODE_DOWN);
  RunTo(m_clock + 0.6);
  EXPECT_EQ(m_gl.Pixel(226, 140), item) << "the curtain is up";
  EXPECT_EQ(highlight->m_translation.y, 218) << "the key that woke the screen saver moved nothing";
  Tap(SDL_SCANCODE_DOWN);
  RunTo(m_clock + 0.5);
  EXPECT_EQ(highlight->m_translation.y, 138);
  EXPECT_EQ(support::ReadTextFile(ShellSettingsPath()), "[ScreenSaver]\nDelay=3\n") << "a set delay stays";
}

TEST_F(SampleShellScreenSaver, TheCurtainCoversTheTextAndTheKeyboardToo) {
  RunTo(2.9);
  EXPECT_GT(TitlePixels(), 300);
  EXPECT_GT(ClockPixels(), 300);
  RunTo(3.6);
  EXPECT_EQ(TitlePixels(), 0) << "the title shines through the curtain";
  EXPECT_EQ(ClockPixels(), 0) << "the clock shines through the curtain";
  // The on-screen keyboard's keys in the lower left stay dark as well.
  int bright = 0;
  for (int y = 550; y < 670; y += 4)
    for (int x = 200; x < 530; x += 4)
      if (m_gl.Pixel(x, y).r > 120) ++bright;
  EXPECT_EQ(bright, 0) << "keyboard pixels shine through the curtain";
}

// The title and the clock keep their place on the screen in every level, wherever the level's
// view goes.
TEST_F(SampleShell, TheTextKeepsItsPlaceInEveryLevel) {
  RunTo(1.5);
  const int title = TitlePixels(), clock = ClockPixels();
  EXPECT_GT(title, 300);
  EXPECT_GT(clock, 300);
  const char* const levels[] = {"Gallery", "MusicRoom", "Memory"};
  for (int level = 0; level < 3; ++level) {
    SCOPED_TRACE(levels[level]);
    for (int i = 0; i < level; ++i) {
      Tap(SDL_SCANCODE_DOWN);
      RunTo(m_clock + 0.3);
    }
    Tap(SDL_SCANCODE_RETURN);
    RunTo(m_clock + 3.5);
    ASSERT_EQ(g_pCurLevel, Def<CLevel>(levels[level]));
    // The music room darkens everything behind its sphere, the text too.
    if (level != 1) {
      EXPECT_NEAR(TitlePixels(), title, title / 10) << "the title, and nothing else in its colour over it";
      EXPECT_NEAR(ClockPixels(), clock, clock / 5);
    } else {
      int warm = 0;
      for (int y = 60; y < 160; ++y)
        for (int x = 380; x < 900; ++x) {
          const Rgba p = m_gl.Pixel(x, y);
          if (p.r > 80 && p.r > 2 * p.b) ++warm;
        }
      EXPECT_GT(warm, title / 2) << "the title, darkened";
    }
    Tap(SDL_SCANCODE_BACKSPACE);
    RunTo(m_clock + 1.5);
    for (int i = 0; i < level; ++i) {
      Tap(SDL_SCANCODE_UP);
      RunTo(m_clock + 0.3);
    }
  }
}

TEST_F(SampleShell, TheMemoryScreenShowsTheSampleSavedGames) {
  RunTo(1.5);
  for (SDL_Scancode key : {SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN}) {
    Tap(key);
    RunTo(m_clock + 0.2);
  }
  EXPECT_EQ(g_pCurLevel, Def<CLevel>("Memory"));
  RunTo(m_clock + 1.5);
  EXPECT_EQ(CJoystick::c_pBoundJoystick, Def<CCorvaneNode>("MemoryInput"));
  auto* grid = dynamic_cast<CSavedGameGrid*>(Member(Def<CInstance>("Saves"), "Grid"));
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(s_titleCount, 3) << "the sample's own saved games";
  EXPECT_STREQ(s_titles[0].titleName, "Lantern Maze");
  EXPECT_STREQ(s_titles[1].titleName, "Orbit Golf");
  EXPECT_EQ(s_titles[1].saveCount, 6);
  EXPECT_EQ(grid->m_curTitle, 0);
  // The first title holds one save of one block: its counts read in the singular.
  auto* itemSize = dynamic_cast<CTextNode*>(Member(Def<CInstance>("Saves"), "ItemSize"));
  ASSERT_NE(itemSize, nullptr);
  ASSERT_NE(itemSize->m_text, nullptr);
  EXPECT_STREQ(itemSize->m_text, "1 block, 1 saved game");

  // The current title's header bar in the skin's XBOXgreen, the title icons loaded for the
  // icon material and drawn (the second title's is green).
  const Rgba header = m_gl.Pixel(400, 181);
  EXPECT_NEAR(header.r, 250, 12);
  EXPECT_NEAR(header.g, 210, 12);
  EXPECT_NEAR(header.b, 120, 12);
  bool loaded = false;
  for (const TXTCACHE& slot : TextureCache)
    loaded |= slot.m_szURL && std::strcmp(slot.m_szURL, "E:\\UDATA\\51520002\\TitleImage.xbx") == 0 && slot.m_pTexture;
  EXPECT_TRUE(loaded);
  int red = 0, green = 0;
  for (int y = 340; y < 375; ++y)
    for (int x = 207; x < 242; ++x) {
      const Rgba p = m_gl.Pixel(x, y);
      red += p.r;
      green += p.g;
    }
  EXPECT_GT(green, red * 1.15) << "the second title's green icon";

  // The pad moves through titles and saves.
  for (SDL_Scancode key : {SDL_SCANCODE_DOWN, SDL_SCANCODE_RIGHT, SDL_SCANCODE_RIGHT}) {
    Tap(key);
    RunTo(m_clock + 0.2);
  }
  EXPECT_EQ(grid->m_curTitle, 1);
  EXPECT_EQ(grid->m_curGridItem, 1);
  ASSERT_NE(itemSize->m_text, nullptr);
  EXPECT_NE(std::string(itemSize->m_text).find(" blocks"), std::string::npos) << itemSize->m_text;
  Tap(SDL_SCANCODE_BACKSPACE);
  EXPECT_EQ(g_pCurLevel, Def<CLevel>("MainMenu"));
}

// The selected save's date reads as the clock does, in the language's form (the sample speaks
// German: day.month.year and a 24-hour time): the local time of the save's folder. Run 13 hours
// east of UTC, where the local day is often not the UTC day.
TEST_F(SampleShell, TheMemoryScreenDatesASaveAsTheClockDoes) {
  const char* const oldZone = std::getenv("TZ");
  const std::string keptZone = oldZone ? oldZone : "";
  setenv("TZ", "UTC-13", 1);
  tzset();
  RunTo(1.5);
  for (SDL_Scancode key : {SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN}) {
    Tap(key);
    RunTo(m_clock + 0.2);
  }
  RunTo(m_clock + 1.5);
  for (SDL_Scancode key : {SDL_SCANCODE_DOWN, SDL_SCANCODE_RIGHT, SDL_SCANCODE_RIGHT}) {
    Tap(key);
    RunTo(m_clock + 0.2);
  }
  auto* grid = dynamic_cast<CSavedGameGrid*>(Member(Def<CInstance>("Saves"), "Grid"));
  auto* itemTime = dynamic_cast<CTextNode*>(Member(Def<CInstance>("Saves"), "ItemTime"));
  ASSERT_TRUE(grid && itemTime);
  ASSERT_EQ(grid->m_curTitle, 1);
  ASSERT_EQ(grid->m_curGridItem, 1);
  const DesktopTitle& title = s_titles[1];
  struct stat folder {};
  ASSERT_EQ(stat(m_tree.Path(std::string("E/UDATA/") + title.titleID + "/" + title.saves[1].folderName).c_str(), &folder), 0);
  std::tm local{};
  ASSERT_NE(localtime_r(&folder.st_mtime, &local), nullptr);
  char expected[64];
  std::snprintf(expected, sizeof(expected), "%02d.%02d.%d %d:%02d", local.tm_mday, local.tm_mon + 1,
                local.tm_year + 1900, local.tm_hour, local.tm_min);
  ASSERT_NE(itemTime->m_text, nullptr);
  EXPECT_STREQ(itemTime->m_text, expected);
  if (oldZone)
    setenv("TZ", keptZone.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// The music room's darkening (a layer's curtain over the room) comes and goes with the room's
// own fade: a spot of the backdrop beside the room's panels darkens and lightens by small steps
// from frame to frame, never at once.
TEST_F(SampleShell, TheMusicRoomsDarkeningFollowsTheRoomsFade) {
  RunTo(1.5);
  Tap(SDL_SCANCODE_DOWN);
  RunTo(m_clock + 0.3);
  const Rgba lit = m_gl.Pixel(1200, 400);
  ASSERT_GT(lit.b, 100) << "the backdrop's sky";
  // Frames of 1/20 s from now to the clock `until`: the largest change of the spot's blue.
  auto largestStep = [&](double until) {
    int largest = 0, previous = m_gl.Pixel(1200, 400).b;
    while (m_clock + 0.05 <= until + 1e-9) {
      Frame();
      const int now = m_gl.Pixel(1200, 400).b;
      largest = std::max(largest, std::abs(now - previous));
      previous = now;
    }
    return largest;
  };
  Tap(SDL_SCANCODE_RETURN);
  ASSERT_EQ(g_pCurLevel, Def<CLevel>("MusicRoom"));
  EXPECT_LE(largestStep(m_clock + 1.5), 12) << "the darkening came at once";
  const Rgba dark = m_gl.Pixel(1200, 400);
  EXPECT_NEAR(dark.b, lit.b * 0.45, 8) << "the room darkens what is behind it";
  Tap(SDL_SCANCODE_BACKSPACE);
  ASSERT_EQ(g_pCurLevel, Def<CLevel>("MainMenu"));
  EXPECT_LE(largestStep(m_clock + 1.5), 12) << "the darkening went at once";
  EXPECT_NEAR(m_gl.Pixel(1200, 400).b, lit.b, 3);
}

// Without a sound device the music room still lists the library (the songs' lengths, which only
// the mixer reads, stay unknown and are not shown), says plainly why nothing plays and shows no
// visualizer, which would stand there black.
class SampleShellWithoutSound : public SampleShell {
 protected:
  void PrepareTree() override {
    // SDL opens its audio for the mixer afresh, on a driver that does not exist.
    while (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  }
  void TearDown() override {
    SampleShell::TearDown();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
};

TEST_F(SampleShellWithoutSound, TheMusicRoomListsTheSongsAndSaysThereIsNoSoundDevice) {
  ASSERT_FALSE(DashAudio_IsInitialized());
  ASSERT_NO_FATAL_FAILURE(EnterMusicRoom());
  ASSERT_NE(Def<CInstance>("Songs"), nullptr);
  const struct {
    const char* node;
    const char* text;
  } kShown[] = {
      {"Title", "QOR Sampler"},   {"TotalTime", ""}, {"Name0", "Evening Tones"},
      {"Time0", ""},              {"Name1", "Morning Tones"},
      {"NowPlaying", "No sound device: music cannot play"},
  };
  for (const auto& shown : kShown) EXPECT_EQ(SongsText(shown.node), shown.text) << shown.node;
  EXPECT_EQ(Def<CAudioClip>("Song")->m_transportMode, 0);
  // The names and the two lines of the notice draw on the panel.
  int count = 0;
  for (int y = 455; y < 500; ++y)
    for (int x = 781; x < 981; ++x) {
      const Rgba p = m_gl.Pixel(x, y);
      if (p.r > 150 && p.g > 120 && p.r > p.b) ++count;
    }
  EXPECT_GT(count, 400) << "the notice draws";
  // No visualizer stands black at the upper left, where it would follow a song that plays: the
  // room's sky shows there.
  int black = 0;
  for (int y = 216; y < 288; ++y)
    for (int x = 268; x < 388; ++x)
      if (m_gl.Pixel(x, y).b < 12) ++black;
  EXPECT_LT(black, 120 * 72 / 20) << "a black visualizer panel without a sound device";
}

}  // namespace
