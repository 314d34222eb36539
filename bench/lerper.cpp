// Cost of the fade list to everything else: every script object's destructor stops the fades
// aimed at it, so object churn pays for the list while fades run.
//   ObjectChurn/N     make and free one script number with N fades running (N = 0: none, the
//                     usual case, where the destructor's check finds no list at all)
//   AdvanceAll/N      one frame of N running fades
#include "render/corvane.h"
#include "script/lerper.h"
#include "script/values.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void StartFades(int n, std::vector<float>* pFields) {
  pFields->assign(static_cast<size_t>(n), 0.0f);
  g_now = 0;
  // Long enough never to end while the benchmark runs.
  for (float& f : *pFields) new CLerper(nullptr, &f, 1.0f, 1e9f);
}

void BM_ObjectChurn(benchmark::State& state) {
  std::vector<float> fields;
  StartFades(static_cast<int>(state.range(0)), &fields);
  for (auto _ : state) {
    CNumObject* p = new CNumObject(0.5f);
    benchmark::DoNotOptimize(p);
    p->Release();
  }
  CLerper::RemoveAll();
}
BENCHMARK(BM_ObjectChurn)->Arg(0)->Arg(1)->Arg(8);

void BM_AdvanceAll(benchmark::State& state) {
  std::vector<float> fields;
  StartFades(static_cast<int>(state.range(0)), &fields);
  double now = 0;
  for (auto _ : state) {
    g_now = (now += 0.016);
    CLerper::AdvanceAll();
  }
  benchmark::DoNotOptimize(fields.data());
  state.SetItemsProcessed(state.iterations() * state.range(0));
  CLerper::RemoveAll();
  g_now = 0;
}
BENCHMARK(BM_AdvanceAll)->Arg(8)->Arg(256);

}  // namespace
