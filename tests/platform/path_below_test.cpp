// A path looked up below a root without leaving it: what each kind of link leads to, and what
// the lookup finds, refuses or makes.
#include "platform/file.h"
#include "platform/path_below.h"

#include "support/temp_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <string>
#include <vector>

namespace {

using Result = platform::PathBelow::Result;

const char* Name(Result r) {
  switch (r) {
    case Result::Found: return "Found";
    case Result::LastMissing: return "LastMissing";
    case Result::Missing: return "Missing";
    case Result::LeavesRoot: return "LeavesRoot";
    case Result::Failed: return "Failed";
  }
  return "?";
}

// What the lookup holds, read through what it holds (never by a path again).
std::string ReadHeld(const platform::PathBelow& below) {
  FILE* f = below.OpenStream("rb");
  if (!f) return "<not opened>";
  std::string text;
  char buffer[256];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  return text;
}

// "<base>/root" beside a folder whose name begins with the root's ("<base>/root-private") and
// a file outside both; the same file name stands in the root and in its folder "a", with
// different contents, so a lookup that starts from the wrong folder shows.
class PathBelowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = support::MakeTempFolder("below");
    ASSERT_FALSE(base.empty());
    root = base + "/root";
    support::WriteTextFile(root + "/file.txt", "root file");
    support::WriteTextFile(root + "/a/file.txt", "a file");
    support::WriteTextFile(root + "/a/b/deep.txt", "deep");
    support::WriteTextFile(base + "/root-private/secret", "private");
    support::WriteTextFile(base + "/secret", "secret");
    const struct {
      std::string link;
      std::string target;
    } links[] = {
        {"sibling", base + "/root-private"},         // absolute, to a folder named like the root
        {"sibling-rel", "../root-private"},          // the same, relative
        {"sibling-file", base + "/root-private/secret"},
        {"up", "../secret"},                         // relative, one step above the root
        {"a/abs", root + "/file.txt"},               // absolute, inside the root
        {"a/abs-folder", root + "/a/b"},
        {"a/abs-root", root},
        {"a/rel", "file.txt"},                       // relative to the link's own folder
        {"a/rel-up", "../file.txt"},
        {"a/chain", "rel"},                          // a link to a link inside
        {"a/b/up-out", "../../../secret"},
        {"a/b/up-root", "../../file.txt"},
        {"gone", base + "/nowhere"},                 // to nothing outside the root
        {"loop", "loop"},                            // loops: ALinkLoopEndsTheLookup
        {"ping", "pong"},
        {"pong", "ping"},
        {"a/abs-loop", root + "/a/abs-loop"},
    };
    for (const auto& l : links) ASSERT_EQ(::symlink(l.target.c_str(), (root + "/" + l.link).c_str()), 0) << l.link;
  }
  void TearDown() override { support::RemoveTree(base); }

  std::string base;
  std::string root;
};

TEST_F(PathBelowTest, LinksLeadWhereTheyPointOnlyWhileThatStaysInsideTheRoot) {
  struct Row {
    const char* relative;
    Result result;
    const char* content;  // Found: the file's bytes ("" for a folder)
    const char* why;
  };
  const Row rows[] = {
      {"file.txt", Result::Found, "root file", "a file in the root"},
      {"a/b/deep.txt", Result::Found, "deep", "a file further down"},
      {"", Result::Found, "", "the root itself"},
      {"a/./b/../file.txt", Result::Found, "a file", "\".\" and \"..\" below the root"},
      {"..", Result::LeavesRoot, "", "\"..\" from the root"},
      {"a/../../secret", Result::LeavesRoot, "", "\"..\" climbing above the root"},
      {"sibling/secret", Result::LeavesRoot, "", "an absolute link to a folder whose name begins with the root's"},
      {"sibling", Result::LeavesRoot, "", "the same link as the last component"},
      {"sibling-rel/secret", Result::LeavesRoot, "", "a relative link to that folder"},
      {"sibling-file", Result::LeavesRoot, "", "an absolute link to a file in that folder"},
      {"up", Result::LeavesRoot, "", "a relative ../secret link from the root"},
      {"a/b/up-out", Result::LeavesRoot, "", "a relative link climbing above the root from further down"},
      {"gone", Result::LeavesRoot, "", "a link to nothing outside"},
      {"a/abs", Result::Found, "root file", "an absolute link inside: the file it names, not a/file.txt"},
      {"a/abs-folder/deep.txt", Result::Found, "deep", "an absolute link to a folder inside"},
      {"a/abs-root/file.txt", Result::Found, "root file", "an absolute link to the root itself"},
      {"a/rel", Result::Found, "a file", "a relative link from the folder that holds it"},
      {"a/rel-up", Result::Found, "root file", "a relative link one step up"},
      {"a/chain", Result::Found, "a file", "a link to a link, both inside"},
      {"a/b/up-root", Result::Found, "root file", "a relative link up to the root"},
      {"a/new.txt", Result::LastMissing, "", "a new file in a folder that exists"},
      {"a/abs-folder/new.txt", Result::LastMissing, "", "a new file through an absolute link inside"},
      {"missing/new.txt", Result::Missing, "", "a folder on the way does not exist"},
      {"file.txt/x", Result::Missing, "", "a file on the way"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.relative) + ": " + r.why);
    platform::PathBelow below;
    EXPECT_STREQ(Name(below.Resolve(root, r.relative)), Name(r.result));
    EXPECT_STREQ(Name(below.result()), Name(r.result));
    if (r.result == Result::Found && *r.content) {
      EXPECT_EQ(ReadHeld(below), r.content);
    }
    if (r.result != Result::Found && r.result != Result::LastMissing) {
      EXPECT_FALSE(below.Holds()) << "nothing is held";
    }
  }
}

// The lookups of `relatives` below `root`, each as "Result errno-name", made in a child process
// that is ended after `seconds`: a lookup that went round a loop for ever fails the test on this
// deadline, with the fixture removed as after any failure, instead of hanging until ctest's.
// A lookup the deadline cut short reads "no end".
std::vector<std::string> ResolveWithin(const std::string& root, const std::vector<std::string>& relatives,
                                       unsigned seconds) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return std::vector<std::string>(relatives.size(), "not looked up: no child process");
  }
  if (child == 0) {
    ::close(pipeFds[0]);
    ::alarm(seconds);  // its default action ends the child
    for (const std::string& relative : relatives) {
      platform::PathBelow below;
      const Result result = below.Resolve(root, relative);
      const std::string reason = errno == ELOOP ? "ELOOP" : std::to_string(errno);
      const std::string line = std::string(Name(result)) + " " + reason + "\n";
      if (::write(pipeFds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(1);
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) text.append(buffer, static_cast<size_t>(n));
    else if (errno != EINTR) break;
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::vector<std::string> results;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    results.push_back(text.substr(start, end - start));
  results.resize(relatives.size(), "no end");
  return results;
}

// Links that lead round in a circle end the lookup (ELOOP) after as many links as the kernel
// follows, whether the circle is one link, two, one named by its absolute path, or a folder on
// the way; they never leave it going round.
TEST_F(PathBelowTest, ALinkLoopEndsTheLookup) {
  constexpr unsigned kDeadlineSeconds = 20;  // a lookup takes microseconds; a loaded machine, more
  const std::vector<std::string> loops = {"loop", "ping", "a/abs-loop", "loop/x", "a/../ping/file.txt"};
  const std::vector<std::string> results = ResolveWithin(root, loops, kDeadlineSeconds);
  for (size_t i = 0; i < loops.size(); ++i) {
    EXPECT_EQ(results[i], "Failed ELOOP")
        << loops[i] << (results[i] == "no end" ? ": still looking after " + std::to_string(kDeadlineSeconds) + " s" : "");
  }
}

// A root given through a link of its own: an absolute link that names the root by its real
// path or by the linked spelling is inside either way.
TEST_F(PathBelowTest, TheRootMayBeReachedThroughALink) {
  ASSERT_EQ(::symlink(root.c_str(), (base + "/alias").c_str()), 0);
  ASSERT_EQ(::symlink((base + "/alias/file.txt").c_str(), (root + "/a/via-alias").c_str()), 0);
  for (const char* relative : {"a/abs", "a/via-alias"}) {
    platform::PathBelow below;
    EXPECT_STREQ(Name(below.Resolve(base + "/alias", relative)), "Found") << relative;
    EXPECT_EQ(ReadHeld(below), "root file") << relative;
  }
  platform::PathBelow below;
  EXPECT_STREQ(Name(below.Resolve(base + "/alias", "sibling/secret")), "LeavesRoot");
}

// Folders are made on the way only inside the root; with parentOnly the last component is not
// looked up, so a link standing there is named, not followed.
TEST_F(PathBelowTest, FoldersAreMadeOnlyInsideAndTheLastComponentMayBeLeftUnread) {
  platform::PathBelow below;
  EXPECT_STREQ(Name(below.Resolve(root, "made/deeper/new.txt", true)), "LastMissing");
  EXPECT_TRUE(platform::IsDirectory(root + "/made/deeper"));
  EXPECT_STREQ(Name(below.Resolve(root, "sibling/made/new.txt", true)), "LeavesRoot");
  EXPECT_STREQ(Name(below.Resolve(root, "up/made/new.txt", true)), "LeavesRoot");
  EXPECT_FALSE(platform::Exists(base + "/root-private/made"));
  EXPECT_FALSE(platform::Exists(base + "/made"));

  EXPECT_STREQ(Name(below.Resolve(root, "sibling", false, true)), "LastMissing");
  EXPECT_EQ(below.LastName(), "sibling");
  struct stat held {};
  ASSERT_EQ(::fstatat(below.FolderDescriptor(), below.EntryName().c_str(), &held, AT_SYMLINK_NOFOLLOW), 0);
  EXPECT_TRUE(S_ISLNK(held.st_mode)) << "the link itself";
  EXPECT_STREQ(Name(below.Resolve(root, "up/secret", false, true)), "LeavesRoot") << "a folder on the way is still looked up";
}

// A folder made at a name the lookup left unread: a folder standing there counts as made, a file
// or a link there does not.
TEST_F(PathBelowTest, AFolderIsMadeOnlyWhereNothingButAFolderStands) {
  struct Row {
    const char* relative;
    bool made;
  } rows[] = {{"new-folder", true}, {"a", true}, {"file.txt", false}, {"a/rel", false}, {"sibling", false}};
  for (const Row& r : rows) {
    platform::PathBelow below;
    ASSERT_STREQ(Name(below.Resolve(root, r.relative, false, true)), "LastMissing") << r.relative;
    EXPECT_EQ(below.MakeFolder(), r.made) << r.relative;
  }
  EXPECT_TRUE(platform::IsDirectory(root + "/new-folder"));
  EXPECT_EQ(platform::GetLinkState(root + "/a/rel"), platform::LinkState::Link);
}

}  // namespace
