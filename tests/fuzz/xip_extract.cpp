// Unpacks arbitrary bytes as an archive into a scratch folder, as "Extract XIPs from Archives"
// does: names, tables and data come from the input. It may refuse the archive or skip entries,
// but must never read out of bounds, leak, end the program or hang, and must never write a file
// outside its extraction folder.
#include "platform/diag_sink.h"
#include "platform/file.h"
#include "support/temp_files.h"
#include "tools/xip_extract.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Made once and removed at exit.
const std::string& Scratch() {
  static const std::string folder = [] {
    std::string made = support::MakeTempFolder("fuzz-extract");
    if (made.empty()) std::abort();
    support::RemoveTreeAtExit(made);
    return made;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& scratch = Scratch();
  const std::string archive = scratch + "/fuzz.xip";
  const std::string root = scratch + "/xips";  // everything extracted lands below "xips/fuzz"
  support::RemoveTree(root);
  {
    platform::File file;
    if (!file.Open(archive, platform::OpenMode::CreateAlways) || !file.WriteAll(data, size) || !file.Close())
      std::abort();
  }

  diag::Capture quiet;
  XipExtractReport report;
  const int written = Preloader_ExtractXIP(archive, root + "/fuzz", &report);
  if (written < -1 || (written >= 0 && written != report.rawFiles + report.meshFiles)) std::abort();
  if (written == -1 && report.error.empty()) std::abort();
  if (report.meshFiles > kExtractMaxMeshBuffers) std::abort();

  // Nothing but the archive and the extraction folder's tree exists in the scratch folder, and
  // the tree holds only folders and regular files.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(scratch, ec)) {
    const std::string name = entry.path().filename().string();
    if (name != "fuzz.xip" && name != "xips") std::abort();
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec)) {
    const std::string path = entry.path().string();
    if (path.compare(0, root.size() + 6, root + "/fuzz/") != 0 && path != root + "/fuzz") std::abort();
    if (!entry.is_directory() && !entry.is_regular_file()) std::abort();
  }
  return 0;
}
