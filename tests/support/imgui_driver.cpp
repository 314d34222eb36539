#include "support/imgui_driver.h"

#include "tools/ui_probe.h"

#include <gtest/gtest.h>

namespace support {
namespace {

std::map<std::string, ImGuiDriver::Item>* s_recording = nullptr;

void Record(const ui::ItemReport& report) {
  if (!s_recording) return;
  ImGuiDriver::Item& item = (*s_recording)[report.name];
  item = ImGuiDriver::Item{report.minX, report.minY, report.maxX, report.maxY, report.enabled, report.visible};
}

}  // namespace

ImGuiDriver::ImGuiDriver(std::function<void()> draw) : m_draw(std::move(draw)) {
  m_context = ImGui::CreateContext();
  ImGui::SetCurrentContext(m_context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = ImVec2(1280, 720);
  io.DeltaTime = 1.0f / 60.0f;
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);  // builds the default font
  io.MousePos = ImVec2(1, 1);
  ui::SetItemRecorder(Record);
  s_recording = &m_items;
}

ImGuiDriver::~ImGuiDriver() {
  s_recording = nullptr;
  ui::SetItemRecorder(nullptr);
  ImGui::DestroyContext(m_context);
}

void ImGuiDriver::Frame(int count) {
  for (int i = 0; i < count; ++i) {
    m_items.clear();
    ImGui::NewFrame();
    m_draw();
    ImGui::Render();
  }
}

bool ImGuiDriver::Has(const std::string& name) const {
  auto it = m_items.find(name);
  return it != m_items.end() && it->second.visible;
}

bool ImGuiDriver::Enabled(const std::string& name) const {
  auto it = m_items.find(name);
  return it != m_items.end() && it->second.enabled;
}

bool ImGuiDriver::MoveTo(const std::string& name) {
  if (!Has(name)) {
    ADD_FAILURE() << "no widget \"" << name << "\" in the last frame";
    return false;
  }
  const Item& item = m_items[name];
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2((item.minX + item.maxX) / 2, (item.minY + item.maxY) / 2);
  // The move takes the time a user would: the next click is never part of a double click
  // with the last one.
  io.DeltaTime = 0.5f;
  Frame();
  io.DeltaTime = 1.0f / 60.0f;
  return true;
}

void ImGuiDriver::Press(int button, bool down) {
  ImGui::GetIO().MouseDown[button] = down;
  Frame();
}

bool ImGuiDriver::Hover(const std::string& name) { return MoveTo(name); }

bool ImGuiDriver::Click(const std::string& name, int button) {
  if (!MoveTo(name)) return false;
  Press(button, true);
  Press(button, false);
  Frame();  // what the click opened or changed is drawn
  return true;
}

bool ImGuiDriver::DoubleClick(const std::string& name) {
  if (!MoveTo(name)) return false;
  Press(0, true);
  Press(0, false);
  Press(0, true);
  Press(0, false);
  Frame();
  return true;
}

bool ImGuiDriver::TypeInto(const std::string& name, const std::string& text) {
  if (!Click(name)) return false;
  PressKey(ImGuiKey_A, true);  // select everything already there, and remove it
  PressKey(ImGuiKey_Backspace);
  ImGuiIO& io = ImGui::GetIO();
  for (char c : text) io.AddInputCharacter(static_cast<unsigned char>(c));
  Frame();
  return true;
}

void ImGuiDriver::PressKey(ImGuiKey key, bool ctrl) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = ctrl;
  io.KeysDown[io.KeyMap[key]] = true;
  Frame();
  io.KeysDown[io.KeyMap[key]] = false;
  io.KeyCtrl = false;
  Frame();
}

}  // namespace support
