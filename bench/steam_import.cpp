// The title maker's Steam import and the VDF reading under it:
//
//   BM_SteamImport        "Import Steam" on a library of 256 app manifests (local files), every
//                         game new, its artwork (5 KB) downloaded from a server on 127.0.0.1
//   BM_VdfOurs            our reading of the 256 manifest files (app ID and name of each)
//   BM_VdfPythonVdf       python3-vdf's vdf.parse of the same files in the same run (the parse
//                         alone: the time is measured inside the Python process)
//
// The VDF times are per pass over the 256 files; the "per_file" label gives the time of one file.
// Everything lives under a temporary folder made on first use.
#include "content/virtual_games.h"
#include "host/desktop_settings.h"
#include "platform/diag_sink.h"
#include "platform/file.h"
#include "support/artwork_server.h"
#include "support/content_tree.h"
#include "support/run_program.h"
#include "support/temp_files.h"
#include "tools/steam_library.h"
#include "tools/title_maker.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kGames = 256;

struct Library {
  std::string base;
  std::string home;
  std::string steamapps;
  std::vector<std::string> manifestPaths;
  std::vector<std::string> manifestTexts;
  std::unique_ptr<support::ArtworkServer> server;
};

const Library& PrepareLibrary() {
  static Library lib;
  if (!lib.base.empty()) return lib;
  lib.base = support::MakeTempFolder("bench-steam");
  lib.home = lib.base + "/home";
  lib.steamapps = lib.home + "/.local/share/Steam/steamapps";
  platform::MakeDirectories(lib.steamapps);
  const std::vector<uint8_t> art(5000, 0x42);
  for (int i = 0; i < kGames; ++i) {
    const int appid = 1000 + i * 10;
    // A manifest shaped like Steam's own, with nested blocks and an escaped quote in some names.
    const std::string text =
        "\"AppState\"\n{\n\t\"appid\"\t\t\"" + std::to_string(appid) + "\"\n\t\"Universe\"\t\t\"1\"\n\t\"name\"\t\t\"" +
        (i % 7 == 0 ? "Caf\xC3\xA9 \\\"Bench\\\" " : "Benchmark Game ") + std::to_string(i) +
        "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"Game" + std::to_string(i) +
        "\"\n\t\"LastUpdated\"\t\t\"1700000000\"\n\t\"SizeOnDisk\"\t\t\"123456789\"\n\t\"buildid\"\t\t\"987654\"\n"
        "\t\"InstalledDepots\"\n\t{\n\t\t\"" + std::to_string(appid + 1) +
        "\"\n\t\t{\n\t\t\t\"manifest\"\t\t\"1234567890123456789\"\n\t\t\t\"size\"\t\t\"123456789\"\n\t\t}\n\t}\n"
        "\t\"UserConfig\"\n\t{\n\t\t\"language\"\t\t\"english\"\n\t}\n}\n";
    const std::string path = lib.steamapps + "/appmanifest_" + std::to_string(appid) + ".acf";
    support::WriteTextFile(path, text);
    lib.manifestPaths.push_back(path);
    lib.manifestTexts.push_back(text);
    const std::string served = lib.base + "/served/" + std::to_string(appid) + "/logo.png";
    platform::MakeDirectories(served.substr(0, served.find_last_of('/')));
    platform::WriteFileAtomically(served, art.data(), art.size());
  }
  lib.server = std::make_unique<support::ArtworkServer>(lib.base + "/served");
  return lib;
}

void BM_SteamImport(benchmark::State& state) {
  const Library& lib = PrepareLibrary();
  if (!lib.server->Started()) {
    state.SkipWithError("the artwork server did not start");
    return;
  }
  diag::Capture quiet;
  support::ScopedContentTree tree;
  std::snprintf(s_artworkUrl, sizeof(s_artworkUrl), "%s", lib.server->BaseUrl().c_str());
  s_steamPath[0] = '\0';
  for (auto _ : state) {
    state.PauseTiming();
    support::RemoveTree(tree.Path("C"));
    VGames_Reload();
    ResetTitleMaker();
    TheTitleMaker().homeOverride = lib.home;
    state.ResumeTiming();
    TheTitleMaker().ImportSteam();
  }
  state.SetLabel(TheTitleMaker().statusMsg);
  ResetTitleMaker();
}
BENCHMARK(BM_SteamImport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_VdfOurs(benchmark::State& state) {
  const Library& lib = PrepareLibrary();
  uint64_t ids = 0;
  for (auto _ : state) {
    for (const std::string& text : lib.manifestTexts) {
      SteamGame g;
      SteamReadAppManifest(text.data(), text.size(), &g);
      ids += g.appid;
    }
  }
  benchmark::DoNotOptimize(ids);
  state.counters["per_file"] =
      benchmark::Counter(static_cast<double>(kGames), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_VdfOurs)->Unit(benchmark::kMicrosecond);

void BM_VdfPythonVdf(benchmark::State& state) {
  const Library& lib = PrepareLibrary();
  // The files are read into memory first; then `rounds` passes of vdf.parse over all of them.
  const int rounds = 20;
  std::vector<std::string> args = {"/usr/bin/python3", "-c",
                                   "import io, sys, time, vdf\n"
                                   "rounds = int(sys.argv[1])\n"
                                   "texts = [open(p, encoding='utf-8').read() for p in sys.argv[2:]]\n"
                                   "start = time.perf_counter()\n"
                                   "for _ in range(rounds):\n"
                                   "    for t in texts:\n"
                                   "        d = vdf.parse(io.StringIO(t))\n"
                                   "        s = d['AppState']; int(s['appid']); s['name']\n"
                                   "print(time.perf_counter() - start)\n",
                                   std::to_string(rounds)};
  args.insert(args.end(), lib.manifestPaths.begin(), lib.manifestPaths.end());
  for (auto _ : state) {
    std::string out, err;
    if (!support::RunProgramCapture(args, &out, &err)) {
      state.SkipWithError(("python3-vdf: " + err).c_str());
      return;
    }
    state.SetIterationTime(std::atof(out.c_str()) / rounds);
  }
  state.counters["per_file"] =
      benchmark::Counter(static_cast<double>(kGames), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_VdfPythonVdf)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(3);

}  // namespace
