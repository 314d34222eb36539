// The Direct3D-8-shaped device over OpenGL 3.2: the factory, the device's state record and
// every state-setting operation, the draws and frame calls, and the per-frame draw records
// the scene inspector picks from. Only the subset of state the dashboard content uses is
// translated; everything else is accepted and ignored. All calls come from the main thread,
// which owns the GL context.
//
// The device does not reference-count what it is given (textures, buffers): it keeps the
// pointer. A texture or buffer that is released while bound is removed from every device
// slot, so nothing is left pointing at freed memory.
#pragma once

#include "base/d3d8_types.h"
#include "base/d3dx_math.h"
#include "render/fvf.h"

#include <vector>

class IDirect3D8 {
 public:
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, void* window, DWORD flags,
                       D3DPRESENT_PARAMETERS* pp, IDirect3DDevice8** out);
  ULONG AddRef() { return static_cast<ULONG>(++m_ref); }
  ULONG Release();

  int m_ref = 1;
};

IDirect3D8* Direct3DCreate8(UINT sdkVersion);

// The debug material name of a draw made without a named material.
constexpr const char kNoMaterialName[] = "(none)";

// What SetupGLUniforms decides for one draw: a pure function of the device state and the
// vertex layout (see IDirect3DDevice8::DecideDrawUniforms), kept apart from the GL calls.
struct DrawUniforms {
  int vertexMode;   // 1 = pre-transformed
  int normalType;   // 0 none, 1 float, 2 packed
  int envMapMode;
  int colorSource;  // 0 falloff, 1 vertex diffuse, 2 texture factor, 3 white, 4 material
  int alphaSource;  // 0 chosen colour's, 1 texture factor, 2 vertex diffuse, 3 opaque
  float alphaMul;
  int fragColorOp;  // 0 vertex, 1 texture, 2 vertex x texture, 3 vertex + texture
  int fragAlphaOp;  // 0 vertex, 1 texture, 2 vertex x texture
  bool hasTex0;     // unit 0 gets the stage-0 texture (else the white texture)
  bool hasTex1;     // unit 1 gets the stage-1 texture (else the white texture)
  int tex1AlphaOp;
  int tex1ColorOp;
  float alphaRef;   // 0 = no alpha test
  float tfactor[4];
  float matDiffuse[4];
};

class IDirect3DDevice8 {
 public:
  using FVFLayout = ::FVFLayout;

  // One draw as the inspector sees it.
  struct DrawRecord {
    const char* matName;
    char tex0Name[128];
    UINT tex0W, tex0H;
    char tex1Name[128];
    float screenMinX, screenMinY, screenMaxX, screenMaxY;  // window pixels, y downwards
    void* sceneNode;
    // The colour the draw was made with: where it came from and how stage 0 combined it with
    // its texture (DrawUniforms' colorSource and fragColorOp), with the texture factor and the
    // material's diffuse colour as they stood (0xAARRGGBB).
    int colorSource;
    int fragColorOp;
    D3DCOLOR texFactor;
    D3DCOLOR matDiffuse;
  };
  static constexpr int kMaxDrawRecords = 2048;

  typedef void (*PreSwapCallback)();
  // Set by the main loop; called by it (never by the device) after a frame is drawn and
  // before the buffers are swapped.
  static PreSwapCallback s_preSwapCB;

  IDirect3DDevice8();
  ~IDirect3DDevice8();
  IDirect3DDevice8(const IDirect3DDevice8&) = delete;
  IDirect3DDevice8& operator=(const IDirect3DDevice8&) = delete;

  ULONG AddRef() { return static_cast<ULONG>(++m_ref); }
  ULONG Release();

  // ---- State (every operation returns 0) ----
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value);
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
  HRESULT SetTexture(DWORD stage, IDirect3DTexture8* texture);
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* m);
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* out);
  HRESULT SetMaterial(const D3DMATERIAL8* material);
  HRESULT SetLight(DWORD index, const D3DLIGHT8* light) { return S_OK; }
  HRESULT LightEnable(DWORD index, BOOL enable) { return S_OK; }
  HRESULT SetVertexShader(DWORD handle);
  HRESULT SetVertexShaderConstant(DWORD reg, const void* data, DWORD count);
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* vb, UINT stride);
  HRESULT SetIndices(IDirect3DIndexBuffer8* ib, UINT baseVertex);
  void UpdateWVP();

  // ---- Resources ----
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                        D3DPOOL pool, IDirect3DTexture8** out);
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                             IDirect3DVertexBuffer8** out);
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer8** out);
  HRESULT GetBackBuffer(int index, DWORD type, IDirect3DSurface8** out);

  // ---- Vertex formats and drawing ----
  static FVFLayout GetFVFLayout(DWORD fvf) { return GetFVFLayoutOf(fvf); }
  static UINT* ExpandIndices(D3DPRIMITIVETYPE type, UINT primitiveCount, const WORD* indices,
                             UINT minIndex, UINT& outCount) {
    return ::ExpandIndices(type, primitiveCount, indices, minIndex, outCount);
  }
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount);
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride);
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex,
                               UINT primitiveCount);
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                 UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                 const void* vertices, UINT stride);

  // ---- Frame ----
  HRESULT Clear(DWORD count, const void* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);
  HRESULT BeginScene();
  HRESULT EndScene();
  HRESULT Present(const void* sourceRect, const void* destRect, void* window, const void* dirtyRegion);

  // ---- Draw records ----
  void InspectorBeginFrame() { m_drawRecordCount = 0; }
  void InspectorRecordDraw(UINT numVertices, const void* vertices, UINT stride, const FVFLayout& layout);
  // The last record drawn that contains (x, y) and is at least 4 x 4 pixels, or -1; fills
  // m_inspectorHitID and m_inspectorText.
  int InspectorHitTest(int x, int y);
  // The record test alone, shared with the main loop's click selection.
  static bool RecordContains(const DrawRecord& r, int x, int y);

  // ---- The GLSL program's side (per draw) ----
  DrawUniforms DecideDrawUniforms(const FVFLayout& layout) const;
  void SetupGLUniforms(const FVFLayout& layout);
  void SetupVertexAttribs(const FVFLayout& layout, UINT stride, size_t bufferOffset);

  // Removes a texture or buffer that is being destroyed from every live device's slots.
  static void ForgetTexture(IDirect3DTexture8* texture);
  static void ForgetVertexBuffer(IDirect3DVertexBuffer8* vb);
  static void ForgetIndexBuffer(IDirect3DIndexBuffer8* ib);
  // A node that is being destroyed stops being the inspector's selection or drawing node on
  // every live device, and this frame's draw records no longer name it.
  static void ForgetNode(const void* node);

  // The state record. Fields in this order; defaults as the constructor gives them.
  int m_ref = 1;
  DWORD m_fvf = 0;
  IDirect3DTexture8* m_textures[4] = {nullptr, nullptr, nullptr, nullptr};
  D3DXMATRIX m_matWorld, m_matView, m_matProj;
  D3DXMATRIX m_matWVP;
  D3DXMATRIX m_matWV;
  bool m_wvpDirty = true;
  D3DCOLOR m_matDiffuse = 0xFFFFFFFF;
  D3DCOLOR m_texFactor = 0xFFFFFFFF;
  float m_falloffFront[4] = {1, 1, 1, 1};  // constant 15: the side colour
  float m_falloffDelta[4] = {0, 0, 0, 0};  // constant 16: front minus side
  float m_normalInv[16];                   // constants 5-8: inverse of world x view, by rows
  bool m_alphaTestEnabled = false;
  float m_alphaRef = 0.0f;
  bool m_envMapMode = false;
  bool m_effectShaderActive = false;
  bool m_alphaBlendEnable = true;
  DWORD m_srcBlend = D3DBLEND_SRCALPHA;
  DWORD m_destBlend = D3DBLEND_INVSRCALPHA;
  bool m_zEnable = false;
  bool m_zWriteEnable = false;
  DWORD m_cullMode = D3DCULL_NONE;
  bool m_lighting = false;
  bool m_colorVertex = false;
  const char* m_dbgMatName = kNoMaterialName;
  DrawRecord m_drawRecords[kMaxDrawRecords];
  int m_drawRecordCount = 0;
  int m_inspectorHitID = -1;
  char m_inspectorText[512] = {0};
  int m_mouseX = 0, m_mouseY = 0;
  bool m_inspectorEnabled = false;
  void* m_inspectorCurrentNode = nullptr;
  void* m_inspectorSelectedNode = nullptr;
  DWORD m_tss0ColorOp = D3DTOP_DISABLE, m_tss0ColorArg1 = D3DTA_TEXTURE, m_tss0ColorArg2 = D3DTA_CURRENT;
  DWORD m_tss0AlphaOp = D3DTOP_DISABLE, m_tss0AlphaArg1 = D3DTA_TEXTURE, m_tss0AlphaArg2 = D3DTA_CURRENT;
  DWORD m_tss1ColorOp = D3DTOP_DISABLE, m_tss1ColorArg1 = D3DTA_TEXTURE, m_tss1ColorArg2 = D3DTA_CURRENT;
  DWORD m_tss1AlphaOp = D3DTOP_DISABLE, m_tss1AlphaArg1 = D3DTA_TEXTURE, m_tss1AlphaArg2 = D3DTA_CURRENT;
  int m_frameDrawCalls = 0;
  int m_frameNumber = 0;
  IDirect3DVertexBuffer8* m_streamVB = nullptr;
  IDirect3DIndexBuffer8* m_streamIB = nullptr;
  UINT m_streamStride = 0;
  UINT m_baseVertex = 0;

  // The filter and address states of the two stages drawn with. They belong to the stage, as in
  // the interface the device imitates: each draw applies them to the texture the stage samples,
  // so a state set once holds for every later draw until it is set again.
  struct StageSampler {
    DWORD addressU = D3DTADDRESS_WRAP;
    DWORD addressV = D3DTADDRESS_WRAP;
    DWORD minFilter = D3DTEXF_LINEAR;
    DWORD magFilter = D3DTEXF_LINEAR;
  };
  StageSampler m_stageSampler[2];
  // Two render states GL holds that the device did not need to read back; kept so that a new
  // GL context can be given them again.
  DWORD m_fillMode = D3DFILL_SOLID;
  DWORD m_zFunc = D3DCMP_LESSEQUAL;

  // Gives the GL context every render state the device holds (after the context was re-created,
  // when GL starts again from its defaults). Texture-stage states need nothing here: each draw
  // applies them to the textures it binds.
  void ApplyRenderStatesToGL();
  // The same for every live device.
  static void ApplyAllRenderStatesToGL();

 private:
  void ApplyBlendFunc();
  // Gives GL the stored value of one render state that GL holds (nothing for the others).
  void ApplyRenderState(D3DRENDERSTATETYPE state);
  static GLint D3DWrapToGL(DWORD address);
  static GLint D3DFilterToGL(DWORD filter, bool isMag);
  // Sets the stage's filter and address states on its texture, bound on the active unit, where
  // they differ from what that texture already has.
  void ApplyStageSampler(int stage, IDirect3DTexture8* texture);
  // Says once per cause (and per buffer, or once for caller memory) why a draw was refused.
  void SayRefused(const char* draw, unsigned cause, DWORD* said, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  // SetupVertexAttribs for a buffer the caller has just bound as GL_ARRAY_BUFFER.
  void SetupVertexAttribsFor(GLuint buffer, const FVFLayout& layout, UINT stride, size_t offset);
  // Uploads `bytes` of caller memory to the dynamic vertex buffer and points the attributes
  // at it.
  void StreamVertices(const FVFLayout& layout, const void* vertices, size_t bytes, UINT stride);
  // Draws expanded or direct 16-bit indices; shared by both indexed draws.
  bool DrawIndexed(D3DPRIMITIVETYPE type, UINT primitiveCount, const WORD* indices, UINT minIndex,
                   GLuint staticIndexBuffer, size_t staticIndexOffset);

  std::vector<UINT> m_indexScratch;  // reused by every indexed draw that rewrites indices
  DWORD m_refusalsSaidFromMemory = 0;  // causes reported for draws from caller memory
  IDirect3DDevice8* m_nextDevice = nullptr;
  static IDirect3DDevice8* s_firstDevice;
};
