#include "render/surfx_vector.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
// GCC 12's AVX-512 headers build "undefined" registers from themselves, which its uninitialised-
// value warning takes for a fault wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#define QOR_SURFX_VECTOR 1
#define QOR_VECTOR_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#else
#define QOR_SURFX_VECTOR 0
#endif

namespace {

bool s_enabledForTest = true;

// Larger images are faded the plain way: a plan takes 8 bytes a pixel and the pair image 2, which
// for a texture this large would cost more memory than the speed is worth.
constexpr int64_t kLargestPlannedPixels = int64_t{2048} * 2048;
// Zeroed bytes after the pair image: a window may reach 63 bytes past the last read.
constexpr size_t kPairPadding = 128;
// A window is 64 bytes; a read is 4.
constexpr int32_t kWindowBytes = 64;
constexpr int kReadBytes = 4;

bool ProcessorHasVectorPaths() {
#if QOR_SURFX_VECTOR
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vbmi");
  return has;
#else
  return false;
#endif
}

// Pixel i's read in the pair image (twice the index of its source pixel) and its fractions; false
// when the source lies outside the image.
bool ReadOfPixel(const uint8_t* field, long i, long width, long height, int64_t* offset, uint32_t* fx,
                 uint32_t* fy) {
  const uint8_t* e = field + 3 * static_cast<size_t>(i);
  const uint32_t entry = e[0] | (uint32_t{e[1]} << 8) | (uint32_t{e[2]} << 16);
  const uint32_t sx = entry >> 12, sy = entry & 0xFFF;
  const int64_t y = i / width, x = i % width;
  const int64_t source = (y + static_cast<int64_t>(sy >> 5) - 63) * width + x + static_cast<int64_t>(sx >> 5) - 63;
  if (source < 0 || source >= static_cast<int64_t>(width) * height) return false;
  *offset = 2 * source;
  *fx = sx & 31;
  *fy = sy & 31;
  return true;
}

// The faded value from a read of the pair image (a, c, b, d: the source, the one below it, the one
// to its right and the one below that), as the plain fade computes it.
uint8_t FadedValue(const uint8_t* read, uint32_t fx, uint32_t fy) {
  const uint32_t left = read[0] * (32 - fy) + read[1] * fy;
  const uint32_t right = read[2] * (32 - fy) + read[3] * fy;
  return static_cast<uint8_t>(((fx * right + (32 - fx) * left) * 31) >> 15);
}

// Fills group g of the plan; false when a source lies outside the image.
bool MakeGroup(FadePlan& plan, const uint8_t* field, long width, long height, size_t g) {
  FadeGroup group{};
  int32_t reads[kFadeGroupPixels];
  for (int k = 0; k < kFadeGroupPixels; ++k) {
    int64_t offset = 0;
    uint32_t fx = 0, fy = 0;
    if (!ReadOfPixel(field, static_cast<long>(g * kFadeGroupPixels + k), width, height, &offset, &fx, &fy))
      return false;
    reads[k] = static_cast<int32_t>(offset);
    group.vertical[k][0] = static_cast<uint8_t>(32 - fy);
    group.vertical[k][1] = static_cast<uint8_t>(fy);
    group.horizontal[k][0] = static_cast<uint16_t>(62 * (32 - fx));
    group.horizontal[k][1] = static_cast<uint16_t>(62 * fx);
  }
  // Windows from the lowest read up, each starting at the lowest read the earlier ones miss.
  int32_t sorted[kFadeGroupPixels];
  std::copy(reads, reads + kFadeGroupPixels, sorted);
  std::sort(sorted, sorted + kFadeGroupPixels);
  int32_t windows[4];
  int count = 0;
  for (int32_t read : sorted) {
    if (count > 0 && read + kReadBytes <= windows[count - 1] + kWindowBytes) continue;
    if (count == 4) {
      count = 5;
      break;
    }
    windows[count++] = read;
  }
  if (count > 4) {
    group.window[0] = -1;
    group.window[1] = static_cast<int32_t>(plan.gathered.size());
    plan.gathered.insert(plan.gathered.end(), reads, reads + kFadeGroupPixels);
  } else {
    for (int k = 0; k < kFadeGroupPixels; ++k) {
      int w = 0;
      while (reads[k] + kReadBytes > windows[w] + kWindowBytes) ++w;
      group.lane[k] = static_cast<uint8_t>((w << 6) | (reads[k] - windows[w]));
    }
    group.window[0] = windows[0];
    group.window[1] = count > 1 ? windows[1] : windows[0];
    if (count > 2) {
      group.window[2] = windows[2];
      group.window[3] = count > 3 ? windows[3] : windows[2];
    } else {
      group.window[2] = group.window[3] = -1;
    }
  }
  plan.groups.push_back(group);
  return true;
}

#if QOR_SURFX_VECTOR

// pairs[2 i] = pels[i], pairs[2 i + 1] = pels[i + width] for the n pixels, then zeroed padding.
QOR_VECTOR_TARGET void BuildPairImage(const uint8_t* pels, long width, long n, uint8_t* pairs) {
  const __m512i firstHalves = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
  const __m512i secondHalves = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
  long i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m512i above = _mm512_loadu_si512(pels + i);
    const __m512i below = _mm512_loadu_si512(pels + i + width);
    const __m512i low = _mm512_unpacklo_epi8(above, below);
    const __m512i high = _mm512_unpackhi_epi8(above, below);
    _mm512_storeu_si512(pairs + 2 * i, _mm512_permutex2var_epi64(low, firstHalves, high));
    _mm512_storeu_si512(pairs + 2 * i + 64, _mm512_permutex2var_epi64(low, secondHalves, high));
  }
  for (; i < n; ++i) {
    pairs[2 * i] = pels[i];
    pairs[2 * i + 1] = pels[i + width];
  }
  std::memset(pairs + 2 * n, 0, kPairPadding);
}

// The 16 reads of a group, 4 bytes a pixel.
QOR_VECTOR_TARGET inline __m512i GroupReads(const uint8_t* pairs, const FadeGroup& g, const int32_t* gathered) {
  if (g.window[0] < 0) return _mm512_i32gather_epi32(_mm512_loadu_si512(gathered + g.window[1]), pairs, 1);
  // Byte 4 k + j of the read pattern: lane k's place + j.
  const __m512i spread = _mm512_set_epi8(15, 15, 15, 15, 14, 14, 14, 14, 13, 13, 13, 13, 12, 12, 12, 12, 11, 11, 11, 11,
                                         10, 10, 10, 10, 9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7, 6, 6, 6, 6, 5, 5, 5, 5,
                                         4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0);
  const __m512i lanes = _mm512_add_epi8(
      _mm512_permutexvar_epi8(spread, _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g.lane)))),
      _mm512_set1_epi32(0x03020100));
  const __m512i first = _mm512_permutex2var_epi8(_mm512_loadu_si512(pairs + g.window[0]), lanes,
                                                 _mm512_loadu_si512(pairs + g.window[1]));
  if (g.window[2] < 0) return first;
  const __m512i second = _mm512_permutex2var_epi8(_mm512_loadu_si512(pairs + g.window[2]), lanes,
                                                  _mm512_loadu_si512(pairs + g.window[3]));
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(lanes), first, second);
}

// The 16 faded values of a group, in bits 16-23 of the 32-bit lanes.
QOR_VECTOR_TARGET inline __m512i GroupValues(const uint8_t* pairs, const FadeGroup& g, const int32_t* gathered) {
  // Bytes 32 - fy, fy twice a pixel: the upper and lower row mixed in the left column and in the
  // right one. Then the two columns mixed with 62 (32 - fx) and 62 fx: the bilinear sample times
  // 1024 x 62, so bits 16-23 hold it times 31 >> 15.
  const __m512i vertical16 = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(g.vertical)));
  const __m512i vertical = _mm512_or_si512(vertical16, _mm512_slli_epi32(vertical16, 16));
  const __m512i horizontal = _mm512_loadu_si512(g.horizontal);
  return _mm512_madd_epi16(_mm512_maddubs_epi16(GroupReads(pairs, g, gathered), vertical), horizontal);
}

QOR_VECTOR_TARGET void FadeGroups(const uint8_t* pairs, const FadePlan& plan, uint8_t* pels) {
  const FadeGroup* groups = plan.groups.data();
  const int32_t* gathered = plan.gathered.data();
  const size_t count = plan.groups.size();
  // Byte 2 of each 32-bit lane of two registers: 32 values.
  const __m512i values = _mm512_set_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0, 126, 122, 118, 114, 110, 106, 102, 98, 94, 90, 86, 82, 78, 74,
                                         70, 66, 62, 58, 54, 50, 46, 42, 38, 34, 30, 26, 22, 18, 14, 10, 6, 2);
  size_t g = 0;
  for (; g + 4 <= count; g += 4) {
    const __m512i first = _mm512_permutex2var_epi8(GroupValues(pairs, groups[g], gathered), values,
                                                   GroupValues(pairs, groups[g + 1], gathered));
    const __m512i second = _mm512_permutex2var_epi8(GroupValues(pairs, groups[g + 2], gathered), values,
                                                    GroupValues(pairs, groups[g + 3], gathered));
    _mm512_storeu_si512(pels + g * kFadeGroupPixels, _mm512_shuffle_i64x2(first, second, 0x44));
  }
  for (; g < count; ++g)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pels + g * kFadeGroupPixels),
                     _mm512_cvtepi32_epi8(_mm512_srli_epi32(GroupValues(pairs, groups[g], gathered), 16)));
}

// The channel values of 64 indices from a channel's four registers of 64 entries.
QOR_VECTOR_TARGET inline __m512i LookUp(const __m512i* table, __m512i index, __mmask64 upper) {
  return _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(table[0], index, table[1]),
                                _mm512_permutex2var_epi8(table[2], index, table[3]));
}

QOR_VECTOR_TARGET void PaletteRow(const uint8_t* pels, const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                                  uint8_t* texels, int count) {
  // Each channel's 256 entries in four registers; an index picks from two of them by its low
  // seven bits and between the pairs by its top bit.
  __m512i r[4], gr[4], b[4];
  for (int i = 0; i < 4; ++i) {
    r[i] = _mm512_loadu_si512(red + 64 * i);
    gr[i] = _mm512_loadu_si512(green + 64 * i);
    b[i] = _mm512_loadu_si512(blue + 64 * i);
  }
  const __m512i opaque = _mm512_set1_epi8(-1);
  // Indices 8 a row apart per 128-bit lane, so that the unpacks below give texels in order.
  const __m512i spreadIndices = _mm512_setr_epi64(0, 4, 1, 5, 2, 6, 3, 7);
  const __m512i firstTexels = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
  const __m512i secondTexels = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
  int i = 0;
  for (; i + 64 <= count; i += 64) {
    const __m512i index = _mm512_permutexvar_epi64(spreadIndices, _mm512_loadu_si512(pels + i));
    const __mmask64 upper = _mm512_movepi8_mask(index);
    const __m512i rv = LookUp(r, index, upper), gv = LookUp(gr, index, upper), bv = LookUp(b, index, upper);
    const __m512i rgLow = _mm512_unpacklo_epi8(rv, gv), rgHigh = _mm512_unpackhi_epi8(rv, gv);
    const __m512i baLow = _mm512_unpacklo_epi8(bv, opaque), baHigh = _mm512_unpackhi_epi8(bv, opaque);
    const __m512i t0 = _mm512_unpacklo_epi16(rgLow, baLow), t1 = _mm512_unpackhi_epi16(rgLow, baLow);
    const __m512i t2 = _mm512_unpacklo_epi16(rgHigh, baHigh), t3 = _mm512_unpackhi_epi16(rgHigh, baHigh);
    uint8_t* out = texels + 4 * i;
    _mm512_storeu_si512(out, _mm512_permutex2var_epi64(t0, firstTexels, t1));
    _mm512_storeu_si512(out + 64, _mm512_permutex2var_epi64(t0, secondTexels, t1));
    _mm512_storeu_si512(out + 128, _mm512_permutex2var_epi64(t2, firstTexels, t3));
    _mm512_storeu_si512(out + 192, _mm512_permutex2var_epi64(t2, secondTexels, t3));
  }
  for (; i < count; ++i) {
    uint8_t* out = texels + 4 * i;
    out[0] = red[pels[i]];
    out[1] = green[pels[i]];
    out[2] = blue[pels[i]];
    out[3] = 255;
  }
}

#endif  // QOR_SURFX_VECTOR

}  // namespace

bool SurfxVectorPathsAvailable() { return s_enabledForTest && ProcessorHasVectorPaths(); }

void SetSurfxVectorPathsForTest(bool enabled) { s_enabledForTest = enabled; }

void ExtendFadePlan(FadePlan& plan, const uint8_t* field, long width, long height, long rows) {
  if (!plan.usable || width <= 0 || height <= 0) return;
  const int64_t pixels = static_cast<int64_t>(width) * height;
  if (pixels > kLargestPlannedPixels) {
    plan.usable = false;
    return;
  }
  const int64_t ready = static_cast<int64_t>(std::clamp(rows, 0L, height)) * width;
  while (static_cast<int64_t>(plan.groups.size() + 1) * kFadeGroupPixels <= ready) {
    if (!MakeGroup(plan, field, width, height, plan.groups.size())) {
      plan = FadePlan();
      plan.usable = false;
      return;
    }
  }
}

bool FadePlanComplete(const FadePlan& plan, long width, long height) {
  return plan.usable && width > 0 && height > 0 &&
         static_cast<int64_t>(plan.groups.size()) == static_cast<int64_t>(width) * height / kFadeGroupPixels;
}

size_t VectorFadeScratchBytes(long width, long height) {
  return 2 * static_cast<size_t>(width) * static_cast<size_t>(height) + kPairPadding;
}

void VectorFade(uint8_t* pels, long width, long height, const uint8_t* field, const FadePlan& plan,
                uint8_t* scratch) {
#if QOR_SURFX_VECTOR
  const long pixels = width * height;
  // Every read comes from the pair image, so the picture itself can take the results at once.
  BuildPairImage(pels, width, pixels, scratch);
  FadeGroups(scratch, plan, pels);
  for (long i = static_cast<long>(plan.groups.size()) * kFadeGroupPixels; i < pixels; ++i) {
    int64_t offset = 0;
    uint32_t fx = 0, fy = 0;
    if (ReadOfPixel(field, i, width, height, &offset, &fx, &fy)) pels[i] = FadedValue(scratch + offset, fx, fy);
  }
#else
  (void)pels, (void)width, (void)height, (void)field, (void)plan, (void)scratch;
#endif
}

void VectorPaletteRow(const uint8_t* pels, const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                      uint8_t* texels, int count) {
#if QOR_SURFX_VECTOR
  PaletteRow(pels, red, green, blue, texels, count);
#else
  (void)pels, (void)red, (void)green, (void)blue, (void)texels, (void)count;
#endif
}
