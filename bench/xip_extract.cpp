// Unpacking an archive of about 64 MiB in 2,000 entries, as the start-up chooser does it, against
// the floor: the same archive read and the same bytes written to the same files (the paths the
// extraction writes) with plain file calls (each entry read with one positioned read and written
// with one write).
//
//   BM_ExtractArchive / BM_PlainReadAndWrite
//
// One measurement is one pass over the archive; before it (not timed) the file system's dirty
// pages are written out, so that neither side pays for the other's writes. Bytes per second is
// the counter; bench/xip_extract.sh alternates the two over several rounds and prints the best
// of each with the ratio. Everything lives under QOR_BENCH_DIR (default /tmp/qor-bench-extract),
// made on first use.
#include "platform/file.h"
#include "support/xbx_writer.h"
#include "support/xip_writer.h"
#include "tools/xip_extract.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kEntries = 2000;

std::string BenchDir() {
  const char* env = std::getenv("QOR_BENCH_DIR");
  return env && *env ? env : "/tmp/qor-bench-extract";
}

// Entry sizes from 16 to 48 KiB (about 64 MiB in all), in 20 folders inside the archive.
size_t EntrySize(int i) { return 16384 + (static_cast<size_t>(i) * 2654435761u) % 32768; }
std::string EntryName(int i) { return "set" + std::to_string(i % 20) + "\\entry" + std::to_string(i) + ".bin"; }

struct Source {
  std::string archive;
  uint64_t bytes = 0;
  // Where each entry's data lies in the archive, and its output path, for the floor.
  std::vector<std::pair<uint64_t, size_t>> ranges;
  std::vector<std::string> outputs;
};

const Source& Prepare() {
  static Source s_source;
  if (!s_source.archive.empty()) return s_source;
  const std::string dir = BenchDir();
  platform::MakeDirectories(dir);
  s_source.archive = dir + "/big.xip";
  support::XipWriter w;
  for (int i = 0; i < kEntries; ++i) {
    w.AddRaw(EntryName(i), std::string(EntrySize(i), static_cast<char>('a' + i % 26)));
    s_source.bytes += EntrySize(i);
  }
  const support::Bytes bytes = w.Build();
  platform::FileInfo info;
  if (!platform::Stat(s_source.archive, &info) || info.size != bytes.size())
    platform::WriteFileAtomically(s_source.archive, bytes.data(), bytes.size());
  uint64_t offset = w.DataStart();
  for (int i = 0; i < kEntries; ++i) {
    s_source.ranges.emplace_back(offset, EntrySize(i));
    offset += EntrySize(i);
    const std::string folder = dir + "/big/set" + std::to_string(i % 20);
    platform::MakeDirectories(folder);
    s_source.outputs.push_back(folder + "/entry" + std::to_string(i) + ".bin");
  }
  return s_source;
}

void BM_ExtractArchive(benchmark::State& state) {
  const Source& src = Prepare();
  const std::string out = BenchDir() + "/big";
  for (auto _ : state) {
    state.PauseTiming();
    sync();
    state.ResumeTiming();
    XipExtractReport report;
    if (Preloader_ExtractXIP(src.archive, out, &report) != kEntries || !report.Complete())
      state.SkipWithError(report.error.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.bytes));
}
BENCHMARK(BM_ExtractArchive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_PlainReadAndWrite(benchmark::State& state) {
  const Source& src = Prepare();
  std::vector<uint8_t> buffer;
  for (auto _ : state) {
    state.PauseTiming();
    sync();
    state.ResumeTiming();
    platform::File in;
    if (!in.Open(src.archive, platform::OpenMode::Read)) state.SkipWithError("cannot open the archive");
    for (int i = 0; i < kEntries; ++i) {
      buffer.resize(src.ranges[i].second);
      platform::File out;
      if (!in.ReadExactAt(src.ranges[i].first, buffer.data(), buffer.size()) ||
          !out.Open(src.outputs[i], platform::OpenMode::CreateAlways) || !out.WriteAll(buffer.data(), buffer.size()) ||
          !out.Close())
        state.SkipWithError("plain copy failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.bytes));
}
BENCHMARK(BM_PlainReadAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
