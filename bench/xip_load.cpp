// Loading a generated archive of about 64 MiB (vertex and index buffers, raw entries and a few
// textures) against a plain sequential read of the same file in 64 KiB pieces, once into one
// reused block and once into a buffer that keeps all the bytes (as loading keeps every
// entry): the reader should cost little more than the second. Bytes per second count file bytes.
#include "archive/xip.h"
#include "platform/file.h"
#include "support/content_tree.h"
#include "support/xip_writer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Archive {
  Archive() {
    support::XipWriter w;
    support::XbxParts tex;
    tex.formatCode = 12;  // DXT1 256 x 256
    tex.width = tex.height = 256;
    tex.pixels = support::PseudoRandomBytes(256 * 256 / 2, 5);
    const support::Bytes xbx = support::MakeXbx(tex);
    // 200 mesh buffers of 65536 indices (128 KiB) and 8192 vertices of 24 bytes (192 KiB).
    std::vector<uint16_t> indices(65536);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint16_t>(i % 8192);
    const support::Bytes vertices = support::PseudoRandomBytes(8192 * 24, 9);
    for (int k = 0; k < 200; ++k) {
      w.AddIndexBuffer(indices);
      w.AddVertexBuffer(8192, 0x012, vertices);
      w.AddMeshRef("mesh" + std::to_string(k) + ".xm", static_cast<uint32_t>(k % 256), 0, 100);
      w.AddRaw("scene" + std::to_string(k) + ".xap", std::string(4000, 'x'));
      if (k % 20 == 0) w.AddTexture("tex" + std::to_string(k) + ".xbx", xbx);
    }
    bytes = w.Build();
    support::WriteBinaryFile(tree.Path("Q/Xips/big.xip"), bytes);
    hostPath = tree.Path("Q/Xips/big.xip");
  }
  support::ScopedContentTree tree;
  support::Bytes bytes;
  std::string hostPath;
};

Archive& TheArchive() {
  static Archive* archive = new Archive;
  return *archive;
}

void BM_ArchiveLoad(benchmark::State& state) {
  Archive& a = TheArchive();
  for (auto _ : state) {
    CXipFile xip;
    xip.Open("Q:\\Xips\\big.xip");
    if (!xip.Load()) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(xip.m_objects.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * a.bytes.size()));
}

void BM_SequentialRead(benchmark::State& state) {
  Archive& a = TheArchive();
  std::vector<char> block(65536);
  for (auto _ : state) {
    std::FILE* f = std::fopen(a.hostPath.c_str(), "rb");
    size_t total = 0, n = 0;
    while ((n = std::fread(block.data(), 1, block.size(), f)) > 0) total += n;
    std::fclose(f);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * a.bytes.size()));
}

// The same bytes read into one buffer that keeps them all (allocated once), as loading keeps
// every entry.
void BM_SequentialReadIntoWholeBuffer(benchmark::State& state) {
  Archive& a = TheArchive();
  std::vector<char> all(a.bytes.size());
  for (auto _ : state) {
    std::FILE* f = std::fopen(a.hostPath.c_str(), "rb");
    size_t total = 0, n = 0;
    while ((n = std::fread(all.data() + total, 1, std::min<size_t>(65536, all.size() - total), f)) > 0) total += n;
    std::fclose(f);
    benchmark::DoNotOptimize(all.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * a.bytes.size()));
}

}  // namespace

BENCHMARK(BM_SequentialReadIntoWholeBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequentialRead)->Unit(benchmark::kMillisecond);
