// File and Folder nodes: listing a console folder (the game library's folders included) into
// child nodes, their names, types, lengths and dates, the four sorts, and reading a file as a
// string within the script string limit.
#include "script/files.h"

#include "platform/file.h"
#include "script/date_node.h"
#include "script/group.h"
#include "script/string_object.h"
#include "support/content_tree.h"
#include "support/script_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

// Each test writes files into tree, whose top folders such as Q back the console drive paths the
// scripts use, like Q:\Data; the helpers then read the nodes the script built.
class FolderTest : public ::testing::Test {
 protected:
  CFolder* Folder(ScriptRun& run, int i = 0) {
    // The i-th child of the script's root group, taken to be a Folder; static_cast checks nothing,
    // so the script must put a Folder at that place.
    return static_cast<CFolder*>(static_cast<CGroup*>(run.root())->m_children.GetNode(i));
  }
  // The i-th node of the folder's file list, cast without a check.
  static CFile* FileAt(CFolder* f, int i) { return static_cast<CFile*>(f->m_files.GetNode(i)); }
  // "name.type" of every file, in list order.
  static std::string Files(CFolder* f) {
    std::string out;
    for (int i = 0; i < f->m_files.GetLength(); ++i)
      out += std::string(out.empty() ? "" : " ") + FileAt(f, i)->m_name + "." + FileAt(f, i)->m_type;
    return out;
  }
  void SetMTime(const std::string& relative, long seconds) {
    // Sets both the access and the modification time to the given whole seconds; the date sort
    // below reads these.
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    // With AT_FDCWD a relative result of tree.Path resolves against the working directory. A
    // failing ASSERT here leaves only this helper, so the caller goes on.
    ASSERT_EQ(utimensat(AT_FDCWD, tree.Path(relative).c_str(), times, 0), 0);
  }

  support::ScopedContentTree tree;
};

TEST_F(FolderTest, ListsFilesAndFoldersInCaseInsensitiveOrder) {
  tree.Write("Q/Data/b.txt", std::string(20, 'b'));
  tree.Write("Q/Data/A.TXT", std::string(10, 'a'));
  tree.Write("Q/Data/c", "c");
  tree.Write("Q/Data/archive.tar.gz", "gz");
  tree.Write("Q/Data/Zeta.Md", "z");
  tree.Write("Q/Data/.hidden", "h");
  tree.Write("Q/Data/Sub/inner.txt", "i");
  tree.MakeFolder("Q/Data/alpha");
  ScriptRun run("DEF F Folder { path \"Q:\\Data\" }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  CFolder* f = Folder(run);
  EXPECT_STREQ(f->m_name, "Data");
  // Only the type is lower-cased, so A.TXT lists as A.txt. The name splits at the last dot, so
  // archive.tar.gz has type gz. The order ignores case: A, archive, b, c, Zeta.
  EXPECT_EQ(Files(f), "A.txt archive.tar.gz b.txt c. Zeta.md") << "the hidden file is left out";
  // The host reports "." and ".." as folders like any other.
  ASSERT_EQ(f->m_subFolders.GetLength(), 4);
  EXPECT_STREQ(static_cast<CFolder*>(f->m_subFolders.GetNode(0))->m_name, ".");
  EXPECT_STREQ(static_cast<CFolder*>(f->m_subFolders.GetNode(1))->m_name, "..");
  CFolder* alpha = static_cast<CFolder*>(f->m_subFolders.GetNode(2));
  CFolder* sub = static_cast<CFolder*>(f->m_subFolders.GetNode(3));
  EXPECT_STREQ(alpha->m_name, "alpha");
  EXPECT_STREQ(sub->m_name, "Sub");
  // A sub-folder's path is the parent's path plus a backslash and its name.
  EXPECT_STREQ(sub->m_path, "Q:\\Data\\Sub");
  EXPECT_EQ(sub->m_files.GetLength(), 0) << "sub-folders are not listed themselves";
  // The stored path keeps the case on disk, unlike the listed type.
  EXPECT_STREQ(FileAt(f, 0)->m_path, "Q:\\Data\\A.TXT");
  EXPECT_EQ(FileAt(f, 0)->m_length, 10);
  EXPECT_STREQ(FileAt(f, 3)->m_type, "") << "no extension";
  ASSERT_NE(FileAt(f, 0)->m_date, nullptr);

  // The script sees the same.
  EXPECT_EQ(EvalText("F.files[1].name + \"|\" + F.files[1].type + \"|\" + F.subFolders[3].name",
                     "DEF F Folder { path \"Q:\\Data\" }\n"),
            "archive.tar|gz|Sub");

  // Setting the path again lists the new folder in place of the old one.
  tree.Write("Q/Other/one.xap", "1");
  // Four backslashes in the C++ literal become two in the script source and one in the script's
  // string value.
  ScriptRun again("DEF F Folder { path \"Q:\\Data\" }\nfunction go() { F.path = \"Q:\\\\Other\"; }\n");
  ASSERT_TRUE(again.Call("go"));
  EXPECT_EQ(Files(Folder(again)), "one.xap");
  EXPECT_EQ(Folder(again)->m_subFolders.GetLength(), 2) << "only . and ..";
  EXPECT_STREQ(Folder(again)->m_name, "Other");
}

TEST_F(FolderTest, SortsFilesByNameTypeLengthAndDate) {
  tree.Write("Q/S/B.txt", std::string(5, 'x'));
  tree.Write("Q/S/a.TXT", std::string(30, 'x'));
  tree.Write("Q/S/c.bin", std::string(10, 'x'));
  tree.Write("Q/S/d.Avi", std::string(20, 'x'));
  SetMTime("Q/S/B.txt", 3000);
  SetMTime("Q/S/a.TXT", 4000);
  SetMTime("Q/S/c.bin", 1000);
  SetMTime("Q/S/d.Avi", 2000);
  ScriptRun run("DEF F Folder { path \"Q:\\S\" }\n"
                "function byLength() { F.sortByLength(); }\nfunction byName() { F.sortByName(); }\n"
                "function byType() { F.sortByType(); }\nfunction byDate() { F.sortByDate(); }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  CFolder* f = Folder(run);
  run.Call("byLength");
  // The lengths 5, 10, 20 and 30 give B, c, d, a.
  EXPECT_EQ(Files(f), "B.txt c.bin d.avi a.txt");
  run.Call("byName");
  EXPECT_EQ(Files(f), "a.txt B.txt c.bin d.avi");
  run.Call("byDate");
  // The times 1000, 2000, 3000 and 4000 give c, d, B, a.
  EXPECT_EQ(Files(f), "c.bin d.avi B.txt a.txt") << "older first";
  run.Call("byType");
  // The two txt files tie on type, so only the first two places, avi then bin, are checked.
  EXPECT_EQ(std::string(FileAt(f, 0)->m_type) + std::string(FileAt(f, 1)->m_type), "avibin");
}

TEST_F(FolderTest, ListsTheGameLibraryFoldersOfACategory) {
  // Road Trip and Arcade Box appear as folders below; Tool does not.
  tree.Write("C/QOR Configs/games.ini", "[Road Trip]\nTitleID=4D530099\n[Arcade Box]\nTitleID=1234\n[Tool]\nCategory=Apps\n");
  tree.MakeFolder("E/Games/Real Game");
  ScriptRun run("DEF F Folder { path \"E:\\Games\" }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  CFolder* f = Folder(run);
  std::vector<std::string> names;
  // Starting at 2 skips the . and .. entries.
  for (int i = 2; i < f->m_subFolders.GetLength(); ++i)
    names.push_back(static_cast<CFolder*>(f->m_subFolders.GetNode(i))->m_name);
  EXPECT_EQ(names, (std::vector<std::string>{"Real Game", "Road Trip", "Arcade Box"}))
      << "host folders first, then the library's";
  // A library folder gets a path under the listed folder, just as a host folder does.
  EXPECT_STREQ(static_cast<CFolder*>(f->m_subFolders.GetNode(3))->m_path, "E:\\Games\\Road Trip");
}

TEST_F(FolderTest, AnUnreadableFolderKeepsWhatTheNodeHad) {
  tree.Write("Q/Data/a.txt", "a");
  ScriptRun run("DEF F Folder { path \"Q:\\Data\" }\n"
                "function missing() { F.path = \"Q:\\\\Nowhere\"; }\n"
                "function tooLong() { F.path = \"Q:\\\\" + std::string(260, 'x') + "\"; }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  // Clear empties the captured output so each call's message is checked alone.
  run.Clear();
  run.Call("missing");
  CFolder* f = Folder(run);
  EXPECT_EQ(Files(f), "a.txt");
  EXPECT_STREQ(f->m_name, "Data");
  EXPECT_STREQ(f->m_path, "Q:\\Nowhere") << "the path is stored all the same";
  EXPECT_NE(run.Output().find("Cannot read directory: \"Q:\\Nowhere\" ("), std::string::npos) << run.Output();
  run.Clear();
  run.Call("tooLong");
  EXPECT_EQ(Files(f), "a.txt") << "a path too long to search is not cut into another one";
  EXPECT_NE(run.Output().find("Cannot read directory: \"Q:\\xxx"), std::string::npos) << run.Output();
}

TEST_F(FolderTest, ReadTextReturnsTheContentUpToItsFirstNulWithinTheStringLimit) {
  tree.Write("Q/T/hello.txt", "Hello world");
  // Twelve bytes with a NUL in the middle; readText stops at the NUL.
  tree.Write("Q/T/nul.bin", std::string("before\0after", 12));
  // A sparse file one byte over the limit: refused before anything is read.
  {
    platform::File big;
    ASSERT_TRUE(big.Open(tree.Path("Q/T/big.txt"), platform::OpenMode::CreateAlways));
    // Truncating to one byte past kMaxStringLength makes the file that large without writing its
    // bytes.
    ASSERT_TRUE(big.Truncate(static_cast<uint64_t>(kMaxStringLength) + 1));
  }
  // Sorted by name the files are big.txt, hello.txt and nul.bin, so files[0] is the oversized one
  // and is read last. A string: path reads its own text, while a File with no path and a missing
  // file both give an empty string.
  ScriptRun run("DEF F Folder { path \"Q:\\T\" }\nDEF G File { path \"string:literal text\" }\nDEF N File {}\n"
                "function go() {\n"
                "  F.sortByName();\n"
                "  log(\"> \" + F.files[1].readText());\n"
                "  log(\"> \" + F.files[2].readText());\n"
                "  log(\"> \" + G.readText());\n"
                "  log(\"> [\" + N.readText() + \"]\");\n"
                "  G.path = \"Q:\\\\T\\\\gone.txt\";\n"
                "  log(\"> [\" + G.readText() + \"]\");\n"
                "  log(\"> [\" + F.files[0].readText() + \"]\");\n"
                "  log(\"> not reached\");\n"
                "}\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  ASSERT_TRUE(run.Call("go"));
  // Only five logs appear: the oversized read raises the runtime error before the last log.
  EXPECT_EQ(run.Logs(), (std::vector<std::string>{"Hello world", "before", "literal text", "[]", "[]"}));
  const std::vector<std::string> errors = run.Errors();
  ASSERT_EQ(errors.size(), 1u) << "the runtime error ends the script: " << run.Output();
  // The message names the path and the size, kMaxStringLength + 1, computed as long long.
  EXPECT_NE(errors[0].find("File too large to read as text: Q:\\T\\big.txt (" + std::to_string(kMaxStringLength + 1LL) +
                           " bytes"),
            std::string::npos)
      << errors[0];
}

}  // namespace
