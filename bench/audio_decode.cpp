// The audio code's hot loops: the Xbox ADPCM decoder over a long file, and the visualizer's
// 256-point FFT against FFTW (single precision, real input, the plan made once) doing the same
// transform and power spectrum. bench/audio_vs_peers.sh compares the decoder with sox.
#include "host/fft.h"
#include "host/xbox_adpcm.h"
#include "support/audio_files.h"
#include "support/temp_files.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#if QOR_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

// The file the comparison script made, or one made here: 60 s of 44,100 Hz stereo noise and
// tones from sox, with the console's tag.
const std::vector<uint8_t>& LongXboxFile() {
  static std::vector<uint8_t> bytes = [] {
    if (const char* path = std::getenv("QOR_BENCH_ADPCM_FILE")) return support::ReadBytes(path);
    const std::string dir = support::MakeTempFolder("bench-adpcm");
    const std::string path = dir + "/long.wav";
    support::MakeXboxAdpcmFile(path, 44100, 2, {"synth", "60", "pinknoise", "sine", "440-2000", "gain", "-3"});
    std::vector<uint8_t> b = support::ReadBytes(path);
    support::RemoveTree(dir);
    return b;
  }();
  return bytes;
}

void BM_XboxAdpcmDecode(benchmark::State& state) {
  const std::vector<uint8_t>& file = LongXboxFile();
  XboxAdpcmSound sound;
  for (auto _ : state) {
    if (DecodeXboxAdpcmWav(file.data(), file.size(), &sound, nullptr) != XboxAdpcmResult::kDecoded) {
      state.SkipWithError("the file did not decode");
      return;
    }
    benchmark::DoNotOptimize(sound.samples.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sound.samples.size()));
}
BENCHMARK(BM_XboxAdpcmDecode)->Unit(benchmark::kMillisecond);

std::vector<int16_t> MusicLikeInput() {
  std::vector<int16_t> x(FFT_POINTS);
  unsigned seed = 1;
  for (int i = 0; i < FFT_POINTS; ++i) {
    seed = seed * 1103515245 + 12345;
    x[i] = static_cast<int16_t>(9000 * std::sin(0.3 * i) + ((seed >> 16) & 0x3FFF) - 0x2000);
  }
  return x;
}

void BM_VisualizerFft(benchmark::State& state) {
  const std::vector<int16_t> input = MusicLikeInput();
  fft_state* fft = fft_init();
  float power[FFT_POINTS / 2 + 1];
  for (auto _ : state) {
    fft_perform(input.data(), power, fft);
    benchmark::DoNotOptimize(power);
  }
  fft_close(fft);
}
BENCHMARK(BM_VisualizerFft);

#if QOR_HAVE_FFTW
void BM_Fftw(benchmark::State& state) {
  const std::vector<int16_t> input = MusicLikeInput();
  float* in = fftwf_alloc_real(FFT_POINTS);
  fftwf_complex* out = fftwf_alloc_complex(FFT_POINTS / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(FFT_POINTS, in, out, FFTW_MEASURE);
  float power[FFT_POINTS / 2 + 1];
  for (auto _ : state) {
    // The same work as ours: 16-bit samples in, the power of bins 0 to 128 out.
    for (int i = 0; i < FFT_POINTS; ++i) in[i] = input[i];
    fftwf_execute(plan);
    for (int k = 0; k <= FFT_POINTS / 2; ++k) power[k] = out[k][0] * out[k][0] + out[k][1] * out[k][1];
    power[0] /= 4;
    power[FFT_POINTS / 2] /= 4;
    benchmark::DoNotOptimize(power);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(out);
  fftwf_free(in);
}
BENCHMARK(BM_Fftw);
#endif

}  // namespace
