// The fixture of the hard-disk browser's tests: the window driven through a real ImGui context
// on images made by the hddtool test tool, with the checks every test uses (hddtool, qemu-img).
#pragma once

#include "tools/hdd_browser.h"

#include "host/desktop_settings.h"
#include "host/saved_games.h"
#include "platform/diag_sink.h"
#include "platform/file.h"
#include "support/content_tree.h"
#include "support/disk_fixture.h"
#include "support/engine_registration.h"
#include "support/imgui_driver.h"
#include "support/run_program.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace hdd_browser_test {

inline const std::string kHddTool = std::string(QOR_TOOLS_DIR) + "/hddtool";

// Bytes that differ from place to place, so a misplaced or cut-off cluster shows.
inline std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = seed;
  for (uint8_t& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  platform::MakeDirectories(path.substr(0, path.find_last_of('/')));
  ASSERT_TRUE(platform::WriteFileAtomically(path, bytes.data(), bytes.size())) << path;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(platform::ReadWholeFile(path, &bytes, 1u << 30)) << path;
  return bytes;
}

inline std::string Status() { return TheHddBrowser().statusMsg; }

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#endif

// The largest single block allocated while one of these lives (AddressSanitizer builds, which
// let a hook see every allocation; elsewhere `Available` is false).
class LargestAllocation {
 public:
  LargestAllocation() {
    s_largest = 0;
    s_recording = true;
  }
  ~LargestAllocation() { s_recording = false; }
  size_t Bytes() const { return s_largest; }
  static bool Available() {
#if defined(__SANITIZE_ADDRESS__)
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
    return installed;
#else
    return false;
#endif
  }

 private:
  static void OnMalloc(const volatile void*, size_t size) {
    if (!s_recording) return;
    size_t seen = s_largest.load();
    while (size > seen && !s_largest.compare_exchange_weak(seen, size)) {
    }
  }
  static void OnFree(const volatile void*) {}
  static inline std::atomic<size_t> s_largest{0};
  static inline std::atomic<bool> s_recording{false};
};

class HddBrowserWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    g_hddBrowserOpen = true;
    g_qcowPath[0] = '\0';
    s_titlesEnumerated = s_xboxHDDTried = true;
  }
  void TearDown() override {
    support::ResetEngine();
    g_hddBrowserOpen = false;
    g_qcowPath[0] = '\0';
  }

  HddBrowser& b() { return TheHddBrowser(); }

  // hddtool with its arguments; its output, and a test failure when it fails.
  std::string Hdd(const std::vector<std::string>& args, bool expectSuccess = true) {
    std::vector<std::string> argv{kHddTool};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output, errors;
    bool ok = support::RunProgramCapture(argv, &output, &errors);
    EXPECT_EQ(ok, expectSuccess) << "hddtool " << args[0] << ": " << errors;
    return output;
  }
  std::string NewImage(const std::string& name = "disk.qcow2") {
    std::string path = dir.Path(name);
    Hdd({"create", path});
    return path;
  }
  // The listing lines of hddtool ls, without the size column's padding.
  std::vector<std::string> Ls(const std::string& image, const std::string& part, const std::string& path) {
    std::vector<std::string> lines;
    std::string out = Hdd({"ls", image, part, path});
    size_t start = 0;
    while (start < out.size()) {
      size_t end = out.find('\n', start);
      std::string line = out.substr(start, end - start);
      // "d|- SIZE NAME" -> "d NAME" / "- SIZE NAME"
      size_t first = line.find_first_not_of(' ', 1);
      size_t space = line.find(' ', first);
      lines.push_back(line[0] == 'd' ? "d " + line.substr(space + 1)
                                     : "- " + line.substr(first, space - first) + " " + line.substr(space + 1));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return lines;
  }
  std::vector<uint8_t> Get(const std::string& image, const std::string& part, const std::string& path) {
    std::string out = dir.Path("got.bin");
    Hdd({"get", image, part, path, out});
    return ReadBytes(out);
  }
  // -U: the browser may hold the image for writing meanwhile, as it would for a user.
  void ExpectQemuClean(const std::string& image) {
    std::string output;
    EXPECT_TRUE(support::RunProgramCapture({"qemu-img", "check", "-U", image}, &output)) << output;
    EXPECT_NE(output.find("No errors were found"), std::string::npos) << output;
  }
  // The user types the path and presses Open (or Reload).
  void OpenThroughPathField(const std::string& image) {
    ui.Frame();
    ASSERT_TRUE(ui.TypeInto("##qcow2path", image));
    ASSERT_TRUE(ui.Click(b().imageOpen ? "Reload" : "Open"));
  }
  // Shows a folder in the open picker by typing it into the location field.
  void PickerGoTo(const std::string& folder) {
    ui.Frame(2);
    ASSERT_TRUE(ui.TypeInto("pick:location", folder));
    ui.PressKey(ImGuiKey_Enter);
  }
  int Row(const std::string& name) {
    for (size_t i = 0; i < b().currentEntries.size(); ++i)
      if (name == b().currentEntries[i].name) return static_cast<int>(i);
    return -1;
  }

  support::ScopedContentTree tree;  // the desktop settings are written into it
  testdisk::ScratchDir dir;
  diag::Capture capture;
  support::ImGuiDriver ui{[] { RenderHDDBrowser(); }};
};

}  // namespace hdd_browser_test
