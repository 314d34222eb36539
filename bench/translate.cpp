// Translate of every text of a 1,000-entry language table (the table's limit), keys of dashboard
// length, against a walk over the table comparing each key (what a lookup without an index
// costs). Reported per lookup: the indexed lookup must not grow with the table's size.
#include "host/locale.h"
#include "support/language_file.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Keys like the dashboard's: a few words, many sharing their first characters.
std::string Key(int i) {
  char sz[64];
  std::snprintf(sz, sizeof(sz), "Settings Menu Item Number %04d", i);
  return sz;
}

// Loads a table of n entries; returns its keys, plus as many texts that have no entry.
std::vector<std::string> LoadTable(int n) {
  std::string text;
  std::vector<std::string> keys;
  for (int i = 0; i < n; ++i) {
    keys.push_back(Key(i));
    text += "\"" + keys.back() + "\" = \"Einstellungen Eintrag " + std::to_string(i) + "\"\r\n";
  }
  const std::string bytes = support::Utf16LanguageFile(text);
  LoadXlateFromBytes("Bench", reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  for (int i = 0; i < n; ++i) keys.push_back(Key(i + n));  // misses
  return keys;
}

void BM_TranslateIndexed(benchmark::State& state) {
  const std::vector<std::string> keys = LoadTable(static_cast<int>(state.range(0)));
  char sz[256];
  for (auto _ : state) {
    for (const std::string& key : keys) benchmark::DoNotOptimize(Translate(key.c_str(), sz, sizeof(sz)));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
  state.counters["ns_per_lookup"] = benchmark::Counter(static_cast<double>(state.iterations() * keys.size()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  FreeXlate();
}
BENCHMARK(BM_TranslateIndexed)->Arg(100)->Arg(1000);

// The same lookups by walking rgxlate: the cost without the index.
void BM_TranslateTableWalk(benchmark::State& state) {
  const std::vector<std::string> keys = LoadTable(static_cast<int>(state.range(0)));
  char sz[256];
  for (auto _ : state) {
    for (const std::string& key : keys) {
      const char* szValue = nullptr;
      for (int i = 0; i < MAX_XLATE && rgxlate[i].m_szKey; ++i) {
        if (std::strcmp(rgxlate[i].m_szKey, key.c_str()) == 0) {
          szValue = rgxlate[i].m_szValue;
          break;
        }
      }
      std::snprintf(sz, sizeof(sz), "%s", szValue ? szValue : key.c_str());
      benchmark::DoNotOptimize(sz);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
  state.counters["ns_per_lookup"] = benchmark::Counter(static_cast<double>(state.iterations() * keys.size()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  FreeXlate();
}
BENCHMARK(BM_TranslateTableWalk)->Arg(100)->Arg(1000);

}  // namespace
