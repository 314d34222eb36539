#include "tools/input_pacer.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <vector>

namespace host {

void ImGuiInputPacer::BeginFrame() {
  std::fill(std::begin(m_keyChanged), std::end(m_keyChanged), false);
  std::fill(std::begin(m_buttonChanged), std::end(m_buttonChanged), false);
  m_textSeen = m_pressSeen = m_keyboardSeen = m_mouseSeen = m_holding = false;
}

bool ImGuiInputPacer::Hold() {
  m_holding = true;
  return false;
}

bool ImGuiInputPacer::Admit(const SDL_Event& event) {
  switch (event.type) {
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
      if (m_holding || m_mouseSeen) return Hold();
      m_textSeen = m_keyboardSeen = true;
      return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const int code = event.key.keysym.scancode;
      const bool known = code >= 0 && code < SDL_NUM_SCANCODES;
      const bool modifier = code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI;
      const bool down = event.type == SDL_KEYDOWN;
      // Held back, a release would leave the key down for ImGui for a frame it was not down.
      if (!down && known && !modifier && m_keyDown[code] && !m_keyChanged[code]) {
        m_keyDown[code] = false;
        m_keyChanged[code] = true;
        return true;
      }
      if (m_holding) return false;
      if (down && event.key.repeat != 0) return true;
      // A key that only types a character acts through the text it sends, not as a key: its
      // presses and releases need no frame of their own, so typing goes at full speed.
      const SDL_Keycode sym = event.key.keysym.sym;
      if (sym > ' ' && sym < 127 && !(event.key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI))) {
        if (m_mouseSeen) return Hold();
        if (known) m_keyDown[code] = down;
        m_keyboardSeen = true;
        return true;
      }
      if (m_mouseSeen || m_textSeen || (known && m_keyChanged[code]) || (modifier && m_pressSeen)) return Hold();
      if (known) {
        m_keyChanged[code] = true;
        m_keyDown[code] = down;
      }
      if (!modifier && down) m_pressSeen = true;
      m_keyboardSeen = true;
      return true;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (m_holding) return false;
      const int button = event.button.button;
      const bool known = button >= 0 && button < 8;
      if (m_keyboardSeen || (known && m_buttonChanged[button])) return Hold();
      if (known) m_buttonChanged[button] = true;
      m_mouseSeen = true;
      m_buttonX = m_motionX = event.button.x;
      m_buttonY = m_motionY = event.button.y;
      m_motionValid = true;
      return true;
    }
    case SDL_MOUSEMOTION:
      m_motionValid = true;
      m_motionX = event.motion.x;
      m_motionY = event.motion.y;
      return true;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_LEAVE) m_motionValid = false;
      return true;
    default:
      return true;
  }
}

void ImGuiInputPacer::PollEvents(const std::function<void(const SDL_Event&)>& handle) {
  BeginFrame();
  std::vector<SDL_Event> heldBack;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (Admit(event)) {
      handle(event);
    } else {
      heldBack.push_back(event);
    }
  }
  // The queue was empty at the last poll: the keys' state is as it was now.
  NoteInputTaken(std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
  // First in the queue next frame: the events the system delivers meanwhile come after them.
  for (SDL_Event& held : heldBack) SDL_PushEvent(&held);
}

void ImGuiInputPacer::NoteInputTaken(double seconds) {
  m_previousInputTaken = m_inputTaken;
  m_inputTaken = seconds;
}

void ImGuiInputPacer::ApplyToFrame() const {
  if (!ImGui::GetCurrentContext()) return;
  ImGuiIO& io = ImGui::GetIO();
  if (m_mouseSeen) {
    io.MousePos = ImVec2(static_cast<float>(m_buttonX), static_cast<float>(m_buttonY));
  } else if (m_motionValid) {
    io.MousePos = ImVec2(static_cast<float>(m_motionX), static_cast<float>(m_motionY));
  }
  // ImGui needs a step above 0; two inputs are never taken at the same instant, but the clock's
  // difference is rounded to a float.
  constexpr float kFirstStep = 1.0f / 60.0f, kSmallestStep = 1e-6f;
  const float step = static_cast<float>(m_inputTaken - m_previousInputTaken);
  io.DeltaTime = m_previousInputTaken < 0.0 ? kFirstStep : std::max(kSmallestStep, step);
  FeedReturnAsActivate();
}

void FeedReturnAsActivate() {
  if (!ImGui::GetCurrentContext()) return;
  ImGuiIO& io = ImGui::GetIO();
  if (!(io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard)) return;
  const auto down = [&io](ImGuiKey key) {
    const int index = io.KeyMap[key];
    return index >= 0 && index < IM_ARRAYSIZE(io.KeysDown) && io.KeysDown[index];
  };
  if (down(ImGuiKey_Enter) || down(ImGuiKey_KeyPadEnter)) {
    io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
    // The keypad's Enter starts typing into a field as Return does.
    io.NavInputs[ImGuiNavInput_Input] = 1.0f;
  }
}

void ApplyKeyEventModifiers(const SDL_Event& event) {
  if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) return;
  const Uint16 mod = event.key.keysym.mod;
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = (mod & KMOD_CTRL) != 0;
  io.KeyShift = (mod & KMOD_SHIFT) != 0;
  io.KeyAlt = (mod & KMOD_ALT) != 0;
  io.KeySuper = (mod & KMOD_GUI) != 0;
}

}  // namespace host
