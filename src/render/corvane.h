// The engine's way to the device, the world transform and the clock: thin free functions over
// the one device `g_pD3DDev`, the world-matrix stack `g_worldStack` and the engine clock
// `g_now`, plus the view size, the Screen node, the application folder and file opening. The
// clock and the numeric helpers are declared with the engine-wide state (base/engine_globals.h).
//
// Every device wrapper forwards one call and reports a failed HRESULT as a non-fatal
// assertion, "[ASSERT] <this header>:<line of the wrapper>: HRESULT 0x%08x", and the program
// goes on. The wrappers are defined here, inline, so that the report names the wrapper's line
// in this header. Code that needs a device operation without a wrapper takes the device from
// CorvaneGetD3DDev and checks each result with CORVANE_ASSERT_HR.
//
// World transform protocol for a node with its own transform: CorvanePushWorld, then
// CorvaneMultWorld (or Translate/Rotate), CorvaneUpdateWorld, draw, CorvanePopWorld. Only
// CorvaneUpdateWorld and CorvanePopWorld reach the device; both also reload the falloff
// constants, unbind the stage-0 texture and turn lighting off, so a material sets its texture
// after the world transform.
//
// Main thread only.
#pragma once

#include "base/debug.h"
#include "base/engine_globals.h"
#include "base/memutil.h"
#include "platform/win32file.h"
#include "platform/win32types.h"
#include "render/d3d8_sdl.h"
#include "render/falloff.h"

#include <cstddef>

class CScreen;
class ID3DXMesh;

// ---- Engine-wide state the facade reads (the application core writes it) ----
extern IDirect3DDevice8* g_pD3DDev;     // the device; null until it is created
extern ID3DXMatrixStack* g_worldStack;  // the world-matrix stack; created before any node draws
extern float g_nViewWidth;              // the view in pixels: 1280 x 720 at start, the window size
extern float g_nViewHeight;             //   after a resize
extern char* g_szAppDir;                // "Q:\" once the application is up; null before
extern bool g_bZBuffer;                 // false on this system: there is no depth buffer to clear
extern CScreen* g_pScreen;              // the Screen node, when one exists
extern D3DXMATRIX g_matView;            // the camera's view matrix
extern D3DXMATRIX g_matProjection;      // the projection of the current pass
// (The engine clock g_now is engine-wide state: base/engine_globals.h.)
// The view state the scene's camera and bound nodes write and the application core reads.
extern D3DXMATRIX g_matPosition;        // camera to world: where the camera stands
extern const D3DXMATRIX g_matIdentity;
extern bool g_bProjectionDirty;         // Draw rebuilds the projection before the next frame
extern bool g_bMovingScreen;            // the camera sways slowly while set (the Screen node's switch)
// The fade-in of the current level, written by the level as it draws (1 when no level fades).
// Below 1, Draw may leave the frame uncleared and fade it instead (a motion blur).
extern float g_transitionMotionBlur;

// The matrix CorvaneGetWorld answers while there is no world stack: the identity, restored at
// every such call, so a caller that writes through it changes nothing.
D3DXMATRIX* CorvaneNoWorldMatrix();

// A device call through g_pD3DDev, reported when the device is missing (the call is then
// skipped) or when it fails.
#define CORVANE_DEVICE_CALL(call)             \
  do {                                        \
    CORVANE_ASSERT(g_pD3DDev != NULL);        \
    if (g_pD3DDev) CORVANE_ASSERT_HR(g_pD3DDev->call); \
  } while (0)

// ---- Device wrappers ----
inline void CorvaneSetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  CORVANE_DEVICE_CALL(SetRenderState(state, value));
}
inline void CorvaneGetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  CORVANE_DEVICE_CALL(GetRenderState(state, value));
}
inline void CorvaneSetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  CORVANE_DEVICE_CALL(SetTextureStageState(stage, type, value));
}
inline void CorvaneSetTexture(DWORD stage, IDirect3DTexture8* texture) {
  CORVANE_DEVICE_CALL(SetTexture(stage, texture));
}
inline void CorvaneSetMaterial(D3DMATERIAL8* material) { CORVANE_DEVICE_CALL(SetMaterial(material)); }
inline void CorvaneSetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) {
  CORVANE_DEVICE_CALL(SetTransform(type, matrix));
}
inline void CorvaneGetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) {
  CORVANE_DEVICE_CALL(GetTransform(type, matrix));
}
inline void CorvaneSetLight(DWORD index, D3DLIGHT8* light) { CORVANE_DEVICE_CALL(SetLight(index, light)); }
inline void CorvaneLightEnable(DWORD index, bool enable) {
  CORVANE_DEVICE_CALL(LightEnable(index, enable ? TRUE : FALSE));
}
inline void CorvaneSetVertexShader(DWORD handle) { CORVANE_DEVICE_CALL(SetVertexShader(handle)); }
inline void CorvaneSetVertexShaderConstant(DWORD reg, const void* data, DWORD count) {
  CORVANE_DEVICE_CALL(SetVertexShaderConstant(reg, data, count));
}
inline void CorvaneSetStreamSource(UINT stream, IDirect3DVertexBuffer8* vb, UINT stride) {
  CORVANE_DEVICE_CALL(SetStreamSource(stream, vb, stride));
}
inline void CorvaneSetIndices(IDirect3DIndexBuffer8* ib, UINT baseVertex) {
  CORVANE_DEVICE_CALL(SetIndices(ib, baseVertex));
}
inline void CorvaneDrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex,
                                        UINT primitiveCount) {
  CORVANE_DEVICE_CALL(DrawIndexedPrimitive(type, minIndex, numVertices, startIndex, primitiveCount));
}
inline void CorvaneBeginScene() { CORVANE_DEVICE_CALL(BeginScene()); }
inline void CorvaneEndScene() { CORVANE_DEVICE_CALL(EndScene()); }
inline void CorvanePresent() { CORVANE_DEVICE_CALL(Present(nullptr, nullptr, nullptr, nullptr)); }
// Clears the colour buffer, and the depth buffer to 1.0 as well when g_bZBuffer is set.
inline void CorvaneClear(D3DCOLOR color) {
  CORVANE_DEVICE_CALL(Clear(0, nullptr, g_bZBuffer ? D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER : D3DCLEAR_TARGET, color,
                            1.0f, 0));
}

// The create wrappers try again while the device is out of memory and the out-of-memory
// ladder (NewFailed) has freed something; the ladder ends the program when nothing is left.
inline void CorvaneCreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer8** out) {
  CORVANE_ASSERT(g_pD3DDev != NULL);
  *out = nullptr;
  if (!g_pD3DDev) return;
  HRESULT hr;
  while ((hr = g_pD3DDev->CreateVertexBuffer(length, usage, fvf, pool, out)) == E_OUTOFMEMORY && NewFailed(length)) {
  }
  CORVANE_ASSERT_HR(hr);
}
inline void CorvaneCreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     IDirect3DIndexBuffer8** out) {
  CORVANE_ASSERT(g_pD3DDev != NULL);
  *out = nullptr;
  if (!g_pD3DDev) return;
  HRESULT hr;
  while ((hr = g_pD3DDev->CreateIndexBuffer(length, usage, format, pool, out)) == E_OUTOFMEMORY && NewFailed(length)) {
  }
  CORVANE_ASSERT_HR(hr);
}

// The size of level 0 (a texture of zero size reads as 1 x 1); 0 x 0 for a missing texture.
inline void CorvaneGetTextureSize(IDirect3DTexture8* texture, int& width, int& height) {
  D3DSURFACE_DESC desc = {};
  CORVANE_ASSERT(texture != NULL);
  if (texture) CORVANE_ASSERT_HR(texture->GetLevelDesc(0, &desc));
  width = static_cast<int>(desc.Width);
  height = static_cast<int>(desc.Height);
}
inline void CorvaneGetTextureSize(IDirect3DTexture8* texture, float& width, float& height) {
  int w = 0, h = 0;
  CorvaneGetTextureSize(texture, w, h);
  width = static_cast<float>(w);
  height = static_cast<float>(h);
}

// ---- Passes in view pixels ----
// For the length of a scope: an orthographic projection of the view's size (depth -10000 to
// 10000) with identity world and view, for quads given in view pixels about the view's centre.
// The three transforms that were set before come back when the scope ends.
class CorvaneScreenPass {
 public:
  CorvaneScreenPass();
  ~CorvaneScreenPass();
  CorvaneScreenPass(const CorvaneScreenPass&) = delete;
  CorvaneScreenPass& operator=(const CorvaneScreenPass&) = delete;

 private:
  D3DXMATRIX m_projection, m_world, m_view;
};

// ---- World stack ----
// The current top of the world stack.
inline D3DXMATRIX* CorvaneGetWorld() {
  CORVANE_ASSERT(g_worldStack != NULL);
  return g_worldStack ? g_worldStack->GetTop() : CorvaneNoWorldMatrix();
}
// Makes the top the device's world transform and reloads the per-world shader constants
// (which also unbinds the stage-0 texture and turns lighting off).
inline void CorvaneUpdateWorld() {
  CORVANE_ASSERT(g_worldStack != NULL);
  if (!g_worldStack) return;
  CorvaneSetTransform(D3DTS_WORLD, g_worldStack->GetTop());
  SetFalloffShaderFrameValues();
}
// Duplicates the top. At the stack's 32-entry limit nothing is pushed, so keep nesting
// shallower than that.
inline void CorvanePushWorld() {
  CORVANE_ASSERT(g_worldStack != NULL);
  if (g_worldStack) g_worldStack->Push();
}
// Removes the top (nothing at depth 0) and re-applies the new top to the device.
inline void CorvanePopWorld() {
  CORVANE_ASSERT(g_worldStack != NULL);
  if (!g_worldStack) return;
  g_worldStack->Pop();
  CorvaneUpdateWorld();
}
// top = m x top: m applies first, in the local frame of the current transform.
inline void CorvaneMultWorld(const D3DXMATRIX* m) {
  CORVANE_ASSERT(g_worldStack != NULL);
  if (g_worldStack) g_worldStack->MultMatrixLocal(m);
}
inline void CorvaneTranslateWorld(float x, float y, float z) {
  CORVANE_ASSERT(g_worldStack != NULL);
  if (g_worldStack) g_worldStack->TranslateLocal(x, y, z);
}
// Angle in radians.
inline void CorvaneRotateWorld(const D3DXVECTOR3* axis, float angle) {
  CORVANE_ASSERT(g_worldStack != NULL);
  if (g_worldStack) g_worldStack->RotateAxisLocal(axis, angle);
}
inline void CorvaneIdentityWorld() {
  CORVANE_ASSERT(g_worldStack != NULL);
  if (g_worldStack) g_worldStack->LoadIdentity();
}

// ---- Accessors ----
inline LPDIRECT3DDEVICE8 CorvaneGetD3DDev() { return g_pD3DDev; }
inline float CorvaneGetViewWidth() { return g_nViewWidth; }
inline float CorvaneGetViewHeight() { return g_nViewHeight; }
inline CScreen* CorvaneGetScreen() { return g_pScreen; }
inline void CorvaneSetScreen(CScreen* screen) { g_pScreen = screen; }
const char* CorvaneGetAppDir();

// ---- Files ----
// Opens a content path through the virtual drive after cleaning it (a leading "file:"
// dropped, "/" turned into "\", cut at the first "?"). A cleaned name of 260 characters or
// more is refused (ERROR_FILENAME_EXCED_RANGE) rather than cut, since a cut name could open
// another file.
HANDLE CorvaneCreateFile(const char* name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                         DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);

// ---- Meshes ----
// A new mesh on the engine's device (see D3DXCreateMeshFVF); retried like the create wrappers
// while memory runs short.
HRESULT CorvaneCreateMeshFVF(DWORD numFaces, DWORD numVerts, DWORD options, DWORD fvf, ID3DXMesh** out);
