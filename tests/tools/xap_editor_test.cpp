// The "XAP Editor" window without a scene: the file list of the extracted archive folders, the
// confinement of its files to "xboxfs/Q/Xips", loading and saving, the questions that keep text
// that is not saved, and the window driven through a real ImGui context. The rebuilds of the
// scene are tested on a GL target in tests/host/scene_rebuild_test.cpp.
#include "tools/xap_editor.h"

#include "app/main_loop.h"
#include "content/file_util.h"
#include "host/dashapp.h"
#include "host/host_frame.h"
#include "host/host_state.h"
#include "platform/diag_sink.h"
#include "platform/file.h"
#include "scene/inline.h"
#include "script/class.h"
#include "script/instance.h"
#include "support/content_tree.h"
#include "support/engine_registration.h"
#include "support/folder_swap.h"
#include "support/imgui_driver.h"
#include "support/temp_files.h"
#include "support/xap_compile.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace {

float s_now = 0.0f;
float TestClock() { return s_now; }

class XapEditorTest : public testing::Test {
 protected:
  void SetUp() override {
    TheXapEditor().clock = TestClock;
    s_now = 100.0f;
    g_xapEditorOpen = true;
    g_desktopRestartRequested = false;
  }
  void TearDown() override {
    XapEditor_Cleanup();
    support::ResetEngine();
    g_xapEditorOpen = false;
    g_desktopRestartRequested = false;
    host::SetExecForTest(nullptr);
  }
  XapEditor& e() { return TheXapEditor(); }
  std::string Xips(const std::string& relative) const { return tree.Path("Q/Xips/" + relative); }

  support::ScopedContentTree tree;
  // What the content folder cannot take goes to the user's own folders: here, the test's.
  const std::string user = support::MakeTempFolder("user");
  const support::TreeRemover removeUser{user};
  const std::string home = user + "/home", state = user + "/state", cache = user + "/cache";
  const support::ScopedVariable homeVariable{"HOME", home.c_str()};
  const support::ScopedVariable stateVariable{"XDG_STATE_HOME", state.c_str()};
  const support::ScopedVariable cacheVariable{"XDG_CACHE_HOME", cache.c_str()};
};

TEST_F(XapEditorTest, TheFileListHoldsTheXapFilesOfTheArchiveFoldersOnly) {
  tree.Write("Q/Xips/default/default.xap", "");
  tree.Write("Q/Xips/music/music.xap", "");
  tree.Write("Q/Xips/music/deep/a/b.xap", "");
  tree.Write("Q/Xips/top.xap", "");
  tree.Write("Q/Xips/X.XAP", "");
  tree.Write("Q/Xips/x.xap", "");  // five characters: long enough
  tree.Write("Q/Xips/.hidden.xap", "");
  tree.Write("Q/Xips/.git/inside.xap", "");
  tree.Write("Q/Xips/a.xa", "");
  tree.Write("Q/Xips/notes.txt", "");
  const std::string outside = support::MakeTempFolder("outside");
  const support::TreeRemover removeOutside(outside);
  support::WriteTextFile(outside + "/evil.xap", "");
  ASSERT_EQ(symlink(outside.c_str(), Xips("linked").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/evil.xap").c_str(), Xips("alias.xap").c_str()), 0);

  const std::string folder = XipsFolder();
  EXPECT_EQ(folder, tree.Path("Q/Xips"));
  const std::vector<std::string> files = ScanXapFiles(folder);
  // A folder's own files before its sub-folders' ("music" before "music/deep/a").
  const std::vector<std::string> expected = {Xips("top.xap"), Xips("X.XAP"), Xips("x.xap"), Xips("default/default.xap"),
                                             Xips("music/music.xap"), Xips("music/deep/a/b.xap")};
  EXPECT_EQ(files, expected);

  struct Row {
    std::string path;
    std::string folder;
  };
  const std::vector<Row> rows = {{Xips("music/music.xap"), "music"},
                                 {Xips("top.xap"), "Xips"},
                                 {Xips("music/deep/a/b.xap"), "music/deep/a"}};
  for (const Row& r : rows) EXPECT_EQ(BrowseFolderOf(r.path, folder + "/"), r.folder) << r.path;

  EXPECT_FALSE(IsXapFileName(".xap"));
  EXPECT_TRUE(IsXapFileName("a.Xap"));
}

// The archive folders are found below the drive's root on held folders: where "Q" or "Q/Xips"
// is a link out of the tree, nothing outside is listed.
TEST_F(XapEditorTest, TheFileListNeverListsAFolderOutsideTheTree) {
  const std::string outside = support::MakeTempFolder("outside");
  const support::TreeRemover removeOutside(outside);
  support::WriteTextFile(outside + "/Xips/evil.xap", "");
  support::WriteTextFile(outside + "/evil.xap", "");
  for (const std::string& link : {std::string("Q/Xips"), std::string("Q")}) {
    SCOPED_TRACE(link);
    support::RemoveTree(tree.Path("Q"));
    if (link != "Q") tree.MakeFolder("Q");
    ASSERT_EQ(symlink((link == "Q" ? outside : outside + "/Xips").c_str(), tree.Path(link).c_str()), 0);
    diag::Capture capture;
    EXPECT_EQ(ScanXapFiles(XipsFolder()), std::vector<std::string>{});
  }
  // A link inside the tree leads where it points.
  support::RemoveTree(tree.Path("Q"));
  tree.Write("Q/Real/inside.xap", "");
  ASSERT_EQ(symlink("Real", tree.Path("Q/Xips").c_str()), 0);
  EXPECT_EQ(ScanXapFiles(XipsFolder()), std::vector<std::string>{Xips("inside.xap")});
}

TEST_F(XapEditorTest, FilesOpenAndSaveOnlyInsideTheArchiveFolders) {
  tree.Write("Q/Xips/scene.xap", "Group { }\n");
  tree.Write("Q/elsewhere.xap", "Group { }\n");
  const std::string outside = support::MakeTempFolder("outside");
  const support::TreeRemover removeOutside(outside);
  support::WriteTextFile(outside + "/evil.xap", "secret");
  ASSERT_EQ(symlink((outside + "/evil.xap").c_str(), Xips("alias.xap").c_str()), 0);

  struct Row {
    std::string path;
    const char* why;
  };
  const std::vector<Row> refused = {
      {tree.Path("Q/elsewhere.xap"), "beside the folder"},
      {Xips("../elsewhere.xap"), "climbing out with .."},
      {Xips("alias.xap"), "a link leading out"},
      {outside + "/evil.xap", "somewhere else entirely"},
  };
  for (const Row& r : refused) {
    EXPECT_FALSE(e().LoadFile(r.path)) << r.why;
    EXPECT_FALSE(e().HasBuffer()) << r.why;
    EXPECT_EQ(std::string(e().status).rfind("Not opened:", 0), 0u) << r.why << ": " << e().status;
  }
  EXPECT_FALSE(e().LoadFile(Xips("missing.xap")));
  EXPECT_EQ(std::string(e().status), "Failed to open: " + Xips("missing.xap"));

  ASSERT_TRUE(e().LoadFile(Xips("scene.xap")));
  EXPECT_STREQ(e().status, "Loaded 10 bytes");
  EXPECT_EQ(e().editor.GetText(), "Group { }\n");
  e().editor.SetCursorPosition(TextEditor::Coordinates(1, 0));
  e().editor.InsertText("Transform { }\n");
  ASSERT_TRUE(e().SaveFile());
  EXPECT_STREQ(e().status, "Saved 24 bytes");
  EXPECT_EQ(support::ReadTextFile(Xips("scene.xap")), "Group { }\nTransform { }\n");
  std::vector<std::string> names;
  ASSERT_TRUE(platform::ListDirectory(tree.Path("Q/Xips"), &names));
  EXPECT_EQ(names, (std::vector<std::string>{"alias.xap", "scene.xap"})) << "no temporary file is left";

  // A save that cannot replace the file says so and leaves what is there.
  platform::RemoveFile(Xips("scene.xap"));
  platform::MakeDirectory(Xips("scene.xap"));
  EXPECT_FALSE(e().SaveFile());
  EXPECT_STREQ(e().status, "Failed to save!");
  EXPECT_TRUE(platform::IsDirectory(Xips("scene.xap")));
}

// What counts as inside the folder the editor works in: the real path lies below it (not in a
// sibling whose name begins with the folder's), and a file not made yet has a plain name.
TEST_F(XapEditorTest, TheFolderCheckTakesTheRealPathAndPlainNewNamesOnly) {
  tree.Write("Q/Xips/scene.xap", "");
  tree.Write("Q/XipsOld/scene.xap", "");
  ASSERT_EQ(symlink("../XipsOld", Xips("old").c_str()), 0);
  ASSERT_EQ(symlink((tree.Path("Q/XipsOld/scene.xap")).c_str(), Xips("old.xap").c_str()), 0);
  struct Row {
    std::string path;
    bool inside;
    const char* why;
  };
  const std::vector<Row> rows = {
      {Xips("scene.xap"), true, "a file in it"},
      {Xips("new.xap"), true, "a new file with a plain name"},
      {Xips("sub/../scene.xap"), false, "a folder on the way that does not exist"},
      {tree.Path("Q/XipsOld/scene.xap"), false, "a sibling folder whose name begins with the folder's"},
      {Xips("old/scene.xap"), false, "a link to that sibling folder"},
      {Xips("old.xap"), false, "a link to a file in that sibling folder"},
      {Xips("old/new.xap"), false, "a new file in that sibling folder"},
      {Xips("new:1.xap"), false, "a new name with a colon"},
      {Xips("new..xap"), false, "a new name with \"..\""},
      {Xips(".."), false, "the folder above"},
      {XipsFolder(), false, "the folder itself"},
  };
  for (const Row& r : rows) EXPECT_EQ(IsInsideFolder(r.path, XipsFolder()), r.inside) << r.path << ": " << r.why;
}

TEST_F(XapEditorTest, AFileTooLargeForTheEditorIsRefusedAndABinaryOneComesBackByteForByte) {
  tree.Write("Q/Xips/scene.xap", "Group { }\n");
  ASSERT_TRUE(e().LoadFile(Xips("scene.xap")));
  // A sparse file: as large as the editor may hold it would take its memory many times over;
  // past 2 GiB on one line its positions would overflow.
  tree.Write("Q/Xips/huge.xap", "");
  ASSERT_EQ(truncate(Xips("huge.xap").c_str(), static_cast<off_t>(kMaxXapFileBytes) + 1), 0);
  EXPECT_FALSE(e().LoadFile(Xips("huge.xap")));
  EXPECT_EQ(std::string(e().status).rfind("Failed to open: " + Xips("huge.xap"), 0), 0u) << e().status;
  EXPECT_EQ(e().path, Xips("scene.xap")) << "the loaded file stays";
  EXPECT_TRUE(e().editor.GetText() == "Group { }\n") << "the loaded text stays";

  std::string binary;
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 7919) & 0xFF));
  binary += std::string(100000, 'x');  // one long line
  tree.Write("Q/Xips/binary.xap", binary);
  ASSERT_TRUE(e().LoadFile(Xips("binary.xap")));
  e().editor.SetCursorPosition(TextEditor::Coordinates(e().editor.GetTotalLines(), 0));
  e().editor.InsertText("!");
  ASSERT_TRUE(e().SaveFile());
  EXPECT_TRUE(support::ReadTextFile(Xips("binary.xap")) == binary + "!") << "the bytes come back as they were";
}

TEST_F(XapEditorTest, SavingThroughALinkInsideTheFolderWritesTheFileItNames) {
  tree.Write("Q/Xips/real/scene.xap", "Group { }\n");
  ASSERT_EQ(symlink("real/scene.xap", Xips("alias.xap").c_str()), 0);
  ASSERT_TRUE(e().LoadFile(Xips("alias.xap")));
  e().editor.SetCursorPosition(TextEditor::Coordinates(1, 0));
  e().editor.InsertText("Transform { }\n");
  ASSERT_TRUE(e().SaveFile());
  EXPECT_EQ(platform::GetLinkState(Xips("alias.xap")), platform::LinkState::Link) << "the link stays a link";
  EXPECT_EQ(support::ReadTextFile(Xips("real/scene.xap")), "Group { }\nTransform { }\n");
  std::vector<std::string> names;
  ASSERT_TRUE(platform::ListDirectory(Xips("real"), &names));
  EXPECT_EQ(names, std::vector<std::string>{"scene.xap"}) << "no temporary file is left";
}

TEST_F(XapEditorTest, TheStatusShowsForTwoSecondsAndFadesOverTheThird) {
  const std::vector<std::pair<float, float>> rows = {{0.0f, 1.0f}, {2.0f, 1.0f}, {2.5f, 0.5f}, {3.0f, 0.0f}, {10.0f, 0.0f}};
  for (const auto& r : rows) EXPECT_FLOAT_EQ(StatusAlpha(r.first), r.second) << r.first;
}

TEST_F(XapEditorTest, OpeningAnotherFileAsksWhatToDoWithTextThatIsNotSaved) {
  tree.Write("Q/Xips/a.xap", "A\n");
  tree.Write("Q/Xips/b.xap", "B\n");
  ASSERT_TRUE(e().LoadFile(Xips("a.xap")));
  e().RequestOpen(Xips("b.xap"), nullptr, "");  // nothing changed: opens at once
  EXPECT_EQ(e().path, Xips("b.xap"));
  e().editor.InsertText("edit ");
  EXPECT_TRUE(e().HasUnsavedChanges());

  e().RequestOpen(Xips("a.xap"), nullptr, "");
  EXPECT_EQ(e().ask, XapEditor::Ask::Open);
  EXPECT_EQ(e().path, Xips("b.xap"));
  e().AnswerCancel();
  EXPECT_EQ(e().ask, XapEditor::Ask::None);
  EXPECT_EQ(e().editor.GetText(), "edit B\n");

  e().RequestOpen(Xips("a.xap"), nullptr, "");
  e().AnswerSave();
  EXPECT_EQ(e().path, Xips("a.xap"));
  EXPECT_EQ(support::ReadTextFile(Xips("b.xap")), "edit B\n");

  e().editor.InsertText("gone ");
  e().RequestOpen(Xips("b.xap"), nullptr, "");
  e().AnswerDiscard();
  EXPECT_EQ(e().path, Xips("b.xap"));
  EXPECT_EQ(support::ReadTextFile(Xips("a.xap")), "A\n");
}

TEST_F(XapEditorTest, ARestartWaitsForAnAnswerWhileTextIsNotSaved) {
  tree.Write("Q/Xips/a.xap", "A\n");
  int runs = 0;
  host::SetExecForTest([&](const std::vector<std::string>&, std::string*) {
    ++runs;
    return true;
  });
  ASSERT_TRUE(e().LoadFile(Xips("a.xap")));
  g_desktopRestartRequested = true;
  host::RestartIfRequested();
  EXPECT_EQ(runs, 1) << "nothing to lose: the restart goes ahead";

  e().editor.InsertText("new ");
  g_xapEditorOpen = false;
  g_desktopRestartRequested = true;
  host::RestartIfRequested();
  EXPECT_EQ(runs, 1) << "held back";
  EXPECT_EQ(e().ask, XapEditor::Ask::Restart);
  EXPECT_TRUE(g_xapEditorOpen) << "the question shows in the editor";
  EXPECT_FALSE(g_desktopRestartRequested);

  e().AnswerSave();
  EXPECT_TRUE(g_desktopRestartRequested);
  host::RestartIfRequested();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(support::ReadTextFile(Xips("a.xap")), "new A\n");
}

TEST_F(XapEditorTest, AQuitWaitsForAnAnswerWhileTextIsNotSaved) {
  tree.Write("Q/Xips/a.xap", "A\n");
  ASSERT_TRUE(e().LoadFile(Xips("a.xap")));
  EXPECT_TRUE(XapEditor_MayQuit()) << "nothing to lose";

  e().editor.InsertText("new ");
  g_xapEditorOpen = false;
  diag::Capture capture;
  EXPECT_FALSE(XapEditor_MayQuit());
  EXPECT_EQ(e().ask, XapEditor::Ask::Quit);
  EXPECT_TRUE(g_xapEditorOpen) << "the question shows in the editor";
  e().AnswerCancel();
  EXPECT_FALSE(XapEditor_MayQuit()) << "asked again";

  e().AnswerDiscard();  // "Quit without Saving"
  EXPECT_TRUE(XapEditor_MayQuit()) << "answered: the quit goes ahead";
  EXPECT_EQ(support::ReadTextFile(Xips("a.xap")), "A\n");
  EXPECT_FALSE(XapEditor_MayQuit()) << "the answer counts once";
  // "Save and Quit" whose save fails: the program stays, the question and the text with it.
  support::BlockAtomicReplace(Xips("a.xap"));
  e().AnswerSave();
  EXPECT_STREQ(e().status, "Failed to save!");
  EXPECT_EQ(e().ask, XapEditor::Ask::Quit);
  EXPECT_EQ(e().editor.GetText(), "new A\n");
  EXPECT_TRUE(e().HasUnsavedChanges());
  EXPECT_FALSE(XapEditor_MayQuit());
  support::UnblockAtomicReplaces();
  e().AnswerSave();  // "Save and Quit"
  EXPECT_EQ(support::ReadTextFile(Xips("a.xap")), "new A\n");
  EXPECT_TRUE(XapEditor_MayQuit());
}

// Where nobody can be asked the text goes to "<file>.unsaved" beside the file; the next opening
// of the file offers it back, and once restored and saved (or deleted) the recovery file goes.
TEST_F(XapEditorTest, TextNotSavedIsKeptInARecoveryFileAndOfferedWhenTheFileOpensAgain) {
  tree.Write("Q/Xips/a.xap", "A\n");
  const std::string recovery = Xips("a.xap.unsaved");
  EXPECT_EQ(RecoveryPathFor(Xips("a.xap")), recovery);
  ASSERT_TRUE(e().LoadFile(Xips("a.xap")));
  diag::Capture capture;
  XapEditor_SaveForRecovery();
  EXPECT_FALSE(platform::Exists(recovery)) << "nothing unsaved, nothing kept";
  e().editor.InsertText("typed ");
  XapEditor_SaveForRecovery();
  EXPECT_EQ(support::ReadTextFile(recovery), "typed A\n");
  EXPECT_NE(capture.error().find("[XAP Editor] The text of " + Xips("a.xap") + " was not saved: kept in " + recovery),
            std::string::npos)
      << capture.error();

  // A new run: opening the file offers the kept text. "Not Now" keeps it for later.
  ResetXapEditor();
  ASSERT_TRUE(e().LoadFile(Xips("a.xap")));
  EXPECT_EQ(e().ask, XapEditor::Ask::Recover);
  EXPECT_EQ(e().recoveredText, "typed A\n");
  e().AnswerCancel();
  EXPECT_TRUE(platform::Exists(recovery));
  ASSERT_TRUE(e().LoadFile(Xips("a.xap")));
  ASSERT_EQ(e().ask, XapEditor::Ask::Recover);
  e().AnswerRestore();
  EXPECT_EQ(e().editor.GetText(), "typed A\n");
  EXPECT_TRUE(e().HasUnsavedChanges()) << "restored, not yet saved";
  EXPECT_TRUE(platform::Exists(recovery)) << "kept until the text is saved";
  ASSERT_TRUE(e().SaveFile());
  EXPECT_EQ(support::ReadTextFile(Xips("a.xap")), "typed A\n");
  EXPECT_FALSE(platform::Exists(recovery));

  // "Delete It" drops the kept text; a kept text equal to the file is dropped unasked.
  support::WriteTextFile(recovery, "other\n");
  ASSERT_TRUE(e().LoadFile(Xips("a.xap")));
  ASSERT_EQ(e().ask, XapEditor::Ask::Recover);
  e().AnswerDiscard();
  EXPECT_FALSE(platform::Exists(recovery));
  EXPECT_EQ(e().editor.GetText(), "typed A\n");
  support::WriteTextFile(recovery, "typed A\n");
  ASSERT_TRUE(e().LoadFile(Xips("a.xap")));
  EXPECT_EQ(e().ask, XapEditor::Ask::None);
  EXPECT_FALSE(platform::Exists(recovery));
}

// Text taken back from a recovery file and then dropped, whichever question dropped it, is gone
// for good: the recovery file goes with it and the file opens again without the offer.
TEST_F(XapEditorTest, RestoredTextDroppedUnsavedIsNotOfferedAgain) {
  tree.Write("Q/Xips/a.xap", "A\n");
  tree.Write("Q/Xips/b.xap", "B\n");
  const std::string recovery = Xips("a.xap.unsaved");
  host::SetExecForTest([](const std::vector<std::string>&, std::string*) { return true; });
  struct Row {
    const char* question;
    std::function<void()> ask;
  };
  const std::vector<Row> rows = {
      {"opening another file", [&] { e().RequestOpen(Xips("b.xap"), nullptr, ""); }},
      {"a quit", [] { XapEditor_MayQuit(); }},
      {"a restart", [] {
         g_desktopRestartRequested = true;
         host::RestartIfRequested();
       }},
  };
  diag::Capture quiet;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.question);
    support::WriteTextFile(recovery, "kept A\n");
    ResetXapEditor();
    ASSERT_TRUE(e().LoadFile(Xips("a.xap")));
    ASSERT_EQ(e().ask, XapEditor::Ask::Recover);
    e().AnswerRestore();
    r.ask();
    ASSERT_NE(e().ask, XapEditor::Ask::None);
    e().AnswerDiscard();
    EXPECT_FALSE(platform::Exists(recovery));
    EXPECT_EQ(support::ReadTextFile(Xips("a.xap")), "A\n");
    ASSERT_TRUE(e().LoadFile(Xips("a.xap")));
    EXPECT_EQ(e().ask, XapEditor::Ask::None) << "offered again";
  }
}

// The quit watchdog's thread writes the text as the last frame left it, the main thread stuck.
TEST_F(XapEditorTest, TheWatchdogKeepsTheTextTheLastFrameSaw) {
  tree.Write("Q/Xips/a.xap", "A\n");
  const std::string recovery = Xips("a.xap.unsaved");
  ASSERT_TRUE(e().LoadFile(Xips("a.xap")));
  e().UpdateRecoverySnapshot();
  std::string line;
  bool kept = false;
  std::thread([&] { kept = XapEditor_SaveForRecoveryFromWatchdog(&line); }).join();
  EXPECT_TRUE(kept) << "nothing to keep, nothing lost";
  EXPECT_EQ(line, "");
  EXPECT_FALSE(platform::Exists(recovery));

  e().editor.InsertText("frame ");
  e().UpdateRecoverySnapshot();
  e().editor.InsertText("later ");  // after the last frame: not seen
  std::thread([&] { kept = XapEditor_SaveForRecoveryFromWatchdog(&line); }).join();
  EXPECT_TRUE(kept);
  EXPECT_EQ(support::ReadTextFile(recovery), "frame A\n");
  EXPECT_NE(line.find("kept in " + recovery), std::string::npos) << line;

  platform::RemoveFile(recovery);
  e().UpdateRecoverySnapshot();  // a frame sees the last edit
  ASSERT_TRUE(e().SaveFile());   // saved with nothing typed after it
  e().UpdateRecoverySnapshot();
  std::thread([&] { kept = XapEditor_SaveForRecoveryFromWatchdog(&line); }).join();
  EXPECT_FALSE(platform::Exists(recovery)) << "saved since: nothing to keep";
}

// Text the watchdog kept already (the main thread was stuck, then came round) counts as kept:
// the main thread's keeping finds it written, writes nothing more and says it is kept.
TEST_F(XapEditorTest, TextTheWatchdogKeptBeforeCountsAsKept) {
  tree.Write("Q/Xips/a.xap", "A\n");
  ASSERT_TRUE(e().LoadFile(Xips("a.xap")));
  e().editor.InsertText("typed ");
  e().UpdateRecoverySnapshot();
  std::string line;
  bool kept = false;
  std::thread([&] { kept = XapEditor_SaveForRecoveryFromWatchdog(&line); }).join();
  ASSERT_TRUE(kept) << line;
  diag::Capture quiet;
  EXPECT_TRUE(XapEditor_SaveForRecovery()) << "kept once already";
  EXPECT_EQ(support::ReadTextFile(Xips("a.xap.unsaved")), "typed A\n");
  EXPECT_FALSE(platform::Exists(Xips("a.xap.unsaved.2"))) << "written again";
}

// Text the watchdog could keep nowhere is said lost, so that the watchdog does not end the
// program with status 0.
TEST_F(XapEditorTest, TextTheWatchdogKeepsNowhereIsSaidLost) {
  tree.Write("Q/Xips/a.xap", "A\n");
  tree.MakeFolder("Q/Xips/a.xap.unsaved");
  for (int n = 2; n <= 99; ++n) tree.MakeFolder("Q/Xips/a.xap.unsaved." + std::to_string(n));
  for (const std::string& file : {state, cache, home}) support::WriteTextFile(file, "in the way\n");
  ASSERT_TRUE(e().LoadFile(Xips("a.xap")));
  e().editor.InsertText("typed ");
  e().UpdateRecoverySnapshot();
  std::string line;
  bool kept = true;
  std::thread([&] { kept = XapEditor_SaveForRecoveryFromWatchdog(&line); }).join();
  EXPECT_FALSE(kept);
  EXPECT_NE(line.find("was not saved and cannot be kept anywhere: 8 bytes are lost"), std::string::npos) << line;
}

// The file's folder moved while the program ran (renamed, and another made at its name): the
// text goes to the folder the editor held, and the line names where that is now without the
// promise that the editor offers it, which looks where the folder was.
TEST_F(XapEditorTest, TextKeptInAFolderMovedSinceIsSaidToBeThereAndNotOffered) {
  tree.Write("Q/Xips/sub/b.xap", "B\n");
  ASSERT_TRUE(e().LoadFile(Xips("sub/b.xap")));
  e().editor.InsertText("typed ");
  e().UpdateRecoverySnapshot();  // a frame made the text ready to be kept
  ASSERT_TRUE(platform::Rename(Xips("sub"), Xips("sub.old")));
  tree.MakeFolder("Q/Xips/sub");
  diag::Capture capture;
  EXPECT_TRUE(e().SaveForRecovery());
  std::string real;
  ASSERT_TRUE(platform::RealPath(Xips("sub.old"), &real));
  EXPECT_EQ(support::ReadTextFile(real + "/b.xap.unsaved"), "typed B\n");
  EXPECT_NE(capture.error().find("[XAP Editor] The text of " + Xips("sub/b.xap") + " was not saved: kept in " + real +
                                 "/b.xap.unsaved (the folder that was at " + Xips("sub/") +
                                 " was moved or replaced while the program ran; the editor does not offer it: copy "
                                 "the text back by hand)\n"),
            std::string::npos)
      << capture.error();
  EXPECT_FALSE(platform::Exists(Xips("sub/b.xap.unsaved")));
}

// A recovery not answered yet is never replaced: after "Not Now" the next run's text goes to
// the next number, a second keeping in one run replaces only what that run kept, and the next
// opening offers them one after the other, oldest first.
TEST_F(XapEditorTest, EveryRecoveryNotAnsweredIsKeptUntilRestoredOrDeleted) {
  tree.Write("Q/Xips/a.xap", "A\n");
  const std::string first = Xips("a.xap.unsaved"), second = Xips("a.xap.unsaved.2");
  ASSERT_TRUE(e().LoadFile(Xips("a.xap")));
  e().editor.InsertText("one ");
  diag::Capture capture;
  ASSERT_TRUE(e().SaveForRecovery());  // the first run ends by a signal

  ResetXapEditor();  // a second run: its offer is put off, its own text kept by a signal
  ASSERT_TRUE(e().LoadFile(Xips("a.xap")));
  ASSERT_EQ(e().ask, XapEditor::Ask::Recover);
  e().AnswerCancel();  // "Not Now"
  e().editor.InsertText("two ");
  ASSERT_TRUE(e().SaveForRecovery());
  e().editor.InsertText("more ");
  ASSERT_TRUE(e().SaveForRecovery());  // a second signal: the same run's text again
  EXPECT_EQ(support::ReadTextFile(first), "one A\n") << "the first run's work is still there";
  EXPECT_EQ(support::ReadTextFile(second), "two more A\n");
  EXPECT_FALSE(platform::Exists(Xips("a.xap.unsaved.3")));
  EXPECT_NE(capture.error().find("kept in " + second), std::string::npos) << capture.error();

  ResetXapEditor();  // a third run
  ASSERT_TRUE(e().LoadFile(Xips("a.xap")));
  ASSERT_EQ(e().ask, XapEditor::Ask::Recover);
  EXPECT_EQ(e().recoveredText, "one A\n");
  EXPECT_EQ(e().recoveryFile, first);
  e().AnswerDiscard();  // "Delete It": the next one is offered
  EXPECT_FALSE(platform::Exists(first));
  ASSERT_EQ(e().ask, XapEditor::Ask::Recover);
  EXPECT_EQ(e().recoveredText, "two more A\n");
  e().AnswerRestore();
  ASSERT_TRUE(e().SaveFile());
  EXPECT_EQ(support::ReadTextFile(Xips("a.xap")), "two more A\n");
  std::vector<std::string> names;
  ASSERT_TRUE(platform::ListDirectory(tree.Path("Q/Xips"), &names));
  EXPECT_EQ(names, std::vector<std::string>{"a.xap"});
}

// A folder (or anything else) standing at the recovery name: the text goes under the next name,
// and the line says where.
TEST_F(XapEditorTest, SomethingPlantedAtTheRecoveryNameIsPassedOver) {
  tree.Write("Q/Xips/a.xap", "A\n");
  tree.MakeFolder("Q/Xips/a.xap.unsaved");
  ASSERT_TRUE(e().LoadFile(Xips("a.xap")));
  e().editor.InsertText("typed ");
  diag::Capture capture;
  ASSERT_TRUE(e().SaveForRecovery());
  EXPECT_EQ(support::ReadTextFile(Xips("a.xap.unsaved.2")), "typed A\n");
  EXPECT_NE(capture.error().find("was not saved: kept in " + Xips("a.xap.unsaved.2")), std::string::npos)
      << capture.error();
  ResetXapEditor();
  ASSERT_TRUE(e().LoadFile(Xips("a.xap")));
  EXPECT_EQ(e().ask, XapEditor::Ask::Recover);
  EXPECT_EQ(e().recoveredText, "typed A\n");
}

// Recovery files are offered by their numbers, oldest first, whatever order their names sort
// in; names of any other form are not recovery files and stay as they are.
TEST_F(XapEditorTest, RecoveryFilesAreOfferedInTheOrderOfTheirNumbers) {
  tree.Write("Q/Xips/a.xap", "A\n");
  const std::vector<std::pair<std::string, std::string>> kept = {
      {"a.xap.unsaved.10", "ten\n"}, {"a.xap.unsaved.99", "ninety-nine\n"}, {"a.xap.unsaved.9", "nine\n"},
      {"a.xap.unsaved.2", "two\n"}};
  const std::vector<std::string> others = {"a.xap.unsaved.100", "a.xap.unsaved.01", "a.xap.unsaved.1",
                                           "a.xap.unsaved.1x", "a.xap.unsaved.", "b.xap.unsaved.3"};
  for (const auto& file : kept) tree.Write("Q/Xips/" + file.first, file.second);
  for (const std::string& name : others) tree.Write("Q/Xips/" + name, "other\n");
  ASSERT_TRUE(e().LoadFile(Xips("a.xap")));
  std::vector<std::string> offered;
  while (e().ask == XapEditor::Ask::Recover && offered.size() < 10) {
    offered.push_back(e().recoveryFile.substr(Xips("").size()) + ": " + e().recoveredText);
    e().AnswerDiscard();
  }
  EXPECT_EQ(offered, (std::vector<std::string>{"a.xap.unsaved.2: two\n", "a.xap.unsaved.9: nine\n",
                                               "a.xap.unsaved.10: ten\n", "a.xap.unsaved.99: ninety-nine\n"}));
  for (const std::string& name : others) EXPECT_EQ(support::ReadTextFile(Xips(name)), "other\n") << name;
}

// A content tree may ship anything at the recovery names: each of the 99 is tried before the
// text leaves the file's folder; with all of them taken it goes to the user's state folder, and
// the line says where and why.
TEST_F(XapEditorTest, WithEveryRecoveryNameTakenTheTextGoesToTheUsersStateFolder) {
  tree.Write("Q/Xips/a.xap", "A\n");
  tree.Write("Q/Xips/b.xap", "B\n");
  for (const char* base : {"a.xap", "b.xap"}) {
    tree.MakeFolder(std::string("Q/Xips/") + base + ".unsaved");
    for (int n = 2; n <= 98; ++n) tree.MakeFolder(std::string("Q/Xips/") + base + ".unsaved." + std::to_string(n));
  }
  tree.MakeFolder("Q/Xips/b.xap.unsaved.99");
  diag::Capture capture;
  ASSERT_TRUE(e().LoadFile(Xips("a.xap")));
  e().editor.InsertText("typed ");
  ASSERT_TRUE(e().SaveForRecovery());
  EXPECT_EQ(support::ReadTextFile(Xips("a.xap.unsaved.99")), "typed A\n") << "the last of the 99 names";

  ASSERT_TRUE(e().LoadFile(Xips("b.xap")));
  e().editor.InsertText("typed ");
  capture.Clear();
  ASSERT_TRUE(e().SaveForRecovery()) << capture.error();
  const std::string kept = state + "/qor-desktop/b.xap.unsaved";
  EXPECT_EQ(support::ReadTextFile(kept), "typed B\n");
  EXPECT_NE(capture.error().find("[XAP Editor] The text of " + Xips("b.xap") + " was not saved: kept in " + kept),
            std::string::npos)
      << capture.error();
  EXPECT_NE(capture.error().find("every name from b.xap.unsaved to b.xap.unsaved.99 is taken"), std::string::npos)
      << capture.error();
}

// Where the file's folder cannot take the text, the user's own folders are tried in turn: the
// state folder, the cache folder, the home folder. Kept nowhere, the text is said lost, with its
// size and each place's reason, and the keeping says so (the program never ends with status 0
// then).
TEST_F(XapEditorTest, TheUsersFoldersAreTriedInTurnAndATextKeptNowhereIsSaidLost) {
  tree.Write("Q/Xips/a.xap", "A\n");
  tree.MakeFolder("Q/Xips/a.xap.unsaved");
  for (int n = 2; n <= 99; ++n) tree.MakeFolder("Q/Xips/a.xap.unsaved." + std::to_string(n));
  struct Row {
    const char* why;
    std::vector<std::string> files;  // plain files standing where these folders should be
    std::string keptIn;              // empty: kept nowhere
  };
  const std::vector<Row> rows = {
      {"the state folder, made as it is needed", {}, state + "/qor-desktop/a.xap.unsaved"},
      {"the cache folder when the state folder is a file", {state}, cache + "/qor-desktop/a.xap.unsaved"},
      {"the home folder when neither can be made", {state, cache}, home + "/a.xap.unsaved"},
      {"nowhere", {state, cache, home}, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    support::RemoveTree(user);
    platform::MakeDirectories(home);
    for (const std::string& file : r.files) {
      support::RemoveTree(file);
      support::WriteTextFile(file, "in the way\n");
    }
    ResetXapEditor();
    ASSERT_TRUE(e().LoadFile(Xips("a.xap")));
    e().editor.InsertText("typed ");
    diag::Capture capture;
    const bool kept = e().SaveForRecovery();
    if (!r.keptIn.empty()) {
      EXPECT_TRUE(kept);
      EXPECT_EQ(support::ReadTextFile(r.keptIn), "typed A\n");
      EXPECT_NE(capture.error().find("was not saved: kept in " + r.keptIn), std::string::npos) << capture.error();
      continue;
    }
    EXPECT_FALSE(kept);
    for (const char* said : {"was not saved and cannot be kept anywhere: 8 bytes are lost",
                             "every name from a.xap.unsaved to a.xap.unsaved.99 is taken", "Not a directory"})
      EXPECT_NE(capture.error().find(said), std::string::npos) << said << "\n" << capture.error();
  }
}

// A full disk under the file's folder (a small file system mounted there): the text goes to the
// user's state folder; with the user's folders on the same full disk it is said lost, with its
// size and the reason.
TEST_F(XapEditorTest, OnAFullDiskTheTextGoesToTheUsersFolderOrIsSaidLost) {
  const std::string disk = Xips("full");
  tree.MakeFolder("Q/Xips/full");
  for (const bool usersFoldersOnTheDisk : {false, true}) {
    SCOPED_TRACE(usersFoldersOnTheDisk ? "the user's folders on the full disk too" : "the user's folders elsewhere");
    support::RemoveTree(state);
    ResetXapEditor();
    int status = -1;
    std::string reason, said;
    const support::HiddenProcRun run = support::RunOnSmallDisk(
        disk, 256 * 1024,
        [&] {
          support::WriteTextFile(disk + "/a.xap", "A\n");
          support::WriteTextFile(disk + "/home/.keep", "");
          std::unique_ptr<support::ScopedVariable> onDisk[3];
          if (usersFoldersOnTheDisk) {
            onDisk[0] = std::make_unique<support::ScopedVariable>("HOME", (disk + "/home").c_str());
            onDisk[1] = std::make_unique<support::ScopedVariable>("XDG_STATE_HOME", (disk + "/state").c_str());
            onDisk[2] = std::make_unique<support::ScopedVariable>("XDG_CACHE_HOME", (disk + "/cache").c_str());
          }
          if (!support::FillDisk(disk)) return 10;
          if (!e().LoadFile(disk + "/a.xap")) return 11;
          e().editor.InsertText("typed ");
          diag::Capture capture;
          const bool kept = e().SaveForRecovery();
          const std::string error = capture.error();
          if (usersFoldersOnTheDisk) {
            return !kept && error.find("cannot be kept anywhere: 8 bytes are lost") != std::string::npos &&
                           error.find("No space left on device") != std::string::npos
                       ? 0
                       : 12;
          }
          return kept && support::ReadTextFile(state + "/qor-desktop/a.xap.unsaved") == "typed A\n" &&
                         error.find("No space left on device") != std::string::npos
                     ? 0
                     : 13;
        },
        &status, &reason);
    ASSERT_NE(run, support::HiddenProcRun::Failed) << reason;
    if (run == support::HiddenProcRun::NotPermitted) GTEST_SKIP() << "no small disk can be mounted here: " << reason;
    EXPECT_EQ(status, 0);
  }
}

// Recovery files are read and written below xboxfs/Q/Xips only: a recovery file that is a link
// out of the tree is neither read nor offered (its text never reaches the scene file), and when
// the file's folder is replaced by a link out after the file was opened, nothing is written
// there: the text goes to the user's own folder.
TEST_F(XapEditorTest, RecoveryFilesNeverLeaveTheTree) {
  const std::string outside = support::MakeTempFolder("outside");
  const support::TreeRemover removeOutside(outside);
  support::WriteTextFile(outside + "/secret.txt", "secret\n");
  tree.Write("Q/Xips/a.xap", "A\n");
  ASSERT_EQ(symlink((outside + "/secret.txt").c_str(), Xips("a.xap.unsaved").c_str()), 0);
  diag::Capture capture;
  ASSERT_TRUE(e().LoadFile(Xips("a.xap")));
  EXPECT_EQ(e().ask, XapEditor::Ask::None);
  EXPECT_EQ(e().recoveredText, "");
  EXPECT_NE(std::string(e().status).find("cannot be read: " + Xips("a.xap.unsaved")), std::string::npos)
      << e().status;

  tree.Write("Q/Xips/sub/b.xap", "B\n");
  ASSERT_TRUE(e().LoadFile(Xips("sub/b.xap")));
  e().editor.InsertText("typed ");
  ASSERT_TRUE(platform::Rename(Xips("sub"), Xips("sub.old")));
  ASSERT_EQ(symlink(outside.c_str(), Xips("sub").c_str()), 0);
  capture.Clear();
  EXPECT_TRUE(e().SaveForRecovery());
  EXPECT_EQ(support::ReadTextFile(state + "/qor-desktop/b.xap.unsaved"), "typed B\n");
  EXPECT_NE(capture.error().find("not in " + Xips("sub/") + ": Permission denied"), std::string::npos)
      << capture.error();
  EXPECT_FALSE(e().SaveFile());
  std::vector<std::string> left;
  ASSERT_TRUE(platform::ListDirectory(outside, &left));
  EXPECT_EQ(left, std::vector<std::string>{"secret.txt"}) << "nothing was written outside";
  EXPECT_EQ(support::ReadTextFile(Xips("sub.old/b.xap")), "B\n");
}

// Saves and recovery files while the file's folder keeps trading places with a link out of the
// tree: whatever moment the swap hits, nothing lands outside.
TEST_F(XapEditorTest, SavesNeverLandOutsideWhileTheFoldersAreSwapped) {
  const std::string outside = support::MakeTempFolder("outside");
  const support::TreeRemover removeOutside(outside);
  support::WriteTextFile(outside + "/a.xap", "outside\n");
  tree.Write("Q/Xips/sub/a.xap", "A\n");
  ASSERT_EQ(symlink(outside.c_str(), Xips("other").c_str()), 0);
  ASSERT_TRUE(e().LoadFile(Xips("sub/a.xap")));
  int saved = 0;
  {
    support::FolderSwapper swapper(Xips("sub"), Xips("other"));
    ASSERT_TRUE(swapper.Started());
    diag::Capture quiet;
    for (int i = 0; i < 1000; ++i) {
      e().editor.InsertText("x");
      e().SaveForRecovery();
      saved += e().SaveFile();
    }
    EXPECT_TRUE(swapper.Stop()) << "the swapping went on throughout";
  }
  EXPECT_GT(saved, 0) << "no save got through: the test showed nothing";
  std::vector<std::string> left;
  ASSERT_TRUE(platform::ListDirectory(outside, &left));
  EXPECT_EQ(left, std::vector<std::string>{"a.xap"}) << "nothing was made outside";
  EXPECT_EQ(support::ReadTextFile(outside + "/a.xap"), "outside\n");
}

TEST_F(XapEditorTest, AnInlineNodesFileIsFoundInsideTheArchiveFoldersOnly) {
  tree.Write("Q/Xips/default/extracted.xap", "");
  tree.Write("Q/Xips/plain.xap", "");
  tree.Write("Q/Xips/shell/gallery/gallery.xap", "");
  tree.Write("Q/secret.xap", "");
  CDirPush dir("Q:/Xips/default.xap");  // the root scene's folder, as while the scene runs
  struct Row {
    const char* url;
    std::string file;
    const char* why;
  };
  const std::vector<Row> rows = {
      {"extracted.xap", Xips("default/extracted.xap"), "a plain name in the start-up archive's folder"},
      {"plain.xap", Xips("plain.xap"), "a plain name found where its URL leads"},
      {"Q:/Xips/shell/gallery/gallery.xap", Xips("shell/gallery/gallery.xap"), "a drive path"},
      {"shell/gallery/gallery.xap", Xips("shell/gallery/gallery.xap"), "a relative path"},
      {"../secret.xap", "", "a path out of the folder"},
      {"Q:/Xips/missing/x.xap", "", "a path to nothing"},
      {"missing.xap", Xips("default/missing.xap"), "a plain name to nothing: opening it says so"},
  };
  for (const Row& r : rows) {
    CObject* node = NewNode("Inline", 6);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(InlineSourceFile(static_cast<CCorvaneNode*>(node), r.url), r.file) << r.why;
    node->Release();
  }
}

// ---- The window ----

// Set: each frame ends as the program's first frame with the editor open does, the keys given
// back to the scene.
bool s_releaseFocusAfterDraw = false;
// Set: the program's menu bar is drawn above the editor, as it is by default.
bool s_menuBarAbove = false;

class XapEditorWindow : public XapEditorTest {
 protected:
  XapEditorWindow() : ui([] {
    if (s_menuBarAbove && ImGui::BeginMainMenuBar()) ImGui::EndMainMenuBar();
    RenderXAPEditor();
    if (s_releaseFocusAfterDraw) host::ReleaseToolFocus();
  }) { ui.UseSdlKeyIndices(); }
  void TearDown() override {
    s_releaseFocusAfterDraw = s_menuBarAbove = false;
    XapEditorTest::TearDown();
  }
  void ClickMenu(const std::string& menu, const std::string& item) {
    ui.Frame();
    ASSERT_TRUE(ui.Click(menu));
    ASSERT_TRUE(ui.Click(item));
  }

  support::ImGuiDriver ui;
};

TEST_F(XapEditorWindow, BrowseLoadsAFileAndTheKeysSaveAndAskForAReload) {
  tree.Write("Q/Xips/music/music.xap", "Group { }\n");
  tree.Write("Q/Xips/top.xap", "Transform { }\n");
  ui.Frame();
  ASSERT_TRUE(ui.Click("File"));
  EXPECT_FALSE(ui.Enabled("Save")) << "nothing loaded";
  EXPECT_TRUE(ui.Enabled("Rescan Files"));
  ASSERT_TRUE(ui.Click("Browse"));  // the file menu closes, the browse menu opens
  ASSERT_TRUE(ui.Click("music"));
  ASSERT_TRUE(ui.Click("music.xap##browse_1")) << "the top folder's file comes first";
  EXPECT_EQ(e().path, Xips("music/music.xap"));
  EXPECT_TRUE(ui.Has("status"));

  // Typing into the code view, then Ctrl+S and Ctrl+R by their scancodes.
  const auto& view = ui.Items().at("##xapcode");
  ui.ClickAt(view.minX + 2, view.minY + 5);
  ui.Type("DEF G ");
  ui.PressIndex(SDL_SCANCODE_S, true);
  EXPECT_EQ(support::ReadTextFile(Xips("music/music.xap")), "DEF G Group { }\n");
  EXPECT_FALSE(e().reloadRequested);
  ui.PressIndex(SDL_SCANCODE_R, true);
  EXPECT_TRUE(XapEditor_ConsumeReloadRequest());

  ui.Frame();
  ASSERT_TRUE(ui.Click("Edit"));
  EXPECT_TRUE(ui.Enabled("Undo"));
  ASSERT_TRUE(ui.Click("Undo"));
  EXPECT_EQ(e().editor.GetText(), "DEF GGroup { }\n") << "the blank typed last goes first";
}

// The editor opened with the program leaves the keys to the scene from its first frame; a
// question about recovered text asked in that frame stays up and Return answers it.
TEST_F(XapEditorWindow, TheRecoveryQuestionOfTheFirstFrameStaysAndTakesReturn) {
  tree.Write("Q/Xips/top.xap", "A\n");
  tree.Write("Q/Xips/top.xap.unsaved", "kept A\n");
  ASSERT_TRUE(e().LoadFile(Xips("top.xap")));
  ASSERT_EQ(e().ask, XapEditor::Ask::Recover);
  s_releaseFocusAfterDraw = true;
  ui.Frame();
  s_releaseFocusAfterDraw = false;
  ui.Frame();
  EXPECT_TRUE(ui.Has("Restore It")) << "the question is still shown";
  ui.PressKey(ImGuiKey_Enter);
  EXPECT_EQ(e().ask, XapEditor::Ask::None);
  EXPECT_EQ(e().editor.GetText(), "kept A\n");
}

TEST_F(XapEditorWindow, TheStatusLineNamesTheFileAndTheCursor) {
  tree.Write("Q/Xips/top.xap", "A\nB\nC\n");
  ui.Frame();
  EXPECT_FALSE(ui.Has("status"));
  ASSERT_TRUE(e().LoadFile(Xips("top.xap")));
  e().editor.SetCursorPosition(TextEditor::Coordinates(2, 1));
  ui.Frame();
  EXPECT_TRUE(ui.Has("status"));
  EXPECT_TRUE(ui.Has("position"));
  s_now += 3.5f;
  ui.Frame();
  EXPECT_FALSE(ui.Has("status")) << "gone after three seconds";
}

// The message has a line of its own under the file's line: a long one never runs over "Ln, Col
// | lines", even in the narrow window of an 800x600 program. A failure stays, in the error
// colour, until the text changes (its line's mark goes with it, also when the edit is undone)
// or the user clicks in the window outside the text.
TEST_F(XapEditorWindow, MessagesHaveALineOfTheirOwnAndFailuresStayUntilSeen) {
  tree.Write("Q/Xips/top.xap", "A\nB\nC\n");
  ASSERT_TRUE(e().LoadFile(Xips("top.xap")));
  ui.Frame();
  ImGui::SetWindowSize("XAP Editor", ImVec2(500, 400));
  e().SetError("Parse error! Line 2: %s", std::string(120, 'x').c_str());
  e().editor.SetErrorMarkers({{2, "Unknown class: B"}});
  ui.Frame(2);
  ASSERT_TRUE(ui.Has("status"));
  const auto status = ui.Items().at("status");
  const auto position = ui.Items().at("position");
  const auto role = ui.Items().at("role");
  EXPECT_GE(status.minY, std::max(position.maxY, role.maxY)) << "the message stands below the file's line";
  EXPECT_GT(status.maxY - status.minY, ImGui::GetTextLineHeight() * 1.5f) << "wrapped, read whole";

  s_now += 60.0f;
  ui.Frame();
  EXPECT_TRUE(ui.Has("status")) << "a failure does not fade";
  // Undone edit: the text is what it was, but it changed since the error was found.
  e().editor.SetCursorPosition(TextEditor::Coordinates(0, 1));
  e().editor.InsertText("Z");
  e().editor.Undo();
  ASSERT_EQ(e().editor.GetText(), "A\nB\nC\n");
  ui.Frame();
  EXPECT_FALSE(ui.Has("status"));
  EXPECT_TRUE(e().editor.GetErrorMarkers().empty()) << "the mark went with the edit";

  // A click outside the text dismisses a failure; a click into the text does not.
  e().SetError("Failed to save!");
  ui.Frame();
  const auto view = ui.Items().at("##xapcode");
  ui.ClickAt(view.minX + 40, view.minY + 5);
  EXPECT_TRUE(ui.Has("status"));
  ui.ClickAt(ui.Items().at("position").minX + 2, ui.Items().at("position").minY + 2);
  EXPECT_FALSE(ui.Has("status"));
}

// A syntax error's line is marked in the code view; the mouse over it shows the message, also
// right after a click into that line.
TEST_F(XapEditorWindow, TheMouseOverAMarkedLineShowsItsError) {
  tree.Write("Q/Xips/top.xap", "Group { }\nBroken { }\nGroup { }\n");
  ASSERT_TRUE(e().LoadFile(Xips("top.xap")));
  e().editor.SetErrorMarkers({{2, "Unknown class: Broken"}});
  ui.Frame();
  const auto view = ui.Items().at("##xapcode");
  const float lineHeight = std::floor(ImGui::GetFontSize() + 2.0f);
  ui.HoverAt(view.minX + 80, view.minY + lineHeight * 0.5f);
  ui.Frame();
  EXPECT_FALSE(ui.Has("error message")) << "line 1 has no error";
  ui.HoverAt(view.minX + 80, view.minY + lineHeight * 1.5f);
  ui.Frame();  // a tooltip is measured in its first frame and shows from the second
  EXPECT_TRUE(ui.Has("error message"));
  ui.ClickAt(view.minX + 80, view.minY + lineHeight * 1.5f);
  EXPECT_TRUE(ui.Has("error message"));
  ui.HoverAt(view.minX + 80, view.minY + lineHeight * 2.5f);
  EXPECT_FALSE(ui.Has("error message"));
}

// The file name carries a mark while the text differs from the file.
TEST_F(XapEditorWindow, TheFileNameIsMarkedWhileTheTextIsNotSaved) {
  tree.Write("Q/Xips/top.xap", "A\n");
  ASSERT_TRUE(e().LoadFile(Xips("top.xap")));
  ui.Frame();
  EXPECT_FALSE(ui.Has("unsaved"));
  const auto& view = ui.Items().at("##xapcode");
  ui.ClickAt(view.minX + 2, view.minY + 5);
  ui.Type("B");
  ui.Frame();
  EXPECT_TRUE(ui.Has("unsaved"));
  ui.PressIndex(SDL_SCANCODE_S, true);
  ui.Frame();
  EXPECT_FALSE(ui.Has("unsaved")) << "saved";
  e().editor.InsertText("x");
  ui.Frame();
  EXPECT_TRUE(ui.Has("unsaved"));
  e().editor.Undo();
  ui.Frame();
  EXPECT_FALSE(ui.Has("unsaved")) << "undone back to the saved text";
}

TEST_F(XapEditorWindow, TheQuitQuestionIsAnsweredInTheWindow) {
  tree.Write("Q/Xips/a.xap", "A\n");
  ASSERT_TRUE(e().LoadFile(Xips("a.xap")));
  e().editor.InsertText("x");
  diag::Capture capture;
  EXPECT_FALSE(XapEditor_MayQuit());
  ui.Frame(2);
  ASSERT_TRUE(ui.Has("Cancel"));
  ASSERT_TRUE(ui.Click("Save and Quit"));
  EXPECT_EQ(support::ReadTextFile(Xips("a.xap")), "xA\n");
  EXPECT_TRUE(XapEditor_MayQuit());
  ui.Frame();
  EXPECT_FALSE(ui.Has("Save and Quit"));
}

// Every question takes its keys alike: Return or Space presses the answer the arrows
// highlighted, Return with none highlighted gives the first answer, Escape cancels.
TEST_F(XapEditorWindow, TheQuestionsKeysPressTheHighlightedAnswer) {
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;  // as the program sets it
  struct Row {
    std::vector<ImGuiKey> keys;
    const char* file;  // a.xap afterwards
    bool quits;
    const char* why;
  };
  const Row rows[] = {
      {{ImGuiKey_RightArrow, ImGuiKey_Enter}, "A\n", true, "Return on \"Quit without Saving\""},
      {{ImGuiKey_RightArrow, ImGuiKey_KeyPadEnter}, "A\n", true, "the keypad's Enter on it"},
      {{ImGuiKey_RightArrow, ImGuiKey_Space}, "A\n", true, "Space on it"},
      {{ImGuiKey_RightArrow, ImGuiKey_RightArrow, ImGuiKey_Enter}, "A\n", false, "Return on \"Cancel\""},
      {{ImGuiKey_Enter}, "xA\n", true, "Return with nothing highlighted: \"Save and Quit\""},
      {{ImGuiKey_Escape}, "A\n", false, "Escape"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    tree.Write("Q/Xips/a.xap", "A\n");
    ASSERT_TRUE(e().LoadFile(Xips("a.xap")));
    e().editor.InsertText("x");
    e().quitApproved = false;
    EXPECT_FALSE(XapEditor_MayQuit());
    ui.Frame(2);
    ASSERT_TRUE(ui.Has("Quit without Saving"));
    for (ImGuiKey key : row.keys) ui.PressKey(key);
    ui.Frame();
    EXPECT_FALSE(ui.Has("Quit without Saving")) << "answered";
    EXPECT_EQ(support::ReadTextFile(Xips("a.xap")), row.file);
    EXPECT_EQ(e().quitApproved, row.quits);
  }
}

// A file of the Browse menu opens with the keys as well: a folder's menu opened with the mouse
// highlights its first file at the first Down, and Return opens what is highlighted.
TEST_F(XapEditorWindow, BrowseOpensTheHighlightedFileWithReturn) {
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;  // as the program sets it
  tree.Write("Q/Xips/a.xap", "A\n");
  tree.Write("Q/Xips/b.xap", "B\n");
  ui.Frame();
  ASSERT_TRUE(ui.Click("Browse"));
  ASSERT_TRUE(ui.Hover("Xips"));
  ui.Frame();
  ASSERT_TRUE(ui.Has("a.xap##browse_0"));
  ui.PressKey(ImGuiKey_DownArrow);
  ui.PressKey(ImGuiKey_Enter);
  EXPECT_EQ(e().path, Xips("a.xap"));
}

TEST_F(XapEditorWindow, TheQuestionAboutUnsavedTextIsAnsweredInTheWindow) {
  tree.Write("Q/Xips/a.xap", "A\n");
  tree.Write("Q/Xips/b.xap", "B\n");
  ASSERT_TRUE(e().LoadFile(Xips("a.xap")));
  e().editor.InsertText("x");
  ui.Frame();
  ClickMenu("Browse", "Xips");
  ASSERT_TRUE(ui.Click("b.xap##browse_1"));
  EXPECT_EQ(e().ask, XapEditor::Ask::Open);
  ui.Frame();
  ASSERT_TRUE(ui.Click("Open without Saving"));
  EXPECT_EQ(e().path, Xips("b.xap"));
  EXPECT_EQ(support::ReadTextFile(Xips("a.xap")), "A\n");
  ui.Frame();
  EXPECT_FALSE(ui.Has("Open without Saving"));
}

// The text has the keys, without a click into it, whenever the editor comes up to be typed
// into: opened (F2 or the Tools menu), opened again with F2 after it was closed, a file chosen
// from the Browse menu (also after the question about the text not saved), and after Escape
// pressed while typing, which leaves the keys in the text.
TEST_F(XapEditorWindow, TheTextHasTheKeysWithoutAClickWheneverTheEditorComesUp) {
  tree.Write("Q/Xips/default.xap", "A\n");
  tree.Write("Q/Xips/b.xap", "B\n");
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;  // as the program sets it
  // Whether a letter typed now lands in the text.
  const auto typingLands = [&] {
    const std::string before = e().editor.GetText();
    ui.Type("Q");
    const std::string after = e().editor.GetText();
    return std::count(after.begin(), after.end(), 'Q') == std::count(before.begin(), before.end(), 'Q') + 1;
  };
  g_xapEditorOpen = false;
  ui.Frame();
  ToggleXapEditor();  // as F2 does: the root scene's file
  ui.Frame();
  ASSERT_EQ(e().path, Xips("default.xap"));
  EXPECT_TRUE(typingLands()) << "opened";

  const auto& view = ui.Items().at("##xapcode");
  ui.ClickAt(view.minX + 40, view.minY + 5);
  ui.Type("1");
  ui.PressKey(ImGuiKey_Escape);
  EXPECT_TRUE(typingLands()) << "after Escape";
  ui.PressIndex(SDL_SCANCODE_S, true);
  ASSERT_EQ(support::ReadTextFile(Xips("default.xap")), e().editor.GetText());

  ToggleXapEditor();
  ui.Frame();
  ToggleXapEditor();
  ui.Frame();
  EXPECT_TRUE(typingLands()) << "closed and opened again";
  ui.PressIndex(SDL_SCANCODE_S, true);

  ClickMenu("Browse", "Xips");
  ASSERT_TRUE(ui.Click("b.xap##browse_0"));
  ASSERT_EQ(e().path, Xips("b.xap"));
  EXPECT_TRUE(typingLands()) << "chosen from the Browse menu";

  ClickMenu("Browse", "Xips");
  ASSERT_TRUE(ui.Click("default.xap##browse_1"));
  ui.Frame();
  ASSERT_TRUE(ui.Click("Open without Saving"));
  ASSERT_EQ(e().path, Xips("default.xap"));
  ui.Frame();
  EXPECT_TRUE(typingLands()) << "chosen after the question about the text not saved";
}

// Development mode started on a scene that does not compile: the editor opens on the error's
// line with the keys in the text, so letters, End and BackSpace mend it at once and Ctrl+S saves
// the mended text. The line stands in the view with lines of the text below it, clear of the
// code view's bottom and its scroll bar, wherever it is in the file.
TEST_F(XapEditorWindow, AStartUpErrorOpensItsLineInViewWithTheKeysInTheText) {
  struct Row {
    int line;
    int linesBelow;  // at least, in view below the line
    const char* why;
  } rows[] = {
      {60, 4, "in the middle of the file"},
      {100, 0, "the last line, at the view's bottom"},
      {3, 20, "near the top: not scrolled"},
  };
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;  // as the program sets it
  // A small program window with its menu bar, into which the editor's window is fitted as it
  // comes up.
  ImGui::GetIO().DisplaySize = ImVec2(800, 600);
  s_menuBarAbove = true;
  for (const Row& r : rows) {
    std::string text;
    for (int i = 1; i <= 100; ++i) text += i == r.line ? "    bogusField 1\n" : "Group { }\n";
    tree.Write("Q/Xips/top.xap", text);
    ResetXapEditor();
    TheXapEditor().clock = TestClock;
    SceneRebuildResult failure;
    failure.errorFile = "top.xap";
    failure.errorLine = r.line;
    failure.errorMessage = "Unknown property: bogusField";
    failure.errorUrl = "Q:\\Xips\\top.xap";
    ASSERT_TRUE(XapEditor_ShowDashboardFailure(failure)) << r.why;
    ASSERT_EQ(e().path, Xips("top.xap")) << r.why;
    // Fitted below the menu bar in its second frame; scrolled once its height holds, which shows
    // a frame later.
    ui.Frame(4);

    // The code view's own window: how far it is scrolled and how high it is.
    const ImGuiWindow* view = nullptr;
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (std::string(w->Name).find("##xapcode") != std::string::npos && w->Active) view = w;
    ASSERT_NE(view, nullptr);
    const float lineHeight = std::floor(ImGui::GetFontSize() + 2.0f);
    const float shown = view->Size.y - ImGui::GetStyle().ScrollbarSize;  // above the scroll bar
    const float top = static_cast<float>(r.line - 1) * lineHeight - view->Scroll.y;
    EXPECT_GE(top, 0.0f) << r.why;
    EXPECT_GE(shown - (top + lineHeight), static_cast<float>(r.linesBelow) * lineHeight)
        << r.why << ": the line's bottom stands " << shown - (top + lineHeight) << " px above the scroll bar";

    ui.PressKey(ImGuiKey_End);
    ui.PressKey(ImGuiKey_Backspace);
    ui.Type("0");
    ui.PressIndex(SDL_SCANCODE_S, true);
    const std::string mended = support::ReadTextFile(Xips("top.xap"));
    const size_t at = mended.find("bogusField");
    ASSERT_NE(at, std::string::npos) << r.why;
    EXPECT_EQ(mended.substr(at, mended.find('\n', at) - at), "bogusField 0") << r.why;
  }
}

TEST_F(XapEditorWindow, TheSceneMenuOpensTheRootOrAnInlineNodesFile) {
  tree.Write("Q/Xips/default.xap", "DEF Sub Inline { url \"sub.xap\" }\n");
  tree.Write("Q/Xips/sub.xap", "Group { }\n");
  CompiledClass scene("DEF Sub Inline { url \"sub.xap\" }\nGroup { children [ Inline { url \"sub.xap\" } ] }\n");
  ASSERT_TRUE(scene.ok()) << scene.errors();
  auto* root = static_cast<CInstance*>(scene.cls()->CreateNode());
  g_pObject = root;
  CDirPush dir("Q:/Xips/default.xap");

  ClickMenu("Scene", "Sub  (sub.xap)##scene_0");
  EXPECT_EQ(e().path, Xips("sub.xap"));
  ASSERT_NE(e().EditingInline(), nullptr);
  EXPECT_EQ(e().editingInlineUrl, "sub.xap");
  ui.Frame();
  ASSERT_TRUE(ui.Click("Scene"));
  EXPECT_TRUE(ui.Has("sub.xap##scene_1")) << "an inline without a DEF name shows its url, once";
  ASSERT_TRUE(ui.Click("Main Dashboard (root)"));
  EXPECT_EQ(e().path, Xips("default.xap")) << "the start-up file where no extracted one exists";
  EXPECT_EQ(e().EditingInline(), nullptr);

  // The node being edited is held: the scene going away leaves no dangling pointer.
  ClickMenu("Scene", "Sub  (sub.xap)##scene_0");
  g_pObject = nullptr;
  root->Release();
  ASSERT_NE(e().EditingInline(), nullptr);
  EXPECT_EQ(e().EditingInline()->m_nRefCount, 1);
  ui.Frame();
  ASSERT_TRUE(ui.Click("Scene"));
  EXPECT_TRUE(ui.Has("(no Inline nodes found)"));
  EXPECT_FALSE(ui.Enabled("(no Inline nodes found)"));
}

}  // namespace
