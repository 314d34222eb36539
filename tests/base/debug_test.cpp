/*
 * Tests the diagnostic helpers from base/debug.h and the out-of-memory handling from
 * base/memutil.h, reading their output through a diag::Capture. Trace and DebugTrace must drop one
 * leading marker and stop at 511 characters. The HRESULT tests fix the exact error text, the
 * message-box test fixes the count after which messages stop, and the assert test shows that
 * failed checks print and execution carries on. The NewFailedLadder fixture swaps the cache
 * cleanup hooks for FakeCache counters and calls Memory_Init on entry and exit, so every ladder
 * test starts at rung 0 and later tests get the previous hooks back.
 */
#include "base/debug.h"
#include "base/memutil.h"
#include "platform/diag_sink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

TEST(Trace, DropsOneLeadingMarkerAndKeepsTheRest) {
  struct Case {
    std::string format;
    std::string expected;
    const char* why;
  } cases[] = {
      {"\x01", "", "a lone marker writes nothing"},
      {"\x01\x01x\n", "\x01x\n", "only the first of two markers is dropped"},
      {"\x02mesh\n", "\x02mesh\n", "the 0x02 marker is written out"},
      {"plain", "plain", "no newline is added"},
  };
  for (const auto& c : cases) {
    // A fresh Capture per case keeps each case's output apart from the others.
    diag::Capture capture;
    Trace("%s", c.format.c_str());
    EXPECT_EQ(capture.error(), c.expected) << c.why;
  }
}

// 700 characters go in and 511 come out, and the return value counts what was written, not what
// was asked for.
TEST(Trace, CutsAt511Characters) {
  diag::Capture capture;
  std::string longText(700, 'a');
  int written = Trace("%s", longText.c_str());
  EXPECT_EQ(written, 511);
  EXPECT_EQ(capture.error(), std::string(511, 'a'));
}

// 510 letters plus the line end make exactly 511 characters and pass whole. From 511 letters on,
// the text becomes 507 letters, three dots and the line end, which is again 511, so the next Trace
// still starts its own line.
TEST(Trace, ACutLineKeepsItsLineEndSoTheNextStartsALineOfItsOwn) {
  struct Case {
    size_t letters;
    std::string expected;
    const char* why;
  } cases[] = {
      {510, std::string(510, 'a') + "\n", "510 letters and the line end fill the buffer"},
      {511, std::string(507, 'a') + "...\n", "one letter too many: the line end stays"},
      {512, std::string(507, 'a') + "...\n", "two too many"},
      {2000, std::string(507, 'a') + "...\n", "far too many"},
  };
  for (const auto& c : cases) {
    diag::Capture capture;
    Trace("%s\n", std::string(c.letters, 'a').c_str());
    Trace("> next\n");
    EXPECT_EQ(capture.error(), c.expected + "> next\n") << c.why;
  }
}

// Capture(true) also collects debugger output. The call returns 24, the length of "Palette blend:
// 0.250000\n", and nothing reaches the error stream.
TEST(DebugTrace, GoesToTheDebuggerOutputAloneAndIsCutAsTraceIs) {
  diag::Capture capture(true);
  EXPECT_EQ(DebugTrace("Palette blend: %f\n", 0.25), 24);
  EXPECT_EQ(capture.debugger(), "Palette blend: 0.250000\n");
  EXPECT_EQ(capture.error(), "");
  // Clear empties the captured text, so the next check sees only the cut 700-character call.
  capture.Clear();
  EXPECT_EQ(DebugTrace("%s", std::string(700, 'a').c_str()), 511);
  EXPECT_EQ(capture.debugger(), std::string(511, 'a'));
}

// Worked through 0x8007000E: the facility is bits 16 to 28, 0x007 = 7, and the code is the low 16
// bits, 0x000E = 14. 0xFFFFFFFF shows both masks: 8191 is thirteen set bits and 65535 is sixteen.
TEST(ErrorString, FacilityKeepsThirteenBitsAndCodeSixteen) {
  struct Case {
    uint32_t hr;
    const char* expected;
  } cases[] = {
      {0x8007000Eu, "HRESULT 0x8007000e (facility 7, code 14)"},
      {0x80004005u, "HRESULT 0x80004005 (facility 0, code 16389)"},
      {0xFFFFFFFFu, "HRESULT 0xffffffff (facility 8191, code 65535)"},
  };
  for (const auto& c : cases) {
    char buffer[100];
    CorvaneGetErrorString(static_cast<HRESULT>(c.hr), buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, c.expected);
  }
  // An 8-byte buffer holds seven characters and the NUL, so the text is cut to "HRESULT" and still
  // ends in a NUL.
  char tiny[8];
  CorvaneGetErrorString(E_FAIL, tiny, sizeof(tiny));
  EXPECT_STREQ(tiny, "HRESULT");
}

// A null function name prints as "unknown". The \x01 before the second line is kept in the output,
// which matches the one-leading-marker rule above.
TEST(LogComError, WritesTwoLinesAndKeepsTheSecondMarker) {
  diag::Capture capture;
  LogComError(E_OUTOFMEMORY, nullptr);
  EXPECT_EQ(capture.error(),
            "[COM] Error in function: unknown\n\x01[COM] HRESULT 0x8007000e (facility 7, code 14)\n");
}

// The count is reset first so earlier tests don't shift it. The tenth call prints its text
// unformatted ("%s" stays) plus a suppression line, and the eleventh prints nothing and returns 0.
TEST(MessageBox, TenthIsFollowedBySuppressionAndEleventhIsSilent) {
  ResetMessageBoxCount();
  diag::Capture capture;
  for (int i = 1; i <= 9; ++i) CorvaneMessageBox("m", 0);
  capture.Clear();
  CorvaneMessageBox("%s tenth", 0);
  EXPECT_EQ(capture.error(), "[MessageBox] %s tenth\n[MessageBox] (suppressing further messages)\n");
  capture.Clear();
  EXPECT_EQ(CorvaneMessageBox("eleventh", 0), 0);
  EXPECT_EQ(capture.error(), "");
  ResetMessageBoxCount();
}

// The lines after each failed check still run, so reached ends at 2. The output begins with
// "[ASSERT] " and names this file and the failing expression or HRESULT.
TEST(Assert, FailedChecksPrintTheirLineAndCarryOn) {
  diag::Capture capture;
  int reached = 0;
  CORVANE_ASSERT(1 + 1 == 3);
  ++reached;
  CORVANE_ASSERT_HR(E_FAIL);
  ++reached;
  CORVANE_ASSERT(true);
  CORVANE_ASSERT_HR(S_OK);
  EXPECT_EQ(reached, 2);
  const std::string& out = capture.error();
  EXPECT_NE(out.find("debug_test.cpp:"), std::string::npos);
  EXPECT_NE(out.find(": 1 + 1 == 3\n"), std::string::npos);
  EXPECT_NE(out.find(": HRESULT 0x80004005\n"), std::string::npos);
  EXPECT_EQ(out.rfind("[ASSERT] ", 0), 0u);
}

// A fake cache that frees a fixed number of units, one per call.
struct FakeCache {
  static int textures;
  static int meshes;
  static int textureCalls;
  static int meshCalls;
  // Each call counts itself, then takes one unit and returns true while any remain. At zero it
  // returns false, which is what moves the ladder to its next rung.
  static bool CleanTextures() { ++textureCalls; return textures > 0 && textures-- > 0; }
  static bool CleanMeshes() { ++meshCalls; return meshes > 0 && meshes-- > 0; }
};
// Static members need one definition here, and as statics they start at zero.
int FakeCache::textures, FakeCache::meshes, FakeCache::textureCalls, FakeCache::meshCalls;

class NewFailedLadder : public ::testing::Test {
 protected:
  // The old hooks are saved before replacement. Memory_Init runs last so the ladder starts at rung
  // 0 with these hooks in place.
  void SetUp() override {
    m_prevTex = g_cacheCleanupHooks.textures;
    m_prevMesh = g_cacheCleanupHooks.meshes;
    g_cacheCleanupHooks.textures = &FakeCache::CleanTextures;
    g_cacheCleanupHooks.meshes = &FakeCache::CleanMeshes;
    FakeCache::textureCalls = FakeCache::meshCalls = 0;
    Memory_Init();
  }
  void TearDown() override {
    g_cacheCleanupHooks.textures = m_prevTex;
    g_cacheCleanupHooks.meshes = m_prevMesh;
    Memory_Init();
  }
  bool (*m_prevTex)() = nullptr;
  bool (*m_prevMesh)() = nullptr;
};

// Call 1 and call 2 each free a texture and stay on rung 0. Call 3 finds no textures and steps to
// 1. Call 4 asks only the mesh hook, even though textures were refilled, and frees the one mesh.
// Call 5 finds no meshes and steps to 2.
TEST_F(NewFailedLadder, ClimbsOnlyWhenARungHasNothingLeftAndNeverComesBack) {
  FakeCache::textures = 2;
  FakeCache::meshes = 1;
  diag::Capture capture;
  EXPECT_TRUE(NewFailed(100));
  EXPECT_TRUE(NewFailed(100));
  EXPECT_EQ(g_nNewFailedState, 0);
  EXPECT_TRUE(NewFailed(100));  // texture cache empty now: next rung
  EXPECT_EQ(g_nNewFailedState, 1);
  FakeCache::textures = 5;  // refilled, but the ladder never steps back
  EXPECT_TRUE(NewFailed(100));
  EXPECT_EQ(FakeCache::textureCalls, 3);
  EXPECT_EQ(FakeCache::meshCalls, 1);
  EXPECT_EQ(g_nNewFailedState, 1);
  EXPECT_TRUE(NewFailed(100));
  EXPECT_EQ(g_nNewFailedState, 2);
  EXPECT_NE(capture.error().find("[Memory] new failed to allocate 100 bytes!\n\x02" "[Memory] Cleaning the mesh cache!\n"),
            std::string::npos);
  EXPECT_EQ(capture.error().rfind("[Memory] new failed to allocate 100 bytes!\n\x02" "[Memory] Cleaning the texture cache!\n", 0),
            0u);
  Memory_Init();
  EXPECT_EQ(g_nNewFailedState, 0);
}

// With both hooks empty, the first two calls step through rungs 0 and 1, and the third reaches the
// last rung, which exits with status 1. EXPECT_EXIT runs the block in a child process so the test
// binary survives.
TEST_F(NewFailedLadder, LastRungEndsTheProgramWithStatusOne) {
  FakeCache::textures = 0;
  FakeCache::meshes = 0;
  EXPECT_EXIT(
      {
        NewFailed(4096);
        NewFailed(4096);
        NewFailed(4096);
      },
      ::testing::ExitedWithCode(1), "zarad: out of memory \\(failed to allocate 4096 bytes\\)");
}

// An allocation that cannot be served anywhere in the program (a container, a "new" deep in the
// engine) climbs the same ladder, retrying after every rung, and never throws.
TEST_F(NewFailedLadder, EveryFailedAllocationClimbsTheLadderAndNeverThrows) {
  FakeCache::textures = 2;
  FakeCache::meshes = 1;
  // 2^62 + 123 = 4611686018427388027, the byte count the exit message must report.
  const size_t cbHuge = (size_t{1} << 62) + 123;  // more than any machine has
  // The expected output shows a retry after every rung: three texture messages (two that free, one
  // that finds none) and two mesh messages come before the exit.
  EXPECT_EXIT(
      {
        try {
          std::vector<char> bytes;
          bytes.reserve(cbHuge);
        } catch (...) {
          // A thrown exception exits with 3 instead, which fails the expected status 1.
          std::fputs("an exception escaped\n", stderr);
          std::exit(3);
        }
      },
      ::testing::ExitedWithCode(1),
      "(Cleaning the texture cache!.*){3}Cleaning the mesh cache!.*Cleaning the mesh cache!.*"
      "zarad: out of memory \\(failed to allocate 4611686018427388027 bytes\\)");
  // The nothrow form tries once and leaves the ladder to its caller.
  diag::Capture capture;
  // The death test ran in a child, so this process is still at rung 0; the nothrow form returns
  // null here without printing or climbing.
  void* p = ::operator new(cbHuge, std::nothrow);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(capture.error(), "");
  EXPECT_EQ(g_nNewFailedState, 0);
}

}  // namespace
