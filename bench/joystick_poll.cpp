// Cost of the controller's poll, which the bound Joystick node takes 20 times a second: a
// virtual SDL game controller is open and the keyboard is a key-state array, as in the program.
//   PollAndCompare/0   read controller and keyboard into a snapshot, compare with the last one:
//                      nothing changed
//   PollAndCompare/1   the same while every key the controller reads flips on each poll (all
//                      buttons but Start, and the left stick)
//   NodeAdvance/0,1    the node's whole step with one poll each: unchanged, and with every key
//                      flipping, so every button event is sent (the node has no handlers: each
//                      event is a lookup that finds nothing, with a runner from the pool)
// Counter allocs/poll: malloc calls per poll (not counted in a sanitizer build).
#include "host/joystick.h"
#include "render/corvane.h"
#include "script/runner.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdlib>

// The engine has its own operator new over malloc; counting malloc calls sees every one.
#if defined(__SANITIZE_ADDRESS__)
#define QOR_COUNT_ALLOCS 0
#else
#define QOR_COUNT_ALLOCS 1
namespace {
std::atomic<long> s_allocs{0};
}
extern "C" void* __libc_malloc(size_t size);
extern "C" void* malloc(size_t size) {
  s_allocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
#endif

namespace {

std::array<Uint8, SDL_NUM_SCANCODES> s_none{}, s_all{};
const Uint8* s_keys = s_none.data();

const Uint8* BenchKeys(int* pnKeys) {
  *pnKeys = SDL_NUM_SCANCODES;
  return s_keys;
}
// Before each poll: every key flips, or none.
void NextKeys(bool flip) {
  if (flip) s_keys = s_keys == s_none.data() ? s_all.data() : s_none.data();
}
bool BenchFocus() { return true; }
const JoyKeyboardSource kBenchKeyboard = {&BenchKeys, &BenchFocus};

// Every key that sets a button or the left stick, and none of the media keys (they are read
// apart from the snapshot).
void HoldControllerKeys() {
  for (SDL_Scancode k : {SDL_SCANCODE_RETURN, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_X, SDL_SCANCODE_Y,
                         SDL_SCANCODE_GRAVE, SDL_SCANCODE_TAB, SDL_SCANCODE_Q, SDL_SCANCODE_E, SDL_SCANCODE_UP,
                         SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_Z, SDL_SCANCODE_C,
                         SDL_SCANCODE_A, SDL_SCANCODE_W})
    s_all[k] = 1;
}

struct InputSetup {
  int device = -1;
  InputSetup() {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_Init(SDL_INIT_GAMECONTROLLER);
    device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                       SDL_CONTROLLER_BUTTON_MAX, 0);
    CJoystick::CheckDevice();
    HoldControllerKeys();
    s_keys = s_none.data();
    SetJoyKeyboardSource(&kBenchKeyboard);
  }
  ~InputSetup() {
    SetJoyKeyboardSource(nullptr);
    CJoystick::CloseDevice();
    if (device >= 0) SDL_JoystickDetachVirtual(device);
    SDL_Quit();
  }
};

void Report(benchmark::State& state, long allocs) {
#if QOR_COUNT_ALLOCS
  state.counters["allocs/poll"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
#else
  (void)state;
  (void)allocs;
#endif
}

long Allocs() {
#if QOR_COUNT_ALLOCS
  return s_allocs.load(std::memory_order_relaxed);
#else
  return 0;
#endif
}

void BM_PollAndCompare(benchmark::State& state) {
  InputSetup setup;
  const bool flip = state.range(0) != 0;
  if (!CJoystick::c_controller) state.SkipWithError("no virtual controller");
  JoySnapshot previous{}, current{};
  CJoystick::PollSDL(CJoystick::c_controller, &previous);
  long changes = 0;
  const long before = Allocs();
  for (auto _ : state) {
    NextKeys(flip);
    CJoystick::PollSDL(CJoystick::c_controller, &current);
    changes += current.Differs(previous) ? 1 : 0;
    previous = current;
    benchmark::DoNotOptimize(previous);
  }
  Report(state, Allocs() - before);
  state.counters["changed"] = static_cast<double>(changes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PollAndCompare)->Arg(0)->Arg(1);

void BM_NodeAdvance(benchmark::State& state) {
  InputSetup setup;
  const bool flip = state.range(0) != 0;
  g_bInputEnable = true;
  BindJoystick(nullptr);
  CJoystick* pNode = new CJoystick;  // binds itself
  double now = 0;
  g_now = now;
  pNode->Advance(0.05f);  // the first poll
  const long before = Allocs();
  for (auto _ : state) {
    NextKeys(flip);
    g_now = (now += 0.06);  // past the next poll (1/20 s in single precision is a little over 0.05)
    pNode->Advance(0.05f);
  }
  Report(state, Allocs() - before);
  pNode->Release();
  g_now = 0;
}
BENCHMARK(BM_NodeAdvance)->Arg(0)->Arg(1);

}  // namespace
