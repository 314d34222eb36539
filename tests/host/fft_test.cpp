// The visualizer's 256-point FFT against FFTW on the same samples: the power of bins 0 to 128,
// with bins 0 and 128 divided by 4.
#include "host/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#if QOR_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

// Test inputs: kind 0 is a sine of exactly 10 cycles, and kind 1 a cosine of 37.3 cycles plus an
// offset, so its power spreads over bins and bin 0. Kind 2 takes the top 16 bits of a wrapping
// 32-bit linear congruential seed. Kind 3 alternates full scale, which lands in bin 128, and any
// other kind is a constant 32767.
std::vector<int16_t> Signal(int kind) {
  std::vector<int16_t> x(FFT_POINTS);
  unsigned seed = 12345;
  for (int i = 0; i < FFT_POINTS; ++i) {
    switch (kind) {
      case 0: x[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 10 * i / FFT_POINTS)); break;
      case 1: x[i] = static_cast<int16_t>(8000 * std::cos(2 * M_PI * 37.3 * i / FFT_POINTS) + 3000); break;
      case 2: seed = seed * 1103515245 + 12345; x[i] = static_cast<int16_t>(seed >> 16); break;
      case 3: x[i] = (i & 1) ? -32768 : 32767; break;
      default: x[i] = 32767; break;
    }
  }
  return x;
}

#if QOR_HAVE_FFTW
// FFTW's real-to-complex transform gives bins 0 to 128. Their power re² + im², with bins 0 and 128
// divided by 4, must match fft_perform within 2e-5 of the largest bin plus 1.
TEST(Fft, PowerSpectrumMatchesFftw) {
  float* in = fftwf_alloc_real(FFT_POINTS);
  fftwf_complex* out = fftwf_alloc_complex(FFT_POINTS / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(FFT_POINTS, in, out, FFTW_ESTIMATE);
  fft_state* state = fft_init();
  ASSERT_NE(state, nullptr);
  for (int kind = 0; kind < 5; ++kind) {
    SCOPED_TRACE(kind);
    const std::vector<int16_t> x = Signal(kind);
    for (int i = 0; i < FFT_POINTS; ++i) in[i] = x[i];
    fftwf_execute(plan);
    float ours[FFT_POINTS / 2 + 1];
    fft_perform(x.data(), ours, state);
    double peak = 0;
    std::vector<double> expected(FFT_POINTS / 2 + 1);
    for (int k = 0; k <= FFT_POINTS / 2; ++k) {
      expected[k] = double(out[k][0]) * out[k][0] + double(out[k][1]) * out[k][1];
      if (k == 0 || k == FFT_POINTS / 2) expected[k] /= 4;
      peak = std::max(peak, expected[k]);
    }
    for (int k = 0; k <= FFT_POINTS / 2; ++k)
      EXPECT_NEAR(ours[k], expected[k], peak * 2e-5 + 1) << "bin " << k;
  }
  fft_close(state);
  fftwf_destroy_plan(plan);
  fftwf_free(out);
  fftwf_free(in);
}
#endif

// A constant has a bin-0 sum of 32767 × 256, so bin 0 must hold that squared over 4 and every
// other bin about 0.
TEST(Fft, AConstantPutsAllItsPowerIntoBinZeroDividedByFour) {
  fft_state* state = fft_init();
  const std::vector<int16_t> x = Signal(4);
  float out[FFT_POINTS / 2 + 1];
  fft_perform(x.data(), out, state);
  const double sum = 32767.0 * FFT_POINTS;
  EXPECT_NEAR(out[0], sum * sum / 4, sum * sum * 1e-6);
  for (int k = 1; k <= FFT_POINTS / 2; ++k) EXPECT_NEAR(out[k], 0, 1e-3 * sum) << k;
  fft_close(state);
}

}  // namespace
