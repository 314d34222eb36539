// The emergency save: bytes made ready beforehand and written, from any thread or a signal
// handler, to the first place and name that takes them, never over anything that stands there
// (but the run's own file), once; with a line that says where, or how many bytes are lost and why.
#include "platform/emergency_save.h"

#include "platform/file.h"
#include "support/child_process.h"
#include "support/folder_swap.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Outcome = platform::EmergencyResult::Outcome;

class EmergencySaveTest : public testing::Test {
 protected:
  void TearDown() override { platform::PrepareEmergencySave(nullptr); }

  // A save of `bytes` to the places, each a folder of the test with its names.
  struct PlaceSpec {
    std::string folder;  // below the test's folder; made unless `made` is false
    std::vector<std::string> names;
    bool made = true;
    bool replaceFirst = false;
  };
  void Prepare(const std::string& bytes, const std::vector<PlaceSpec>& wantedPlaces) {
    auto save = std::make_unique<platform::EmergencySave>();
    save->bytes = bytes;
    save->subject = "[Test] The text";
    for (const PlaceSpec& wanted : wantedPlaces) {
      platform::EmergencyPlace place;
      const std::string path = folder + "/" + wanted.folder;
      if (wanted.made) support::WriteTextFile(path + "/.made", "");
      place.folder = path + "/";
      place.HoldPath(path);
      place.names = wanted.names;
      place.replaceFirst = wanted.replaceFirst;
      place.keptNote = "note " + wanted.folder;
      place.movedNote = "moved note " + wanted.folder;
      save->places.push_back(std::move(place));
    }
    platform::PrepareEmergencySave(std::move(save));
  }
  platform::EmergencyResult Save() {
    platform::EmergencyResult result;
    platform::EmergencySaveNow(1.0, &result);
    return result;
  }
  std::string At(const std::string& relative) const { return folder + "/" + relative; }

  const std::string folder = support::MakeTempFolder("emergency");
  const support::TreeRemover remove{folder};
};

TEST_F(EmergencySaveTest, TheBytesGoToTheFirstPlaceAndNameThatTakeThemOnce) {
  EXPECT_EQ(Save().outcome, Outcome::Nothing) << "nothing prepared";
  support::WriteTextFile(At("a/t.1/inside"), "a folder at the first name\n");
  support::WriteTextFile(At("a/t.2"), "a file at the second\n");
  Prepare("kept\n", {{"a", {"t.1", "t.2", "t.3", "t.4"}}, {"b", {"t.1"}}});
  platform::EmergencyResult r = Save();
  ASSERT_EQ(r.outcome, Outcome::Kept) << r.line;
  EXPECT_EQ(r.place, 0);
  EXPECT_EQ(std::string(r.path), At("a/t.3"));
  EXPECT_EQ(support::ReadTextFile(At("a/t.3")), "kept\n");
  EXPECT_EQ(support::ReadTextFile(At("a/t.2")), "a file at the second\n");
  const std::string line = "[Test] The text: kept in " + At("a/t.3") + " (note a)\n";
  EXPECT_EQ(std::string(r.line), line);
  // The same bytes are not written twice. Until the keeping's line is said, the next one to find
  // them kept is handed it: a quit signal may end the process before the writer says it.
  r = Save();
  EXPECT_EQ(r.outcome, Outcome::KeptBefore);
  EXPECT_EQ(std::string(r.line), line) << "the line of a keeping nobody has said yet";
  platform::EmergencyLineSaid();
  r = Save();
  EXPECT_EQ(r.outcome, Outcome::KeptBefore);
  EXPECT_EQ(std::string(r.line), "") << "a line said once is not handed out again";
  EXPECT_FALSE(support::PathExists(At("a/t.4")));

  // Prepared again (the bytes changed): written again, over the run's own file when it is first.
  Prepare("kept again\n", {{"a", {"t.3", "t.1", "t.4"}, true, true}});
  r = Save();
  ASSERT_EQ(r.outcome, Outcome::Kept) << r.line;
  EXPECT_EQ(std::string(r.path), At("a/t.3"));
  EXPECT_EQ(support::ReadTextFile(At("a/t.3")), "kept again\n");
  std::vector<std::string> left;  // and no temporary file stays behind
  ASSERT_TRUE(platform::ListDirectory(At("a"), &left));
  EXPECT_EQ(left, (std::vector<std::string>{".made", "t.1", "t.2", "t.3"}));
}

// A place whose folders are missing makes them as the bytes come; one that cannot take them
// passes them on, and the line says why it did not.
TEST_F(EmergencySaveTest, AFolderThatCannotTakeTheBytesPassesThemOnAndTheLineSaysWhy) {
  support::WriteTextFile(At("file"), "not a folder\n");
  for (int n = 1; n <= 3; ++n) support::WriteTextFile(At("taken/t." + std::to_string(n)), "taken\n");
  Prepare("kept\n", {{"taken", {"t.1", "t.2", "t.3"}}, {"file/below", {"t"}, false}, {"new/deeper", {"t"}, false}});
  const platform::EmergencyResult r = Save();
  ASSERT_EQ(r.outcome, Outcome::Kept) << r.line;
  EXPECT_EQ(r.place, 2);
  EXPECT_EQ(support::ReadTextFile(At("new/deeper/t")), "kept\n");
  EXPECT_EQ(std::string(r.line), "[Test] The text: kept in " + At("new/deeper/t") + " (note new/deeper; not in " +
                                     At("taken/") + ": every name from t.1 to t.3 is taken; not in " +
                                     At("file/below/") + ": Not a directory)\n");
}

TEST_F(EmergencySaveTest, BytesKeptNowhereAreCountedAndEachPlaceSaysWhy) {
  support::WriteTextFile(At("file"), "not a folder\n");
  support::WriteTextFile(At("one/t"), "taken\n");
  Prepare("twelve bytes", {{"one", {"t"}}, {"file/x", {"t"}, false}});
  const platform::EmergencyResult r = Save();
  EXPECT_EQ(r.outcome, Outcome::Lost);
  EXPECT_EQ(std::string(r.line), "[Test] The text and cannot be kept anywhere: 12 bytes are lost (" + At("one/") +
                                     ": t is taken; " + At("file/x/") + ": Not a directory)\n");
  EXPECT_EQ(support::ReadTextFile(At("one/t")), "taken\n");
}

// A file standing at the temporary's name (a second name of a user's file, say) is passed over,
// never cut and written into.
TEST_F(EmergencySaveTest, AFilePlantedAtTheTemporaryNameIsNeverWrittenInto) {
  support::WriteTextFile(At("users"), "the user's\n");
  platform::SetNextTemporaryRandomForTest(0x0badcafe);
  Prepare("kept\n", {{"a", {"t"}}});
  const std::string planted = At("a/.t.qor-tmp-" + std::to_string(::getpid()) + "-0badcafe");
  ASSERT_EQ(::link(At("users").c_str(), planted.c_str()), 0);
  const platform::EmergencyResult r = Save();
  ASSERT_EQ(r.outcome, Outcome::Kept) << r.line;
  EXPECT_EQ(support::ReadTextFile(At("a/t")), "kept\n");
  EXPECT_EQ(support::ReadTextFile(At("users")), "the user's\n");
  EXPECT_EQ(support::ReadTextFile(planted), "the user's\n");
}

// The line says only what is true. The folder is held from the moment the bytes are made ready,
// and they go there whatever happens to its path; should that path lead elsewhere by then
// (the folder renamed and another made or linked at its name), the line says the folder moved,
// names where it is now, and gives the note for that case: the one for the path (that the file
// is found there again) would not hold.
TEST_F(EmergencySaveTest, TheLineNamesWhereTheBytesAreWhenTheFolderWasMovedSince) {
  std::string real;
  ASSERT_TRUE(platform::RealPath(folder, &real));
  auto renamed = [&](const std::string& from, const std::string& to) {
    return platform::Rename(At(from), At(to));
  };
  struct Row {
    const char* why;
    PlaceSpec place;
    std::function<bool()> move;
    std::string keptIn;  // where the bytes are, as the line names it
    bool moved;
  };
  const std::vector<Row> rows = {
      {"renamed, and another made at its name", {"a", {"t"}},
       [&] { return renamed("a", "a.old") && platform::MakeDirectory(At("a")); }, real + "/a.old/t", true},
      {"renamed, and a link to another folder put at its name", {"b", {"t"}},
       [&] {
         return renamed("b", "b.old") && platform::MakeDirectory(At("elsewhere")) &&
                ::symlink(At("elsewhere").c_str(), At("b").c_str()) == 0;
       },
       real + "/b.old/t", true},
      {"a folder still to be made, in one renamed and made again", {"c/new", {"t"}, false},
       [&] { return renamed("c", "c.old") && platform::MakeDirectory(At("c")); }, real + "/c.old/new/t", true},
      {"renamed, and a link to it put at its name: the path still leads there", {"d", {"t"}},
       [&] { return renamed("d", "d.old") && ::symlink(At("d.old").c_str(), At("d").c_str()) == 0; }, At("d/t"),
       false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    if (!r.place.made) platform::MakeDirectory(At(r.place.folder.substr(0, r.place.folder.find('/'))));
    Prepare("kept\n", {r.place});
    ASSERT_TRUE(r.move());
    const platform::EmergencyResult kept = Save();
    ASSERT_EQ(kept.outcome, Outcome::Kept) << kept.line;
    EXPECT_EQ(kept.moved, r.moved);
    EXPECT_EQ(std::string(kept.path), r.keptIn);
    EXPECT_EQ(support::ReadTextFile(r.keptIn), "kept\n");
    const std::string held = At(r.place.folder + "/");
    EXPECT_EQ(std::string(kept.line),
              r.moved ? "[Test] The text: kept in " + r.keptIn + " (the folder that was at " + held +
                            " was moved or replaced while the program ran; moved note " + r.place.folder + ")\n"
                      : "[Test] The text: kept in " + r.keptIn + " (note " + r.place.folder + ")\n");
  }

  // Where the folder went cannot always be told (here /proc is not there to say it): the line
  // says the bytes are in the folder that was at the path.
  int status = -1;
  std::string reason;
  const support::HiddenProcRun run = support::RunWithProcHidden(
      [&] {
        Prepare("kept\n", {{"e", {"t.1", "t.2"}}, {"f", {"t"}}});
        support::WriteTextFile(At("e/t.1"), "taken\n");
        if (!renamed("e", "e.old") || !platform::MakeDirectory(At("e"))) return 10;
        const platform::EmergencyResult kept = Save();
        const std::string line = "[Test] The text: kept as t.2 in the folder that was at " + At("e/") +
                                 " (moved or replaced while the program ran, to where cannot be told; moved note e)\n";
        if (kept.outcome != Outcome::Kept || !kept.moved || kept.path[0] != '\0') return 11;
        if (std::string(kept.line) != line) return 12;
        return support::ReadTextFile(At("e.old/t.2")) == "kept\n" ? 0 : 13;
      },
      &status, &reason);
  ASSERT_NE(run, support::HiddenProcRun::Failed) << reason;
  if (run == support::HiddenProcRun::NotPermitted) GTEST_SKIP() << "/proc cannot be hidden here: " << reason;
  EXPECT_EQ(status, 0);
}

platform::EmergencyResult s_keptInTheHandler;

// A write past the file size limit gets SIGXFSZ on its own thread, the one keeping the bytes:
// the handler keeps them too, willing to wait far longer than the test does.
void KeepInTheHandler(int) {
  support::LimitFileSize(RLIM_INFINITY);
  platform::EmergencySaveNow(3600.0, &s_keptInTheHandler);
}

// A keeping in a signal handler on the very thread that is writing the bytes does not wait for
// that writer, which goes on only once the handler returns: it writes them itself, at once.
TEST_F(EmergencySaveTest, AHandlerOnTheWritersOwnThreadDoesNotWaitForIt) {
  // More than the limit, which stays far above what standard error takes meanwhile.
  const std::string bytes(size_t{1} << 20, 'x');
  // Made ready by the child itself: what a forked copy finds made ready it leaves to its parent.
  auto prepare = [&] { Prepare(bytes, {{"a", {"t.1", "t.2"}}, {"b", {"t"}}}); };
  EXPECT_EXIT(
      {
        support::EndChildAfter();
        prepare();
        support::OnFileSizeLimit(KeepInTheHandler);
        support::LimitFileSize(256 * 1024);
        platform::EmergencyResult r;
        platform::EmergencySaveNow(0.0, &r);
        ::_exit(s_keptInTheHandler.outcome == Outcome::Kept && s_keptInTheHandler.place == 0 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(support::ReadTextFile(At("a/t.1")) == bytes) << "not kept by the handler";
}

// A forked copy of the process (a child before it runs another program) writes nothing: the
// bytes are the parent's to keep.
TEST_F(EmergencySaveTest, AForkedCopyWritesNothing) {
  Prepare("kept\n", {{"a", {"t"}}});
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::EmergencyResult r;
    platform::EmergencySaveNow(0.0, &r);
    ::_exit(r.outcome == Outcome::Nothing ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(support::PathExists(At("a/t")));
}

TEST(UserKeepingFolders, TheStateFolderThenTheCacheFolderThenHome) {
  struct Row {
    const char* state;
    const char* cache;
    std::vector<std::string> folders;
    const char* why;
  };
  const std::vector<Row> rows = {
      {"/s", "/c", {"/s/app", "/c/app", "/h"}, "both set"},
      {nullptr, nullptr, {"/h/.local/state/app", "/h/.cache/app", "/h"}, "the defaults below home"},
      {"relative/state", "", {"/h/.local/state/app", "/h/.cache/app", "/h"}, "not absolute: passed over"},
  };
  for (const Row& r : rows) {
    const support::ScopedVariable home("HOME", "/h");
    const support::ScopedVariable state("XDG_STATE_HOME", r.state);
    const support::ScopedVariable cache("XDG_CACHE_HOME", r.cache);
    EXPECT_EQ(platform::UserKeepingFolders("app"), r.folders) << r.why;
  }
  const support::ScopedVariable noHome("HOME", nullptr);
  const support::ScopedVariable noState("XDG_STATE_HOME", nullptr);
  const support::ScopedVariable noCache("XDG_CACHE_HOME", nullptr);
  EXPECT_TRUE(platform::UserKeepingFolders("app").empty());
}

}  // namespace
