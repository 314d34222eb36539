// Command-line access to console hard-disk images for the tests:
//   hddtool create IMAGE                       new 8 GB image, formatted
//   hddtool parts IMAGE                        LABEL OFFSET SIZE [data] per mounted partition
//   hddtool ls IMAGE PART PATH                 d|- SIZE NAME per entry, in record order
//   hddtool get IMAGE PART PATH HOSTFILE
//   hddtool put IMAGE PART HOSTFILE PATH       PATH names the new file (or a directory to put it in)
//   hddtool mkdir IMAGE PART PATH
//   hddtool rm IMAGE PART PATH
//   hddtool mv IMAGE PART PATH NEWNAME
// PART is a drive label such as "E:". Errors print the library's message and exit 1.
#include "disk/xbox_hdd.h"
#include "platform/file.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Prints the accepted command forms and returns 2, an exit status kept apart from the 1 that Error
// returns for failures the library reports.
int Usage() {
  std::fprintf(stderr,
               "usage: hddtool create IMAGE | parts IMAGE | ls IMAGE PART PATH |\n"
               "       get IMAGE PART PATH HOSTFILE | put IMAGE PART HOSTFILE PATH |\n"
               "       mkdir IMAGE PART PATH | rm IMAGE PART PATH | mv IMAGE PART PATH NEWNAME\n");
  return 2;
}

// Returns 1 so every command can end with `return Error(...)` and have the message printed and the
// exit status chosen in one step.
int Error(const std::string& message) {
  std::fprintf(stderr, "hddtool: %s\n", message.c_str());
  return 1;
}

std::string Label(const XboxHDD& hdd, int index) {
  const XboxPartitionDef* row = hdd.GetPartitionDef(index);
  return row ? std::string(1, row->letter) + ":" : "??";
}

// Splits "a/b/c" into the parent path "a/b" and the last name "c" (either separator).
void SplitPath(const std::string& path, std::string* parent, std::string* name) {
  // Trailing separators are dropped first, so "a/b/" gives parent "a" and name "b" instead of an
  // empty name; a path with no separator, such as "c", gives parent "" and name "c".
  std::string trimmed = path;
  while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
  size_t cut = trimmed.find_last_of("/\\");
  *parent = cut == std::string::npos ? "" : trimmed.substr(0, cut);
  *name = cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
}

// Only '/' is treated as a separator here, unlike SplitPath, which also splits at '\\'.
std::string HostBaseName(const std::string& path) {
  size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Keeps the image and the partition reader taken from it together, so the reader is used only
// while the image it came from is still open; part stays null until OpenPartition succeeds.
struct Session {
  XboxHDD hdd;
  FATXReader* part = nullptr;
};

// Opens the image and finds the partition by its label; returns 0 or the exit status.
int OpenPartition(Session* s, const std::string& image, const std::string& label, bool write) {
  if (!(write ? s->hdd.OpenReadWrite(image) : s->hdd.Open(image))) return Error(s->hdd.LastError());
  // Opening read-write can succeed while the image still refuses writes, so writability is checked
  // separately and the library's reason is added to the message.
  if (write && !s->hdd.IsWritable()) return Error("the image cannot be written: " + s->hdd.LastError());
  // Accepts "E" or "E:"; "EF" fails because the second character is not a colon, and anything
  // longer than two characters fails outright.
  if (label.empty() || (label.size() == 2 && label[1] != ':') || label.size() > 2)
    return Error("'" + label + "' is not a partition label such as E:");
  // Only the first character is used, so "E" and "E:" find the same partition.
  int index = s->hdd.FindPartitionByLetter(label[0]);
  if (index < 0) return Error("no FATX partition " + label + " on this image");
  s->part = s->hdd.GetPartition(index);
  return 0;
}

int Create(const std::string& image) {
  std::string why;
  // On failure, `why` holds the library's reason, and that becomes the printed message.
  if (!XboxHDD::Create(image, kXboxHDDCreateSize, false, &why)) return Error(why);
  return 0;
}

int Parts(const std::string& image) {
  XboxHDD hdd;
  if (!hdd.Open(image)) return Error(hdd.LastError());
  for (int i = 0; i < hdd.GetPartitionCount(); ++i) {
    const FATXPartition& p = hdd.GetPartition(i)->GetPartition();
    // The offset is printed in hex and the size in decimal, and " data" marks the partition at the
    // image's data partition index.
    std::printf("%s 0x%llX %llu%s\n", Label(hdd, i).c_str(), static_cast<unsigned long long>(p.offset),
                static_cast<unsigned long long>(p.size), i == hdd.GetDataPartitionIndex() ? " data" : "");
  }
  return 0;
}

int List(const std::string& image, const std::string& label, const std::string& path) {
  Session s;
  if (int rc = OpenPartition(&s, image, label, false)) return rc;
  FATXDirEntry dir;
  // A path that names a file prints that file's own line in the same format, instead of a listing.
  if (!s.part->LookupPath(path, &dir, nullptr)) return Error(s.part->LastError());
  if (!dir.IsDirectory()) {
    std::printf("- %10u %s\n", dir.fileSize, dir.name);
    return 0;
  }
  // Entries are printed in the order ReadDirectory returns them from the directory's first
  // cluster.
  for (const FATXDirEntry& e : s.part->ReadDirectory(dir.firstCluster))
    std::printf("%c %10u %s\n", e.IsDirectory() ? 'd' : '-', e.fileSize, e.name);
  return 0;
}

int Get(const std::string& image, const std::string& label, const std::string& path, const std::string& host) {
  Session s;
  if (int rc = OpenPartition(&s, image, label, false)) return rc;
  FATXDirEntry entry;
  if (!s.part->LookupPath(path, &entry, nullptr)) return Error(s.part->LastError());
  if (entry.IsDirectory()) return Error("'" + path + "' is a directory");
  // Filled with the number of bytes copied, so a short read can report how far it got.
  uint64_t got = 0;
  switch (s.part->CopyFileOut(entry.firstCluster, entry.fileSize, host, &got)) {
    case FATXReader::CopyOutResult::Copied:
      return 0;
    case FATXReader::CopyOutResult::ShortRead:
      return Error("'" + path + "': only " + std::to_string(got) + " of " + std::to_string(entry.fileSize) +
                   " bytes could be read");
    case FATXReader::CopyOutResult::WriteFailed:
      // WriteFailed, and any result not handled above, ends at the host-write error below.
      break;
  }
  return Error("cannot write '" + host + "'");
}

int Put(const std::string& image, const std::string& label, const std::string& host, const std::string& path) {
  Session s;
  if (int rc = OpenPartition(&s, image, label, true)) return rc;
  platform::FileInfo info;
  // A missing host file or a host directory is refused before the image is touched.
  if (!platform::Stat(host, &info) || info.isDirectory) return Error("cannot read '" + host + "'");
  std::string parentPath, name;
  FATXDirEntry target;
  // If PATH is an existing directory, the file goes inside it under the host file's base name:
  // host "/tmp/x.bin" and path "dir" give "dir/x.bin". Otherwise PATH's last part is the new name:
  // "dir/y.bin" gives parent "dir" and name "y.bin".
  if (s.part->LookupPath(path, &target, nullptr) && target.IsDirectory()) {
    parentPath = path;
    name = HostBaseName(host);
  } else {
    SplitPath(path, &parentPath, &name);
  }
  FATXDirEntry parent;
  if (!s.part->LookupPath(parentPath, &parent, nullptr)) return Error(s.part->LastError());
  if (!parent.IsDirectory()) return Error("'" + parentPath + "' is not a directory");
  bool ok;
  // Oversized files still go through CreateFile so that the library's LastError provides the
  // message printed at the end.
  if (info.size > fatx::kMaxFileSize) {
    ok = s.part->CreateFile(parent.firstCluster, name.c_str(), nullptr, info.size);  // refused by size
  } else {
    // Streamed a piece at a time: a file of any size FATX holds costs one piece of memory.
    platform::File file;
    if (!file.Open(host, platform::OpenMode::Read)) return Error("cannot read '" + host + "'");
    const int64_t size = file.Size();
    // The size is taken again from the opened file, because the file may differ from what Stat
    // reported, and it is checked against the same limit.
    if (size < 0 || static_cast<uint64_t>(size) > fatx::kMaxFileSize) return Error("cannot read '" + host + "'");
    bool readFailed = false;
    // The callback must fill exactly `bytes` bytes; returning false stops the copy, and readFailed
    // records that the host side failed rather than the image.
    ok = s.part->CreateFileFrom(parent.firstCluster, name.c_str(), static_cast<uint64_t>(size),
                                [&](uint8_t* buffer, size_t bytes) {
                                  if (file.ReadExact(buffer, bytes)) return true;
                                  readFailed = true;
                                  return false;
                                });
    // Checked before `ok`, so a failed host read is reported as such and not as the library's
    // LastError.
    if (readFailed) return Error("cannot read '" + host + "' (it ended early or changed while it was copied)");
  }
  return ok ? 0 : Error(s.part->LastError());
}

int MakeDir(const std::string& image, const std::string& label, const std::string& path) {
  Session s;
  if (int rc = OpenPartition(&s, image, label, true)) return rc;
  std::string parentPath, name;
  SplitPath(path, &parentPath, &name);
  FATXDirEntry parent;
  if (!s.part->LookupPath(parentPath, &parent, nullptr)) return Error(s.part->LastError());
  if (!parent.IsDirectory()) return Error("'" + parentPath + "' is not a directory");
  return s.part->CreateDirectory(parent.firstCluster, name.c_str()) ? 0 : Error(s.part->LastError());
}

int Remove(const std::string& image, const std::string& label, const std::string& path) {
  Session s;
  if (int rc = OpenPartition(&s, image, label, true)) return rc;
  FATXDirEntry entry;
  uint32_t parent = 0;
  std::vector<uint32_t> walked;
  // `walked` collects what LookupPath records while it resolves the path, and it is passed on to
  // DeleteEntry unchanged.
  if (!s.part->LookupPath(path, &entry, &parent, &walked)) return Error(s.part->LastError());
  // A parent cluster of 0 is taken to mean the path resolved to the root itself.
  if (parent == 0) return Error("the root directory cannot be removed");
  return s.part->DeleteEntry(parent, entry.name, walked) ? 0 : Error(s.part->LastError());
}

int Move(const std::string& image, const std::string& label, const std::string& path, const std::string& newName) {
  Session s;
  if (int rc = OpenPartition(&s, image, label, true)) return rc;
  FATXDirEntry entry;
  uint32_t parent = 0;
  if (!s.part->LookupPath(path, &entry, &parent)) return Error(s.part->LastError());
  if (parent == 0) return Error("the root directory cannot be renamed");
  // The entry keeps its parent and only its name changes, so mv renames in place; NEWNAME is
  // passed as given, not split into a path.
  return s.part->RenameEntry(parent, entry.name, newName.c_str()) ? 0 : Error(s.part->LastError());
}

}  // namespace

int main(int argc, char** argv) {
  // argv[0] is skipped, so a[0] is the command word.
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.empty()) return Usage();
  const std::string& cmd = a[0];
  // Each command needs its exact argument count; any other count, or an unknown command, falls
  // through to Usage.
  if (cmd == "create" && a.size() == 2) return Create(a[1]);
  if (cmd == "parts" && a.size() == 2) return Parts(a[1]);
  if (cmd == "ls" && a.size() == 4) return List(a[1], a[2], a[3]);
  if (cmd == "get" && a.size() == 5) return Get(a[1], a[2], a[3], a[4]);
  if (cmd == "put" && a.size() == 5) return Put(a[1], a[2], a[3], a[4]);
  if (cmd == "mkdir" && a.size() == 4) return MakeDir(a[1], a[2], a[3]);
  if (cmd == "rm" && a.size() == 4) return Remove(a[1], a[2], a[3]);
  if (cmd == "mv" && a.size() == 5) return Move(a[1], a[2], a[3], a[4]);
  return Usage();
}
