#include "host/fft.h"

#include <cmath>
#include <new>

namespace {

unsigned bitReverse[FFT_POINTS];
float costable[FFT_POINTS / 2];
float sintable[FFT_POINTS / 2];
// The twiddle factors of each stage laid out in the order its butterflies use them: the stage
// that exchanges across E points reads costable[(128 / E) x j] for j = 0 .. E - 1, stored from
// index E - 1 here, so the butterflies of a block run over contiguous arrays.
float stageCos[FFT_POINTS - 1];
float stageSin[FFT_POINTS - 1];

unsigned Reverse8(unsigned v) {
  unsigned r = 0;
  for (int bit = 0; bit < 8; ++bit) r |= ((v >> bit) & 1u) << (7 - bit);
  return r;
}

}  // namespace

fft_state* fft_init() {
  fft_state* state = new (std::nothrow) fft_state();
  if (!state) return nullptr;
  for (unsigned i = 0; i < FFT_POINTS; ++i) bitReverse[i] = Reverse8(i);
  for (int i = 0; i < FFT_POINTS / 2; ++i) {
    const float angle = static_cast<float>(i) * 6.2831855f / static_cast<float>(FFT_POINTS);
    costable[i] = std::cos(angle);
    sintable[i] = std::sin(angle);
  }
  for (int exchanges = 1; exchanges < FFT_POINTS; exchanges <<= 1)
    for (int j = 0; j < exchanges; ++j) {
      stageCos[exchanges - 1 + j] = costable[(FFT_POINTS / 2 / exchanges) * j];
      stageSin[exchanges - 1 + j] = sintable[(FFT_POINTS / 2 / exchanges) * j];
    }
  return state;
}

void fft_close(fft_state* state) { delete state; }

void fft_perform(const int16_t* input, float* output, fft_state* state) {
  float* real = state->real;
  float* imag = state->imag;
  // The first two stages in one pass over groups of four points, read in bit-reversed order.
  // The first stage's only twiddle factor is (1, 0) and the second's are (1, 0) and the pair at
  // a quarter turn; with the imaginary parts still zero their butterflies reduce to the sums,
  // differences and products below, which give the same numbers as the general butterfly.
  const float quarterCos = costable[FFT_POINTS / 4];
  const float quarterSin = sintable[FFT_POINTS / 4];
  for (int k = 0; k < FFT_POINTS; k += 4) {
    const float x0 = input[bitReverse[k]], x1 = input[bitReverse[k + 1]];
    const float x2 = input[bitReverse[k + 2]], x3 = input[bitReverse[k + 3]];
    const float s0 = x0 + x1, d0 = x0 - x1, s1 = x2 + x3, d1 = x2 - x3;
    const float a = d1 * quarterCos - 0.0f * quarterSin;
    const float b = d1 * quarterSin + 0.0f * quarterCos;
    real[k] = s0 + s1;
    imag[k] = 0;
    real[k + 2] = s0 - s1;
    imag[k + 2] = 0;
    real[k + 1] = d0 + a;
    imag[k + 1] = 0.0f + b;
    real[k + 3] = d0 - a;
    imag[k + 3] = 0.0f - b;
  }
  // The remaining stages block by block: each butterfly pairs k and k + E with the twiddle of
  // k's position j in its block. Butterflies of one stage touch distinct points, so running
  // them block by block rather than twiddle by twiddle gives the same numbers.
  for (int exchanges = 4; exchanges < FFT_POINTS; exchanges <<= 1) {
    const float* __restrict fr = stageCos + exchanges - 1;
    const float* __restrict fi = stageSin + exchanges - 1;
    for (int block = 0; block < FFT_POINTS; block += 2 * exchanges) {
      float* __restrict r0 = real + block;
      float* __restrict i0 = imag + block;
      float* __restrict r1 = r0 + exchanges;
      float* __restrict i1 = i0 + exchanges;
      // The two halves of a block never overlap. clang vectorizes this on the restrict
      // pointers alone (and warns where asked to force it but instrumentation stops it).
#if !defined(__clang__)
#pragma GCC ivdep
#endif
      for (int j = 0; j < exchanges; ++j) {
        const float a = r1[j] * fr[j] - i1[j] * fi[j];
        const float b = r1[j] * fi[j] + i1[j] * fr[j];
        r1[j] = r0[j] - a;
        i1[j] = i0[j] - b;
        r0[j] += a;
        i0[j] += b;
      }
    }
  }
  for (int k = 0; k <= FFT_POINTS / 2; ++k) output[k] = real[k] * real[k] + imag[k] * imag[k];
  output[0] /= 4;
  output[FFT_POINTS / 2] /= 4;
}
