// The application core: brings the engine up (InitApp), drives one frame at a time (Advance,
// then Draw, called by the main loop) and takes it down (CleanupApp). It writes the engine-wide
// state every subsystem reads: the clock g_now (written only by Advance; 0 through start-up) and
// g_dwMainThreadId are declared with the engine-wide state (base/engine_globals.h); the archive
// and skin folders with the folders the engine reads (base/engine_links.h); the device, the
// world stack, the view size and matrices and the application folder g_szAppDir with the
// graphics facade (render/corvane.h); the bound viewpoint, navigation info, background and
// navigator with their nodes (scene/); the start-up class and its root instance and the font
// folder are declared here.
#pragma once

#include "base/engine_globals.h"
#include "base/engine_links.h"
#include "platform/win32types.h"
#include "render/corvane.h"

class CClass;
class CInstance;
class CScreen;

// Seconds of the engine clock.
typedef double XTIME;

extern IDirect3D8* g_pD3D;
extern D3DPRESENT_PARAMETERS g_pp;
extern DWORD g_dwStartTick;
extern DWORD g_dwFrameTick;
extern CClass* g_pClass;      // the start-up class; the XAP editor may replace it
extern CInstance* g_pObject;  // its root instance, the root of the scene
// g_sXipDir ("Q:\Xips\") and g_sFontDir ("Q:\Fonts\") are declared with the folders the engine
// reads (base/engine_links.h).
// g_transitionMotionBlur (the current level's fade-in, read by Draw) is declared with the view
// state of the graphics facade (render/corvane.h).
extern bool g_bHasLaunchData;
extern DWORD g_dwLaunchContext, g_dwLaunchParameter1, g_dwLaunchParameter2;

// The start-up class file, and the current file URL its relative URLs resolve against.
constexpr const char* kStartupClassPath = "Q:\\Xips\\default.xap";
constexpr const char* kStartupClassURL = "Q:/Xips/default.xap";

bool InitApp();
// Development mode builds its scene from the editor's file after InitApp: with this set, the next
// InitApp brings everything up but loads and starts no start-up class (g_pClass and g_pObject
// stay null).
void SetStartupSceneDeferred(bool deferred);
// Loads the start-up class file "Q:\Xips\default.xap" into g_pClass (a new class when there is
// none), creates its root instance as g_pObject and sends it "initialize"; InitApp does this
// unless the scene is deferred. False, after an alert unless a syntax error was shown already,
// when the file cannot be loaded.
bool BuildStartupScene();
// What InitApp does once its scene is built or deferred (the world stack, the skin's textures,
// "[InitApp] Done!"). A caller whose InitApp failed on a start-up class that does not compile
// runs it once before it builds a scene itself.
void FinishInitApp();
// One frame's Advance: the engine clock becomes the tick count in seconds, counted from one
// millisecond before the first frame (the first Advance while g_now is 0), so the scene's time
// starts with the frames it is shown in and not with the process.
void Advance();
// Advance with the engine clock set to `now` instead (the frame delta is the step from the
// previous clock, 0 becoming 0.001). Test tools and benchmarks drive the clock this way; the
// program never does.
void AdvanceAt(XTIME now);
void Draw();
// Test tools: InitApp compiles this text as the start-up class "Q:\Xips\default.xap" instead
// of fetching that file; null goes back to the file.
void SetStartupClassText(const char* text);
void CleanupApp();

bool InitD3D();
void ReleaseD3D();
void XboxInitRenderState();
// Writes "Q:\Xips\default.xap" (the buffer holds at least 20 bytes), points the current file
// URL at it and allocates the three folder strings.
void GetStartupClassFile(char* path);
HRESULT InitAudio();
// Alert (a message a console would show in a box) is declared with the diagnostics.

// ---- The decisions of Advance and Draw, apart from the device ----

// The clock step of a frame, `tick` counted from the clock's start: now = tick / 1000 in single
// precision; delta = now - previous, narrowed to float; a delta of exactly 0 becomes 0.001.
struct FrameClock {
  XTIME now;
  float delta;
};
FrameClock StepFrameClock(DWORD tick, XTIME previousNow);

// Projection inputs: pi/2, 0.1 and 1000 unless a bound viewpoint or navigation info says
// otherwise (near = half the avatar width; far = the visibility limit when it is not 0).
struct ProjectionParams {
  float fov;
  float nearPlane;
  float farPlane;
};
ProjectionParams ComputeProjection(bool hasViewpoint, float fieldOfView, bool hasNavigationInfo, float avatarWidth,
                                   float visibilityLimit);

// 0xFF000000 | trunc(255 r) << 16 | trunc(255 g) << 8 | trunc(255 b), components not clamped.
D3DCOLOR PackSkyColor(const float rgb[3]);

// Whether this frame is cleared (true) or gets the translucent fade quad instead. blurFrames
// counts the frames drawn with a blur below 1 and is advanced here.
bool ShouldClearFrame(float blur, int* blurFrames, D3DCOLOR clearColor, bool hasBackdrop);

// Draw's state kept from frame to frame (light count, blur frames, fade quad, material) back to
// its start (part of Host_Reset).
void ResetDrawState();
