// The Direct3D-8-shaped device over OpenGL: creation, the state record and the state-setting calls.
#include "render/device.h"

#include "platform/gl.h"
#include "render/buffers.h"
#include "render/gl_program.h"
#include "render/gl_state.h"
#include "render/resources.h"
#include "render/texture.h"

#include <cstring>
#include <new>

IDirect3DDevice8::PreSwapCallback IDirect3DDevice8::s_preSwapCB = nullptr;
// Head of a list of every live device, linked through m_nextDevice. The constructor pushes each
// new device on the front, the destructor unlinks it, and the Forget functions and
// ApplyAllRenderStatesToGL walk it.
IDirect3DDevice8* IDirect3DDevice8::s_firstDevice = nullptr;

// ---- Factory ----

IDirect3D8* Direct3DCreate8(UINT /*sdkVersion*/) { return new (std::nothrow) IDirect3D8(); }

ULONG IDirect3D8::Release() {
  // Whether the count reaches zero or goes below it, the object deletes itself and 0 is returned,
  // so the caller must not touch the pointer afterwards.
  if (--m_ref <= 0) {
    delete this;
    return 0;
  }
  return static_cast<ULONG>(m_ref);
}

// Adapter, device type, window and flags are ignored, and *out is null when allocation fails. The
// viewport takes the back-buffer size only when pp is given and a GL program already exists.
HRESULT IDirect3D8::CreateDevice(UINT, D3DDEVTYPE, void*, DWORD, D3DPRESENT_PARAMETERS* pp,
                                 IDirect3DDevice8** out) {
  *out = new (std::nothrow) IDirect3DDevice8();
  if (!*out) return E_OUTOFMEMORY;
  if (pp && g_gl.program != 0) {
    SetGLViewportSize(static_cast<float>(pp->BackBufferWidth), static_cast<float>(pp->BackBufferHeight));
  }
  return S_OK;
}

// ---- Life ----

IDirect3DDevice8::IDirect3DDevice8() {
  // Every matrix starts as identity, so draws made before any SetTransform use identity
  // transforms; m_matWV and m_matWVP already hold the product of identities.
  D3DXMatrixIdentity(&m_matWorld);
  D3DXMatrixIdentity(&m_matView);
  D3DXMatrixIdentity(&m_matProj);
  D3DXMatrixIdentity(&m_matWVP);
  D3DXMatrixIdentity(&m_matWV);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // The normal matrix also starts as identity, copied from a D3DX identity as a flat array of
  // sizeof(m_normalInv) bytes.
  std::memcpy(m_normalInv, identity.m, sizeof(m_normalInv));
  std::memset(m_drawRecords, 0, sizeof(m_drawRecords));
  m_nextDevice = s_firstDevice;
  s_firstDevice = this;
}

IDirect3DDevice8::~IDirect3DDevice8() {
  // Walking a pointer to each link lets the head and an inner node be unlinked by the same
  // assignment. A device that is not found leaves the list as it is.
  for (IDirect3DDevice8** p = &s_firstDevice; *p; p = &(*p)->m_nextDevice) {
    if (*p == this) {
      *p = m_nextDevice;
      break;
    }
  }
}

ULONG IDirect3DDevice8::Release() {
  if (--m_ref <= 0) {
    delete this;
    return 0;
  }
  return static_cast<ULONG>(m_ref);
}

void IDirect3DDevice8::ForgetNode(const void* node) {
  // Clears every device's pointers to a node that is going away, draw records included, so no
  // device keeps it; a null node returns at once.
  if (!node) return;
  for (IDirect3DDevice8* d = s_firstDevice; d; d = d->m_nextDevice) {
    if (d->m_inspectorSelectedNode == node) d->m_inspectorSelectedNode = nullptr;
    if (d->m_inspectorCurrentNode == node) d->m_inspectorCurrentNode = nullptr;
    // Records are only made while the inspector is on; the click selection reads them.
    for (int i = 0; i < d->m_drawRecordCount; ++i) {
      if (d->m_drawRecords[i].sceneNode == node) d->m_drawRecords[i].sceneNode = nullptr;
    }
  }
}

void IDirect3DDevice8::ForgetTexture(IDirect3DTexture8* texture) {
  // Empties every stage slot, on every device, that holds the texture, without calling Release on
  // it.
  for (IDirect3DDevice8* d = s_firstDevice; d; d = d->m_nextDevice) {
    for (IDirect3DTexture8*& slot : d->m_textures) {
      if (slot == texture) slot = nullptr;
    }
  }
}

void IDirect3DDevice8::ForgetVertexBuffer(IDirect3DVertexBuffer8* vb) {
  for (IDirect3DDevice8* d = s_firstDevice; d; d = d->m_nextDevice) {
    // Only stream 0 is ever recorded, so only m_streamVB needs clearing.
    if (d->m_streamVB == vb) d->m_streamVB = nullptr;
  }
}

void IDirect3DDevice8::ForgetIndexBuffer(IDirect3DIndexBuffer8* ib) {
  for (IDirect3DDevice8* d = s_firstDevice; d; d = d->m_nextDevice) {
    if (d->m_streamIB == ib) d->m_streamIB = nullptr;
  }
}

// ---- Render states ----

void IDirect3DDevice8::ApplyBlendFunc() {
  // Only six D3D blend factors are mapped. Any other value, such as D3DBLEND_SRCCOLOR, falls back
  // to SRC_ALPHA as a source and ONE_MINUS_SRC_ALPHA as a destination.
  auto factor = [](DWORD f, bool source) -> GLenum {
    switch (f) {
      case D3DBLEND_ZERO: return GL_ZERO;
      case D3DBLEND_ONE: return GL_ONE;
      case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
      case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
      case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
      case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
      default: return source ? GL_SRC_ALPHA : GL_ONE_MINUS_SRC_ALPHA;
    }
  };
  // Reads both recorded factors, so setting either one re-sends the pair.
  glBlendFunc(factor(m_srcBlend, true), factor(m_destBlend, false));
}

HRESULT IDirect3DDevice8::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  const bool on = value != 0;
  switch (state) {
    case D3DRS_ZENABLE: m_zEnable = on; break;
    case D3DRS_FILLMODE: m_fillMode = value; break;
    case D3DRS_ZWRITEENABLE: m_zWriteEnable = on; break;
    case D3DRS_ALPHATESTENABLE: m_alphaTestEnabled = on; break;
    case D3DRS_SRCBLEND: m_srcBlend = value; break;
    case D3DRS_DESTBLEND: m_destBlend = value; break;
    case D3DRS_CULLMODE: m_cullMode = value; break;
    case D3DRS_ZFUNC: m_zFunc = value; break;
    // Only the low byte counts, scaled to 0 ... 1: 0x80 gives 128 / 255, about 0.502.
    case D3DRS_ALPHAREF: m_alphaRef = static_cast<float>(value & 0xFF) / 255.0f; break;
    case D3DRS_ALPHABLENDENABLE: m_alphaBlendEnable = on; break;
    case D3DRS_TEXTUREFACTOR: m_texFactor = value; break;
    case D3DRS_LIGHTING: m_lighting = on; break;
    case D3DRS_COLORVERTEX: m_colorVertex = on; break;
    // Returns before any GL call. Such states are not recorded either, and GetRenderState reads
    // them as 0.
    default: return S_OK;  // shading, fog, stencil, alpha function, ...: not emulated
  }
  // The state is recorded either way; GL follows only where there is a context to tell.
  if (Render_HasGLContext()) ApplyRenderState(state);
  return S_OK;
}

// Only the seven states that ApplyRenderStatesToGL re-sends reach GL here; the others are recorded
// for DecideDrawUniforms or GetRenderState.
void IDirect3DDevice8::ApplyRenderState(D3DRENDERSTATETYPE state) {
  switch (state) {
    case D3DRS_ZENABLE:
      (m_zEnable ? glEnable : glDisable)(GL_DEPTH_TEST);
      break;
    case D3DRS_FILLMODE:
      // Every fill mode other than wireframe, points included, draws filled.
      glPolygonMode(GL_FRONT_AND_BACK, m_fillMode == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);
      break;
    case D3DRS_ZWRITEENABLE:
      glDepthMask(m_zWriteEnable ? GL_TRUE : GL_FALSE);
      break;
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
      ApplyBlendFunc();
      break;
    case D3DRS_CULLMODE:
      if (m_cullMode == D3DCULL_NONE) {
        glDisable(GL_CULL_FACE);
      } else {
        glEnable(GL_CULL_FACE);
        // Front faces are clockwise: mode 2 removes the clockwise ones, anything else the
        // counter-clockwise ones.
        glCullFace(m_cullMode == D3DCULL_CW ? GL_FRONT : GL_BACK);
      }
      break;
    case D3DRS_ZFUNC:
      // Only LESS and ALWAYS map directly; every other comparison, such as D3DCMP_GREATER, becomes
      // LEQUAL.
      glDepthFunc(m_zFunc == D3DCMP_LESS ? GL_LESS : m_zFunc == D3DCMP_ALWAYS ? GL_ALWAYS : GL_LEQUAL);
      break;
    case D3DRS_ALPHABLENDENABLE:
      (m_alphaBlendEnable ? glEnable : glDisable)(GL_BLEND);
      break;
    default:
      break;  // kept for the draws or for reading back only
  }
}

// Re-sends the recorded state, bringing GL in line with states that were set while there was no
// context. The SRCBLEND entry covers DESTBLEND too, since ApplyBlendFunc sends both.
void IDirect3DDevice8::ApplyRenderStatesToGL() {
  if (!Render_HasGLContext()) return;
  for (D3DRENDERSTATETYPE state : {D3DRS_ZENABLE, D3DRS_FILLMODE, D3DRS_ZWRITEENABLE, D3DRS_SRCBLEND, D3DRS_CULLMODE,
                                   D3DRS_ZFUNC, D3DRS_ALPHABLENDENABLE})
    ApplyRenderState(state);
}

void IDirect3DDevice8::ApplyAllRenderStatesToGL() {
  // Each device checks for a context itself, so nothing is sent when there is none.
  for (IDirect3DDevice8* d = s_firstDevice; d; d = d->m_nextDevice) d->ApplyRenderStatesToGL();
}

HRESULT IDirect3DDevice8::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  // Reads back nine states; any other, fill mode and depth function included, reads as 0.
  switch (state) {
    case D3DRS_ZENABLE: *value = m_zEnable ? 1 : 0; break;
    case D3DRS_ZWRITEENABLE: *value = m_zWriteEnable ? 1 : 0; break;
    case D3DRS_ALPHABLENDENABLE: *value = m_alphaBlendEnable ? 1 : 0; break;
    case D3DRS_LIGHTING: *value = m_lighting ? 1 : 0; break;
    case D3DRS_COLORVERTEX: *value = m_colorVertex ? 1 : 0; break;
    case D3DRS_SRCBLEND: *value = m_srcBlend; break;
    case D3DRS_DESTBLEND: *value = m_destBlend; break;
    case D3DRS_CULLMODE: *value = m_cullMode; break;
    case D3DRS_TEXTUREFACTOR: *value = m_texFactor; break;
    default: *value = 0; break;
  }
  return S_OK;
}

// ---- Texture stages ----

GLint IDirect3DDevice8::D3DWrapToGL(DWORD address) {
  // Only clamp becomes clamp-to-edge; wrap, mirror, border and any other mode all repeat.
  return address == D3DTADDRESS_CLAMP ? GL_CLAMP_TO_EDGE : GL_REPEAT;
}

GLint IDirect3DDevice8::D3DFilterToGL(DWORD filter, bool /*isMag*/) {
  // Point sampling becomes GL_NEAREST and every other filter GL_LINEAR, for minification and
  // magnification alike, so no mipmap filter is ever chosen.
  return filter == D3DTEXF_POINT ? GL_NEAREST : GL_LINEAR;
}

HRESULT IDirect3DDevice8::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  // Stages above 1 are accepted with S_OK and ignored.
  if (stage > 1) return S_OK;
  // Remembered for the stage; the next draw gives them to the texture it samples there.
  StageSampler& sampler = m_stageSampler[stage];
  switch (type) {
    case D3DTSS_ADDRESSU: sampler.addressU = value; return S_OK;
    case D3DTSS_ADDRESSV: sampler.addressV = value; return S_OK;
    case D3DTSS_MINFILTER: sampler.minFilter = value; return S_OK;
    case D3DTSS_MAGFILTER: sampler.magFilter = value; return S_OK;
    default: break;
  }
  // Colour and alpha operations and their arguments go to fixed per-stage fields that
  // DecideDrawUniforms reads; other state types are dropped.
  if (stage == 0) {
    switch (type) {
      case D3DTSS_COLOROP: m_tss0ColorOp = value; break;
      case D3DTSS_COLORARG1: m_tss0ColorArg1 = value; break;
      case D3DTSS_COLORARG2: m_tss0ColorArg2 = value; break;
      case D3DTSS_ALPHAOP: m_tss0AlphaOp = value; break;
      case D3DTSS_ALPHAARG1: m_tss0AlphaArg1 = value; break;
      case D3DTSS_ALPHAARG2: m_tss0AlphaArg2 = value; break;
      default: break;
    }
  } else {
    switch (type) {
      case D3DTSS_COLOROP: m_tss1ColorOp = value; break;
      case D3DTSS_COLORARG1: m_tss1ColorArg1 = value; break;
      case D3DTSS_COLORARG2: m_tss1ColorArg2 = value; break;
      case D3DTSS_ALPHAOP: m_tss1AlphaOp = value; break;
      case D3DTSS_ALPHAARG1: m_tss1AlphaArg1 = value; break;
      case D3DTSS_ALPHAARG2: m_tss1AlphaArg2 = value; break;
      default: break;
    }
  }
  return S_OK;
}

// Sets parameters on whatever texture is bound to GL_TEXTURE_2D on the active unit, so t must be
// bound there first, as SetupGLUniforms does. Otherwise another texture is changed while t's cache
// records the values as sent.
void IDirect3DDevice8::ApplyStageSampler(int stage, IDirect3DTexture8* t) {
  const StageSampler& s = m_stageSampler[stage];
  const GLint wanted[4] = {D3DWrapToGL(s.addressU), D3DWrapToGL(s.addressV), D3DFilterToGL(s.minFilter, false),
                           D3DFilterToGL(s.magFilter, true)};
  static constexpr GLenum kParameter[4] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_MIN_FILTER,
                                           GL_TEXTURE_MAG_FILTER};
  // A texture remembers what it was given, so the common draw (states unchanged) makes no call.
  for (int i = 0; i < 4; ++i) {
    if (t->m_glSampler[i] == wanted[i]) continue;
    glTexParameteri(GL_TEXTURE_2D, kParameter[i], wanted[i]);
    t->m_glSampler[i] = wanted[i];
  }
}

HRESULT IDirect3DDevice8::SetTexture(DWORD stage, IDirect3DTexture8* texture) {
  // Stages 0-3 are stored, though the draw setup here reads only stages 0 and 1; higher stages are
  // ignored.
  if (stage < 4) m_textures[stage] = texture;
  return S_OK;
}

// ---- Transforms, material, shader constants ----

HRESULT IDirect3DDevice8::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* m) {
  // Only world, view and projection are kept; any other transform type is ignored.
  D3DXMATRIX* target = type == D3DTS_WORLD ? &m_matWorld
                       : type == D3DTS_VIEW ? &m_matView
                       : type == D3DTS_PROJECTION ? &m_matProj
                                                  : nullptr;
  if (!target) return S_OK;
  std::memcpy(target->m, m->m, sizeof(target->m));
  // UpdateWVP recomputes the products lazily, at the next draw.
  m_wvpDirty = true;
  return S_OK;
}

HRESULT IDirect3DDevice8::GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* out) {
  D3DXMATRIX m;
  // An unknown type reads back as identity.
  if (type == D3DTS_WORLD) m = m_matWorld;
  else if (type == D3DTS_VIEW) m = m_matView;
  else if (type == D3DTS_PROJECTION) m = m_matProj;
  else D3DXMatrixIdentity(&m);
  std::memcpy(out->m, m.m, sizeof(out->m));
  return S_OK;
}

void IDirect3DDevice8::UpdateWVP() {
  if (!m_wvpDirty) return;
  // Uses the D3DX row-vector order of world, then view, then projection, giving WV and WVP for
  // SetupGLUniforms.
  D3DXMatrixMultiply(&m_matWV, &m_matWorld, &m_matView);
  D3DXMatrixMultiply(&m_matWVP, &m_matWV, &m_matProj);
  m_wvpDirty = false;
}

HRESULT IDirect3DDevice8::SetMaterial(const D3DMATERIAL8* material) {
  if (!material) return S_OK;
  // Truncated toward zero and cut to 8 bits, without clamping: 1.5 becomes 382 & 0xFF.
  const D3DCOLORVALUE& d = material->Diffuse;
  m_matDiffuse = ColorChannelByte(d.a) << 24 | ColorChannelByte(d.r) << 16 | ColorChannelByte(d.g) << 8 |
                 ColorChannelByte(d.b);
  return S_OK;
}

HRESULT IDirect3DDevice8::SetVertexShader(DWORD handle) {
  // Every shader change clears env-map mode and only constant register 48 sets it, so that
  // constant must be set after the shader.
  m_envMapMode = false;
  // There are three cases. A handle carrying kFalloffShaderBit is an FVF plus the effect shader; a
  // plain FVF with a position bit turns the effect off; any other handle keeps the previous FVF
  // and turns the effect on.
  if (handle & kFalloffShaderBit) {
    m_fvf = handle & ~kFalloffShaderBit;
    m_effectShaderActive = true;
  } else if (handle & (D3DFVF_XYZ | D3DFVF_XYZRHW)) {
    m_fvf = handle;
    m_effectShaderActive = false;
  } else {
    m_effectShaderActive = true;
  }
  return S_OK;
}

HRESULT IDirect3DDevice8::SetVertexShaderConstant(DWORD reg, const void* data, DWORD count) {
  const float* v = static_cast<const float*>(data);
  // Each register takes four floats from data, which must hold count * 4 of them: reg 5 with count
  // 4 fills all of m_normalInv row by row. Registers other than 5-8, 15, 16 and 48 are stepped
  // over, and 48 only switches env-map mode without using its values.
  for (DWORD i = 0; i < count; ++i, v += 4) {
    const DWORD r = reg + i;
    if (r >= 5 && r <= 8) {
      std::memcpy(&m_normalInv[(r - 5) * 4], v, 4 * sizeof(float));
    } else if (r == 15) {
      std::memcpy(m_falloffFront, v, sizeof(m_falloffFront));
    } else if (r == 16) {
      std::memcpy(m_falloffDelta, v, sizeof(m_falloffDelta));
    } else if (r == 48) {
      m_envMapMode = true;
    }
  }
  return S_OK;
}

HRESULT IDirect3DDevice8::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* vb, UINT stride) {
  if (stream == 0) {
    m_streamVB = vb;
    m_streamStride = stride;
  }
  return S_OK;
}

HRESULT IDirect3DDevice8::SetIndices(IDirect3DIndexBuffer8* ib, UINT baseVertex) {
  m_streamIB = ib;
  m_baseVertex = baseVertex;
  return S_OK;
}

// ---- Resources ----

HRESULT IDirect3DDevice8::CreateTexture(UINT width, UINT height, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                        IDirect3DTexture8** out) {
  *out = nullptr;
  BYTE* pixels = nullptr;
  // A zero width or height makes a texture with no pixels and no GL object. A nonzero size whose
  // copy size or allocation comes to nothing fails instead.
  if (width && height) {
    const size_t bytes = TextureCopyBytes(width, height);
    pixels = bytes ? static_cast<BYTE*>(AllocCpuCopy(bytes, true)) : nullptr;
    if (!pixels) return E_OUTOFMEMORY;
  }
  IDirect3DTexture8* t = new (std::nothrow) IDirect3DTexture8();
  if (!t) {
    // The pixel copy is freed here because no texture has taken ownership of it yet.
    FreeCpuCopy(pixels);
    return E_OUTOFMEMORY;
  }
  t->m_width = width;
  t->m_height = height;
  // Four bytes per pixel, so a width of 256 gives a pitch of 1024.
  t->m_pitch = static_cast<int>(width * 4);
  t->m_pixels = pixels;
  // Without a context the pixels wait in the CPU copy for the first draw that binds them.
  if (pixels && Render_HasGLContext()) {
    glActiveTexture(GL_TEXTURE0);
    t->CreateGLTexture();
  }
  *out = t;
  return S_OK;
}

HRESULT IDirect3DDevice8::CreateVertexBuffer(UINT length, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer8** out) {
  *out = nullptr;
  IDirect3DVertexBuffer8* vb = new (std::nothrow) IDirect3DVertexBuffer8(length);
  if (!vb) return E_OUTOFMEMORY;
  // The constructor can leave m_data null; Release then disposes of the half-made buffer instead
  // of handing it out.
  if (!vb->m_data) {
    vb->Release();
    return E_OUTOFMEMORY;
  }
  *out = vb;
  return S_OK;
}

HRESULT IDirect3DDevice8::CreateIndexBuffer(UINT length, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer8** out) {
  *out = nullptr;
  IDirect3DIndexBuffer8* ib = new (std::nothrow) IDirect3DIndexBuffer8(length);
  if (!ib) return E_OUTOFMEMORY;
  if (!ib->m_data) {
    ib->Release();
    return E_OUTOFMEMORY;
  }
  *out = ib;
  return S_OK;
}

HRESULT IDirect3DDevice8::GetBackBuffer(int, DWORD, IDirect3DSurface8** out) {
  *out = new (std::nothrow) IDirect3DSurface8();
  return *out ? S_OK : E_OUTOFMEMORY;
}

// ---- The program's side of a draw ----

DrawUniforms IDirect3DDevice8::DecideDrawUniforms(const FVFLayout& layout) const {
  // Turns the recorded fixed-function state into the integer codes and values the shader takes,
  // without any GL calls; SetupGLUniforms sends the result.
  DrawUniforms u = {};
  u.vertexMode = layout.hasRHW ? 1 : 0;
  u.normalType = layout.hasNormal ? 1 : layout.hasPackedNormal ? 2 : 0;
  u.envMapMode = m_envMapMode ? 1 : 0;

  // Stage 0 samples only when its texture has a GL object and some colour or alpha argument reads
  // the texture. Stage 1 needs a GL object and an alpha operation other than disable; its colour
  // operation is not considered.
  const bool tex0Valid = m_textures[0] && m_textures[0]->m_glTexture != 0;
  const bool stage0ReadsTexture = m_tss0ColorArg1 == D3DTA_TEXTURE || m_tss0ColorArg2 == D3DTA_TEXTURE ||
                                  m_tss0AlphaArg1 == D3DTA_TEXTURE || m_tss0AlphaArg2 == D3DTA_TEXTURE;
  const bool hasTex0 = tex0Valid && stage0ReadsTexture;
  const bool tex1Valid = m_textures[1] && m_textures[1]->m_glTexture != 0;
  const bool hasTex1 = tex1Valid && m_tss1AlphaOp != D3DTOP_DISABLE;
  u.hasTex0 = hasTex0;
  u.hasTex1 = hasTex1;
  // The stage-1 codes are 1 only for an alpha MODULATE or a colour ADD that names the texture as
  // an argument.
  u.tex1AlphaOp = (hasTex1 && m_tss1AlphaOp == D3DTOP_MODULATE &&
                   (m_tss1AlphaArg1 == D3DTA_TEXTURE || m_tss1AlphaArg2 == D3DTA_TEXTURE))
                      ? 1
                      : 0;
  u.tex1ColorOp = (hasTex1 && m_tss1ColorOp == D3DTOP_ADD &&
                   (m_tss1ColorArg1 == D3DTA_TEXTURE || m_tss1ColorArg2 == D3DTA_TEXTURE))
                      ? 1
                      : 0;

  const bool shaded = layout.hasNormal || layout.hasPackedNormal || m_effectShaderActive;
  // Shaded geometry gives 0, unlit geometry with per-vertex colour gives 1, and unlit geometry
  // without it gives 4.
  const int vertexSource = shaded ? 0 : layout.hasDiffuse ? 1 : 4;

  // Colour source from the stage-0 colour operation.
  auto selectColor = [&](DWORD arg) { return arg == D3DTA_TFACTOR ? 2 : arg == D3DTA_DIFFUSE ? vertexSource : 3; };
  switch (m_tss0ColorOp) {
    case D3DTOP_DISABLE: u.colorSource = shaded ? 0 : 4; break;
    case D3DTOP_SELECTARG1: u.colorSource = selectColor(m_tss0ColorArg1); break;
    case D3DTOP_SELECTARG2: u.colorSource = selectColor(m_tss0ColorArg2); break;
    case D3DTOP_MODULATE:
      u.colorSource = selectColor(m_tss0ColorArg1 == D3DTA_TEXTURE ? m_tss0ColorArg2 : m_tss0ColorArg1);
      break;
    default: u.colorSource = 3; break;
  }

  // Alpha source from the stage-0 alpha operation.
  const int diffuseAlpha = shaded ? 0 : 2;
  auto selectAlpha = [&](DWORD arg) { return arg == D3DTA_TFACTOR ? 1 : arg == D3DTA_DIFFUSE ? diffuseAlpha : 3; };
  const DWORD a1 = m_tss0AlphaArg1, a2 = m_tss0AlphaArg2;
  switch (m_tss0AlphaOp) {
    case D3DTOP_DISABLE: u.alphaSource = 0; break;
    case D3DTOP_SELECTARG1: u.alphaSource = selectAlpha(a1); break;
    case D3DTOP_SELECTARG2: u.alphaSource = selectAlpha(a2); break;
    case D3DTOP_MODULATE:
      // When the texture is one argument, the other argument decides; otherwise only diffuse times
      // factor gives 1. TEXTURE with DIFFUSE on shaded geometry gives 0, and TEXTURE with TFACTOR
      // gives 1.
      if (a1 == D3DTA_TEXTURE || a2 == D3DTA_TEXTURE) {
        const DWORD other = a1 == D3DTA_TEXTURE ? a2 : a1;
        u.alphaSource = other == D3DTA_TFACTOR ? 1 : other == D3DTA_DIFFUSE ? diffuseAlpha : 0;
      } else {
        const bool diffuseTimesFactor =
            (a1 == D3DTA_DIFFUSE && a2 == D3DTA_TFACTOR) || (a1 == D3DTA_TFACTOR && a2 == D3DTA_DIFFUSE);
        u.alphaSource = diffuseTimesFactor ? 1 : 0;
      }
      break;
    default: u.alphaSource = 0; break;
  }

  // A stage-1 modulate by the texture factor without a stage-1 texture scales the alpha.
  u.alphaMul = 1.0f;
  if (m_tss1AlphaOp == D3DTOP_MODULATE && !hasTex1) {
    const DWORD n = m_tss1AlphaArg1 == D3DTA_CURRENT ? m_tss1AlphaArg2 : m_tss1AlphaArg1;
    // The argument other than CURRENT is checked, and the top byte of the texture factor becomes
    // the multiplier: 0x80FFFFFF gives 128 / 255.
    if (n == D3DTA_TFACTOR) u.alphaMul = static_cast<float>(m_texFactor >> 24) / 255.0f;
  }

  // Codes 1, 2 and 3 follow a texture SELECTARG, MODULATE and ADD respectively; each needs a
  // usable stage-0 texture and is 0 without one.
  switch (m_tss0ColorOp) {
    case D3DTOP_SELECTARG1: u.fragColorOp = (m_tss0ColorArg1 == D3DTA_TEXTURE && hasTex0) ? 1 : 0; break;
    case D3DTOP_SELECTARG2: u.fragColorOp = (m_tss0ColorArg2 == D3DTA_TEXTURE && hasTex0) ? 1 : 0; break;
    case D3DTOP_MODULATE: u.fragColorOp = hasTex0 ? 2 : 0; break;
    case D3DTOP_ADD: u.fragColorOp = hasTex0 ? 3 : 0; break;
    default: u.fragColorOp = 0; break;
  }
  switch (m_tss0AlphaOp) {
    case D3DTOP_SELECTARG1: u.fragAlphaOp = (a1 == D3DTA_TEXTURE && hasTex0) ? 1 : 0; break;
    case D3DTOP_SELECTARG2: u.fragAlphaOp = (a2 == D3DTA_TEXTURE && hasTex0) ? 1 : 0; break;
    case D3DTOP_MODULATE: u.fragAlphaOp = ((a1 == D3DTA_TEXTURE || a2 == D3DTA_TEXTURE) && hasTex0) ? 2 : 0; break;
    default: u.fragAlphaOp = 0; break;
  }

  // A disabled alpha test sends a reference of 0.
  u.alphaRef = m_alphaTestEnabled ? m_alphaRef : 0.0f;

  // A D3DCOLOR holds ARGB and this returns RGBA in 0 ... 1, so 0x80FF0000 gives (1, 0, 0, 0.502).
  auto toRGBA = [](D3DCOLOR c, float* out) {
    out[0] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(c & 0xFF) / 255.0f;
    out[3] = static_cast<float>(c >> 24) / 255.0f;
  };
  toRGBA(m_texFactor, u.tfactor);
  toRGBA(m_matDiffuse, u.matDiffuse);
  return u;
}

void IDirect3DDevice8::SetupGLUniforms(const FVFLayout& layout) {
  QOR_REQUIRE_GL_CONTEXT();
  // A texture made while there was no context gets its GL object at the first draw with it.
  for (IDirect3DTexture8* t : {m_textures[0], m_textures[1]})
    if (t && !t->m_glTexture && t->m_pixels && t->m_width && t->m_height) t->CreateGLTexture();
  glUseProgram(g_gl.program);
  glBindVertexArray(g_gl.vao);
  // Recomputes the products only if a transform changed since the last draw.
  UpdateWVP();

  GLSetUniformMatrix(kSlot_u_WVP, &m_matWVP.m[0][0], false);
  GLSetUniformMatrix(kSlot_u_WorldView, &m_matWV.m[0][0], false);
  GLSetUniformVec4(kSlot_u_FalloffFront, m_falloffFront);
  GLSetUniformVec4(kSlot_u_FalloffDelta, m_falloffDelta);
  GLSetUniformMatrix(kSlot_u_NormalInv, m_normalInv, true);

  const DrawUniforms u = DecideDrawUniforms(layout);
  GLSetUniformVec4(kSlot_u_TFactor, u.tfactor);
  GLSetUniformVec4(kSlot_u_MatDiffuse, u.matDiffuse);
  GLSetUniformInt(kSlot_u_VertexMode, u.vertexMode);
  GLSetUniformInt(kSlot_u_NormalType, u.normalType);
  GLSetUniformInt(kSlot_u_EnvMapMode, u.envMapMode);

  // Unit 1 is bound first and unit 0 last, so unit 0 stays active after setup. Each sampler is
  // applied right after its texture is bound, as ApplyStageSampler needs, and an unused stage gets
  // g_gl.whiteTex.
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, u.hasTex1 ? m_textures[1]->m_glTexture : g_gl.whiteTex);
  if (u.hasTex1) ApplyStageSampler(1, m_textures[1]);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, u.hasTex0 ? m_textures[0]->m_glTexture : g_gl.whiteTex);
  if (u.hasTex0) ApplyStageSampler(0, m_textures[0]);

  GLSetUniformInt(kSlot_u_HasTex1, u.hasTex1 ? 1 : 0);
  GLSetUniformInt(kSlot_u_Tex1AlphaOp, u.tex1AlphaOp);
  GLSetUniformInt(kSlot_u_Tex1ColorOp, u.tex1ColorOp);
  GLSetUniformInt(kSlot_u_ColorSource, u.colorSource);
  GLSetUniformInt(kSlot_u_AlphaSource, u.alphaSource);
  GLSetUniformFloat(kSlot_u_AlphaMul, u.alphaMul);
  GLSetUniformInt(kSlot_u_FragColorOp, u.fragColorOp);
  GLSetUniformInt(kSlot_u_FragAlphaOp, u.fragAlphaOp);
  GLSetUniformFloat(kSlot_u_AlphaRef, u.alphaRef);
}

void IDirect3DDevice8::SetupVertexAttribs(const FVFLayout& layout, UINT stride, size_t offset) {
  // Uses whatever buffer GL has bound as GL_ARRAY_BUFFER, so the caller must bind the vertex
  // buffer first.
  GLint arrayBuffer = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
  SetupVertexAttribsFor(static_cast<GLuint>(arrayBuffer), layout, stride, offset);
}

void IDirect3DDevice8::SetupVertexAttribsFor(GLuint buffer, const FVFLayout& layout, UINT stride, size_t offset) {
  // The pointers already in the vertex array are kept when nothing about them changed.
  if (!GLAttribBindingChanged(buffer, offset, stride, layout)) return;

  // With a buffer bound, the attribute pointers are byte offsets into it, passed as pointer
  // values.
  auto at = [offset](size_t componentOffset) { return reinterpret_cast<const void*>(offset + componentOffset); };
  glEnableVertexAttribArray(g_gl.a_Position);
  // Transformed (RHW) vertices give four position components, others three.
  glVertexAttribPointer(g_gl.a_Position, layout.hasRHW ? 4 : 3, GL_FLOAT, GL_FALSE, stride, at(0));

  if (layout.hasNormal) {
    glEnableVertexAttribArray(g_gl.a_Normal);
    glVertexAttribPointer(g_gl.a_Normal, 3, GL_FLOAT, GL_FALSE, stride, at(layout.normalOff));
  } else {
    // A missing attribute is disabled and given a constant value instead: normal (0, 0, 1), white
    // diffuse, texture coordinate (0, 0).
    glDisableVertexAttribArray(g_gl.a_Normal);
    glVertexAttrib3f(g_gl.a_Normal, 0.0f, 0.0f, 1.0f);
  }

  // Applies only when the program has the packed-normal input. That input shares normalOff with
  // the float normal and is read as one unsigned integer, unconverted.
  if (g_gl.a_PackedNrm >= 0) {
    if (layout.hasPackedNormal) {
      glEnableVertexAttribArray(g_gl.a_PackedNrm);
      glVertexAttribIPointer(g_gl.a_PackedNrm, 1, GL_UNSIGNED_INT, stride, at(layout.normalOff));
    } else {
      glDisableVertexAttribArray(g_gl.a_PackedNrm);
      glVertexAttribI4ui(g_gl.a_PackedNrm, 0, 0, 0, 0);
    }
  }

  if (layout.hasDiffuse) {
    glEnableVertexAttribArray(g_gl.a_Diffuse);
    glVertexAttribPointer(g_gl.a_Diffuse, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(layout.colorOff));
  } else {
    glDisableVertexAttribArray(g_gl.a_Diffuse);
    glVertexAttrib4f(g_gl.a_Diffuse, 1.0f, 1.0f, 1.0f, 1.0f);
  }

  if (layout.texCount > 0) {
    glEnableVertexAttribArray(g_gl.a_TexCoord);
    glVertexAttribPointer(g_gl.a_TexCoord, 2, GL_FLOAT, GL_FALSE, stride, at(layout.texOff));
  } else {
    glDisableVertexAttribArray(g_gl.a_TexCoord);
    glVertexAttrib2f(g_gl.a_TexCoord, 0.0f, 0.0f);
  }
}
