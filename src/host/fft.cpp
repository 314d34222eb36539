#include "host/fft.h"

#include <cmath>
#include <new>

namespace {

unsigned bitReverse[FFT_POINTS];
float costable[FFT_POINTS / 2];
float sintable[FFT_POINTS / 2];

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
  return state;
}

void fft_close(fft_state* state) { delete state; }

void fft_perform(const int16_t* input, float* output, fft_state* state) {
  float* real = state->real;
  float* imag = state->imag;
  for (int i = 0; i < FFT_POINTS; ++i) {
    real[i] = input[bitReverse[i]];
    imag[i] = 0;
  }
  // The first stage's only twiddle factor is (1, 0): its butterflies are plain sums and
  // differences, and the imaginary parts are still zero.
  for (int k = 0; k < FFT_POINTS; k += 2) {
    const float a = real[k + 1];
    real[k + 1] = real[k] - a;
    real[k] += a;
  }
  for (int exchanges = 2, factfact = FFT_POINTS / 4; exchanges < FFT_POINTS; exchanges <<= 1, factfact >>= 1) {
    for (int j = 0; j < exchanges; ++j) {
      const float fr = costable[factfact * j];
      const float fi = sintable[factfact * j];
      for (int k = j; k < FFT_POINTS; k += 2 * exchanges) {
        const int k1 = k + exchanges;
        const float a = real[k1] * fr - imag[k1] * fi;
        const float b = real[k1] * fi + imag[k1] * fr;
        real[k1] = real[k] - a;
        imag[k1] = imag[k] - b;
        real[k] += a;
        imag[k] += b;
      }
    }
  }
  for (int k = 0; k <= FFT_POINTS / 2; ++k) output[k] = real[k] * real[k] + imag[k] * imag[k];
  output[0] /= 4;
  output[FFT_POINTS / 2] /= 4;
}
