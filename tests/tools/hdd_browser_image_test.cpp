// The hard-disk browser and the image as a whole: damaged saves deleted, an image another
// program writes, other writers kept out while it writes, and new images made over old ones;
// every change checked afterwards with hddtool and `qemu-img check`.
#include "tools/hdd_browser_fixture.h"

namespace {

using namespace hdd_browser_test;

TEST_F(HddBrowserWindow, DeletingADamagedSaveFolderLeavesTheFoldersAboveIt) {
  std::string image = NewImage();
  for (const char* d : {"/UDATA", "/UDATA/4d530004", "/UDATA/4d530004/saveA", "/UDATA/4d530004/saveB"})
    Hdd({"mkdir", image, "E:", d});
  WriteBytes(dir.Path("f"), Pattern(5000, 7));
  Hdd({"put", image, "E:", dir.Path("f"), "/UDATA/keep.bin"});
  {
    // Both save folders' records (slots 0 and 1 of their folder) now name UDATA's cluster.
    XboxHDD hdd;
    ASSERT_TRUE(hdd.OpenReadWrite(image));
    FATXReader* fs = hdd.GetPartition(hdd.FindPartitionByLetter('E'));
    ASSERT_NE(fs, nullptr);
    FATXDirEntry udata, title;
    ASSERT_TRUE(fs->LookupPath("/UDATA", &udata, nullptr));
    ASSERT_TRUE(fs->LookupPath("/UDATA/4d530004", &title, nullptr));
    std::vector<FATXDirEntry> saves = fs->ReadDirectory(title.firstCluster);
    ASSERT_EQ(saves.size(), 2u);
    for (int slot = 0; slot < 2; ++slot) {
      saves[slot].firstCluster = udata.firstCluster;
      ASSERT_TRUE(fs->WriteDirEntry(title.firstCluster, slot * 64, saves[slot]));
    }
  }
  const std::vector<std::string> udataListing{"d 4d530004", "- 5000 keep.bin"};
  auto expectUdataWhole = [&] {
    EXPECT_EQ(Ls(image, "E:", "/UDATA"), udataListing);
    EXPECT_EQ(Get(image, "E:", "/UDATA/keep.bin"), Pattern(5000, 7));
  };

  Hdd({"rm", image, "E:", "/UDATA/4d530004/saveA"});
  Hdd({"put", image, "E:", dir.Path("f"), "/next.bin"});  // the next write
  expectUdataWhole();
  EXPECT_EQ(Ls(image, "E:", "/UDATA/4d530004"), (std::vector<std::string>{"d saveB"}));

  OpenThroughPathField(image);
  ui.Frame();
  ASSERT_TRUE(ui.DoubleClick("row:UDATA"));
  ui.Frame();
  ASSERT_TRUE(ui.DoubleClick("row:4d530004"));
  ui.Frame();
  ASSERT_TRUE(ui.Click("row:saveB"));
  ui.Click("Delete");
  ui.Click("popup:Yes, Delete");
  EXPECT_EQ(Status(), "Deleted: saveB");
  ASSERT_TRUE(b().ImportFile(dir.Path("f")));  // the next write
  b().CloseImage();
  expectUdataWhole();
  EXPECT_EQ(Ls(image, "E:", "/UDATA/4d530004"), (std::vector<std::string>{"- 5000 f"}));
  ExpectQemuClean(image);
}

TEST_F(HddBrowserWindow, AnImageAnotherProgramWritesOpensReadOnlyWithEveryChangeOff) {
  std::string image = NewImage();
  Hdd({"mkdir", image, "E:", "/UDATA"});
  WriteBytes(dir.Path("f"), Pattern(100, 40));
  Hdd({"put", image, "E:", dir.Path("f"), "/file.bin"});

  support::BackgroundProgram qemu({"qemu-io", "-f", "qcow2", image});
  ASSERT_TRUE(qemu.Started());
  qemu.WriteLine("read 0 512");
  // qemu-io holds its locks once it answers its first command.
  ASSERT_TRUE(qemu.WaitForOutput("read 512/512 bytes", 60)) << qemu.Output();

  OpenThroughPathField(image);
  ASSERT_TRUE(b().imageOpen);
  EXPECT_FALSE(b().IsWritable());
  EXPECT_EQ(Status(), "Opened: 5 partitions, 8.0 GB virtual disk - image is locked by another program (opened read-only)");
  EXPECT_TRUE(b().statusIsError) << "why changes are refused shows in the error colour";
  ui.Frame();
  ui.Click("row:file.bin");
  for (const char* button : {"Import File", "Import Folder", "New Dir", "Rename", "Delete"})
    EXPECT_FALSE(ui.Enabled(button)) << button;
  EXPECT_TRUE(ui.Enabled("Export")) << "reading stays possible";
  EXPECT_FALSE(b().ImportFile(dir.Path("f")));
  // A failure stays until it is seen: a click in the window.
  ui.Frame(241);
  EXPECT_EQ(b().CurrentStatusLine().text, "Failed to import: f - the image is read-only");
  ui.Click("crumb:E:");
  EXPECT_EQ(b().CurrentStatusLine().text, "5 partitions | 8.0 GB virtual disk | Read-only");

  // Once the emulator lets go, Reload makes it writable.
  EXPECT_EQ(qemu.Finish(), 0);
  ui.Click("Reload");
  EXPECT_TRUE(b().IsWritable());
  EXPECT_EQ(Status(), "Opened: 5 partitions, 8.0 GB virtual disk");
}

TEST_F(HddBrowserWindow, WhileTheBrowserWritesTheImageNoOtherWriterGetsInAndReadersLearnOfChanges) {
  std::string image = NewImage();
  Hdd({"mkdir", image, "E:", "/UDATA"});
  WriteBytes(dir.Path("f.bin"), Pattern(30000, 50));
  XboxHDD reader;  // a reader that was there first (as the saved-game catalogue would be)
  ASSERT_TRUE(reader.Open(image));
  OpenThroughPathField(image);
  ASSERT_TRUE(b().IsWritable());

  std::string output, errors;
  EXPECT_FALSE(support::RunProgramCapture({"qemu-io", "-f", "qcow2", "-c", "write 0 512", image}, &output, &errors));
  EXPECT_NE(errors.find("Failed to get \"write\" lock"), std::string::npos) << errors;
  XboxHDD second;
  ASSERT_TRUE(second.OpenReadWrite(image));
  EXPECT_FALSE(second.IsWritable()) << "one writer inside this program";
  second.Close();

  EXPECT_FALSE(reader.ChangedSinceOpen());
  s_titlesEnumerated = s_xboxHDDTried = true;
  ASSERT_TRUE(b().ImportFile(dir.Path("f.bin")));
  EXPECT_TRUE(reader.ChangedSinceOpen());
  EXPECT_FALSE(s_titlesEnumerated || s_xboxHDDTried) << "the catalogue reads the image again";
  EXPECT_FALSE(b().hdd.ChangedSinceOpen()) << "its own writes do not count";
  ASSERT_TRUE(reader.Open(image));
  EXPECT_FALSE(reader.ChangedSinceOpen());
  FATXDirEntry found;
  EXPECT_TRUE(reader.GetPartition(reader.FindPartitionByLetter('E'))->FindEntry(1, "f.bin", &found));
  EXPECT_EQ(found.fileSize, 30000u);
}

TEST_F(HddBrowserWindow, CreateNewMakesAnEightGigabyteImageAndNeverReplacesOneSilently) {
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("HOME", dir.Path("home").c_str(), 1);
  platform::MakeDirectories(dir.Path("home"));
  const std::string image = dir.Path("home/xbox_hdd.qcow2");

  ui.Frame();
  ui.Click("Create New");
  EXPECT_STREQ(b().createPath, image.c_str()) << "pre-filled from HOME";
  ASSERT_TRUE(ui.Has("##createpath"));
  ui.Click("popup:Create 8 GB Image");
  ASSERT_TRUE(b().imageOpen);
  EXPECT_STREQ(b().qcow2Path, image.c_str());
  EXPECT_EQ(Status(), "Opened: 5 partitions, 8.0 GB virtual disk");
  EXPECT_EQ(Hdd({"parts", image}),
            "X: 0x80000 786432000\nY: 0x2EE80000 786432000\nZ: 0x5DC80000 786432000\nC: 0x8CA80000 524288000\n"
            "E: 0xABE80000 5120024576\n");
  ExpectQemuClean(image);
  b().CloseImage();
  ui.Frame();
  Hdd({"mkdir", image, "E:", "/KEEP"});
  const std::vector<uint8_t> before = ReadBytes(image);

  // An existing path asks first; Cancel leaves the file as it was.
  ui.Click("Create New");
  ui.Click("popup:Create 8 GB Image");
  EXPECT_FALSE(b().imageOpen);
  ui.Frame();
  ASSERT_TRUE(ui.Has("popup:Replace"));
  ui.Click("popup:Cancel");
  ui.Frame();
  EXPECT_FALSE(ui.Has("popup:Replace"));
  EXPECT_EQ(ReadBytes(image), before);

  // Not while another program writes it.
  {
    support::BackgroundProgram qemu({"qemu-io", "-f", "qcow2", image});
    qemu.WriteLine("read 0 512");
    ASSERT_TRUE(qemu.WaitForOutput("read 512/512 bytes", 60)) << qemu.Output();
    EXPECT_EQ(b().CreateImage(image, true), HddBrowser::CreateResult::Failed);
    EXPECT_EQ(Status(), "Not replaced: " + image + " is in use by another program");
    EXPECT_EQ(qemu.Finish(), 0);
  }
  EXPECT_EQ(ReadBytes(image), before);

  // Confirmed: a new, empty image.
  ui.Click("Create New");
  ui.Click("popup:Create 8 GB Image");
  ui.Frame();
  ui.Click("popup:Replace");
  ASSERT_TRUE(b().imageOpen);
  EXPECT_TRUE(Ls(image, "E:", "/").empty());
  ExpectQemuClean(image);

  // A folder is no place for an image.
  EXPECT_EQ(b().CreateImage(dir.Path("home"), true), HddBrowser::CreateResult::Failed);
  EXPECT_EQ(Status(), "Failed to create image - " + dir.Path("home") + " is a folder");

  if (oldHome) {
    setenv("HOME", savedHome.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

TEST_F(HddBrowserWindow, AReplacementThatIsRefusedLeavesTheOpenImageOpen) {
  const std::string shown = NewImage("shown.qcow2");
  const std::string other = NewImage("other.qcow2");
  Hdd({"mkdir", shown, "E:", "/UDATA"});
  OpenThroughPathField(shown);
  ASSERT_TRUE(b().IsWritable());
  ui.Frame();
  ASSERT_TRUE(ui.DoubleClick("row:UDATA"));

  // Another image, which an emulator writes: not replaced, and the image shown stays as it was.
  {
    support::BackgroundProgram qemu({"qemu-io", "-f", "qcow2", other});
    qemu.WriteLine("read 0 512");
    ASSERT_TRUE(qemu.WaitForOutput("read 512/512 bytes", 60)) << qemu.Output();
    EXPECT_EQ(b().CreateImage(other, true), HddBrowser::CreateResult::Failed);
    EXPECT_EQ(Status(), "Not replaced: " + other + " is in use by another program");
    EXPECT_TRUE(b().imageOpen) << "a failed action leaves the image open";
    EXPECT_TRUE(b().IsWritable());
    EXPECT_EQ(b().navStack.size(), 2u) << "and the listing where it was";
    EXPECT_EQ(qemu.Finish(), 0);
  }

  // The image shown, while it is open for writing here: the browser's own hold is no other
  // program's, so the confirmed replacement goes ahead. A reader of the old image (as the
  // saved-game catalogue would be) learns that it is to read the image again.
  XboxHDD reader;
  ASSERT_TRUE(reader.Open(shown));
  EXPECT_FALSE(reader.ChangedSinceOpen());
  s_titlesEnumerated = s_xboxHDDTried = true;
  EXPECT_EQ(b().CreateImage(shown, true), HddBrowser::CreateResult::Created);
  ASSERT_TRUE(b().imageOpen);
  EXPECT_TRUE(b().IsWritable());
  EXPECT_TRUE(Ls(shown, "E:", "/").empty()) << "a new, empty image";
  EXPECT_TRUE(reader.ChangedSinceOpen());
  EXPECT_FALSE(s_titlesEnumerated || s_xboxHDDTried);
  ExpectQemuClean(shown);
}

}  // namespace
