// SDL2, with the sound, display and input libraries it brings (PulseAudio, ALSA, X11, Wayland,
// DRM and the rest), is loaded at the first call of one of its functions rather than when the
// process starts: relocating those libraries cost a script tool several times the work of a
// short script. Every SDL function that this program, its tools and tests, and Dear ImGui's
// SDL back end call is listed here; a call of one not listed fails to link.
#include "platform/sdl_library.h"

#include "platform/lazy_library.h"

#include <SDL.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#define QOR_SDL_FUNCTIONS(X) \
  X(SDL_CaptureMouse) \
  X(SDL_CreateSystemCursor) \
  X(SDL_CreateWindow) \
  X(SDL_Delay) \
  X(SDL_DestroyWindow) \
  X(SDL_FlushEvents) \
  X(SDL_FreeCursor) \
  X(SDL_GL_CreateContext) \
  X(SDL_GL_DeleteContext) \
  X(SDL_GL_GetCurrentContext) \
  X(SDL_GL_GetDrawableSize) \
  X(SDL_GL_GetSwapInterval) \
  X(SDL_GL_MakeCurrent) \
  X(SDL_GL_SetAttribute) \
  X(SDL_GL_SetSwapInterval) \
  X(SDL_GL_SwapWindow) \
  X(SDL_GameControllerClose) \
  X(SDL_GameControllerGetAttached) \
  X(SDL_GameControllerGetAxis) \
  X(SDL_GameControllerGetButton) \
  X(SDL_GameControllerGetStringForAxis) \
  X(SDL_GameControllerGetStringForButton) \
  X(SDL_GameControllerName) \
  X(SDL_GameControllerOpen) \
  X(SDL_GameControllerUpdate) \
  X(SDL_GetClipboardText) \
  X(SDL_GetCurrentVideoDriver) \
  X(SDL_GetError) \
  X(SDL_GetGlobalMouseState) \
  X(SDL_GetHint) \
  X(SDL_GetKeyboardFocus) \
  X(SDL_GetKeyboardState) \
  X(SDL_GetModState) \
  X(SDL_GetMouseFocus) \
  X(SDL_GetMouseState) \
  X(SDL_GetPerformanceCounter) \
  X(SDL_GetPerformanceFrequency) \
  X(SDL_GetScancodeFromName) \
  X(SDL_GetScancodeName) \
  X(SDL_GetTicks) \
  X(SDL_GetTicks64) \
  X(SDL_GetWindowFlags) \
  X(SDL_GetWindowID) \
  X(SDL_GetWindowPosition) \
  X(SDL_GetWindowSize) \
  X(SDL_GetWindowTitle) \
  X(SDL_HasEvent) \
  X(SDL_HideWindow) \
  X(SDL_Init) \
  X(SDL_InitSubSystem) \
  X(SDL_IsGameController) \
  X(SDL_JoystickAttachVirtual) \
  X(SDL_JoystickClose) \
  X(SDL_JoystickDetachVirtual) \
  X(SDL_JoystickGetDeviceInstanceID) \
  X(SDL_JoystickInstanceID) \
  X(SDL_JoystickOpen) \
  X(SDL_JoystickSetVirtualAxis) \
  X(SDL_JoystickSetVirtualButton) \
  X(SDL_NumJoysticks) \
  X(SDL_PeepEvents) \
  X(SDL_PollEvent) \
  X(SDL_PumpEvents) \
  X(SDL_PushEvent) \
  X(SDL_Quit) \
  X(SDL_QuitSubSystem) \
  X(SDL_RWFromConstMem) \
  X(SDL_RWFromFP) \
  X(SDL_SetClipboardText) \
  X(SDL_SetCursor) \
  X(SDL_SetHint) \
  X(SDL_SetWindowFullscreen) \
  X(SDL_SetWindowTitle) \
  X(SDL_ShowCursor) \
  X(SDL_ShowWindow) \
  X(SDL_WarpMouseInWindow) \
  X(SDL_WaitEventTimeout) \
  X(SDL_WasInit) \
  X(SDL_free) \
  X(SDL_strcasecmp) \
  X(SDL_strncasecmp) \
  X(SDL_GL_GetProcAddress)

namespace {

enum SdlFunction : int { QOR_SDL_FUNCTIONS(QOR_LAZY_INDEX) k_SDL_SetError, kSdlFunctionCount };
constexpr const char* kSdlNames[kSdlFunctionCount] = {QOR_SDL_FUNCTIONS(QOR_LAZY_NAME) "SDL_SetError"};

constexpr const char kSdlLibrary[] = "libSDL2-2.0.so.0";

std::atomic<bool> s_loaded{false};

// The program cannot do anything useful without SDL, and a function of SDL has no way to say
// that the library is missing: it ends the process the way the dynamic loader would have had
// SDL been linked (status 127), with a line that says what is missing. std::_Exit, because exit
// handlers may call SDL again.
[[noreturn]] void SdlMissing(const char* what, const char* detail) {
  std::fprintf(stderr, "QOR Desktop cannot run: %s %s (%s). Install SDL2 (Debian package libsdl2-2.0-0).\n",
               kSdlLibrary, what, detail ? detail : "unknown error");
  std::fflush(stderr);
  std::_Exit(127);
}

// The library's functions in the order of QOR_SDL_FUNCTIONS, every one present.
void* const* SdlTable() {
  static void* const* const s_table = [] {
    // Global, as when SDL was linked: libraries loaded later (SDL_mixer) share this copy.
    void* library = dlopen(kSdlLibrary, RTLD_NOW | RTLD_GLOBAL);
    if (!library) SdlMissing("cannot be loaded", dlerror());
    static void* table[kSdlFunctionCount];
    for (int i = 0; i < kSdlFunctionCount; ++i) {
      table[i] = dlsym(library, kSdlNames[i]);
      if (!table[i]) SdlMissing("lacks the function", kSdlNames[i]);
    }
    s_loaded.store(true, std::memory_order_release);
    return table;
  }();
  return s_table;
}

void* SdlFunctionAt(int index) { return SdlTable()[index]; }

}  // namespace

namespace platform {

bool SdlLoaded() { return s_loaded.load(std::memory_order_acquire); }

}  // namespace platform

#define QOR_SDL_DEFINE(name) QOR_LAZY_DEFINE(SdlFunctionAt, name)
QOR_SDL_FUNCTIONS(QOR_SDL_DEFINE)
#undef QOR_SDL_DEFINE

// The one variadic function called: a forwarder cannot pass on "...", so the text is formatted
// here and handed over whole.
extern "C" int SDL_SetError(const char* format, ...) {
  char text[1024] = "";
  va_list args;
  va_start(args, format);
  if (format) std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return reinterpret_cast<int (*)(const char*, ...)>(SdlFunctionAt(k_SDL_SetError))("%s", text);
}
__asm__(".hidden SDL_SetError");
