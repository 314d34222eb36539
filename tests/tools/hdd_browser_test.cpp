// The "Xbox HDD Browser" window driven through a real ImGui context on images made by the
// hddtool test tool; every change is checked afterwards with hddtool and `qemu-img check`,
// copies byte for byte.
#include "tools/hdd_browser_fixture.h"

namespace {

using namespace hdd_browser_test;

TEST(HddBrowserText, AnExportThatKeepsBothTakesTheNextFreeNumber) {
  const struct {
    const char* name;
    std::vector<std::string> taken;
    const char* kept;
  } rows[] = {
      {"save.dat", {}, "save (2).dat"},
      {"save.dat", {"save (2).dat", "save (3).dat"}, "save (4).dat"},
      {"notes", {}, "notes (2)"},
      {".profile", {}, ".profile (2)"},
      {"a.tar.gz", {}, "a.tar (2).gz"},
  };
  for (const auto& r : rows) {
    const auto taken = [&r](const std::string& name) {
      return std::find(r.taken.begin(), r.taken.end(), name) != r.taken.end();
    };
    EXPECT_EQ(KeepBothName(r.name, taken), r.kept) << r.name;
  }
}

TEST(HddBrowserText, SizesNamesAndOrder) {
  struct {
    uint64_t bytes;
    const char* want;
  } sizes[] = {{0, "0 B"},          {1023, "1023 B"},         {1024, "1.0 KB"},    {1536, "1.5 KB"},
               {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {5120024576ULL, "4.8 GB"}, {0x200000000ULL, "8.0 GB"}};
  for (const auto& s : sizes) EXPECT_STREQ(FormatSize(s.bytes), s.want) << s.bytes;
  // Four results may be used at once.
  const char* a = FormatSize(1);
  const char* b2 = FormatSize(2048);
  const char* c = FormatSize(3u << 20);
  const char* d = FormatSize(4ULL << 30);
  EXPECT_STREQ(a, "1 B");
  EXPECT_STREQ(b2, "2.0 KB");
  EXPECT_STREQ(c, "3.0 MB");
  EXPECT_STREQ(d, "4.0 GB");

  struct {
    const char* name;
    bool safe;
  } names[] = {{"save.bin", true},  {"..", false},     {".", false},       {"../x", false},  {"a\\b", false},
               {"tab\tx", false},   {"del\x7f", false}, {"..hidden", true}, {"a:b?", true},   {"", false}};
  for (const auto& n : names) EXPECT_EQ(ExportNameProblem(n.name).empty(), n.safe) << n.name;

  EXPECT_EQ(HostBaseName("/home/u/file.bin"), "file.bin");
  EXPECT_EQ(HostBaseName("C:\\games\\x.iso"), "x.iso");
  EXPECT_EQ(HostBaseName("plain"), "plain");

  std::vector<FATXDirEntry> entries(5);
  const char* input[] = {"beta", "Gamma", "alpha", "Zed", "Beta2"};
  for (int i = 0; i < 5; ++i) std::snprintf(entries[i].name, sizeof(entries[i].name), "%s", input[i]);
  entries[1].attributes = entries[3].attributes = fatx::kAttrDirectory;
  SortDirEntries(&entries);
  std::vector<std::string> order;
  for (const FATXDirEntry& e : entries) order.push_back(e.name);
  EXPECT_EQ(order, (std::vector<std::string>{"Gamma", "Zed", "alpha", "beta", "Beta2"}));
}

TEST_F(HddBrowserWindow, OpensAnImageListsItsPartitionsAndMakesItTheProgramsImage) {
  std::string image = NewImage();
  Hdd({"mkdir", image, "E:", "/UDATA"});
  Hdd({"mkdir", image, "E:", "/tdata"});
  WriteBytes(dir.Path("dash"), Pattern(100, 1));
  Hdd({"put", image, "C:", dir.Path("dash"), "/XBOXDASH.XBE"});

  ui.Frame();
  EXPECT_TRUE(ui.Has("Open"));
  EXPECT_FALSE(ui.Has("Close")) << "Close shows only while an image is open";
  OpenThroughPathField(image);
  ASSERT_TRUE(b().imageOpen);
  EXPECT_EQ(Status(), "Opened: 5 partitions, 8.0 GB virtual disk");
  EXPECT_NE(capture.error().find("[HDD Browser] Opening: '" + image + "'\n"), std::string::npos);
  ui.Frame();
  for (const char* label : {"part:X:", "part:Y:", "part:Z:", "part:C:", "part:E:"}) EXPECT_TRUE(ui.Has(label)) << label;
  EXPECT_TRUE(ui.Has("Reload"));
  EXPECT_TRUE(ui.Has("Close"));
  ASSERT_EQ(b().partitions.size(), 5u);
  EXPECT_TRUE(b().partitions[4].hasUDATA && b().partitions[4].hasTDATA);
  EXPECT_TRUE(b().partitions[3].hasXboxDash);
  EXPECT_FALSE(b().partitions[0].hasUDATA || b().partitions[0].hasXboxDash);
  // The data partition's root is shown, directories first.
  EXPECT_EQ(b().selectedPartition, 4);
  ASSERT_EQ(b().navStack.size(), 1u);
  EXPECT_STREQ(b().navStack[0].name, "E:");
  EXPECT_TRUE(ui.Has("row:tdata") && ui.Has("row:UDATA"));

  // The program's image: the setting is saved and the saved-game catalogue lists again.
  EXPECT_STREQ(g_qcowPath, image.c_str());
  EXPECT_NE(support::ReadTextFile(DesktopSettingsPath()).find("QcowPath=" + image + "\n"), std::string::npos);
  EXPECT_FALSE(s_titlesEnumerated);
  EXPECT_FALSE(s_xboxHDDTried);

  // The status in green, fading in its last second; about 240 frames later the info line.
  HddBrowser::StatusLine line = b().CurrentStatusLine();
  EXPECT_EQ(line.text, "Opened: 5 partitions, 8.0 GB virtual disk");
  EXPECT_FLOAT_EQ(line.rgba[1], 0.8f);
  EXPECT_FLOAT_EQ(line.rgba[3], 1.0f);
  ui.Frame(200);
  line = b().CurrentStatusLine();
  EXPECT_EQ(line.text, "Opened: 5 partitions, 8.0 GB virtual disk");
  EXPECT_GT(line.rgba[3], 0.1f);
  EXPECT_LT(line.rgba[3], 0.9f) << "fading";
  ui.Frame(30);
  EXPECT_GT(b().statusTime, 0.0f);
  ui.Frame(15);
  EXPECT_LE(b().statusTime, 0.0f);
  line = b().CurrentStatusLine();
  EXPECT_EQ(line.text, "5 partitions | 8.0 GB virtual disk | Read-Write");
  EXPECT_FLOAT_EQ(line.rgba[0], 0.5f);
  EXPECT_FLOAT_EQ(line.rgba[1], 0.5f);
  EXPECT_FLOAT_EQ(line.rgba[3], 1.0f);

  ui.Click("Close");
  EXPECT_FALSE(b().imageOpen);
  EXPECT_TRUE(b().partitions.empty() && b().navStack.empty() && b().currentEntries.empty());
  EXPECT_EQ(b().CurrentStatusLine().text, "No image loaded");
  ui.Frame();
  EXPECT_FALSE(ui.Has("part:E:"));

  // A path that does not exist, or a file that is no qcow2 image, leaves no image open and the
  // stored path as it was; the status says why, in the error colour.
  OpenThroughPathField(dir.Path("missing.qcow2"));
  EXPECT_FALSE(b().imageOpen);
  EXPECT_EQ(Status(), "Failed to open: " + dir.Path("missing.qcow2") + " - cannot open: No such file or directory");
  EXPECT_TRUE(b().statusIsError);
  line = b().CurrentStatusLine();
  EXPECT_FLOAT_EQ(line.rgba[0], kStatusErrorRgb[0]);
  EXPECT_FLOAT_EQ(line.rgba[1], kStatusErrorRgb[1]);
  WriteBytes(dir.Path("x.iso"), Pattern(4096, 3));
  OpenThroughPathField(dir.Path("x.iso"));
  EXPECT_EQ(Status(), "Failed to open: " + dir.Path("x.iso") + " - not a qcow2 image");
  EXPECT_STREQ(g_qcowPath, image.c_str());
  OpenThroughPathField("");
  EXPECT_EQ(Status(), "No image path specified");
}

// The child window of the browser whose name begins with `name`, or null.
ImGuiWindow* ChildWindow(const char* name) {
  const std::string prefix = std::string("Xbox HDD Browser/") + name + "_";
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (std::string(w->Name).rfind(prefix, 0) == 0) return w;
  return nullptr;
}

TEST_F(HddBrowserWindow, TheWindowIsLaidOutRowByRow) {
  std::string image = NewImage();
  Hdd({"mkdir", image, "E:", "/UDATA"});
  Hdd({"mkdir", image, "E:", "/UDATA/inner"});
  ui.Frame();
  ImGuiWindow* window = ImGui::FindWindowByName("Xbox HDD Browser");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Pos.x, 40.0f);
  EXPECT_EQ(window->Pos.y, 40.0f);
  EXPECT_EQ(window->Size.x, 720.0f);
  EXPECT_EQ(window->Size.y, 560.0f);

  // "Image:", the path field as wide as the window minus 370, then the buttons in one row.
  const auto& items = ui.Items();
  const auto field = items.at("##qcow2path");
  EXPECT_FLOAT_EQ(field.maxX - field.minX, 720.0f - 370.0f);
  auto inOneRow = [&](const std::vector<std::string>& names) {
    float x = field.maxX;
    for (const std::string& name : names) {
      ASSERT_TRUE(ui.Has(name)) << name;
      EXPECT_EQ(items.at(name).minY, field.minY) << name;
      EXPECT_GT(items.at(name).minX, x) << name << " comes after the one before";
      x = items.at(name).maxX;
    }
  };
  inOneRow({"Browse...", "Open", "Create New"});
  EXPECT_EQ(ChildWindow("Partitions"), nullptr) << "no lists without an image";

  OpenThroughPathField(image);
  ui.Frame();
  inOneRow({"Browse...", "Reload", "Close", "Create New"});
  // The partition list, 200 wide, below the status line, and the file list beside it.
  ImGuiWindow* parts = ChildWindow("Partitions");
  ImGuiWindow* files = ChildWindow("FileList");
  ASSERT_TRUE(parts && files);
  EXPECT_EQ(parts->Size.x, 200.0f);
  EXPECT_GT(parts->Pos.y, field.maxY + ImGui::GetTextLineHeight()) << "the status line comes between";
  EXPECT_EQ(files->Pos.y, parts->Pos.y);
  EXPECT_GT(files->Pos.x, parts->Pos.x + 200.0f);
  EXPECT_LE(files->Pos.x + files->Size.x, window->Pos.x + window->Size.x);
  EXPECT_LT(items.at("part:E:").maxX, files->Pos.x);

  // The breadcrumbs 2 pixels apart, the buttons below them, the parent row, then the listing.
  ASSERT_TRUE(ui.DoubleClick("row:UDATA"));
  ui.Frame();
  const auto root = items.at("crumb:E:"), udata = items.at("crumb:UDATA");
  EXPECT_EQ(udata.minY, root.minY);
  EXPECT_FLOAT_EQ(udata.minX - root.maxX, 2.0f);
  float x = files->Pos.x;
  for (const char* name : {"Export", "Import File", "Import Folder", "New Dir", "Rename", "Delete"}) {
    ASSERT_TRUE(ui.Has(name)) << name;
    EXPECT_GT(items.at(name).minY, root.maxY) << name;
    EXPECT_EQ(items.at(name).minY, items.at("Export").minY) << name;
    EXPECT_GT(items.at(name).minX, x) << name;
    x = items.at(name).maxX;
  }
  EXPECT_GT(items.at("row:..").minY, items.at("Export").maxY);
  EXPECT_GT(items.at("row:inner").minY, items.at("row:..").maxY);
  // A right click on "Export" asks for another export folder.
  ui.Click("row:inner");
  ui.Click("Export", 1);
  EXPECT_FALSE(b().exportBrowser.IsOpened()) << "Export is off for a directory";
}

// Vertices drawn in the browser's file list (and the table inside it) in the last frame:
// four for each glyph of text.
int FileListVertices() {
  int vertices = 0;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (std::string(w->Name).rfind("Xbox HDD Browser/FileList_", 0) == 0) vertices += w->DrawList->VtxBuffer.Size;
  return vertices;
}

TEST_F(HddBrowserWindow, NamesHoldingTwoHashesShowWhole) {
  // FATX names may hold "#"; ImGui takes "##" in a label as the start of a hidden ID.
  std::string image = NewImage();
  Hdd({"mkdir", image, "E:", "/UDATA"});
  Hdd({"mkdir", image, "E:", "/UDATA/Save##2"});
  OpenThroughPathField(image);
  ui.Frame();
  ASSERT_TRUE(ui.DoubleClick("row:UDATA"));
  ASSERT_TRUE(ui.DoubleClick("row:Save##2"));
  ASSERT_EQ(b().navStack.size(), 3u);
  EXPECT_STREQ(b().navStack.back().name, "Save##2") << "the double click entered it";
  ui.Frame();
  // A breadcrumb is as wide as its whole text.
  const ImGuiStyle& style = ImGui::GetStyle();
  const auto crumb = ui.Items().at("crumb:Save##2");
  EXPECT_FLOAT_EQ(crumb.maxX - crumb.minX, ImGui::CalcTextSize("Save##2 >", nullptr, false).x + 2 * style.FramePadding.x);
  // A listing row draws every character: "[D] Save##2" two glyphs more than "[D] Save2".
  ui.Click("crumb:UDATA");
  ui.Frame();
  const int hashes = FileListVertices();
  b().SelectEntry(Row("Save##2"));
  std::snprintf(b().renameName, sizeof(b().renameName), "Save2");
  ASSERT_TRUE(b().RenameSelected());
  b().SelectEntry(-1);  // as before the rename (the renamed entry stays selected)
  ui.Frame();
  EXPECT_EQ(hashes - FileListVertices(), 2 * 4);
}

TEST_F(HddBrowserWindow, WalksDirectoriesByDoubleClickParentRowAndBreadcrumbs) {
  std::string image = NewImage();
  for (const char* d : {"/UDATA", "/UDATA/4d530004", "/UDATA/4d530004/save1", "/UDATA/alpha", "/UDATA/Beta"})
    Hdd({"mkdir", image, "E:", d});
  WriteBytes(dir.Path("f"), Pattern(5000, 2));
  for (const char* f : {"/UDATA/zz.bin", "/UDATA/AA.bin", "/UDATA/mid.txt"}) Hdd({"put", image, "E:", dir.Path("f"), f});
  OpenThroughPathField(image);
  ui.Frame();

  ASSERT_TRUE(ui.DoubleClick("row:UDATA"));
  ASSERT_EQ(b().navStack.size(), 2u);
  std::vector<std::string> names;
  for (const FATXDirEntry& e : b().currentEntries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"4d530004", "alpha", "Beta", "AA.bin", "mid.txt", "zz.bin"}));
  ui.Frame();
  ASSERT_TRUE(ui.Has("row:.."));
  // One click selects; a double click on a file enters nothing.
  ui.DoubleClick("row:mid.txt");
  EXPECT_EQ(b().navStack.size(), 2u);
  ASSERT_NE(b().SelectedEntry(), nullptr);
  EXPECT_STREQ(b().SelectedEntry()->name, "mid.txt");

  ui.DoubleClick("row:4d530004");
  ui.Frame();
  ui.DoubleClick("row:save1");
  ASSERT_EQ(b().navStack.size(), 4u);
  EXPECT_TRUE(b().currentEntries.empty());
  EXPECT_EQ(b().selectedEntry, -1) << "entering a directory clears the selection";
  ui.Frame();
  ui.DoubleClick("row:..");
  EXPECT_EQ(b().navStack.size(), 3u);
  ui.Frame();
  ASSERT_TRUE(ui.Has("crumb:E:") && ui.Has("crumb:UDATA") && ui.Has("crumb:4d530004"));
  ui.Click("crumb:E:");
  EXPECT_EQ(b().navStack.size(), 1u);
  ui.Frame();
  EXPECT_FALSE(ui.Has("row:..")) << "the root has no parent row";
  EXPECT_TRUE(ui.Has("row:UDATA"));

  // Another partition's root, from the partition list.
  ui.Click("part:X:");
  EXPECT_EQ(b().selectedPartition, 0);
  ASSERT_EQ(b().navStack.size(), 1u);
  EXPECT_STREQ(b().navStack[0].name, "X:");
  EXPECT_TRUE(b().currentEntries.empty());
}

TEST_F(HddBrowserWindow, ExportsAFileByteForByteIntoTheChosenFolder) {
  std::string image = NewImage();
  const std::vector<uint8_t> data = Pattern(100000, 3);
  WriteBytes(dir.Path("src/save.dat"), data);
  Hdd({"put", image, "E:", dir.Path("src/save.dat"), "/save.dat"});
  Hdd({"mkdir", image, "E:", "/UDATA"});
  platform::MakeDirectories(dir.Path("out"));
  OpenThroughPathField(image);
  ui.Frame();

  EXPECT_FALSE(ui.Enabled("Export")) << "nothing selected";
  ui.Click("row:UDATA");
  EXPECT_FALSE(ui.Enabled("Export")) << "a directory is not exported";
  ui.Click("row:save.dat");
  ASSERT_TRUE(ui.Enabled("Export"));
  // Without an export folder, Export asks for one first, then exports at once.
  ui.Click("Export");
  ASSERT_TRUE(b().exportBrowser.IsOpened());
  PickerGoTo(dir.Path("out"));
  ui.Frame();
  ASSERT_TRUE(ui.Click("pick:Select"));
  EXPECT_EQ(std::string(b().exportPath), dir.Path("out"));
  EXPECT_EQ(Status(), "Exported: save.dat (97.7 KB) -> " + dir.Path("out") + "/save.dat");
  EXPECT_EQ(ReadBytes(dir.Path("out/save.dat")), data);
  EXPECT_EQ(Get(image, "E:", "/save.dat"), data) << "the image's copy agrees";

  // With a folder set, Export writes straight away; a file of its name there (the user changed
  // it since) is replaced only when the user says so: Cancel (or Escape) leaves it, Keep Both
  // (or Return) writes beside it under the next free name, Replace replaces it.
  const std::vector<uint8_t> changed = Pattern(10, 9);
  WriteBytes(dir.Path("out/save.dat"), changed);
  WriteBytes(dir.Path("out/save (2).dat"), changed);
  ui.Frame();
  // Keys as every question takes them: Return or Space presses what the arrows highlighted.
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;  // as the program sets it
  struct Answer {
    const char* button;  // or null for keys
    std::vector<ImGuiKey> keys;
    const char* written;  // the file the export went to, or null
  };
  const Answer answers[] = {
      {"popup:Cancel", {}, nullptr},
      {nullptr, {ImGuiKey_Escape}, nullptr},
      {nullptr, {ImGuiKey_RightArrow, ImGuiKey_RightArrow, ImGuiKey_Enter}, nullptr},
      {"popup:Keep Both", {}, "out/save (3).dat"},
      {nullptr, {ImGuiKey_Enter}, "out/save (4).dat"},
      {"popup:Replace", {}, "out/save.dat"},
      {nullptr, {ImGuiKey_RightArrow, ImGuiKey_Space}, "out/save.dat"},
  };
  for (const Answer& a : answers) {
    SCOPED_TRACE(a.button ? a.button : "keys");
    SCOPED_TRACE(a.keys.size());
    WriteBytes(dir.Path("out/save.dat"), changed);
    ui.Click("Export");
    EXPECT_FALSE(b().exportBrowser.IsOpened());
    ui.Frame();
    ASSERT_TRUE(ui.Has("popup:Replace")) << "asked first";
    EXPECT_EQ(ReadBytes(dir.Path("out/save.dat")), changed);
    if (a.button) {
      ASSERT_TRUE(ui.Click(a.button));
    } else {
      for (ImGuiKey key : a.keys) ui.PressKey(key);
      ui.Frame();
    }
    EXPECT_FALSE(ui.Has("popup:Replace"));
    if (a.written) {
      EXPECT_EQ(ReadBytes(dir.Path(a.written)), data);
      EXPECT_EQ(Status(), std::string("Exported: save.dat (97.7 KB) -> ") + dir.Path(a.written));
    } else {
      // Not the "Exported: ..." of the export before, which would read as this one's.
      EXPECT_EQ(Status(), "Export cancelled: " + dir.Path("out/save.dat") + " already exists");
    }
  }
  EXPECT_EQ(ReadBytes(dir.Path("out/save (2).dat")), changed) << "a name taken is never written";
  std::vector<std::string> written;
  platform::ListDirectory(dir.Path("out"), &written);
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"save (2).dat", "save (3).dat", "save (4).dat", "save.dat"}));
  // A right click asks for another folder and writes nothing yet.
  WriteBytes(dir.Path("out/save.dat"), changed);
  ui.Click("Export", 1);
  EXPECT_TRUE(b().exportBrowser.IsOpened());
  EXPECT_EQ(ReadBytes(dir.Path("out/save.dat")), Pattern(10, 9));
  ui.Frame();
  ASSERT_TRUE(ui.Click("pick:Cancel"));
  EXPECT_EQ(std::string(b().exportPath), dir.Path("out")) << "cancelled: the folder stays";
  // A folder that cannot be written.
  std::snprintf(b().exportPath, sizeof(b().exportPath), "%s", dir.Path("gone").c_str());
  ui.Click("Export");
  EXPECT_EQ(Status(), "Failed to write: " + dir.Path("gone") + "/save.dat - No such file or directory");
}

TEST_F(HddBrowserWindow, ExportRefusesNamesThatWouldLeaveTheFolderAndCutOffFiles) {
  std::string image = NewImage();
  WriteBytes(dir.Path("victim"), Pattern(3000, 4));
  for (const char* f : {"/a.bin", "/b.bin", "/c.bin"}) Hdd({"put", image, "E:", dir.Path("victim"), f});
  WriteBytes(dir.Path("long"), Pattern(50000, 5));
  Hdd({"put", image, "E:", dir.Path("long"), "/short.bin"});
  // A hostile image: records renamed in place to names no file system call checks, and a file
  // whose chain ends after its first cluster of four.
  {
    XboxHDD hdd;
    diag::Capture quiet;
    ASSERT_TRUE(hdd.OpenReadWrite(image));
    FATXReader* e = hdd.GetPartition(hdd.FindPartitionByLetter('E'));
    std::vector<FATXDirEntry> root = e->ReadRootDirectory();
    ASSERT_EQ(root.size(), 4u);
    const char* hostile[] = {"..", "../escape.bin", "..\\escape.bin"};
    for (int i = 0; i < 3; ++i) {
      std::snprintf(root[i].name, sizeof(root[i].name), "%s", hostile[i]);
      ASSERT_TRUE(e->WriteDirEntry(1, i * 64, root[i]));
    }
    ASSERT_TRUE(e->WriteFATEntry(root[3].firstCluster, fatx::kEnd32));
    ASSERT_TRUE(e->FlushFAT());
  }
  platform::MakeDirectories(dir.Path("out/inner"));
  OpenThroughPathField(image);
  std::snprintf(b().exportPath, sizeof(b().exportPath), "%s", dir.Path("out/inner").c_str());
  ui.Frame();
  ui.Click("part:E:");
  for (const char* name : {"..", "../escape.bin", "..\\escape.bin"}) {
    ASSERT_TRUE(ui.Click(std::string("row:") + name)) << name;
    ui.Click("Export");
    EXPECT_EQ(Status().rfind(std::string("Export refused: \"") + name + "\"", 0), 0u) << Status();
  }
  ui.Click("row:short.bin");
  ui.Click("Export");
  EXPECT_EQ(Status().rfind("Failed to read file data - ", 0), 0u) << "no cut-off copy is reported as exported";
  EXPECT_TRUE(b().statusIsError);
  std::vector<std::string> outside, inside;
  platform::ListDirectory(dir.Path("out"), &outside);
  platform::ListDirectory(dir.Path("out/inner"), &inside);
  EXPECT_EQ(outside, (std::vector<std::string>{"inner"}));
  EXPECT_TRUE(inside.empty());
}

TEST_F(HddBrowserWindow, ImportsAFileAndRefusesNamesFatxCannotHold) {
  std::string image = NewImage();
  Hdd({"mkdir", image, "E:", "/UDATA"});
  const std::vector<uint8_t> data = Pattern(70000, 5);
  WriteBytes(dir.Path("in/data.bin"), data);
  WriteBytes(dir.Path("in/bad:name.txt"), Pattern(10, 6));
  WriteBytes(dir.Path("in/" + std::string(43, 'n')), Pattern(10, 7));
  WriteBytes(dir.Path("in/.dotted"), Pattern(10, 8));
  OpenThroughPathField(image);
  ui.Frame();
  ui.DoubleClick("row:UDATA");
  ui.Frame();

  ASSERT_TRUE(ui.Enabled("Import File"));
  ui.Click("Import File");
  ASSERT_TRUE(b().importBrowser.IsOpened());
  PickerGoTo(dir.Path("in"));
  ui.Frame();
  ASSERT_TRUE(ui.DoubleClick("pick:data.bin"));
  EXPECT_EQ(Status(), "Imported: data.bin (68.4 KB)");
  ui.Frame();
  EXPECT_TRUE(ui.Has("row:data.bin")) << "the listing is refreshed";
  EXPECT_EQ(Get(image, "E:", "/UDATA/data.bin"), data);
  ExpectQemuClean(image);

  // A name that is taken, and names FATX cannot hold: refused, nothing written.
  capture.Clear();
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"data.bin", "'data.bin' already exists"},
      {"bad:name.txt", "name not allowed by FATX: the name contains a character the console does not allow"},
      {std::string(43, 'n'), "name not allowed by FATX: the name is longer than 42 characters"},
  };
  for (const auto& r : refused) {
    EXPECT_FALSE(b().ImportFile(dir.Path("in/" + r.first)));
    EXPECT_EQ(Status().rfind("Failed to import: " + r.first + " - " + r.second, 0), 0u) << Status();
    EXPECT_TRUE(b().statusIsError);
  }
  EXPECT_NE(capture.error().find("[Import] Skipping 'bad:name.txt' (name not allowed by FATX: "), std::string::npos);
  EXPECT_NE(capture.error().find("[Import] Skipping '" + std::string(43, 'n') + "' (name too long for FATX)\n"),
            std::string::npos);
  // A single file is taken whatever its first character.
  EXPECT_TRUE(b().ImportFile(dir.Path("in/.dotted")));
  EXPECT_EQ(Ls(image, "E:", "/UDATA"), (std::vector<std::string>{"- 70000 data.bin", "- 10 .dotted"}));
  ExpectQemuClean(image);
}

// A folder whose cluster is full and whose chain does not end (a damaged image) cannot grow: an
// import of 1.1 MB into it is refused before a byte of it is written, saying why.
TEST_F(HddBrowserWindow, AnImportIntoAFolderThatCannotGrowWritesNothing) {
  std::string image = NewImage();
  Hdd({"mkdir", image, "E:", "/full"});
  {
    XboxHDD hdd;
    diag::Capture quiet;
    ASSERT_TRUE(hdd.OpenReadWrite(image));
    FATXReader* e = hdd.GetPartition(hdd.FindPartitionByLetter('E'));
    FATXDirEntry full;
    ASSERT_TRUE(e->LookupPath("/full", &full, nullptr));
    std::vector<uint8_t> records;
    for (int i = 0; i < 256; ++i) {
      const std::vector<uint8_t> rec = testdisk::FatxRecord("u" + std::to_string(i), 0x20, 0, 0);
      records.insert(records.end(), rec.begin(), rec.end());
    }
    ASSERT_TRUE(e->WriteCluster(full.firstCluster, records.data(), records.size()));
    ASSERT_TRUE(e->WriteFATEntry(full.firstCluster, full.firstCluster));
    ASSERT_TRUE(e->FlushFAT());
  }
  WriteBytes(dir.Path("in/big.bin"), Pattern(1100000, 12));
  OpenThroughPathField(image);
  ui.Frame();
  ASSERT_TRUE(ui.DoubleClick("row:full"));
  ui.Frame();
  const std::vector<uint8_t> before = ReadBytes(image);

  ui.Click("Import File");
  ASSERT_TRUE(b().importBrowser.IsOpened());
  PickerGoTo(dir.Path("in"));
  ui.Frame();
  ASSERT_TRUE(ui.DoubleClick("pick:big.bin"));
  EXPECT_EQ(Status(), "Failed to import: big.bin - cannot create 'big.bin': the cluster chain of the directory "
                      "'/full' does not end (a damaged image)");
  EXPECT_TRUE(b().statusIsError);
  EXPECT_TRUE(ReadBytes(image) == before) << "the image file changed";
}

// A large desktop file goes into the image a piece at a time: the import never holds the
// file whole (a file of nearly 4 GiB would otherwise need as much memory, and a failed
// allocation ends the program).
TEST_F(HddBrowserWindow, ImportsALargeFileWithoutHoldingItWhole) {
  if (!LargestAllocation::Available()) GTEST_SKIP() << "allocations are seen only in sanitizer builds";
  std::string image = NewImage();
  Hdd({"mkdir", image, "E:", "/UDATA"});  // E: is shown on opening
  const std::vector<uint8_t> data = Pattern(24u << 20, 11);
  WriteBytes(dir.Path("in/large.bin"), data);
  WriteBytes(dir.Path("tree/sub/large2.bin"), data);
  OpenThroughPathField(image);
  ASSERT_TRUE(b().CanChangeDirectory());
  {
    LargestAllocation largest;
    ASSERT_TRUE(b().ImportFile(dir.Path("in/large.bin"))) << Status();
    EXPECT_TRUE(b().ImportFolder(dir.Path("tree")));
    EXPECT_LT(largest.Bytes(), 4u << 20) << "at most a few pieces of the file are held at once";
  }
  EXPECT_EQ(Status(), "Imported tree/ (2 items)");
  EXPECT_EQ(Get(image, "E:", "/large.bin"), data);
  EXPECT_EQ(Get(image, "E:", "/tree/sub/large2.bin"), data);
  ExpectQemuClean(image);
}

TEST_F(HddBrowserWindow, ImportsAFolderTreeByteForByteDownToDepthTen) {
  std::string image = NewImage();
  const std::string src = dir.Path("My Saves");
  const std::vector<uint8_t> a = Pattern(40000, 10), exact = Pattern(16384, 11), c = Pattern(1, 12);
  WriteBytes(src + "/a.bin", a);
  WriteBytes(src + "/sub/exact.bin", exact);
  WriteBytes(src + "/sub/deeper/c.txt", c);
  WriteBytes(src + "/sub/empty.bin", {});
  WriteBytes(src + "/.git/config", Pattern(5, 13));
  WriteBytes(src + "/.hidden", Pattern(5, 14));
  WriteBytes(src + "/what?.txt", Pattern(5, 15));
  WriteBytes(src + "/" + std::string(43, 'L'), Pattern(5, 16));
  std::string deep = src;
  for (int i = 0; i < 13; ++i) {
    deep += "/d" + std::to_string(i);
    WriteBytes(deep + "/f.txt", Pattern(100 + i, 20 + i));
  }
  OpenThroughPathField(image);
  ui.Frame();
  EXPECT_TRUE(ui.Enabled("Import Folder")) << "a new disk shows E:, where the saves go";
  ui.Click("part:E:");
  ui.Click("Import Folder");
  ASSERT_TRUE(b().importFolderBrowser.IsOpened());
  PickerGoTo(src);
  ui.Frame();
  ASSERT_TRUE(ui.Click("pick:Select")) << "with nothing selected the shown folder is chosen";

  // a.bin, sub, sub/exact.bin, sub/deeper, sub/deeper/c.txt, sub/empty.bin, and d0..d10 with
  // f.txt in d0..d9 (d10 is made at depth 10 and left empty). Failed: the two names FATX cannot
  // hold. Left out: d10's f.txt, d11, d11/f.txt, d11/d12 and d11/d12/f.txt.
  EXPECT_EQ(Status().rfind("Imported My Saves/ (" + std::to_string(6 + 11 + 10) +
                               " items copied, 2 failed, 5 left out below depth 10) - first failure: ",
                           0),
            0u)
      << Status();
  EXPECT_NE(Status().find(": name not allowed by FATX: "), std::string::npos) << Status();
  EXPECT_TRUE(b().statusIsError) << "not everything was copied";
  const std::string& log = capture.error();
  EXPECT_NE(log.find("[Import] Folder browser selected: '" + src + "'\n"), std::string::npos);
  EXPECT_NE(log.find("[Import] Scanning: '" + src + "' (depth 0)\n"), std::string::npos);
  EXPECT_NE(log.find("(depth 10)\n"), std::string::npos);
  EXPECT_EQ(log.find("(depth 11)"), std::string::npos);
  EXPECT_NE(log.find("[Import] Skipping '" + std::string(43, 'L') + "' (name too long for FATX)\n"), std::string::npos);
  EXPECT_NE(log.find("[Import] Skipping 'what?.txt' (name not allowed by FATX: "), std::string::npos);

  EXPECT_EQ(Ls(image, "E:", "/"), (std::vector<std::string>{"d My Saves"}));
  EXPECT_EQ(Ls(image, "E:", "/My Saves"), (std::vector<std::string>{"- 40000 a.bin", "d d0", "d sub"}));
  EXPECT_EQ(Ls(image, "E:", "/My Saves/sub"),
            (std::vector<std::string>{"d deeper", "- 0 empty.bin", "- 16384 exact.bin"}));
  EXPECT_EQ(Get(image, "E:", "/My Saves/a.bin"), a);
  EXPECT_EQ(Get(image, "E:", "/My Saves/sub/exact.bin"), exact);
  EXPECT_EQ(Get(image, "E:", "/My Saves/sub/deeper/c.txt"), c);
  EXPECT_TRUE(Get(image, "E:", "/My Saves/sub/empty.bin").empty());
  std::string fatxDeep = "/My Saves", hostDeep = src;
  for (int i = 0; i < 10; ++i) {
    fatxDeep += "/d" + std::to_string(i);
    hostDeep += "/d" + std::to_string(i);
    EXPECT_EQ(Get(image, "E:", fatxDeep + "/f.txt"), ReadBytes(hostDeep + "/f.txt")) << fatxDeep;
  }
  EXPECT_TRUE(Ls(image, "E:", fatxDeep + "/d10").empty()) << "the level below depth 10 is an empty directory";
  ExpectQemuClean(image);

  // Again: the directory is reused; everything in it exists, so nothing new is copied, and
  // what lies in the directories that could not be made fails with them: a.bin, the two names
  // FATX cannot hold, sub with its 4 entries, d0 with its 25.
  capture.Clear();
  ASSERT_TRUE(b().ImportFolder(src));
  EXPECT_EQ(Status().rfind("Imported My Saves/ (0 items copied, 34 failed, 0 left out below depth 10) - first failure: ", 0),
            0u)
      << Status();
  EXPECT_NE(capture.error().find("[Import] Failed to write: a.bin\n"), std::string::npos);
  EXPECT_NE(capture.error().find("[Import] Failed to create dir: sub\n"), std::string::npos);

  // A folder whose own name FATX cannot hold is copied into the current directory.
  const std::string longName = dir.Path(std::string(50, 'x'));
  WriteBytes(longName + "/inside.bin", a);
  WriteBytes(dir.Path("a;b/semi.bin"), c);
  capture.Clear();
  ASSERT_TRUE(b().ImportFolder(longName));
  ASSERT_TRUE(b().ImportFolder(dir.Path("a;b")));
  EXPECT_EQ(Get(image, "E:", "/inside.bin"), a);
  EXPECT_EQ(Get(image, "E:", "/semi.bin"), c);
  EXPECT_EQ(capture.error().find("Skipping"), std::string::npos)
      << "nothing was skipped: the folders' contents were copied\n" << capture.error();
  ExpectQemuClean(image);
}

// A folder of 300 files goes into one directory, which grows past its first cluster; the 290th
// entry, in the second cluster, is deleted and the 289th renamed there.
TEST_F(HddBrowserWindow, ThreeHundredFilesGoIntoOneDirectoryAndEveryEntryChanges) {
  std::string image = NewImage();
  char name[32];
  for (int i = 1; i <= 300; ++i) {
    std::snprintf(name, sizeof(name), "n%03d.txt", i);
    WriteBytes(dir.Path(std::string("many/") + name), Pattern(10 + i, i));
  }
  OpenThroughPathField(image);
  ui.Frame();
  ui.Click("part:E:");
  ASSERT_TRUE(b().ImportFolder(dir.Path("many")));
  EXPECT_EQ(Status(), "Imported many/ (300 items)");
  EXPECT_FALSE(b().statusIsError);
  ui.Frame();
  ASSERT_TRUE(ui.DoubleClick("row:many"));
  ui.Frame();
  ASSERT_EQ(b().currentEntries.size(), 300u);

  b().SelectEntry(Row("n290.txt"));
  ASSERT_TRUE(b().DeleteSelected()) << Status();
  EXPECT_EQ(Status(), "Deleted: n290.txt");
  b().SelectEntry(Row("n289.txt"));
  std::snprintf(b().renameName, sizeof(b().renameName), "renamed.txt");
  ASSERT_TRUE(b().RenameSelected()) << Status();
  EXPECT_EQ(b().currentEntries.size(), 299u);
  EXPECT_EQ(Row("n290.txt"), -1);
  EXPECT_EQ(Row("n289.txt"), -1);
  EXPECT_GE(Row("renamed.txt"), 0);

  const std::vector<std::string> listed = Ls(image, "E:", "/many");
  EXPECT_EQ(listed.size(), 299u);
  EXPECT_EQ(Get(image, "E:", "/many/renamed.txt"), Pattern(10 + 289, 289));
  EXPECT_EQ(Get(image, "E:", "/many/n300.txt"), Pattern(10 + 300, 300));
  ExpectQemuClean(image);
}

// An image whose clusters are compressed opens, but no partition can be read: the status says
// so, and how to convert it, in the error colour.
TEST_F(HddBrowserWindow, ACompressedImageSaysWhyItsPartitionsCannotBeRead) {
  std::string image = NewImage();
  const std::string compressed = dir.Path("compressed.qcow2");
  std::string output;
  ASSERT_TRUE(support::RunProgramCapture({"qemu-img", "convert", "-c", "-O", "qcow2", image, compressed}, &output))
      << output;
  OpenThroughPathField(compressed);
  ASSERT_TRUE(b().imageOpen);
  EXPECT_EQ(Status(), std::string("Opened: 0 partitions, 8.0 GB virtual disk - ") + qcow2::kCompressedAdvice);
  EXPECT_TRUE(b().statusIsError);
}

TEST_F(HddBrowserWindow, NewDirRenameAndDeleteThroughTheirPopups) {
  std::string image = NewImage();
  WriteBytes(dir.Path("f"), Pattern(20000, 30));
  OpenThroughPathField(image);
  ui.Frame();
  ui.Click("part:E:");

  ASSERT_TRUE(ui.Click("New Dir"));
  ASSERT_TRUE(ui.Has("##newdirname"));
  ui.TypeInto("##newdirname", "Saves2");
  ui.Click("popup:Create");
  EXPECT_EQ(Status(), "Created directory: Saves2");
  EXPECT_STREQ(b().newDirName, "") << "the field is cleared";
  ASSERT_NE(b().SelectedEntry(), nullptr) << "the new directory is selected, as a renamed entry stays";
  EXPECT_STREQ(b().SelectedEntry()->name, "Saves2");
  ui.Frame();
  EXPECT_FALSE(ui.Has("##newdirname")) << "the popup closed";
  EXPECT_EQ(Ls(image, "E:", "/"), (std::vector<std::string>{"d Saves2"}));
  Hdd({"put", image, "E:", dir.Path("f"), "/Saves2/inner.bin"}, false);  // the browser holds the image
  // A name FATX cannot hold.
  ui.Click("New Dir");
  ui.TypeInto("##newdirname", "a|b");
  ui.Click("popup:Create");
  EXPECT_EQ(Status().rfind("Failed to create directory a|b - name not allowed by FATX: ", 0), 0u) << Status();
  EXPECT_TRUE(b().statusIsError);

  // Rename: the field starts with the selected name.
  ui.Click("row:Saves2");
  ASSERT_TRUE(ui.Enabled("Rename"));
  ui.Click("Rename");
  EXPECT_STREQ(b().renameName, "Saves2");
  ui.TypeInto("##renamename", "Renamed");
  ui.Click("popup:Rename");
  EXPECT_EQ(Status(), "Renamed: Saves2 -> Renamed");
  EXPECT_STREQ(b().renameName, "");
  EXPECT_EQ(Ls(image, "E:", "/"), (std::vector<std::string>{"d Renamed"}));

  // Delete a directory with a file in it: every cluster comes back.
  ui.DoubleClick("row:Renamed");
  ASSERT_TRUE(b().ImportFile(dir.Path("f")));
  ui.Frame();
  ui.Click("row:f");
  ui.Click("Delete");
  ASSERT_TRUE(ui.Has("popup:Yes, Delete"));
  EXPECT_FALSE(ui.Has("popup:warning")) << "no warning for a file";
  ui.Click("popup:Cancel");
  ui.Click("crumb:E:");
  ui.Click("row:Renamed");
  ui.Click("Delete");
  ASSERT_TRUE(ui.Has("popup:Yes, Delete"));
  EXPECT_TRUE(ui.Has("popup:warning")) << "a directory's contents go with it";
  ui.Click("popup:Cancel");
  EXPECT_EQ(Ls(image, "E:", "/"), (std::vector<std::string>{"d Renamed"}));
  ui.Click("Delete");
  ui.Click("popup:Yes, Delete");
  EXPECT_EQ(Status(), "Deleted: Renamed");
  EXPECT_TRUE(Ls(image, "E:", "/").empty());
  ExpectQemuClean(image);
  b().CloseImage();
  std::string peer;
  support::RunProgramCapture({"qemu-img", "convert", "-U", "-O", "raw", image, dir.Path("raw")}, &peer);
  std::string check;
  EXPECT_TRUE(support::RunProgramCapture({"python3", std::string(QOR_SOURCE_DIR) + "/tests/support/fatx_peer.py", "check",
                                   dir.Path("raw"), "0xABE80000", "0x1312D6000"},
                                  &check))
      << check;
  EXPECT_NE(check.find("free clusters=312423\n"), std::string::npos) << "no cluster leaked: " << check;
}

// Save folders whose records name their grandparent's cluster (UDATA): deleting one, with hddtool
// or in the browser, must leave UDATA in use, or the next write takes it and the whole UDATA
// tree is gone while both said they succeeded.
// The dialogs as in any desktop program: Return confirms, Escape cancels (also while the field is
// typed into), and a dialog dismissed leaves nothing behind in the next one. A directory made in a
// partition's root marks it at once ("(Saves)" for UDATA).
TEST_F(HddBrowserWindow, DialogsConfirmWithReturnCancelWithEscapeAndStartAfresh) {
  const std::string image = NewImage();
  OpenThroughPathField(image);
  ASSERT_EQ(b().selectedPartition, 4) << "a new disk shows E:, where the saves go";
  ui.Frame();

  ASSERT_TRUE(ui.Click("New Dir"));
  ASSERT_TRUE(ui.Click("##newdirname"));
  ui.Type("UDATA");
  ui.PressKey(ImGuiKey_Escape);
  ui.Frame();
  EXPECT_FALSE(ui.Has("##newdirname")) << "Escape closed the dialog while its field was typed into";
  EXPECT_TRUE(Ls(image, "E:", "/").empty());
  // Dismissed by a click beside it, too.
  ASSERT_TRUE(ui.Click("New Dir"));
  ASSERT_TRUE(ui.Click("##newdirname"));
  ui.Type("UDATA");
  ui.ClickAt(5, 700);
  EXPECT_FALSE(ui.Has("##newdirname"));

  ASSERT_TRUE(ui.Click("New Dir"));
  EXPECT_STREQ(b().newDirName, "") << "the dismissed dialog's text is gone";
  ASSERT_TRUE(ui.Click("##newdirname"));
  ui.Type("UDATA");
  ui.PressKey(ImGuiKey_Enter);
  ui.Frame();
  EXPECT_FALSE(ui.Has("##newdirname")) << "Return confirmed and closed the dialog";
  EXPECT_EQ(Status(), "Created directory: UDATA");
  EXPECT_EQ(Ls(image, "E:", "/"), (std::vector<std::string>{"d UDATA"}));
  EXPECT_TRUE(b().partitions[4].hasUDATA) << "E: is the saves' partition without a reload";

  // Rename: the field holds the name, selected, so typing replaces it; Return renames.
  ui.Click("row:UDATA");
  ASSERT_TRUE(ui.Click("Rename"));
  EXPECT_STREQ(b().renameName, "UDATA");
  ui.Type("SAVES");
  ui.PressKey(ImGuiKey_Enter);
  ui.Frame();
  EXPECT_EQ(Status(), "Renamed: UDATA -> SAVES");
  ASSERT_NE(b().SelectedEntry(), nullptr) << "the renamed entry stays selected";
  EXPECT_STREQ(b().SelectedEntry()->name, "SAVES");
  EXPECT_FALSE(b().partitions[4].hasUDATA);
  // The second time as the first: the field starts afresh with the name selected.
  ui.Click("row:SAVES");
  ASSERT_TRUE(ui.Click("Rename"));
  ui.Type("SAVES2");
  ui.PressKey(ImGuiKey_Enter);
  ui.Frame();
  EXPECT_EQ(Status(), "Renamed: SAVES -> SAVES2");

  // Delete: Escape keeps the entry, and so does Return or Space on Cancel highlighted with the
  // arrows; Return with nothing highlighted deletes it.
  ui.Click("row:SAVES2");
  ASSERT_TRUE(ui.Click("Delete"));
  ASSERT_TRUE(ui.Has("popup:Yes, Delete"));
  ui.PressKey(ImGuiKey_Escape);
  ui.Frame();
  EXPECT_FALSE(ui.Has("popup:Yes, Delete"));
  EXPECT_EQ(Ls(image, "E:", "/"), (std::vector<std::string>{"d SAVES2"}));
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;  // as the program sets it
  for (ImGuiKey key : {ImGuiKey_Enter, ImGuiKey_Space}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(ui.Click("Delete"));
    ui.PressKey(ImGuiKey_RightArrow);
    ui.PressKey(key);
    ui.Frame();
    EXPECT_FALSE(ui.Has("popup:Yes, Delete"));
    EXPECT_EQ(Ls(image, "E:", "/"), (std::vector<std::string>{"d SAVES2"}));
  }
  ASSERT_TRUE(ui.Click("Delete"));
  ui.PressKey(ImGuiKey_Enter);
  ui.Frame();
  EXPECT_FALSE(ui.Has("popup:Yes, Delete"));
  EXPECT_EQ(Status(), "Deleted: SAVES2");
  EXPECT_TRUE(Ls(image, "E:", "/").empty());
  b().CloseImage();
}

// The image field starts with the program's image, as the Settings window shows it.
TEST_F(HddBrowserWindow, TheImageFieldStartsWithTheStoredImagePath) {
  std::snprintf(g_qcowPath, sizeof(g_qcowPath), "%s", "/data/xbox_hdd.qcow2");
  ui.Frame();
  EXPECT_STREQ(b().qcow2Path, "/data/xbox_hdd.qcow2");
  EXPECT_FALSE(b().imageOpen) << "shown, not opened";
}

// The fields there to be typed in have the keys without a click, as the New Dir and Rename
// dialogs' fields have: "Image:" when the window comes up (each time), its path selected so that
// typing replaces it, and Create New's "Save as:".
TEST_F(HddBrowserWindow, TheImageAndSaveAsFieldsTakeTypingWithoutAClick) {
  std::snprintf(g_qcowPath, sizeof(g_qcowPath), "%s", "/data/xbox_hdd.qcow2");
  const std::string image = NewImage();
  ui.Frame(2);
  ui.Type(image);
  EXPECT_STREQ(b().qcow2Path, image.c_str());
  ASSERT_TRUE(ui.Click("Open"));
  EXPECT_TRUE(b().imageOpen);
  g_hddBrowserOpen = false;
  ui.Frame();
  g_hddBrowserOpen = true;
  ui.Frame(2);
  ui.Type("/other.qcow2");
  EXPECT_STREQ(b().qcow2Path, "/other.qcow2") << "opened again";

  const std::string created = dir.Path("new.qcow2");
  ASSERT_TRUE(ui.Click("Create New"));
  ui.Type(created);
  ui.PressKey(ImGuiKey_Enter);
  EXPECT_STREQ(b().qcow2Path, created.c_str());
  EXPECT_TRUE(b().imageOpen) << Status();
  EXPECT_TRUE(platform::Exists(created));
  b().CloseImage();
}

// A failure stays, in the error colour, until the next message or a click in the window; a
// report fades after about four seconds.
TEST_F(HddBrowserWindow, FailuresStayUntilSeenReportsFade) {
  b().SetError("Failed to open: %s", "/nowhere");
  ui.Frame(300);
  HddBrowser::StatusLine line = b().CurrentStatusLine();
  EXPECT_EQ(line.text, "Failed to open: /nowhere");
  EXPECT_FLOAT_EQ(line.rgba[3], 1.0f);
  EXPECT_GT(line.rgba[0], line.rgba[1]) << "the error colour";
  ui.ClickAt(300, 300);
  EXPECT_EQ(b().CurrentStatusLine().text, "No image loaded");

  b().SetError("Failed to create image");
  b().SetStatus("Created new Xbox HDD image");
  EXPECT_FALSE(b().statusIsError) << "the next message replaces the error";
  ui.Frame(241);
  EXPECT_EQ(b().CurrentStatusLine().text, "No image loaded");
}

}  // namespace
