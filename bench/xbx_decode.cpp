// XBX decode throughput on 1024 x 1024 images: swizzled A8R8G8B8 (table-driven Morton order),
// linear A8R8G8B8, DXT1 and DXT5, against libsquish's decoder on the same DXT blocks and
// against a plain memcpy of the 4 MiB output. Bytes per second count output bytes.
#include "render/xbx_texture.h"
#include "support/xbx_writer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#ifdef QOR_HAVE_SQUISH
#include <squish.h>
#endif

namespace {

// Times the decoding of generated 1024 x 1024 XBX resources through XBX_DecodeImage, the DXT block
// decoders alone, squish's decoder on the same blocks when it is built in, and a memcpy of the
// same output size. Each case builds its input once before the timed loop, decodes once per
// iteration and hands the output to DoNotOptimize. Throughput is iterations times kOutBytes, so
// every case is measured against the same 4 MiB of RGBA output.
constexpr uint32_t kSide = 1024;
// 1024 * 1024 * 4 = 4,194,304 bytes, four per output pixel, computed in size_t.
constexpr size_t kOutBytes = size_t{kSide} * kSide * 4;

support::Bytes Resource(uint32_t code, size_t dataBytes) {
  support::XbxParts parts;
  parts.formatCode = code;
  parts.width = parts.height = kSide;
  // Seeding with code + 1 gives each format its own pseudo-random pixel bytes.
  parts.pixels = support::PseudoRandomBytes(dataBytes, code + 1);
  return support::MakeXbx(parts);
}

void DecodeResource(benchmark::State& state, uint32_t code, size_t dataBytes) {
  const support::Bytes bytes = Resource(code, dataBytes);
  XbxImage image;
  std::string message;
  for (auto _ : state) {
    if (!XBX_DecodeImage(bytes.data(), static_cast<int32_t>(bytes.size()), &image, &message)) state.SkipWithError("decode");
    benchmark::DoNotOptimize(image.rgba());
  }
  // Output bytes are counted, not input bytes, so formats of different stored sizes compare on
  // equal terms.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kOutBytes));
}

void BM_SwizzledA8R8G8B8(benchmark::State& state) { DecodeResource(state, 6, kOutBytes); }
void BM_LinearA8R8G8B8(benchmark::State& state) { DecodeResource(state, 18, kOutBytes); }
// DXT1 stores 8 bytes per 4 x 4 block, half a byte per pixel: 4 MiB / 8 = 512 KiB.
void BM_Dxt1(benchmark::State& state) { DecodeResource(state, 12, kOutBytes / 8); }
// DXT5 stores 16 bytes per 4 x 4 block, one byte per pixel: 4 MiB / 4 = 1 MiB.
void BM_Dxt5(benchmark::State& state) { DecodeResource(state, 15, kOutBytes / 4); }

// The block decoders alone, into a reused buffer, for a like-for-like comparison with squish.
void DxtOnly(benchmark::State& state, int kind) {
  // Kind 1 selects 8-byte DXT1 blocks; any other value selects 16-byte DXT5 blocks.
  const size_t blockBytes = kind == 1 ? 8 : 16;
  // 256 x 256 blocks; seed 77 is also used by SquishOnly, so both decoders see identical blocks.
  const support::Bytes blocks = support::PseudoRandomBytes(size_t{kSide / 4} * (kSide / 4) * blockBytes, 77);
  std::vector<uint8_t> out(kOutBytes);
  for (auto _ : state) {
    if (kind == 1)
      DXT_DecompressDXT1(blocks.data(), out.data(), kSide, kSide, static_cast<int>(blocks.size()));
    else
      DXT_DecompressDXT5(blocks.data(), out.data(), kSide, kSide, static_cast<int>(blocks.size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kOutBytes));
}
void BM_Dxt1BlocksOurs(benchmark::State& state) { DxtOnly(state, 1); }
void BM_Dxt5BlocksOurs(benchmark::State& state) { DxtOnly(state, 5); }

#ifdef QOR_HAVE_SQUISH
void SquishOnly(benchmark::State& state, int kind) {
  const size_t blockBytes = kind == 1 ? 8 : 16;
  const support::Bytes blocks = support::PseudoRandomBytes(size_t{kSide / 4} * (kSide / 4) * blockBytes, 77);
  std::vector<uint8_t> out(kOutBytes);
  for (auto _ : state) {
    squish::DecompressImage(out.data(), kSide, kSide, blocks.data(), kind == 1 ? squish::kDxt1 : squish::kDxt5);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kOutBytes));
}
void BM_Dxt1BlocksSquish(benchmark::State& state) { SquishOnly(state, 1); }
void BM_Dxt5BlocksSquish(benchmark::State& state) { SquishOnly(state, 5); }
BENCHMARK(BM_Dxt1BlocksSquish)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dxt5BlocksSquish)->Unit(benchmark::kMicrosecond);
#endif

void BM_MemcpyOutput(benchmark::State& state) {
  // Both vectors are written at construction, so the timed copies do not pay for first touches of
  // their pages.
  std::vector<uint8_t> src(kOutBytes, 1), dst(kOutBytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kOutBytes);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kOutBytes));
}

}  // namespace

BENCHMARK(BM_SwizzledA8R8G8B8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinearA8R8G8B8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dxt1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dxt5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dxt1BlocksOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dxt5BlocksOurs)->Unit(benchmark::kMicrosecond);
// The plain copy of kOutBytes is the floor the decoders' throughput is compared with.
BENCHMARK(BM_MemcpyOutput)->Unit(benchmark::kMicrosecond);
