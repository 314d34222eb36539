// Unpacking XIP archives written by the test writer: the folder that results is walked and
// compared file by file with what the archive holds (raw entries byte for byte, mesh files built
// here from the mesh file layout, ".meta" texts); entry names that would leave the folder are
// skipped; truncated and lying archives are reported, never read past.
#include "tools/xip_extract.h"

#include "platform/diag_sink.h"
#include "platform/file.h"
#include "support/content_tree.h"
#include "support/folder_swap.h"
#include "support/temp_files.h"
#include "support/xbx_writer.h"
#include "support/xip_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using support::Bytes;
using Files = std::map<std::string, Bytes>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Every regular file under `folder`, by its path relative to it (the record of what extraction
// wrote aside).
Files ReadTree(const std::string& folder) {
  Files files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file() || e.path().filename() == kXipExtractRecordName) continue;
    Bytes bytes;
    EXPECT_TRUE(platform::ReadWholeFile(e.path().string(), &bytes, 1u << 30));
    files[std::filesystem::relative(e.path(), folder).string()] = bytes;
  }
  return files;
}

void ExpectSameFiles(const Files& got, const Files& want) {
  for (const auto& [name, bytes] : want) {
    auto it = got.find(name);
    if (it == got.end()) {
      ADD_FAILURE() << "missing " << name;
    } else {
      EXPECT_TRUE(it->second == bytes) << name << ": " << it->second.size() << " bytes, expected " << bytes.size();
    }
  }
  for (const auto& [name, bytes] : got) EXPECT_TRUE(want.count(name)) << "unexpected file " << name;
}

// A mesh file as the layout gives it: primitive type 4 (triangle list), faces = indices / 3,
// FVF, stride, vertex count, index count, then the vertices and the 16-bit indices.
Bytes MeshFile(uint32_t fvf, uint32_t stride, uint32_t vertexCount, const std::vector<uint16_t>& indices,
               const Bytes& vertices) {
  Bytes out;
  for (uint32_t v : {4u, static_cast<uint32_t>(indices.size() / 3), fvf, stride, vertexCount,
                     static_cast<uint32_t>(indices.size())})
    support::AppendU32(out, v);
  out.insert(out.end(), vertices.begin(), vertices.end());
  for (uint16_t i : indices) support::AppendU16(out, i);
  return out;
}

std::string Meta(unsigned buffer, unsigned first, unsigned count) {
  return "type=mesh_reference\nmesh_buffer=" + std::to_string(buffer) + "\nfirst_index=" + std::to_string(first) +
         "\nprimitive_count=" + std::to_string(count) + "\n";
}

class XipExtract : public testing::Test {
 protected:
  void SetUp() override { m_dir = support::MakeTempFolder("xip-extract"); }
  void TearDown() override { support::RemoveTree(m_dir); }
  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = m_dir + "/" + name;
    EXPECT_TRUE(platform::WriteFileAtomically(path, bytes.data(), bytes.size()));
    return path;
  }
  std::string m_dir;
};

TEST_F(XipExtract, AnArchiveBecomesAFolderHoldingWhatItHolds) {
  support::XipWriter w;
  const std::string scene = "DEF Root Group { }\n";
  const Bytes texture = support::MakeXbx({6, 2, 2, true, 0, 0, 4, 32, support::PseudoRandomBytes(16, 3)});
  const Bytes other = support::PseudoRandomBytes(300, 9);
  w.AddRaw("default.xap", scene);
  w.AddTexture("tiles.xbx", texture);
  w.AddRaw("levels\\menu.xap", "var x;\n");  // a folder inside the archive
  w.AddRaw("data.bin", std::string(other.begin(), other.end()), 3);
  const std::vector<uint16_t> idx0 = {0, 1, 2, 2, 1, 3};
  const Bytes verts0 = support::PatternVertices(4, 24);
  w.AddIndexBuffer(idx0);
  w.AddVertexBuffer(4, 0x112, verts0);
  const std::vector<uint16_t> idx1 = {0, 1, 2};
  const Bytes verts1 = support::PatternVertices(3, 32);
  Bytes verts1Stored = verts1;
  verts1Stored.push_back(0xEE);  // 97 bytes for 3 vertices: stride 32, the last byte is no vertex
  w.AddIndexBuffer(idx1);
  w.AddVertexBuffer(3, 0x152, verts1Stored);
  w.AddMeshRef("tree.x", 0, 0, 2);
  w.AddMeshRef("", 1, 0, 1);  // no name: the buffer's mesh file is mesh_1.xm
  w.AddMeshRef("leaf.x", 0, 3, 1);  // a second reference to buffer 0 does not rename its file
  const std::string archive = Write("music.xip", w.Build());

  std::string folder;
  ASSERT_TRUE(ExtractionFolderFor(archive, &folder));
  EXPECT_EQ(folder, m_dir + "/music");
  XipExtractReport report;
  EXPECT_EQ(Preloader_ExtractXIP(archive, folder, &report), 4 + 2);
  EXPECT_TRUE(report.Complete()) << report.error;
  EXPECT_EQ(report.metaFiles, 3);

  ExpectSameFiles(ReadTree(folder), {
                                        {"default.xap", B(scene)},
                                        {"tiles.xbx", texture},
                                        {"levels/menu.xap", B("var x;\n")},
                                        {"data.bin", other},
                                        {"tree.xm", MeshFile(0x112, 24, 4, idx0, verts0)},
                                        {"mesh_1.xm", MeshFile(0x152, 32, 3, idx1, verts1)},
                                        {"tree.x.meta", B(Meta(0, 0, 2))},
                                        {"leaf.x.meta", B(Meta(0, 3, 1))},
                                        {"unknown_meshref.meta", B(Meta(1, 0, 1))},
                                    });
}

TEST_F(XipExtract, AtMostTenMeshBuffersBecomeMeshFiles) {
  support::XipWriter w;
  for (int k = 0; k < 12; ++k) {
    w.AddIndexBuffer({0, 1, 2});
    w.AddVertexBuffer(3, 0x2, support::PatternVertices(3, 12));
  }
  w.AddMeshRef("m3.x", 3, 0, 1);
  const std::string archive = Write("many.xip", w.Build());
  XipExtractReport report;
  EXPECT_EQ(Preloader_ExtractXIP(archive, m_dir + "/many", &report), 10);
  const Files files = ReadTree(m_dir + "/many");
  EXPECT_EQ(files.size(), 11u);  // ten mesh files and the reference's text
  EXPECT_TRUE(files.count("m3.xm"));
  EXPECT_TRUE(files.count("mesh_9.xm"));
  EXPECT_FALSE(files.count("mesh_10.xm"));
}

TEST(XipExtractNames, MeshFileNamesTakeTheXmExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"tree.x", "tree.xm"},           {"tree.XM", "tree.XM"},       {"tree", "tree.xm"},
      {"a.b.mesh", "a.b.xm"},          {"dir.v1\\mesh", "dir.v1\\mesh.xm"},
      {"dir.v1/mesh", "dir.v1/mesh.xm"}, {"sub\\rock.x", "sub\\rock.xm"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(MeshFileNameFor(name), want) << name;
}

TEST(XipExtractNames, EntryNamesStayInsideTheFolder) {
  struct Case {
    std::string name;
    const char* want;  // null: refused
  };
  const std::vector<Case> cases = {
      {"default.xap", "default.xap"},
      {"levels\\menu.xap", "levels/menu.xap"},
      {"levels/menu.xap", "levels/menu.xap"},
      {"a..b", "a..b"},
      {"..a", "..a"},
      {"..", nullptr},
      {"..\\evil.txt", nullptr},
      {"a\\..\\..\\evil.txt", nullptr},
      {"a/../b", nullptr},
      {".", nullptr},
      {"a\\.\\b", nullptr},
      {"\\etc\\passwd", nullptr},
      {"/etc/passwd", nullptr},
      {"C:\\evil.txt", nullptr},
      {"C:evil.txt", nullptr},
      {"a\\b:c", nullptr},
      {"a\\\\b", nullptr},
      {"a//b", nullptr},
      {"a\\", nullptr},
      {"", nullptr},
      {std::string("a\x01") + "b", nullptr},
      {"a\nb", nullptr},
  };
  for (const Case& c : cases) {
    std::string relative;
    const bool ok = ConfineEntryName(c.name, &relative);
    EXPECT_EQ(ok, c.want != nullptr) << "\"" << c.name << "\"";
    if (ok && c.want) {
      EXPECT_EQ(relative, c.want) << c.name;
    }
  }
}

TEST(XipExtractNames, TheFolderOfAnArchiveIsANameOfItsOwnBesideIt) {
  struct Case {
    std::string archive;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"x/Q/Xips/default.xip", "x/Q/Xips/default"},
      {"x/Q/Xips/a.b.XIP", "x/Q/Xips/a.b"},
      {"x/noext", "x/noext"},
      {"x/.xip", nullptr},   // "": the archive's own folder
      {"x/..xip", nullptr},  // ".": the archive's own folder
      {"x/...xip", nullptr},  // "..": the folder above
      {"x/a\\b.xip", nullptr},
      {"x/c:d.xip", nullptr},
      {"x/a\tb.xip", nullptr},
  };
  for (const Case& c : cases) {
    std::string folder;
    const bool ok = ExtractionFolderFor(c.archive, &folder);
    EXPECT_EQ(ok, c.want != nullptr) << c.archive;
    if (ok && c.want) {
      EXPECT_EQ(folder, c.want);
    }
  }
}

TEST_F(XipExtract, EscapingNamesAreSkippedWithATraceAndNothingLandsOutside) {
  support::XipWriter w;
  w.AddRaw("good.txt", "good");
  w.AddRaw("..\\escaped.txt", "bad");
  w.AddRaw("C:\\drive.txt", "bad");
  w.AddRaw("\\abs.txt", "bad");
  w.AddIndexBuffer({0, 1, 2});
  w.AddVertexBuffer(3, 0x2, support::PatternVertices(3, 12));
  w.AddMeshRef("..\\..\\mesh.x", 0, 0, 1);
  const std::string archive = Write("evil.xip", w.Build());
  platform::MakeDirectories(m_dir + "/out/inner");
  diag::Capture capture;
  XipExtractReport report;
  EXPECT_EQ(Preloader_ExtractXIP(archive, m_dir + "/out/inner", &report), 1);
  EXPECT_EQ(report.skippedNames, 5);  // three raw names, the mesh file and its ".meta" text
  EXPECT_FALSE(report.Complete());
  EXPECT_NE(report.error.find("leaves the folder"), std::string::npos) << report.error;
  EXPECT_NE(capture.error().find("[Extract] Skipping \"..\\escaped.txt\": the name leaves the extraction folder\n"),
            std::string::npos)
      << capture.error();
  // Only the archive and the one good file exist anywhere in the test folder.
  const Files all = ReadTree(m_dir);
  EXPECT_EQ(all.size(), 2u);
  EXPECT_TRUE(all.count("out/inner/good.txt"));
}

// A folder copied from elsewhere may hold symbolic links: writing through one that leads out
// would put archive bytes anywhere (here: over a file outside the folder).
TEST_F(XipExtract, SymbolicLinksLeadingOutOfTheFolderAreNotWrittenThrough) {
  const std::string out = m_dir + "/out";
  const std::string outside = m_dir + "/outside";
  platform::MakeDirectories(out + "/inner");
  platform::MakeDirectories(outside);
  Write("outside/victim.txt", B("keep me"));
  std::filesystem::create_directory_symlink(outside, out + "/levels");                // a folder link out
  std::filesystem::create_symlink(outside + "/victim.txt", out + "/config.txt");     // a file link out
  std::filesystem::create_symlink(outside + "/nowhere.txt", out + "/dangling.txt");  // to nothing
  std::filesystem::create_directory_symlink("inner", out + "/alias");                // stays inside
  support::XipWriter w;
  w.AddRaw("levels\\menu.xap", "bad");
  w.AddRaw("config.txt", "bad");
  w.AddRaw("dangling.txt", "bad");
  w.AddRaw("alias\\kept.txt", "good");
  w.AddRaw("plain.txt", "good");
  const std::string archive = Write("links.xip", w.Build());

  diag::Capture capture;
  XipExtractReport report;
  EXPECT_EQ(Preloader_ExtractXIP(archive, out, &report), 2);
  EXPECT_EQ(report.skippedNames, 3);
  EXPECT_FALSE(report.Complete());
  EXPECT_NE(report.error.find("symbolic link"), std::string::npos) << report.error;
  EXPECT_NE(capture.error().find("[Extract] Skipping \"config.txt\": a symbolic link on its way leads out of the "
                                 "extraction folder\n"),
            std::string::npos)
      << capture.error();
  EXPECT_EQ(support::ReadTextFile(outside + "/victim.txt"), "keep me");
  EXPECT_FALSE(support::PathExists(outside + "/menu.xap"));
  EXPECT_FALSE(support::PathExists(outside + "/nowhere.txt"));
  EXPECT_EQ(support::ReadTextFile(out + "/inner/kept.txt"), "good");
  EXPECT_EQ(support::ReadTextFile(out + "/plain.txt"), "good");

  // An archive's folder that is a link: followed into a folder beside it, refused out of the
  // archives' folder or onto that folder itself (whose archives the entries could replace).
  const std::string xips = m_dir + "/xips";
  support::XipWriter one;
  one.AddRaw("a.txt", "a");
  for (const char* name : {"away", "here", "within"}) {
    platform::MakeDirectories(xips);
    ASSERT_TRUE(platform::WriteFileAtomically(xips + "/" + name + ".xip", one.Build().data(), one.Build().size()));
  }
  std::filesystem::create_directory_symlink(outside, xips + "/away");
  std::filesystem::create_directory_symlink(".", xips + "/here");
  platform::MakeDirectories(xips + "/real_within");
  std::filesystem::create_directory_symlink("real_within", xips + "/within");
  char status[256];
  capture.Clear();
  EXPECT_EQ(Preloader_ExtractAllXIPs(xips, status, sizeof(status)), 3);
  EXPECT_EQ(std::string(status),
            "Extracted 1 XIP file(s), 2 failed (away.xip: its folder is a symbolic link leading out of " + xips + ")");
  EXPECT_NE(capture.error().find("[Extract] here.xip: its folder is a symbolic link to " + xips + " itself\n"),
            std::string::npos)
      << capture.error();
  EXPECT_FALSE(support::PathExists(outside + "/a.txt"));
  EXPECT_FALSE(support::PathExists(xips + "/a.txt"));
  EXPECT_EQ(support::ReadTextFile(xips + "/real_within/a.txt"), "a");
}

// Extraction while a folder of the extraction folder keeps trading places with a link out of
// it: whatever moment the swap hits, nothing lands outside.
TEST_F(XipExtract, NothingLandsOutsideWhileAFolderIsSwappedForALink) {
  const std::string out = m_dir + "/out";
  const std::string outside = m_dir + "/outside";
  platform::MakeDirectories(out + "/sub");
  platform::MakeDirectories(outside);
  Write("outside/f000.txt", B("keep me"));
  std::filesystem::create_directory_symlink(outside, out + "/other");
  support::XipWriter w;
  for (int i = 0; i < 400; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "sub\\f%03d.txt", i);
    w.AddRaw(name, "archive");
  }
  const std::string archive = Write("swapped.xip", w.Build());
  int written = 0;
  {
    support::FolderSwapper swapper(out + "/sub", out + "/other");
    ASSERT_TRUE(swapper.Started());
    diag::Capture capture;
    for (int pass = 0; pass < 5; ++pass) {
      XipExtractReport report;
      written += std::max(0, Preloader_ExtractXIP(archive, out, &report));
    }
    EXPECT_TRUE(swapper.Stop()) << "the swapping went on throughout";
    // An entry the swap kept from being written says why: its folder changed under it (or led
    // out of the folder at that moment).
    std::istringstream lines(capture.error());
    std::map<std::string, int> reasons;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("[Extract] ", 0) != 0) continue;
      const size_t colon = line.find(": ");
      ++reasons[colon == std::string::npos ? line : line.substr(0, 24) + " ... " + line.substr(colon + 2)];
    }
    for (const auto& [reason, count] : reasons) {
      EXPECT_TRUE(reason.find("changed while") != std::string::npos || reason.find("leads out of") != std::string::npos)
          << count << " lines: " << reason;
    }
  }
  EXPECT_GT(written, 0) << "nothing was written: the test showed nothing";
  std::vector<std::string> left;
  ASSERT_TRUE(platform::ListDirectory(outside, &left));
  EXPECT_EQ(left, std::vector<std::string>{"f000.txt"}) << "nothing was made outside";
  EXPECT_EQ(support::ReadTextFile(outside + "/f000.txt"), "keep me");
}

// The record of what extraction wrote is the folder's own: an entry of that name is skipped, so
// its bytes never stand in for the record and later extractions keep nothing that was not
// changed.
TEST_F(XipExtract, AnEntryNamedLikeTheRecordIsSkipped) {
  support::XipWriter w;
  w.AddRaw("a.txt", "a");
  w.AddRaw(kXipExtractRecordName, "0123456789abcdef a.txt\n");
  const std::string archive = Write("record.xip", w.Build());
  diag::Capture capture;
  for (int run = 0; run < 2; ++run) {
    XipExtractReport report;
    EXPECT_EQ(Preloader_ExtractXIP(archive, m_dir + "/out", &report), 1);
    EXPECT_EQ(report.skippedNames, 1);
    EXPECT_EQ(report.keptFiles, 0) << "run " << run;
  }
  EXPECT_NE(capture.error().find(std::string("[Extract] Skipping \"") + kXipExtractRecordName +
                                 "\": the name is the extraction's own record\n"),
            std::string::npos)
      << capture.error();
  EXPECT_EQ(capture.error().find("[Extract] Kept"), std::string::npos) << capture.error();
  EXPECT_NE(support::ReadTextFile(m_dir + "/out/" + kXipExtractRecordName), "0123456789abcdef a.txt\n");
}

TEST_F(XipExtract, DamagedArchivesAreReportedAndNeverReadPast) {
  support::XipWriter w;
  w.AddRaw("first.txt", "first entry");
  w.AddRaw("second.txt", std::string(100, 's'));
  const Bytes good = w.Build();

  struct Case {
    const char* why;
    Bytes bytes;
    int result;
    const char* reason;  // part of the report's error, null for a complete extraction
  };
  Bytes badMagic = good;
  badMagic[3] = '1';
  Bytes tablesPastData = good;
  support::PutU32(tablesPastData, 4, 20);  // data start inside the file records
  Bytes dataPastEnd = good;
  support::PutU32(dataPastEnd, 4, static_cast<uint32_t>(good.size() + 1));
  Bytes truncated(good.begin(), good.end() - 50);  // the second entry runs past the end
  Bytes nameOutside = good;
  support::PutU16(nameOutside, w.NameRecordOffset(0) + 2, 0xFFFF);  // written as "unknown"
  Bytes noRecord = good;
  support::PutU16(noRecord, w.NameRecordOffset(1), 7);  // designates no file record

  const std::vector<Case> cases = {
      {"empty file", {}, -1, "not an XIP archive"},
      {"short header", Bytes(good.begin(), good.begin() + 10), -1, "not an XIP archive"},
      {"wrong magic", badMagic, -1, "not an XIP archive"},
      {"tables past the data start", tablesPastData, -1, "tables"},
      {"data start past the end", dataPastEnd, -1, "tables"},
      {"an entry past the end", truncated, 1, "beyond the end"},
      {"a name offset outside the names", nameOutside, 2, nullptr},
      {"a name of no record", noRecord, 1, "designates no entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string out = m_dir + "/out";
    support::RemoveTree(out);
    XipExtractReport report;
    EXPECT_EQ(Preloader_ExtractXIP(Write("case.xip", c.bytes), out, &report), c.result);
    if (c.reason) {
      EXPECT_NE(report.error.find(c.reason), std::string::npos) << report.error;
    } else {
      EXPECT_TRUE(report.Complete()) << report.error;
    }
  }
  XipExtractReport report;
  EXPECT_EQ(Preloader_ExtractXIP(m_dir + "/none.xip", m_dir + "/none", &report), -1);
  EXPECT_NE(report.error.find("cannot open"), std::string::npos);
  // The entry whose name offset lies outside the name area is written as "unknown".
  support::RemoveTree(m_dir + "/out");
  Preloader_ExtractXIP(Write("case.xip", nameOutside), m_dir + "/out");
  EXPECT_TRUE(support::PathExists(m_dir + "/out/unknown"));
}

// The tables are read whole, so a header may not claim more of them than its 16-bit counts
// allow: every record plus a name area of 128 KiB (the last name starts below 64 KiB and may run
// as long again). A data start of 4 GiB (in a sparse file of that size) would otherwise cost
// 4 GiB of memory and the time to read them.
TEST_F(XipExtract, ADataStartBeyondWhatTheCountsAllowIsRefusedUnread) {
  support::XipWriter w;
  w.AddRaw("first.txt", "first entry");
  w.AddRaw("second.txt", "second entry");
  const Bytes good = w.Build();
  const size_t tablesEnd = w.NameAreaOffset();  // where the name area begins
  const size_t limit = tablesEnd + 2 * 65536;
  // Zero bytes after the names move the data start to where it is wanted; the entries follow.
  auto padded = [&](size_t dataStart) {
    Bytes bytes(good.begin(), good.begin() + w.DataStart());
    bytes.resize(dataStart, 0);
    bytes.insert(bytes.end(), good.begin() + w.DataStart(), good.end());
    support::PutU32(bytes, 4, static_cast<uint32_t>(dataStart));
    return bytes;
  };
  XipExtractReport report;
  EXPECT_EQ(Preloader_ExtractXIP(Write("edge.xip", padded(limit)), m_dir + "/edge", &report), 2);
  EXPECT_TRUE(report.Complete()) << report.error;
  EXPECT_EQ(support::ReadTextFile(m_dir + "/edge/second.txt"), "second entry");
  EXPECT_EQ(Preloader_ExtractXIP(Write("over.xip", padded(limit + 1)), m_dir + "/over", &report), -1);
  EXPECT_EQ(report.error, "damaged archive: its data starts " + std::to_string(limit + 1) +
                              " bytes in, more than its record counts allow");

  const uint32_t huge = 0xFFFFFFF0u;
  Bytes header(good.begin(), good.begin() + 16);
  support::PutU32(header, 4, huge);
  ASSERT_TRUE(
      support::WriteSparseFile(m_dir + "/huge.xip", huge + uint64_t{16}, std::string(header.begin(), header.end())));
  EXPECT_EQ(Preloader_ExtractXIP(m_dir + "/huge.xip", m_dir + "/huge", &report), -1);
  EXPECT_NE(report.error.find("more than its record counts allow"), std::string::npos) << report.error;
}

// A pipe where an entry goes would swallow a small entry's bytes without an error and block the
// extraction for ever on a large one (a pipe holds 64 KiB); a device would take the bytes too.
// Only regular files are written: anything else fails its entry, and the archive with it.
TEST_F(XipExtract, APipeWhereAnEntryGoesFailsThatEntryAndIsNeverWrittenInto) {
  const std::string out = m_dir + "/out";
  platform::MakeDirectories(out + "/inner");
  for (const char* name : {"small.txt", "big.bin", "inner/pipe"})
    ASSERT_EQ(::mkfifo((out + "/" + name).c_str(), 0644), 0) << name;
  std::filesystem::create_symlink("inner/pipe", out + "/alias.txt");  // a link inside, to a pipe
  support::XipWriter w;
  w.AddRaw("small.txt", "small");
  w.AddRaw("big.bin", std::string(100000, 'b'));
  w.AddRaw("alias.txt", "through a link");
  w.AddRaw("plain.txt", "plain");
  const std::string archive = Write("pipes.xip", w.Build());

  diag::Capture capture;
  XipExtractReport report;
  EXPECT_EQ(Preloader_ExtractXIP(archive, out, &report), 1);
  EXPECT_EQ(report.failedWrites, 3);
  EXPECT_NE(report.error.find(": not a regular file"), std::string::npos) << report.error;
  for (const char* name : {"small.txt", "big.bin", "alias.txt"})
    EXPECT_NE(capture.error().find("[Extract] Cannot write " + out + "/" + name + ": not a regular file\n"),
              std::string::npos)
        << name << ": " << capture.error();
  // The pipes are left as they were, holding nothing.
  for (const char* name : {"small.txt", "big.bin", "inner/pipe"}) {
    const std::string path = out + "/" + name;
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    char byte;
    EXPECT_LE(::read(fd, &byte, 1), 0) << name << " holds bytes";
    ::close(fd);
  }
  EXPECT_EQ(support::ReadTextFile(out + "/plain.txt"), "plain");
  // No temporary file is left behind (the record of what was written aside).
  std::vector<std::string> names;
  platform::ListDirectory(out, &names);
  EXPECT_EQ(names, (std::vector<std::string>{kXipExtractRecordName, "alias.txt", "big.bin", "inner", "plain.txt",
                                             "small.txt"}));
}

TEST_F(XipExtract, AFileThatCannotBeWrittenFailsTheArchive) {
  support::XipWriter w;
  w.AddRaw("a.txt", "a");
  w.AddRaw("b.txt", "b");
  const std::string archive = Write("blocked.xip", w.Build());
  platform::MakeDirectories(m_dir + "/blocked/a.txt");  // a folder where the file would go
  diag::Capture capture;
  XipExtractReport report;
  EXPECT_EQ(Preloader_ExtractXIP(archive, m_dir + "/blocked", &report), 1);
  EXPECT_EQ(report.failedWrites, 1);
  EXPECT_NE(report.error.find("cannot write a.txt: "), std::string::npos) << report.error;
  EXPECT_NE(capture.error().find("[Extract] Cannot write "), std::string::npos) << capture.error();
  EXPECT_TRUE(support::PathExists(m_dir + "/blocked/b.txt"));
}

TEST_F(XipExtract, AFolderOfArchivesCountsOnlyTheArchivesExtractedWhole) {
  support::XipWriter good;
  good.AddRaw("default.xap", "var x;\n");
  Write("default.xip", good.Build());
  support::XipWriter escaping;
  escaping.AddRaw("..\\x.txt", "x");
  Write("b_escaping.xip", escaping.Build());
  Write("c_garbage.XIP", B("not an archive"));
  platform::MakeDirectories(m_dir + "/d_folder.xip");  // a folder is no archive
  Write("e_notes.txt", B("not listed"));
  Write("...xip", good.Build());  // its folder would be the folder above

  {
    support::ScopedContentTree emptyTree;  // the marker is looked for in the content tree
    EXPECT_FALSE(Preloader_HasExtractedXIPs());
  }
  char status[256];
  diag::Capture capture;
  EXPECT_EQ(Preloader_ExtractAllXIPs(m_dir, status, sizeof(status)), 4);
  EXPECT_STREQ(status, "Extracted 1 XIP file(s), 3 failed (...xip: its name gives no folder of its own)");
  EXPECT_NE(capture.error().find("[Extract] c_garbage.XIP: not an XIP archive\n"), std::string::npos)
      << capture.error();
  EXPECT_TRUE(support::PathExists(m_dir + "/default/default.xap"));
  EXPECT_FALSE(support::PathExists(m_dir + "/x.txt"));
  EXPECT_FALSE(support::PathExists(m_dir + "/../x.txt"));

  // The status follows each archive while it goes.
  XipFolderExtraction job;
  ASSERT_TRUE(job.Start(m_dir));
  EXPECT_EQ(job.Total(), 4);
  EXPECT_EQ(job.Status(), "Extracting ...xip... (1/4)");
  job.Step();
  EXPECT_EQ(job.Status(), "Extracting b_escaping.xip... (2/4)");

  char cut[16];
  EXPECT_EQ(Preloader_ExtractAllXIPs(m_dir + "/missing", cut, sizeof(cut)), -1);
  EXPECT_EQ(std::string(cut), ("Cannot open: " + m_dir + "/missing").substr(0, 15));  // cut to its buffer
}

// A second extraction replaces what the first wrote and nobody touched, and keeps each file the
// user changed since, with a line for it and a count on the done screen's status. A file no
// extraction recorded is kept when it differs from the archive's copy. Deleting a kept file takes
// the archive's copy again.
TEST_F(XipExtract, FilesChangedSinceTheyWereExtractedAreKept) {
  support::XipWriter first;
  first.AddRaw("default.xap", "old scene\n");
  first.AddRaw("notes.txt", "old notes\n");
  first.AddRaw("same.txt", "same\n");
  first.AddIndexBuffer({0, 1, 2});
  first.AddVertexBuffer(3, 0x112, support::PatternVertices(3, 24));
  first.AddMeshRef("tree.x", 0, 0, 1);
  Write("default.xip", first.Build());
  char status[256];
  diag::Capture capture;
  ASSERT_EQ(Preloader_ExtractAllXIPs(m_dir, status, sizeof(status)), 1);
  EXPECT_STREQ(status, "Extracted 1 XIP file(s)");
  const std::string folder = m_dir + "/default";
  EXPECT_TRUE(support::PathExists(folder + "/" + kXipExtractRecordName));

  // The user edits the scene and the mesh file; a file appears that no extraction wrote.
  support::WriteTextFile(folder + "/default.xap", "my scene\n");
  support::WriteTextFile(folder + "/tree.xm", "my mesh");
  support::WriteTextFile(folder + "/extra.txt", "mine\n");
  support::XipWriter second;
  second.AddRaw("default.xap", "new scene\n");
  second.AddRaw("notes.txt", "new notes\n");
  second.AddRaw("same.txt", "same\n");
  second.AddRaw("extra.txt", "archive's extra\n");
  second.AddIndexBuffer({0, 1, 2});
  second.AddVertexBuffer(3, 0x112, support::PatternVertices(3, 32));
  second.AddMeshRef("tree.x", 0, 0, 1);
  Write("default.xip", second.Build());
  capture.Clear();
  ASSERT_EQ(Preloader_ExtractAllXIPs(m_dir, status, sizeof(status)), 1);
  EXPECT_STREQ(status, "Extracted 1 XIP file(s), kept 3 file(s) changed since they were extracted");
  EXPECT_EQ(support::ReadTextFile(folder + "/default.xap"), "my scene\n");
  EXPECT_EQ(support::ReadTextFile(folder + "/tree.xm"), "my mesh");
  EXPECT_EQ(support::ReadTextFile(folder + "/extra.txt"), "mine\n");
  EXPECT_EQ(support::ReadTextFile(folder + "/notes.txt"), "new notes\n") << "untouched: replaced";
  for (const char* name : {"default.xap", "tree.xm", "extra.txt"})
    EXPECT_NE(capture.error().find(std::string("[Extract] Kept ") + folder + "/" + name +
                                   ": changed since it was extracted (delete it to take the archive's copy)\n"),
              std::string::npos)
        << name << "\n" << capture.error();

  // Kept again next time (the record still names what extraction wrote); once deleted, the
  // archive's copy comes back, and a file edited back to what was extracted counts as unchanged.
  platform::RemoveFile(folder + "/default.xap");
  support::WriteTextFile(folder + "/extra.txt", "archive's extra\n");
  ASSERT_EQ(Preloader_ExtractAllXIPs(m_dir, status, sizeof(status)), 1);
  EXPECT_STREQ(status, "Extracted 1 XIP file(s), kept 1 file(s) changed since they were extracted");
  EXPECT_EQ(support::ReadTextFile(folder + "/default.xap"), "new scene\n");
  EXPECT_EQ(support::ReadTextFile(folder + "/tree.xm"), "my mesh");
  XipExtractReport report;
  EXPECT_EQ(Preloader_ExtractXIP(m_dir + "/default.xip", folder, &report), 4);
  EXPECT_EQ(report.keptFiles, 1);
  EXPECT_TRUE(report.Complete()) << "a kept file is no failure";
}

TEST(XipExtractMarker, OnlyARegularStartupClassCounts) {
  support::ScopedContentTree tree;
  EXPECT_FALSE(Preloader_HasExtractedXIPs());
  tree.MakeFolder("Q/Xips/default/default.xap");
  EXPECT_FALSE(Preloader_HasExtractedXIPs());
  support::RemoveTree(tree.Path("Q/Xips/default"));
  tree.Write("Q/Xips/default/default.xap", "var x;\n");
  EXPECT_TRUE(Preloader_HasExtractedXIPs());
}

}  // namespace
