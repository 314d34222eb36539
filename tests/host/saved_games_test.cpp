// The saved-game catalogue: meta files in both readers, the display formats, the catalogue from
// the host folder and from a disk image made with hddtool (the same tree gives the same
// catalogue), damaged images and meta files, hostile names, icons served from the image, and
// rebuilding after another reader changed the image.
#include "host/saved_games.h"

#include "content/virtual_games.h"
#include "content/xboxfs.h"
#include "disk/xbox_hdd.h"
#include "host/desktop_settings.h"
#include "platform/diag_sink.h"
#include "platform/file.h"
#include "platform/win32file.h"
#include "support/content_tree.h"
#include "support/disk_fixture.h"
#include "support/engine_registration.h"
#include "support/run_program.h"
#include "support/saved_data.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using savedata::MetaFile;
using savedata::Utf16Le;

std::string Parse(const std::vector<uint8_t>& bytes, MetaDialect dialect, const char* lang = "EN",
                  const char* key = "TitleName", size_t capacity = 128) {
  std::vector<char> value(capacity, 'x');
  if (!ParseMetaValue(bytes.data(), bytes.size(), key, lang, dialect, value.data(), capacity)) return "<none>";
  return value.data();
}

TEST(SavedGameMeta, SectionsLanguagesAndTheTwoReaders) {
  const auto H = MetaDialect::HostFolder;
  const auto D = MetaDialect::DiskImage;
  struct Case {
    std::vector<uint8_t> bytes;
    MetaDialect dialect;
    const char* lang;
    const char* expected;
    const char* why;
  } cases[] = {
      {Utf16Le("[default]\r\nTitleName=Alpha\r\n[EN]\r\nTitleName=Beta\r\n"), H, "EN", "Beta", "the language wins"},
      {Utf16Le("[default]\r\nTitleName=Alpha\r\n[EN]\r\nTitleName=Beta\r\n"), H, "DE", "Alpha", "else the default"},
      {Utf16Le("[default]\r\nTitleName=Alpha\r\n[EN]\r\nTitleName=Beta\r\n"), D, "DE", "Alpha", "the same in images"},
      {Utf16Le("TitleName=Early\r\n[FR]\r\nTitleName=Tard\r\n"), H, "EN", "Early", "keys before a section: default"},
      {Utf16Le("[en]\nTitleName=lower\n"), H, "EN", "lower", "section names ignore case"},
      {Utf16Le("[default]\r\nTitleName=One\r\nTitleName=Two\r\n"), H, "EN", "One", "the first default value"},
      {Utf16Le("[JA]\r\nTitleName=x\r\n"), H, "EN", "<none>", "another language's section only"},
      {Utf16Le("titlename=Lower\r\n"), H, "EN", "<none>", "host keys keep their case"},
      {Utf16Le("titlename=Lower\r\n"), D, "EN", "Lower", "image keys ignore case"},
      {Utf16Le("TitleName =Spaced\r\n"), H, "EN", "<none>", "= right after the key"},
      {Utf16Le("TitleName=\r\n"), H, "EN", "", "an empty value is a value"},
      {Utf16Le("TitleName=A\rOther=1\r"), H, "EN", "AOther=1", "the host reader drops CR and breaks at LF"},
      {Utf16Le("TitleName=A\rOther=1\r"), D, "EN", "A", "the image reader breaks at CR too"},
      {Utf16Le("X=1\n\rTitleName=Pair\n"), D, "EN", "Pair", "LF CR is one break"},
      {Utf16Le("TitleName=Y\r\n", false), H, "EN", "Y", "without the byte-order mark"},
      {Utf16Le("\xC3\xA9"), H, "EN", "<none>", "fewer than 4 bytes: nothing"},
      {{}, D, "EN", "<none>", "an empty file: nothing"},
      {Utf16Le("TitleName=Caf\xC3\xA9\r\n"), H, "EN", "Caf\xC3\xA9", "UTF-16 becomes UTF-8"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.bytes, c.dialect, c.lang), c.expected) << c.why;

  // The image reader stops at a 0xFFFF unit, the host reader at a 0 unit only.
  std::vector<uint8_t> stop = Utf16Le("X=1\r\n");
  stop.push_back(0xFF);
  stop.push_back(0xFF);
  const std::vector<uint8_t> tail = Utf16Le("TitleName=Hidden\r\n", false);
  stop.insert(stop.end(), tail.begin(), tail.end());
  EXPECT_EQ(Parse(stop, D), "<none>");
  std::vector<uint8_t> zero = Utf16Le("X=1\r\n");
  zero.push_back(0);
  zero.push_back(0);
  zero.insert(zero.end(), tail.begin(), tail.end());
  EXPECT_EQ(Parse(zero, H), "<none>");
  std::vector<uint8_t> ffff = Utf16Le("TitleName=A");
  ffff.push_back(0xFF);
  ffff.push_back(0xFF);
  EXPECT_EQ(Parse(ffff, H), "A\xEF\xBF\xBF") << "the host reader keeps U+FFFF as text";
}

TEST(SavedGameMeta, OutsideInputIsBounded) {
  // A value longer than the field is cut at a whole character.
  std::string longName;
  for (int i = 0; i < 100; ++i) longName += "\xC3\xA9";
  const std::string got = Parse(Utf16Le("TitleName=" + longName + "\r\n"), MetaDialect::DiskImage);
  EXPECT_EQ(got.size(), 126u);
  EXPECT_EQ(got, longName.substr(0, 126));

  // The host reader produces at most a little over 4,091 bytes: a key past that is not seen.
  const std::string filler = "Pad=" + std::string(4100, 'p') + "\n";
  EXPECT_EQ(Parse(Utf16Le(filler + "TitleName=Late\n"), MetaDialect::HostFolder), "<none>");
  EXPECT_EQ(Parse(Utf16Le(filler + "TitleName=Late\n"), MetaDialect::DiskImage), "Late");

  // Odd sizes and lone bytes: the last half unit is ignored.
  std::vector<uint8_t> odd = Utf16Le("TitleName=Odd");
  odd.push_back('!');
  EXPECT_EQ(Parse(odd, MetaDialect::DiskImage), "Odd");
}

TEST(SavedGameFormats, BlocksAndTimes) {
  struct Case {
    int blocks;
    const char* text;
  } cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {999999, "999,999"}, {1000000, "1,000,000"}, {1234567, "1,234,567"}};
  for (const Case& c : cases) {
    char buf[32];
    FormatBlockCount(buf, sizeof(buf), c.blocks);
    EXPECT_STREQ(buf, c.text);
  }
  EXPECT_EQ(BlocksOfBytes(0), 0);
  EXPECT_EQ(BlocksOfBytes(1), 1);
  EXPECT_EQ(BlocksOfBytes(16384), 1);
  EXPECT_EQ(BlocksOfBytes(16385), 2);

  support::ScopedTimeZone tz(support::kTzCentralEurope);
  char buf[64] = "x";
  FormatSaveTime(buf, sizeof(buf), 0);
  EXPECT_STREQ(buf, "");
  FormatSaveTime(buf, sizeof(buf), 1704456420);  // 2024-01-05 12:07:00 UTC
  EXPECT_STREQ(buf, "Jan 05, 2024 13:07");
}

// A content tree with the catalogue, the game library and QcowPath starting afresh.
class SavedGames : public ::testing::Test {
 protected:
  SavedGames() {
    g_qcowPath[0] = '\0';
  }
  ~SavedGames() override {
    g_qcowPath[0] = '\0';
    support::ResetEngine();
  }

  std::string UData() const { return tree.Path("E/UDATA"); }
  void UseImage(const std::string& image) {
    std::snprintf(g_qcowPath, sizeof(g_qcowPath), "%s", image.c_str());
    s_titlesEnumerated = s_xboxHDDTried = false;
  }
  std::string Rebuild() {
    diag::Capture capture;
    s_titlesEnumerated = false;
    EnumerateTitles();
    return capture.error();
  }

  // Titles and saves as text: "ID|name|image|bytes" and per save "  folder|name|image|bytes".
  static std::string Describe() {
    std::string out;
    for (int i = 0; i < s_titleCount; ++i) {
      const DesktopTitle& t = s_titles[i];
      out += std::string(t.titleID) + "|" + t.titleName + "|" + (t.hasImage ? "image" : "-") + "|" +
             std::to_string(t.totalSizeBytes) + "\n";
      for (int k = 0; k < t.saveCount; ++k) {
        const DesktopSavedGame& s = t.saves[k];
        out += std::string("  ") + s.folderName + "|" + s.saveName + "|" + (s.hasImage ? "image" : "-") + "|" +
               std::to_string(s.sizeBytes) + "\n";
      }
    }
    return out;
  }

  support::ScopedContentTree tree;
  testdisk::ScratchDir scratch;
};

// The size and free space of an image's data partition (E:) in 16 KiB blocks, as the
// independent FATX reader counts them on a raw copy of the image.
struct PeerSpace {
  long total = -1, free = -1;
};
PeerSpace DataPartitionSpace(const std::string& image, const testdisk::ScratchDir& scratch) {
  PeerSpace space;
  const std::string raw = scratch.Path("peer.raw");
  std::string out;
  if (!support::RunProgramCapture({"qemu-img", "convert", "-U", "-O", "raw", image, raw}, &out)) return space;
  // E: of the console's partition table.
  if (!support::RunProgramCapture({"python3", std::string(QOR_SOURCE_DIR) + "/tests/support/fatx_peer.py", "check",
                                   raw, "0xABE80000", "0x1312D6000"},
                                  &out))
    return space;
  long spc = 0, total = 0, free = 0;
  const size_t a = out.find("spc="), b = out.find(" total="), c = out.find("free clusters=");
  if (a == std::string::npos || b == std::string::npos || c == std::string::npos) return space;
  spc = std::atol(out.c_str() + a + 4);
  total = std::atol(out.c_str() + b + 7);
  free = std::atol(out.c_str() + c + 14);
  const long blocksPerCluster = spc * 512 / 16384;
  space.total = (total - 1) * blocksPerCluster;  // data clusters are 1 .. total - 1
  space.free = free * blocksPerCluster;
  std::remove(raw.c_str());
  return space;
}

const char kTwoTitles[] =
    "41560001|Arena|-|59\n"
    "  Slot1|Slot1|-|1\n"
    "4D530004|Racer 2|image|37554\n"
    "  SAVE0001|Lap record|image|16742\n"
    "  SAVE0002|Season|-|20050\n";

TEST_F(SavedGames, HostFolderListsTitlesWithMetaSortedByName) {
  std::vector<savedata::Title> titles = savedata::TwoTitles();
  titles.push_back({"NOMETA01", {{"TitleImage.xbx", {1, 2, 3}}}, {}});
  titles.push_back({"B0000001", {{"TitleMeta.xbx", MetaFile("TitleName", "beta")}}, {}});
  titles.push_back({"A0000001", {{"TitleMeta.xbx", MetaFile("TitleName", "Alpha")}}, {}});
  titles.push_back({"A0000002", {{"TitleMeta.xbx", MetaFile("TitleName", "alpha2")}}, {}});
  savedata::WriteToFolder(UData(), titles);
  const std::string out = Rebuild();

  EXPECT_EQ(Describe(),
            "A0000001|Alpha|-|58\n"
            "A0000002|alpha2|-|60\n"
            "41560001|Arena|-|59\n"
            "  Slot1|Slot1|-|1\n"
            "B0000001|beta|-|56\n"
            "4D530004|Racer 2|image|37554\n"
            "  SAVE0001|Lap record|image|16742\n"
            "  SAVE0002|Season|-|20050\n")
      << "a folder without TitleMeta.xbx is not a title";
  EXPECT_FALSE(SavedGamesFromImage());
  EXPECT_NE(out.find("[SavedGameGrid] Enumerated 5 titles from " + UData() + "\n"), std::string::npos) << out;
  EXPECT_GT(s_totalBlocks, 0);
  EXPECT_GE(s_totalBlocks, s_freeBlocks);
  EXPECT_EQ(std::string(s_titles[4].imagePath), UData() + "/4D530004/TitleImage.xbx");
  EXPECT_NE(s_titles[4].saves[0].modTime, 0);

  char url[512];
  SavedGameTitleImageURL(url, sizeof(url), s_titles[4]);
  EXPECT_STREQ(url, "E:\\UDATA\\4D530004\\TitleImage.xbx");
  SavedGameSaveImageURL(url, sizeof(url), s_titles[4], s_titles[4].saves[0]);
  EXPECT_STREQ(url, "E:\\UDATA\\4D530004\\SAVE0001\\SaveImage.xbx");
  SavedGameSaveImageURL(url, sizeof(url), s_titles[4], s_titles[4].saves[1]);
  EXPECT_STREQ(url, "E:\\UDATA\\4D530004\\SaveImage.xbx") << "without an icon of its own: the title's";
}

TEST_F(SavedGames, DotNamesAreLeftOutOfSavesButAFilesSizeCountsInItsTitleFolder) {
  // A title folder's files all count towards its size; in a save folder names beginning with
  // "." do not, and neither do title or save folders so named.
  std::vector<savedata::Title> titles = {
      {"41560001",
       {{"TitleMeta.xbx", MetaFile("TitleName", "Arena")}, {".cache", std::vector<uint8_t>(100, 1)}},
       {{"Slot1", {{"data", std::vector<uint8_t>(10, 2)}, {".lock", std::vector<uint8_t>(1000, 3)}}},
        {".trash", {{"data", std::vector<uint8_t>(7, 4)}}}}},
      {".41560002", {{"TitleMeta.xbx", MetaFile("TitleName", "Hidden")}}, {}},
  };
  savedata::WriteToFolder(UData(), titles);
  Rebuild();
  const size_t meta = MetaFile("TitleName", "Arena").size();
  EXPECT_EQ(Describe(), "41560001|Arena|-|" + std::to_string(meta + 100 + 10) + "\n  Slot1|Slot1|-|10\n");
}

TEST_F(SavedGames, AMissingFolderLeavesAnEmptyCatalogue) {
  s_totalBlocks = 7;
  const std::string out = Rebuild();
  EXPECT_EQ(s_titleCount, 0);
  EXPECT_EQ(s_totalBlocks, 7) << "the totals keep their values";
  EXPECT_NE(out.find("[SavedGameGrid] Cannot open " + UData() + "\n"), std::string::npos) << out;
}

TEST_F(SavedGames, DiskImageGivesTheSameCatalogueAsTheFolder) {
  savedata::WriteToFolder(UData(), savedata::TwoTitles());
  Rebuild();
  ASSERT_EQ(Describe(), kTwoTitles);

  const std::string image = scratch.Path("hdd.qcow2");
  std::string error;
  ASSERT_TRUE(savedata::WriteToImage(image, savedata::TwoTitles(), &error)) << error;
  // The host folder holds something else now: the image wins while it is named.
  support::RemoveTree(UData());
  savedata::WriteToFolder(UData(), {{"OTHER001", {{"TitleMeta.xbx", MetaFile("TitleName", "Other")}}, {}}});
  UseImage(image);
  const std::string out = Rebuild();
  EXPECT_EQ(Describe(), kTwoTitles);
  EXPECT_TRUE(SavedGamesFromImage());
  EXPECT_NE(out.find("[SavedGameGrid] Opened qcow2 HDD: " + image + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[SavedGameGrid] Enumerated 2 titles from qcow2 FATX\n"), std::string::npos) << out;
  // The data partition's size and free space, not a fixed figure.
  const PeerSpace space = DataPartitionSpace(image, scratch);
  ASSERT_GT(space.free, 0);
  EXPECT_EQ(s_totalBlocks, space.total);
  EXPECT_EQ(s_freeBlocks, space.free);
  EXPECT_LT(s_freeBlocks, s_totalBlocks) << "the saves take room";
  EXPECT_EQ(s_titles[1].saves[0].modTime, 0) << "no times from an image";
  EXPECT_STREQ(s_titles[1].imagePath, "");

  // Icons are named on a drive of their own and served from the image.
  char url[512];
  SavedGameTitleImageURL(url, sizeof(url), s_titles[1]);
  EXPECT_STREQ(url, "HDD_E:\\UDATA\\4D530004\\TitleImage.xbx");
  SavedGameSaveImageURL(url, sizeof(url), s_titles[1], s_titles[1].saves[1]);
  EXPECT_STREQ(url, "HDD_E:\\UDATA\\4D530004\\SaveImage.xbx");
  for (const char* path : {"HDD_E:\\UDATA\\4D530004\\TitleImage.xbx", "hdd_e:/udata/4d530004/SAVE0001/saveimage.xbx",
                           "HDD_E:\\UDATA\\4D530004\\SaveImage.xbx"}) {
    HANDLE h = XboxFS_CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    uint8_t bytes[400];
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(h, bytes, sizeof(bytes), &got, nullptr));
    CloseHandle(h);
    EXPECT_EQ(got, 300u) << path;
    EXPECT_EQ(bytes[0], 0x5A);
  }
  for (const char* path : {"HDD_E:\\UDATA\\41560001\\TitleImage.xbx", "HDD_E:\\UDATA\\4D530004\\SAVE0002\\SaveImage.xbx",
                           "HDD_E:\\UDATA\\4D530004\\..\\4D530004\\TitleImage.xbx", "HDD_E:\\UDATA\\4D530004\\Settings.dat"}) {
    EXPECT_EQ(XboxFS_CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE)
        << "only the catalogue's icons are served: " << path;
  }

  // An empty QcowPath after a reset sends the catalogue back to the host folder.
  UseImage("");
  Rebuild();
  EXPECT_EQ(Describe(), "OTHER001|Other|-|58\n");
  EXPECT_EQ(XboxFS_CreateFileA("HDD_E:\\UDATA\\4D530004\\TitleImage.xbx", GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
}

// A new image has no UDATA yet: the memory screen shows that disk, empty, with its free space,
// not the saves of the host folder behind it.
TEST_F(SavedGames, AnImageWithoutUDataHasNoSavedGamesAndAllItsSpaceFree) {
  savedata::WriteToFolder(UData(), savedata::TwoTitles());
  const std::string image = scratch.Path("empty.qcow2");
  std::string error;
  ASSERT_TRUE(savedata::HddTool({"create", image}, &error)) << error;
  UseImage(image);
  const std::string out = Rebuild();
  EXPECT_EQ(s_titleCount, 0) << Describe();
  EXPECT_TRUE(SavedGamesFromImage());
  EXPECT_NE(out.find("has no UDATA folder on its data partition: no saved games"), std::string::npos) << out;
  const PeerSpace space = DataPartitionSpace(image, scratch);
  ASSERT_GT(space.free, 0);
  EXPECT_EQ(s_totalBlocks, space.total);
  EXPECT_EQ(s_freeBlocks, space.free);
  EXPECT_GT(s_freeBlocks, 290000) << "an empty partition of 4.8 GB is nearly all free";
}

TEST_F(SavedGames, ImageChangedByAnotherReaderIsReadAgain) {
  const std::string image = scratch.Path("hdd.qcow2");
  std::string error;
  ASSERT_TRUE(savedata::WriteToImage(image, savedata::TwoTitles(), &error)) << error;
  UseImage(image);
  Rebuild();
  ASSERT_EQ(s_titleCount, 2);

  // A writer inside this program (as the hard-disk browser is) adds a title; nobody clears the
  // flags, yet the next query sees it.
  {
    diag::Capture quiet;
    XboxHDD writer;
    ASSERT_TRUE(writer.OpenReadWrite(image));
    FATXReader* part = writer.GetPartition(writer.GetDataPartitionIndex());
    ASSERT_NE(part, nullptr);
    uint32_t udata = 0;
    for (const FATXDirEntry& e : part->ReadRootDirectory())
      if (std::strcmp(e.name, "UDATA") == 0) udata = e.firstCluster;
    ASSERT_TRUE(part->CreateDirectory(udata, "5A5A0001"));
  }
  diag::Capture capture;
  EnumerateTitles();
  EXPECT_EQ(s_titleCount, 3) << capture.error();
  EXPECT_STREQ(s_titles[0].titleName, "5A5A0001") << "a title folder without meta: its folder name";
}

TEST_F(SavedGames, DamagedImagesAndMetaFilesGiveWhatCanBeRead) {
  // Not an image at all: a trace line, and the (empty) host folder instead.
  const std::string junk = scratch.Path("junk.qcow2");
  support::WriteTextFile(junk, std::string(4096, 'J'));
  UseImage(junk);
  std::string out = Rebuild();
  EXPECT_EQ(s_titleCount, 0);
  EXPECT_FALSE(SavedGamesFromImage());
  EXPECT_NE(out.find("[SavedGameGrid] Failed to open qcow2: " + junk + "\n"), std::string::npos) << out;

  // An image whose meta files lie, whose icon chain is cut short and with hostile folder names.
  std::vector<savedata::Title> titles = savedata::TwoTitles();
  titles[0].files[0].bytes = {0x00, 0xD8};  // TitleMeta.xbx: a lone half of a pair, no key
  titles[0].files[1].bytes.assign(20000, 0x11);  // TitleImage.xbx over two clusters
  titles[1].saves[0].files.push_back({"SaveMeta.xbx", std::vector<uint8_t>(9000, 'A')});  // too large
  titles.push_back({"EVIL0001", {{"TitleMeta.xbx", MetaFile("TitleName", "Evil")}}, {{"EVILSAVE", {}}}});
  titles.push_back({"EVIL0002", {{"TitleMeta.xbx", MetaFile("TitleName", "Evil 2")}}, {}});
  const std::string image = scratch.Path("hdd.qcow2");
  std::string error;
  ASSERT_TRUE(savedata::WriteToImage(image, titles, &error)) << error;
  {
    // Rename two folders in their records to names a path would climb with, and cut the
    // title image's chain after its first cluster (names only the format allows, not FATX).
    diag::Capture quiet;
    XboxHDD hdd;
    ASSERT_TRUE(hdd.OpenReadWrite(image));
    FATXReader* part = hdd.GetPartition(hdd.GetDataPartitionIndex());
    ASSERT_NE(part, nullptr);
    uint32_t udata = 0, racer = 0;
    for (const FATXDirEntry& e : part->ReadRootDirectory())
      if (std::strcmp(e.name, "UDATA") == 0) udata = e.firstCluster;
    for (const FATXDirEntry& e : part->ReadDirectory(udata))
      if (std::strcmp(e.name, "4D530004") == 0) racer = e.firstCluster;
    for (const FATXDirEntry& e : part->ReadDirectory(racer))
      if (std::strcmp(e.name, "TitleImage.xbx") == 0) {
        ASSERT_TRUE(part->WriteFATEntry(e.firstCluster, 0xFFFFFFFF));
        ASSERT_TRUE(part->FlushFAT());
      }
    const uint64_t dir = part->ClusterToOffset(udata);
    hdd.Close();
    Qcow2Reader raw;
    ASSERT_TRUE(raw.OpenReadWrite(image));
    for (int record = 0; record < 8; ++record) {
      uint8_t rec[64];
      ASSERT_EQ(raw.ReadVirtual(dir + record * 64, rec, sizeof(rec)), 64u);
      const std::string name(reinterpret_cast<char*>(rec + 2), rec[0] <= 42 ? rec[0] : 0);
      const char* hostile = name == "EVIL0001" ? "..\\..\\.." : name == "EVIL0002" ? ".." : nullptr;
      if (!hostile) continue;
      rec[0] = static_cast<uint8_t>(std::strlen(hostile));
      std::memset(rec + 2, 0xFF, 42);
      std::memcpy(rec + 2, hostile, rec[0]);
      ASSERT_TRUE(raw.WriteVirtual(dir + record * 64, rec, sizeof(rec)));
    }
  }
  UseImage(image);
  out = Rebuild();
  EXPECT_EQ(Describe(),
            "4D530004|4D530004|image|57194\n"
            "  SAVE0001|Lap record|image|16742\n"
            "  SAVE0002|Season|-|20050\n"
            "41560001|Arena|-|9059\n"
            "  Slot1|Slot1|-|9001\n")
      << out;
  EXPECT_NE(out.find("[SavedGameGrid] UDATA\\4D530004\\TitleMeta.xbx in the disk image gives no TitleName"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[SavedGameGrid] UDATA\\41560001\\Slot1\\SaveMeta.xbx in the disk image gives no Name"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[SavedGameGrid] Skipping folder \"..\\..\\..\""), std::string::npos) << out;
  EXPECT_NE(out.find("[SavedGameGrid] Skipping folder \"..\""), std::string::npos) << out;

  // The cut icon is not served (and says why).
  diag::Capture capture;
  EXPECT_EQ(XboxFS_CreateFileA("HDD_E:\\UDATA\\4D530004\\TitleImage.xbx", GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_NE(capture.error().find("is damaged (16384 of 20000 bytes readable)"), std::string::npos) << capture.error();
}

TEST_F(SavedGames, HostileHostFolderNamesAreLeftOut) {
  savedata::WriteToFolder(UData(), savedata::TwoTitles());
  // A backslash would split the name into two console path components.
  savedata::WriteToFolder(UData(), {{"A\\..\\B", {{"TitleMeta.xbx", MetaFile("TitleName", "Split")}}, {}},
                                    {"TOOLONGTITLEID0001", {{"TitleMeta.xbx", MetaFile("TitleName", "Long")}}, {}}});
  savedata::WriteToFolder(UData(), {{"41560001", {}, {{std::string(64, 'S'), {}}}}});
  // A title folder that is a link out of the tree is not followed.
  savedata::WriteToFolder(scratch.Path("outside"), {{"LINKED01", {{"TitleMeta.xbx", MetaFile("TitleName", "Linked")}}, {}}});
  ASSERT_EQ(symlink(scratch.Path("outside/LINKED01").c_str(), (UData() + "/LINKED01").c_str()), 0);
  const std::string out = Rebuild();
  EXPECT_EQ(Describe(), kTwoTitles);
  EXPECT_NE(out.find("Skipping folder \"A\\..\\B\""), std::string::npos) << out;
  EXPECT_NE(out.find("Skipping folder \"TOOLONGTITLEID0001\""), std::string::npos) << out;
  EXPECT_NE(out.find("Skipping folder \"" + std::string(64, 'S') + "\""), std::string::npos) << out;
}

TEST_F(SavedGames, IconEntriesAreTheLibraryGamesWithIcons) {
  tree.Write("C/QOR Configs/games.ini",
             "[Road Trip]\nTitleID=4D530099\nLaunch=x\n[No Icon]\nTitleID=12345678\n[Tools]\nTitleID=ABCD\nCategory=Apps\n"
             "[No ID]\nLaunch=y\n");
  tree.Write("C/QOR Configs/icons/4D530099.jpg", "jpg");
  tree.Write("C/QOR Configs/icons/ABCD.png", "png");
  XboxFS_SetRoot(tree.root().c_str());
  LoadDesktopIcons();
  ASSERT_EQ(s_iconCount, 2);
  EXPECT_STREQ(s_iconEntries[0].id, "4D530099");
  EXPECT_STREQ(s_iconEntries[0].iconPath, "E:\\Games\\Road Trip\\icon.jpg");
  EXPECT_STREQ(s_iconEntries[1].id, "ABCD");
  EXPECT_STREQ(s_iconEntries[1].iconPath, "E:\\Apps\\Tools\\icon.jpg");
  tree.Write("C/QOR Configs/icons/12345678.jpg", "jpg");
  LoadDesktopIcons();
  EXPECT_EQ(s_iconCount, 2) << "built once until the flag is cleared";
  s_iconsLoaded = false;
  VGames_Reload();
  LoadDesktopIcons();
  EXPECT_EQ(s_iconCount, 3);
}

}  // namespace
