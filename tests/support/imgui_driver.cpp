/*
 * Drives a headless Dear ImGui context one frame at a time: each input helper sets ImGuiIO state,
 * runs frames through the draw callback and then resets what it changed. Widget rectangles arrive
 * through the probe recorder, which a file-level pointer routes into the live driver's map. The
 * map is cleared at the start of every frame, so lookups see only the last frame. Helpers that
 * take a widget name fail the test when that widget is missing.
 */
#include "support/imgui_driver.h"

#include "tools/input_pacer.h"
#include "tools/ui_probe.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace support {
namespace {

// Set while a driver lives; Record drops reports while it is null.
std::map<std::string, ImGuiDriver::Item>* s_recording = nullptr;

void Record(const ui::ItemReport& report) {
  if (!s_recording) return;
  // operator[] inserts or overwrites, so a name reported twice in one frame keeps its last
  // rectangle.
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
  // Identity key map: a KeysDown index equals the ImGuiKey value until UseSdlKeyIndices changes
  // it.
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  // NewFrame needs a built font atlas; the pixels themselves are not used.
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
    // Cleared on every frame, so after Frame(3) only the third frame's widgets remain.
    m_items.clear();
    // Return reaches ImGui's keyboard navigation as the program's frames hand it over.
    host::FeedReturnAsActivate();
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
  // The widget's centre: a minimum of (10, 20) and a maximum of (110, 40) give (60, 30).
  io.MousePos = ImVec2((item.minX + item.maxX) / 2, (item.minY + item.maxY) / 2);
  // The move takes the time a user would: the next click is never part of a double click
  // with the last one.
  io.DeltaTime = 0.5f;
  // One frame at the new position lets ImGui mark the widget hovered before any press.
  Frame();
  io.DeltaTime = 1.0f / 60.0f;
  return true;
}

void ImGuiDriver::Press(int button, bool down) {
  // Each button change gets a frame of its own, so ImGui sees the press and the release
  // separately.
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
  // Both clicks land at one spot 1/60 s apart, well within ImGui's double-click time.
  Press(0, true);
  Press(0, false);
  Press(0, true);
  Press(0, false);
  Frame();
  return true;
}

bool ImGuiDriver::TypeInto(const std::string& name, const std::string& text) {
  if (!Click(name)) return false;
  // Relies on the click having given the field keyboard focus; Ctrl+A selects its text and
  // Backspace deletes it.
  PressKey(ImGuiKey_A, true);  // select everything already there, and remove it
  PressKey(ImGuiKey_Backspace);
  ImGuiIO& io = ImGui::GetIO();
  // Each byte goes in as one character.
  for (char c : text) io.AddInputCharacter(static_cast<unsigned char>(c));
  Frame();
  return true;
}

// Goes through KeyMap, so after UseSdlKeyIndices the index pressed is the key's SDL scancode.
void ImGuiDriver::PressKey(ImGuiKey key, bool ctrl, bool shift) { PressIndex(ImGui::GetIO().KeyMap[key], ctrl, shift); }

void ImGuiDriver::PressIndex(int index, bool ctrl, bool shift) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = ctrl;
  io.KeyShift = shift;
  // The key is held for one frame with its modifiers and released in the next, so ImGui sees a
  // whole key press.
  io.KeysDown[index] = true;
  Frame();
  io.KeysDown[index] = false;
  io.KeyCtrl = false;
  io.KeyShift = false;
  Frame();
}

void ImGuiDriver::Type(const std::string& text) {
  ImGuiIO& io = ImGui::GetIO();
  io.AddInputCharactersUTF8(text.c_str());
  Frame();
}

void ImGuiDriver::HoverAt(float x, float y) {
  ImGui::GetIO().MousePos = ImVec2(x, y);
  Frame();
}

void ImGuiDriver::ClickAt(float x, float y, bool shift) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(x, y);
  io.DeltaTime = 0.5f;  // never part of a double click with the last one
  Frame();
  io.DeltaTime = 1.0f / 60.0f;
  // Shift stays held over both the press frame and the release frame.
  io.KeyShift = shift;
  Press(0, true);
  Press(0, false);
  io.KeyShift = false;
  Frame();
}

void ImGuiDriver::DragTo(float fromX, float fromY, float toX, float toY) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(fromX, fromY);
  io.DeltaTime = 0.5f;
  Frame();
  io.DeltaTime = 1.0f / 60.0f;
  Press(0, true);
  // A frame halfway lets widgets see the mouse move while the button is down, before it reaches
  // the end point.
  io.MousePos = ImVec2((fromX + toX) / 2, (fromY + toY) / 2);
  Frame();
  io.MousePos = ImVec2(toX, toY);
  Frame();
  Press(0, false);
}

// Keys not listed here keep the identity numbers the constructor set.
void ImGuiDriver::UseSdlKeyIndices() {
  int* map = ImGui::GetIO().KeyMap;
  map[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
  map[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
  map[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
  map[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
  map[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
  map[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
  map[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
  map[ImGuiKey_Home] = SDL_SCANCODE_HOME;
  map[ImGuiKey_End] = SDL_SCANCODE_END;
  map[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
  map[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
  map[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
  map[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
  map[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
  map[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
  map[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
  map[ImGuiKey_A] = SDL_SCANCODE_A;
  map[ImGuiKey_C] = SDL_SCANCODE_C;
  map[ImGuiKey_V] = SDL_SCANCODE_V;
  map[ImGuiKey_X] = SDL_SCANCODE_X;
  map[ImGuiKey_Y] = SDL_SCANCODE_Y;
  map[ImGuiKey_Z] = SDL_SCANCODE_Z;
}

}  // namespace support
