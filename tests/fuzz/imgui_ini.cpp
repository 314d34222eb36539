// Feeds arbitrary bytes as a layout file "imgui.ini": the reduction keeps only what ImGui reads
// safely, reducing its own result again changes nothing, and ImGui then loads it and applies
// it to windows and tables of the names and IDs the text gives, in one frame. Nothing may read
// out of bounds, leak or end the program.
#include "host/imgui_ini.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The font atlas is built once and shared by the context of every input.
ImFontAtlas* SharedAtlas() {
  static ImFontAtlas* atlas = [] {
    auto* made = new ImFontAtlas;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    made->GetTexDataAsRGBA32(&pixels, &width, &height);
    return made;
  }();
  return atlas;
}

struct TableRef {
  ImGuiID id;
  int columns;
};

// The window names and table IDs of the reduced text's section headers (at most a few).
void SectionsOf(const std::string& text, std::vector<std::string>* windows, std::vector<TableRef>* tables) {
  size_t i = 0;
  while (i < text.size() && windows->size() + tables->size() < 16) {
    size_t end = text.find('\n', i);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(i, end - i);
    i = end + 1;
    unsigned id = 0;
    int columns = 0;
    if (line.rfind("[Window][", 0) == 0 && line.size() > 10) {
      windows->push_back(line.substr(9, line.size() - 10));
    } else if (std::sscanf(line.c_str(), "[Table][0x%x,%d]", &id, &columns) == 2 && columns >= 1 && columns <= 64) {
      // One table of an ID in a frame, as in the program (ImGui asserts on a second column count).
      bool known = false;
      for (const TableRef& t : *tables) known = known || t.id == id;
      if (!known) tables->push_back(TableRef{id, columns});
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > host::kMaxImGuiIniBytes) return 0;  // such files are never read
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string clean = host::CleanImGuiIni(text);
  if (host::CleanImGuiIni(clean) != clean) std::abort();
  if (clean.size() > text.size() + 1) std::abort();  // lines are only left out or cut

  ImGuiContext* context = ImGui::CreateContext(SharedAtlas());
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = ImVec2(1280, 720);
  io.DeltaTime = 1.0f / 60.0f;
  if (!clean.empty()) ImGui::LoadIniSettingsFromMemory(clean.data(), clean.size());

  std::vector<std::string> windows;
  std::vector<TableRef> tables;
  SectionsOf(clean, &windows, &tables);
  for (int frame = 0; frame < 2; ++frame) {
    ImGui::NewFrame();
    for (const std::string& name : windows) {
      ImGui::Begin(name.c_str());
      ImGui::End();
    }
    ImGui::Begin("tables");
    for (const TableRef& t : tables) {
      if (ImGui::BeginTableEx("t", t.id, t.columns, ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable |
                                                        ImGuiTableFlags_Hideable | ImGuiTableFlags_Sortable)) {
        for (int c = 0; c < t.columns; ++c) ImGui::TableSetupColumn("c");
        ImGui::TableHeadersRow();
        ImGui::EndTable();
      }
    }
    ImGui::End();
    ImGui::Render();
  }
  size_t savedSize = 0;
  const char* saved = ImGui::SaveIniSettingsToMemory(&savedSize);
  const std::string again = host::CleanImGuiIni(std::string(saved, savedSize));
  if (host::CleanImGuiIni(again) != again) std::abort();
  ImGui::DestroyContext(context);
  return 0;
}
