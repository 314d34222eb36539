// The saved-game catalogue built over 200 titles with 10 saves each, from the host folder
// "xboxfs/E/UDATA" and from the E partition of a hard-disk image holding the same tree, against
// the floor: the bare walk, the system calls any correct build must make and nothing else.
//
//   BM_CatalogueFromHostFolder   EnumerateTitles after a reset (the folders listed, every meta
//                                file read through the virtual drive)
//   BM_CatalogueFromDiskImage    EnumerateTitles after the reset the hard-disk browser makes
//                                (the image opened and mounted again, then listed and read)
//   BM_BareHostWalk              the floor: the system calls a host-folder build cannot do
//                                without, and nothing else: every folder listed, every file
//                                sized (the kinds from the listing), every save folder's time,
//                                every meta file read; no names kept, no sorting, no parsing
//   BM_PlainMetaReads            for reference: the same 2,200 meta files read with plain reads
//                                (open, read, close), no listing; no correct build gets there,
//                                since it has to list the folders, size the files and read the
//                                folders' times
//
// bench/saved_games.sh prints the time per build and the ratios to the floor. The tree and the
// image live under QOR_BENCH_DIR (default /tmp/qor-bench-saves), made on first use.
#include "content/xboxfs.h"
#include "disk/xbox_hdd.h"
#include "host/desktop_settings.h"
#include "host/saved_games.h"
#include "platform/diag_sink.h"
#include "platform/file.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kTitles = 200;
constexpr int kSaves = 10;

std::string BenchDir() {
  const char* env = std::getenv("QOR_BENCH_DIR");
  return env && *env ? env : "/tmp/qor-bench-saves";
}

std::vector<uint8_t> Meta(const std::string& key, const std::string& value) {
  const std::string text = "[default]\r\n" + key + "=" + value + "\r\n";
  std::vector<uint8_t> bytes = {0xFF, 0xFE};
  for (char c : text) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(0);
  }
  return bytes;
}

std::string TitleID(int t) {
  char id[16];
  std::snprintf(id, sizeof(id), "4B%06X", t);
  return id;
}

std::string SaveFolder(int s) { return "SAVE" + std::to_string(1000 + s); }

// The first cluster of a directory just made in `parent`.
uint32_t MadeDirectory(FATXReader* part, uint32_t parent, const std::string& name) {
  FATXDirEntry entry;
  part->CreateDirectory(parent, name.c_str());
  return part->FindEntry(parent, name.c_str(), &entry) ? entry.firstCluster : 0;
}

struct Tree {
  std::string root;     // the xboxfs root
  std::string image;    // the same tree in an image
  std::vector<std::string> metaFiles;  // host paths of every meta file
};

const Tree& Prepare() {
  static Tree s_tree;
  if (!s_tree.root.empty()) return s_tree;
  diag::Capture quiet;
  const std::string dir = BenchDir();
  platform::MakeDirectories(dir);
  s_tree.root = dir + "/xboxfs";
  s_tree.image = dir + "/saves.qcow2";
  const std::string udata = s_tree.root + "/E/UDATA";
  const std::vector<uint8_t> icon(2048, 0x5A), data(3000, 0x11);
  const bool haveTree = platform::Exists(udata + "/" + TitleID(kTitles - 1) + "/" + SaveFolder(kSaves - 1) + "/SaveMeta.xbx");
  const bool haveImage = platform::Exists(s_tree.image);
  XboxHDD hdd;
  FATXReader* part = nullptr;
  uint32_t udataCluster = 0;
  if (!haveImage) {
    if (XboxHDD::Create(s_tree.image, kXboxHDDCreateSize) && hdd.OpenReadWrite(s_tree.image))
      part = hdd.GetPartition(hdd.FindPartitionByLetter('E'));
    if (part) udataCluster = MadeDirectory(part, fatx::kRootCluster, "UDATA");
  }
  for (int t = 0; t < kTitles; ++t) {
    const std::string id = TitleID(t);
    const std::string titleDir = udata + "/" + id;
    const std::vector<uint8_t> titleMeta = Meta("TitleName", "Benchmark Title " + std::to_string(t));
    s_tree.metaFiles.push_back(titleDir + "/TitleMeta.xbx");
    if (!haveTree) {
      platform::MakeDirectories(titleDir);
      platform::WriteFileAtomically(titleDir + "/TitleMeta.xbx", titleMeta.data(), titleMeta.size());
      platform::WriteFileAtomically(titleDir + "/TitleImage.xbx", icon.data(), icon.size());
    }
    uint32_t titleCluster = 0;
    if (part) {
      titleCluster = MadeDirectory(part, udataCluster, id);
      part->CreateFile(titleCluster, "TitleMeta.xbx", titleMeta.data(), titleMeta.size());
      part->CreateFile(titleCluster, "TitleImage.xbx", icon.data(), icon.size());
    }
    for (int s = 0; s < kSaves; ++s) {
      const std::string saveDir = titleDir + "/" + SaveFolder(s);
      const std::vector<uint8_t> saveMeta = Meta("Name", "Save " + std::to_string(s));
      s_tree.metaFiles.push_back(saveDir + "/SaveMeta.xbx");
      if (!haveTree) {
        platform::MakeDirectories(saveDir);
        platform::WriteFileAtomically(saveDir + "/SaveMeta.xbx", saveMeta.data(), saveMeta.size());
        platform::WriteFileAtomically(saveDir + "/SaveImage.xbx", icon.data(), icon.size());
        platform::WriteFileAtomically(saveDir + "/save.dat", data.data(), data.size());
      }
      if (part) {
        const uint32_t saveCluster = MadeDirectory(part, titleCluster, SaveFolder(s));
        part->CreateFile(saveCluster, "SaveMeta.xbx", saveMeta.data(), saveMeta.size());
        part->CreateFile(saveCluster, "SaveImage.xbx", icon.data(), icon.size());
        part->CreateFile(saveCluster, "save.dat", data.data(), data.size());
      }
    }
  }
  return s_tree;
}

void Build(benchmark::State& state, const char* qcowPath, bool expectImage) {
  const Tree& tree = Prepare();
  XboxFS_SetRoot(tree.root.c_str());
  std::snprintf(g_qcowPath, sizeof(g_qcowPath), "%s", qcowPath);
  ResetSavedGames();
  for (auto _ : state) {
    diag::Capture quiet;
    s_titlesEnumerated = s_xboxHDDTried = false;
    EnumerateTitles();
    benchmark::DoNotOptimize(s_titles[0].saveCount);
  }
  if (s_titleCount != kTitles || SavedGamesFromImage() != expectImage || s_titles[0].saveCount != kSaves)
    state.SkipWithError("the catalogue is not the tree that was made");
  state.counters["titles"] = s_titleCount;
  g_qcowPath[0] = '\0';
  ResetSavedGames();
}

void BM_CatalogueFromHostFolder(benchmark::State& state) { Build(state, "", false); }
void BM_CatalogueFromDiskImage(benchmark::State& state) { Build(state, Prepare().image.c_str(), true); }

void BM_PlainMetaReads(benchmark::State& state) {
  const Tree& tree = Prepare();
  uint8_t buffer[kMaxMetaFileBytes];
  for (auto _ : state) {
    size_t total = 0;
    for (const std::string& path : tree.metaFiles) {
      platform::File file;
      if (!file.Open(path, platform::OpenMode::Read)) state.SkipWithError("a meta file is missing");
      const int64_t got = file.Read(buffer, sizeof(buffer));
      total += got > 0 ? static_cast<size_t>(got) : 0;
    }
    benchmark::DoNotOptimize(total);
  }
}

// The meta file read in UDATA (none), in a title folder and in a save folder.
const char* const kMetaOfLevel[] = {nullptr, "TitleMeta.xbx", "SaveMeta.xbx"};

// Lists the open folder `dir` at `level` (0 UDATA, 1 a title, 2 a save): plain files are sized
// and the level's meta file read; sub-folders above the save level are opened, their time
// asked, and listed in turn. Counts the folders listed.
int BareWalk(int dir, int level, uint64_t* bytes) {
  const char* meta = kMetaOfLevel[level];
  int folders = 1;
  alignas(8) char buffer[16384];
  for (;;) {
    const ssize_t got = ::getdents64(dir, buffer, sizeof(buffer));
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.') continue;
      if (entry->d_type == DT_DIR && level < 2) {
        const int child = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) continue;
        struct stat st;
        if (::fstat(child, &st) == 0) *bytes += static_cast<uint64_t>(st.st_mtim.tv_sec & 1);
        folders += BareWalk(child, level + 1, bytes);
        ::close(child);
      } else if (entry->d_type == DT_REG) {
        struct stat st;
        if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0) *bytes += static_cast<uint64_t>(st.st_size);
        if (meta && std::strcmp(name, meta) == 0) {
          uint8_t text[kMaxMetaFileBytes];
          const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
          if (fd < 0) continue;
          const ssize_t n = ::read(fd, text, sizeof(text));
          *bytes += n > 0 ? static_cast<uint64_t>(text[n - 1]) : 0;
          ::close(fd);
        }
      }
    }
  }
  return folders;
}

void BM_BareHostWalk(benchmark::State& state) {
  const std::string udata = Prepare().root + "/E/UDATA";
  for (auto _ : state) {
    uint64_t bytes = 0;
    const int dir = ::open(udata.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) state.SkipWithError("the tree is missing");
    const int folders = BareWalk(dir, 0, &bytes);
    ::close(dir);
    if (folders != 1 + kTitles * (1 + kSaves)) state.SkipWithError("the walk did not see the tree that was made");
    benchmark::DoNotOptimize(bytes);
  }
}

// On a shared machine the fastest repetition is the one least disturbed by others.
double Fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

}  // namespace

BENCHMARK(BM_CatalogueFromHostFolder)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_CatalogueFromDiskImage)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_PlainMetaReads)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_BareHostWalk)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
