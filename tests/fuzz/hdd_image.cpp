// Opens arbitrary bytes as a console hard-disk image: the qcow2 container, the partitions of
// the console's table, a FATX volume at the start of the virtual disk, and a few writes into
// an image opened for writing. Nothing may crash, hang, read out of bounds or leak.
#include "disk/fatx.h"
#include "disk/qcow2.h"
#include "disk/xbox_hdd.h"
#include "platform/diag_sink.h"
#include "platform/file.h"
#include "support/temp_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The image every input is written to, in a folder made once and removed at exit.
const std::string& ScratchPath() {
  static const std::string path = [] {
    const std::string folder = support::MakeTempFolder("fuzz-hdd");
    if (folder.empty()) std::abort();
    support::RemoveTreeAtExit(folder);
    return folder + "/image.qcow2";
  }();
  return path;
}

// Lists a bounded part of the tree and reads small files.
void Walk(const FATXReader& fs) {
  std::vector<uint32_t> pending{1};
  int directories = 0;
  while (!pending.empty() && directories < 64) {
    uint32_t dir = pending.back();
    pending.pop_back();
    ++directories;
    for (const FATXDirEntry& e : fs.ReadDirectory(dir)) {
      if (e.IsDirectory())
        pending.push_back(e.firstCluster);
      else if (e.fileSize <= 65536)
        fs.ReadFile(e.firstCluster, e.fileSize);
    }
  }
  FATXDirEntry entry;
  fs.LookupPath("/UDATA/x", &entry, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool silenced = [] {
    diag::SetErrorSink([](const char*, size_t) {});
    return true;
  }();
  (void)silenced;
  const std::string& path = ScratchPath();
  {
    platform::File file;
    if (!file.Open(path, platform::OpenMode::CreateAlways)) return 0;
    if (size > 0 && !file.WriteAll(data, size)) return 0;
  }

  {
    XboxHDD hdd;
    if (hdd.Open(path)) {
      for (int i = 0; i < hdd.GetPartitionCount(); ++i) Walk(*hdd.GetPartition(i));
      hdd.FindDataPartition();
    }
  }
  {
    Qcow2Reader image;
    if (image.Open(path)) {
      uint8_t buffer[4096];
      uint64_t disk = image.GetDiskSize();
      for (uint64_t at : {uint64_t{0}, disk / 2, disk > 100 ? disk - 100 : 0}) image.ReadVirtual(at, buffer, sizeof(buffer));
      FATXReader fs;
      if (fs.Mount(&image, 0, std::min<uint64_t>(disk, 64ULL << 20))) Walk(fs);
    }
  }
  {
    // Writes into a hostile image must stay within what the image's own tables allow.
    Qcow2Reader image;
    if (image.OpenReadWrite(path) && image.IsWritable()) {
      const uint8_t bytes[3] = {1, 2, 3};
      uint64_t disk = image.GetDiskSize();
      image.WriteVirtual(0, bytes, sizeof(bytes));
      if (disk > 70000) image.WriteVirtual(disk - 70000, bytes, sizeof(bytes));
      FATXReader fs;
      if (fs.Mount(&image, 0, std::min<uint64_t>(disk, 64ULL << 20))) {
        fs.CreateFile(1, "new.bin", bytes, sizeof(bytes));
        // A folder of the image's own, which may run into other entries' clusters.
        for (const FATXDirEntry& e : fs.ReadRootDirectory()) {
          if (!e.IsDirectory()) continue;
          fs.CreateFile(e.firstCluster, "inner.bin", bytes, sizeof(bytes));
          fs.DeleteEntry(e.firstCluster, "inner.bin");
          break;
        }
        fs.CreateDirectory(1, "dir");
        for (const FATXDirEntry& e : fs.ReadRootDirectory()) {
          fs.RenameEntry(1, e.name, "renamed");
          fs.DeleteEntry(1, "renamed");
          break;
        }
      }
    }
  }
  return 0;
}
