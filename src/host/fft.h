// The music visualizer's spectrum: a 256-point radix-2 FFT of 16-bit samples, no window, giving
// the power of bins 0 to 128.
#pragma once

#include <cstdint>

constexpr int FFT_POINTS = 256;

struct fft_state {
  float real[FFT_POINTS];
  float imag[FFT_POINTS];
};

// A new state (null when it cannot be allocated); rebuilds the shared tables.
fft_state* fft_init();
void fft_close(fft_state* state);
// output[k] = power of bin k, k = 0..128; bins 0 and 128 are divided by 4.
void fft_perform(const int16_t* input, float* output, fft_state* state);
