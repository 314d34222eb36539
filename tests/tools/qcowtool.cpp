// Raw access to the virtual disk of a qcow2 image for the tests (numbers may be hex 0x..):
//   qcowtool create IMAGE SIZE                  empty image
//   qcowtool info IMAGE                         opens read-write: "size N" and "writable yes|no"
//   qcowtool read IMAGE OFFSET LENGTH OUTFILE   virtual bytes into a host file
//   qcowtool write IMAGE OFFSET HOSTFILE        host file into the virtual disk
//   qcowtool fill IMAGE OFFSET LENGTH BYTE      LENGTH copies of BYTE
//   qcowtool dump IMAGE RAWFILE                 the whole virtual disk as a (sparse) raw file
// Errors print the library's message and exit 1.
#include "disk/qcow2.h"
#include "platform/file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Error(const std::string& message) {
  std::fprintf(stderr, "qcowtool: %s\n", message.c_str());
  return 1;
}

bool Number(const std::string& text, uint64_t* value) {
  char* end = nullptr;
  *value = std::strtoull(text.c_str(), &end, 0);
  return !text.empty() && end && *end == '\0';
}

int Open(Qcow2Reader* image, const std::string& path, bool write) {
  if (!(write ? image->OpenReadWrite(path) : image->Open(path))) return Error(image->LastError());
  if (write && !image->IsWritable()) return Error("the image cannot be written: " + image->LastError());
  return 0;
}

int Write(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
  Qcow2Reader image;
  if (int rc = Open(&image, path, true)) return rc;
  return image.WriteVirtual(offset, bytes.data(), bytes.size()) ? 0 : Error(image.LastError());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  uint64_t n1 = 0, n2 = 0, n3 = 0;
  if (a.size() == 3 && a[0] == "create" && Number(a[2], &n1)) {
    std::string why;
    return Qcow2Reader::CreateEmpty(a[1], n1, false, &why) ? 0 : Error(why);
  }
  if (a.size() == 2 && a[0] == "info") {
    Qcow2Reader image;
    if (int rc = Open(&image, a[1], false)) return rc;
    image.Close();
    if (!image.OpenReadWrite(a[1])) return Error(image.LastError());
    std::printf("size %llu\nwritable %s\n", static_cast<unsigned long long>(image.GetDiskSize()),
                image.IsWritable() ? "yes" : "no");
    return 0;
  }
  if (a.size() == 5 && a[0] == "read" && Number(a[2], &n1) && Number(a[3], &n2)) {
    Qcow2Reader image;
    if (int rc = Open(&image, a[1], false)) return rc;
    std::vector<uint8_t> bytes(static_cast<size_t>(n2));
    uint64_t got = image.ReadVirtual(n1, bytes.data(), n2);
    bytes.resize(static_cast<size_t>(got));
    if (!platform::WriteFileAtomically(a[4], bytes.data(), bytes.size())) return Error("cannot write " + a[4]);
    if (got != n2) return Error("read " + std::to_string(got) + " of " + std::to_string(n2) + " bytes: " + image.LastError());
    return 0;
  }
  if (a.size() == 4 && a[0] == "write" && Number(a[2], &n1)) {
    std::vector<uint8_t> bytes;
    if (!platform::ReadWholeFile(a[3], &bytes, 1u << 30)) return Error("cannot read " + a[3]);
    return Write(a[1], n1, bytes);
  }
  if (a.size() == 5 && a[0] == "fill" && Number(a[2], &n1) && Number(a[3], &n2) && Number(a[4], &n3))
    return Write(a[1], n1, std::vector<uint8_t>(static_cast<size_t>(n2), static_cast<uint8_t>(n3)));
  if (a.size() == 3 && a[0] == "dump") {
    Qcow2Reader image;
    if (int rc = Open(&image, a[1], false)) return rc;
    platform::File out;
    if (!out.Open(a[2], platform::OpenMode::CreateAlways)) return Error("cannot create " + a[2]);
    std::vector<uint8_t> chunk(1 << 20), zeros(1 << 20, 0);
    const uint64_t disk = image.GetDiskSize();
    for (uint64_t at = 0; at < disk; at += chunk.size()) {
      uint64_t want = std::min<uint64_t>(chunk.size(), disk - at);
      if (image.ReadVirtual(at, chunk.data(), want) != want) return Error(image.LastError());
      bool zero = std::memcmp(chunk.data(), zeros.data(), static_cast<size_t>(want)) == 0;
      if (!zero && !out.WriteAllAt(at, chunk.data(), static_cast<size_t>(want))) return Error("cannot write " + a[2]);
    }
    if (!out.Truncate(disk) || !out.Close()) return Error("cannot write " + a[2]);
    return 0;
  }
  std::fprintf(stderr,
               "usage: qcowtool create IMAGE SIZE | info IMAGE | read IMAGE OFFSET LENGTH OUTFILE |\n"
               "       write IMAGE OFFSET HOSTFILE | fill IMAGE OFFSET LENGTH BYTE | dump IMAGE RAWFILE\n");
  return 2;
}
