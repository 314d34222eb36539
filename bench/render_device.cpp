// Per-frame CPU cost of the device layer against a hand-written direct-GL baseline that draws
// the same geometry with the same program, sending uniforms only when they change and using
// static vertex and index buffers throughout.
//
// A frame draws N objects, a quarter of each kind, interleaved as a scene tree would:
//   - falloff spheres through DrawIndexedPrimitive (own world matrix and falloff colours);
//   - textured quads through DrawPrimitiveUP quad lists (texture x texture factor);
//   - stage-1 masked quads through DrawPrimitive quad lists from a vertex buffer;
//   - text-like glyph meshes through DrawIndexedPrimitiveUP in the material colour.
// The target is 64 x 64 and the objects small, so rasterising costs little; every frame ends
// with glFinish. The device frame sets its states the way the engine's materials do (every
// state, every draw), and the two kinds of objects with a world transform go through the
// engine's facade as a transform node does: CorvanePushWorld, CorvaneMultWorld,
// CorvaneUpdateWorld (world transform, falloff frame constants with their inverse, texture and
// lighting reset), draw, CorvanePopWorld (which updates the world again). The baseline sends
// precomputed matrices. Both frames must give identical pixels.
//
// Each measurement is a steady state: 30 frames to warm up, then 300 frames (QOR_BENCH_FRAMES)
// timed with the main thread's CPU clock, reported as time per frame (one benchmark iteration,
// manual time). On a software GL driver most of that time is the driver rasterising on the
// calling thread: render_device.sh also counts the measured frames' instructions with callgrind,
// split into the driver's and our own (bench/own_instructions.py).
// BM_DeviceFrame/N measures the device, BM_DirectGLFrame/N the baseline; run each in a process
// of its own with repetitions, so neither side inherits the other's driver caches or heap.
// BM_PixelsIdentical/N draws one frame of each and fails when their pixels differ.
// bench/render_device.sh does all of that for N = 100, 500 and 2000 (alternating processes,
// several repetitions) and prints each side's median and spread and the ratio of the medians
// (target: at most 1.5 at N = 2000). A release build under an X server:
//   bench/render_device.sh build/release
#include "platform/gl.h"
#include "render/corvane.h"
#include "support/device_harness.h"
#include "support/meshes.h"
#include "thread_seconds.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kSize = 64;
constexpr int kPalette = 8;

D3DCOLOR PaletteColor(int i) {
  static const D3DCOLOR colors[kPalette] = {0xFFFF8040, 0xFF40FF80, 0xFF8040FF, 0xFFFFFF40,
                                            0xFF40FFFF, 0xFFFF40FF, 0xFFC0C0C0, 0xFF80A0FF};
  return colors[i % kPalette];
}

void ToRGBA(D3DCOLOR c, float* out) {
  out[0] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
  out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>(c & 0xFF) / 255.0f;
  out[3] = static_cast<float>(c >> 24) / 255.0f;
}

// Everything both frames draw, built once per object count.
struct Scene {
  int n = 0;
  D3DXMATRIX view, proj;
  std::vector<D3DXMATRIX> worlds;         // per object
  std::vector<D3DXMATRIX> normalInverse;  // inverse of world x view, per object
  qortest::IndexedMesh sphere, glyphs;
  std::vector<qortest::ScreenTexVertex> quadVertices;  // 4 per object (quads and masks)
  float sideColors[kPalette][4], deltaColors[kPalette][4];
};

Scene BuildScene(int n) {
  Scene s;
  s.n = n;
  D3DXMatrixIdentity(&s.view);
  D3DXMatrixPerspectiveFovLH(&s.proj, 3.14159265f / 2, 1.0f, 0.5f, 100.0f);
  s.sphere = qortest::BuildSphere(0.15f, 12, 8);
  s.glyphs = qortest::BuildGlyphRow(6, 8, -0.3f, 0.0f, 0.1f);
  const int side = 48;  // objects on a grid in front of the camera
  for (int i = 0; i < n; ++i) {
    D3DXMATRIX w;
    const float x = -4.0f + 8.0f * static_cast<float>(i % side) / side;
    const float y = -4.0f + 8.0f * static_cast<float>((i / side) % side) / side;
    D3DXMatrixTranslation(&w, x, y, 6.0f + 0.001f * static_cast<float>(i));
    s.worlds.push_back(w);
    D3DXMATRIX wv = w * s.view, inv;
    D3DXMatrixInverse(&inv, nullptr, &wv);
    s.normalInverse.push_back(inv);
    const float px = static_cast<float>((i * 7) % (kSize - 4)), py = static_cast<float>((i * 13) % (kSize - 4));
    const D3DCOLOR c = PaletteColor(i);
    const qortest::ScreenTexVertex q[4] = {{px, py, 0, 1, c, 0, 0},
                                           {px + 4, py, 0, 1, c, 1, 0},
                                           {px + 4, py + 4, 0, 1, c, 1, 1},
                                           {px, py + 4, 0, 1, c, 0, 1}};
    s.quadVertices.insert(s.quadVertices.end(), q, q + 4);
  }
  for (int p = 0; p < kPalette; ++p) {
    float front[4];
    ToRGBA(PaletteColor(p), front);
    ToRGBA(PaletteColor(p + 3) & 0x80FFFFFF, s.sideColors[p]);
    for (int k = 0; k < 4; ++k) s.deltaColors[p][k] = front[k] - s.sideColors[p][k];
  }
  return s;
}

// The GL context, device and the resources both frames share.
struct Bench {
  qortest::DeviceHarness h;
  IDirect3DDevice8* dev = nullptr;
  IDirect3DTexture8* textures[4] = {};
  IDirect3DTexture8* mask = nullptr;
  IDirect3DVertexBuffer8* sphereVB = nullptr;
  IDirect3DIndexBuffer8* sphereIB = nullptr;
  IDirect3DVertexBuffer8* quadVB = nullptr;  // the mask quads
  Scene scene;

  // Direct-GL objects of the baseline.
  GLuint vaoSphere = 0, vaoQuads = 0, vaoGlyphs = 0;
  GLuint sphereVBO = 0, sphereIBO = 0, quadVBO = 0, quadIBO = 0, glyphVBO = 0, glyphIBO = 0;

  bool Open() {
    if (!h.Open(kSize, kSize)) {
      std::fprintf(stderr, "bench: %s\n", h.error().c_str());
      return false;
    }
    dev = h.dev();
    g_pD3DDev = dev;
    if (!g_worldStack && D3DXCreateMatrixStack(0, &g_worldStack) != S_OK) return false;
    for (int t = 0; t < 4; ++t) {
      textures[t] = qortest::MakeTexture(dev, 16, 16, [t](UINT x, UINT y) {
        return 0xFF000000u | (((x * 16) & 0xFF) << 16) | (((y * 16) & 0xFF) << 8) | (64u * static_cast<UINT>(t));
      });
    }
    mask = qortest::MakeTexture(dev, 16, 16, [](UINT x, UINT y) {
      const int dx = static_cast<int>(x) - 8, dy = static_cast<int>(y) - 8;
      const int a = 255 - (dx * dx + dy * dy) * 4;
      return static_cast<DWORD>(a < 0 ? 0 : a) << 24 | 0xFFFFFFu;
    });
    return true;
  }

  void Prepare(int n) {
    if (scene.n == n) return;
    scene = BuildScene(n);
    ReleaseBuffers();
    BYTE* data = nullptr;
    const qortest::IndexedMesh& s = scene.sphere;
    dev->CreateVertexBuffer(static_cast<UINT>(s.vertices.size()), 0, s.fvf, D3DPOOL_DEFAULT, &sphereVB);
    sphereVB->Lock(0, 0, &data, 0);
    std::memcpy(data, s.vertices.data(), s.vertices.size());
    dev->CreateIndexBuffer(static_cast<UINT>(s.indices.size() * 2), 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &sphereIB);
    sphereIB->Lock(0, 0, &data, 0);
    std::memcpy(data, s.indices.data(), s.indices.size() * 2);
    const size_t quadBytes = scene.quadVertices.size() * sizeof(qortest::ScreenTexVertex);
    dev->CreateVertexBuffer(static_cast<UINT>(quadBytes), 0, qortest::kScreenTexVertexFVF, D3DPOOL_DEFAULT, &quadVB);
    quadVB->Lock(0, 0, &data, 0);
    std::memcpy(data, scene.quadVertices.data(), quadBytes);

    // Baseline buffers: the same bytes, static.
    glBindVertexArray(0);
    auto staticBuffer = [](GLenum target, const void* bytes, size_t size) {
      GLuint name = 0;
      glGenBuffers(1, &name);
      glBindBuffer(target, name);
      glBufferData(target, static_cast<GLsizeiptr>(size), bytes, GL_STATIC_DRAW);
      return name;
    };
    sphereVBO = staticBuffer(GL_ARRAY_BUFFER, s.vertices.data(), s.vertices.size());
    glyphVBO = staticBuffer(GL_ARRAY_BUFFER, scene.glyphs.vertices.data(), scene.glyphs.vertices.size());
    quadVBO = staticBuffer(GL_ARRAY_BUFFER, scene.quadVertices.data(), quadBytes);
    const WORD quadIndices[6] = {0, 1, 2, 0, 2, 3};

    glGenVertexArrays(1, &vaoSphere);
    glBindVertexArray(vaoSphere);
    glBindBuffer(GL_ARRAY_BUFFER, sphereVBO);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
    sphereIBO = staticBuffer(GL_ELEMENT_ARRAY_BUFFER, s.indices.data(), s.indices.size() * 2);

    glGenVertexArrays(1, &vaoQuads);
    glBindVertexArray(vaoQuads);
    glBindBuffer(GL_ARRAY_BUFFER, quadVBO);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 28, nullptr);
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, 28, reinterpret_cast<void*>(16));
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, 28, reinterpret_cast<void*>(20));
    quadIBO = staticBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIndices, sizeof(quadIndices));

    glGenVertexArrays(1, &vaoGlyphs);
    glBindVertexArray(vaoGlyphs);
    glBindBuffer(GL_ARRAY_BUFFER, glyphVBO);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    glyphIBO = staticBuffer(GL_ELEMENT_ARRAY_BUFFER, scene.glyphs.indices.data(), scene.glyphs.indices.size() * 2);
    glBindVertexArray(0);
    InvalidateGLStateCache();
  }

  void ReleaseBuffers() {
    if (sphereVB) sphereVB->Release();
    if (sphereIB) sphereIB->Release();
    if (quadVB) quadVB->Release();
    sphereVB = nullptr;
    sphereIB = nullptr;
    quadVB = nullptr;
    GLuint buffers[] = {sphereVBO, sphereIBO, quadVBO, quadIBO, glyphVBO, glyphIBO};
    glDeleteBuffers(6, buffers);
    GLuint arrays[] = {vaoSphere, vaoQuads, vaoGlyphs};
    glDeleteVertexArrays(3, arrays);
    sphereVBO = sphereIBO = quadVBO = quadIBO = glyphVBO = glyphIBO = 0;
    vaoSphere = vaoQuads = vaoGlyphs = 0;
  }

  // ---- The device frame: the calls the engine's materials and nodes make ----
  void Stage(DWORD stage, DWORD colorOp, DWORD colorArg1, DWORD colorArg2, DWORD alphaOp, DWORD alphaArg1,
             DWORD alphaArg2) {
    dev->SetTextureStageState(stage, D3DTSS_COLOROP, colorOp);
    dev->SetTextureStageState(stage, D3DTSS_COLORARG1, colorArg1);
    dev->SetTextureStageState(stage, D3DTSS_COLORARG2, colorArg2);
    dev->SetTextureStageState(stage, D3DTSS_ALPHAOP, alphaOp);
    dev->SetTextureStageState(stage, D3DTSS_ALPHAARG1, alphaArg1);
    dev->SetTextureStageState(stage, D3DTSS_ALPHAARG2, alphaArg2);
  }

  void DeviceFrame() {
    const Scene& s = scene;
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    g_matView = s.view;
    g_matProjection = s.proj;
    dev->SetTransform(D3DTS_VIEW, &s.view);
    dev->SetTransform(D3DTS_PROJECTION, &s.proj);
    CorvaneIdentityWorld();
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    for (int i = 0; i < s.n; ++i) {
      const int p = i % kPalette;
      switch (i % 4) {
        case 0:  // falloff sphere
          CorvanePushWorld();
          CorvaneMultWorld(&s.worlds[i]);
          CorvaneUpdateWorld();
          dev->SetVertexShader(kFalloffShaderBit | s.sphere.fvf);
          Stage(0, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT);
          Stage(1, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT);
          dev->SetVertexShaderConstant(15, s.sideColors[p], 1);
          dev->SetVertexShaderConstant(16, s.deltaColors[p], 1);
          dev->SetStreamSource(0, sphereVB, s.sphere.stride);
          dev->SetIndices(sphereIB, 0);
          dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, s.sphere.vertexCount, 0, s.sphere.faceCount);
          CorvanePopWorld();
          break;
        case 1:  // textured quad x texture factor, from memory
          dev->SetTexture(0, textures[p % 4]);
          dev->SetRenderState(D3DRS_TEXTUREFACTOR, PaletteColor(p));
          Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR);
          Stage(1, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT);
          dev->SetVertexShader(qortest::kScreenTexVertexFVF);
          dev->DrawPrimitiveUP(D3DPT_QUADLIST, 1, &s.quadVertices[static_cast<size_t>(i) * 4],
                               sizeof(qortest::ScreenTexVertex));
          break;
        case 2:  // stage-1 mask over the vertex colour, from the vertex buffer
          dev->SetTexture(0, nullptr);
          dev->SetTexture(1, mask);
          Stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
          Stage(1, D3DTOP_DISABLE, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TEXTURE);
          dev->SetVertexShader(qortest::kScreenTexVertexFVF);
          dev->SetStreamSource(0, quadVB, sizeof(qortest::ScreenTexVertex));
          dev->DrawPrimitive(D3DPT_QUADLIST, static_cast<UINT>(i) * 4, 1);
          dev->SetTexture(1, nullptr);
          break;
        default: {  // text-like mesh in the material colour, from memory
          CorvanePushWorld();
          CorvaneMultWorld(&s.worlds[i]);
          CorvaneUpdateWorld();
          D3DMATERIAL8 material = {};
          float c[4];
          ToRGBA(PaletteColor(p + 1), c);
          material.Diffuse = {c[0], c[1], c[2], c[3]};
          dev->SetMaterial(&material);
          Stage(0, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT);
          Stage(1, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT);
          dev->SetVertexShader(s.glyphs.fvf);
          dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, s.glyphs.vertexCount, s.glyphs.faceCount,
                                      s.glyphs.indices.data(), D3DFMT_INDEX16, s.glyphs.vertices.data(),
                                      s.glyphs.stride);
          CorvanePopWorld();
          break;
        }
      }
    }
    dev->EndScene();
    glFinish();
  }

  // ---- The direct-GL baseline ----
  struct Shadow {
    bool known = false;
    float v[16];
  };
  Shadow shadow[kGLUniformCount];

  void Uniform(GLUniformSlot slot, const float* v, int count, bool matrixTranspose = false) {
    Shadow& s = shadow[slot];
    if (s.known && std::memcmp(s.v, v, sizeof(float) * count) == 0) return;
    s.known = true;
    std::memcpy(s.v, v, sizeof(float) * count);
    const GLint loc = GLUniformLocation(slot);
    if (count == 16) glUniformMatrix4fv(loc, 1, matrixTranspose ? GL_TRUE : GL_FALSE, v);
    else if (count == 4) glUniform4fv(loc, 1, v);
    else if (count == 2) glUniform2fv(loc, 1, v);
    else glUniform1f(loc, v[0]);
  }
  void UniformInt(GLUniformSlot slot, int value) {
    const float f = static_cast<float>(value);
    Shadow& s = shadow[slot];
    if (s.known && s.v[0] == f) return;
    s.known = true;
    s.v[0] = f;
    glUniform1i(GLUniformLocation(slot), value);
  }
  // The integer uniforms of one kind of draw, in slot order of the table below.
  void Mode(int vertexMode, int normalType, int colorSource, int alphaSource, int fragColorOp, int fragAlphaOp,
            int hasTex1, int tex1AlphaOp) {
    UniformInt(kSlot_u_VertexMode, vertexMode);
    UniformInt(kSlot_u_NormalType, normalType);
    UniformInt(kSlot_u_ColorSource, colorSource);
    UniformInt(kSlot_u_AlphaSource, alphaSource);
    UniformInt(kSlot_u_FragColorOp, fragColorOp);
    UniformInt(kSlot_u_FragAlphaOp, fragAlphaOp);
    UniformInt(kSlot_u_HasTex1, hasTex1);
    UniformInt(kSlot_u_Tex1AlphaOp, tex1AlphaOp);
  }
  void Transforms(int i) {
    const D3DXMATRIX wv = scene.worlds[i] * scene.view;
    const D3DXMATRIX wvp = wv * scene.proj;
    Uniform(kSlot_u_WVP, &wvp.m[0][0], 16);
    Uniform(kSlot_u_WorldView, &wv.m[0][0], 16);
    Uniform(kSlot_u_NormalInv, &scene.normalInverse[i].m[0][0], 16, true);
  }

  void BaselineFrame() {
    const Scene& s = scene;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glUseProgram(g_gl.program);
    // Constant attributes and uniforms no draw below changes.
    glVertexAttrib3f(1, 0, 0, 1);
    glVertexAttrib4f(3, 1, 1, 1, 1);
    glVertexAttrib2f(4, 0, 0);
    if (g_gl.a_PackedNrm >= 0) glVertexAttribI4ui(g_gl.a_PackedNrm, 0, 0, 0, 0);
    const float one = 1.0f, zero = 0.0f;
    Uniform(kSlot_u_AlphaMul, &one, 1);
    Uniform(kSlot_u_AlphaRef, &zero, 1);
    UniformInt(kSlot_u_EnvMapMode, 0);
    UniformInt(kSlot_u_Tex1ColorOp, 0);
    const float viewport[2] = {static_cast<float>(kSize), static_cast<float>(kSize)};
    Uniform(kSlot_u_ViewportSize, viewport, 2);
    GLuint unit1 = 0;
    for (int i = 0; i < s.n; ++i) {
      const int p = i % kPalette;
      float color[4];
      GLuint unit0 = g_gl.whiteTex;
      GLuint wantUnit1 = g_gl.whiteTex;
      switch (i % 4) {
        case 0:
          Transforms(i);
          Uniform(kSlot_u_FalloffFront, s.sideColors[p], 4);
          Uniform(kSlot_u_FalloffDelta, s.deltaColors[p], 4);
          Mode(0, 1, 0, 0, 0, 0, 0, 0);
          break;
        case 1:
          ToRGBA(PaletteColor(p), color);
          Uniform(kSlot_u_TFactor, color, 4);
          Mode(1, 0, 2, 1, 2, 2, 0, 0);
          unit0 = textures[p % 4]->m_glTexture;
          break;
        case 2:
          Mode(1, 0, 1, 2, 0, 0, 1, 1);
          wantUnit1 = mask->m_glTexture;
          break;
        default:
          Transforms(i);
          ToRGBA(PaletteColor(p + 1), color);
          // The material colour goes through 8-bit channels on the device as well.
          for (float& c : color) c = static_cast<float>(static_cast<int>(c * 255.0f)) / 255.0f;
          Uniform(kSlot_u_MatDiffuse, color, 4);
          Mode(0, 0, 4, 0, 0, 0, 0, 0);
          break;
      }
      if (wantUnit1 != unit1) {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, wantUnit1);
        glActiveTexture(GL_TEXTURE0);
        unit1 = wantUnit1;
      }
      glBindTexture(GL_TEXTURE_2D, unit0);
      switch (i % 4) {
        case 0:
          glBindVertexArray(vaoSphere);
          glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(s.sphere.indices.size()), GL_UNSIGNED_SHORT, nullptr);
          break;
        case 1:
        case 2:
          glBindVertexArray(vaoQuads);
          glDrawElementsBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, i * 4);
          break;
        default:
          glBindVertexArray(vaoGlyphs);
          glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(s.glyphs.indices.size()), GL_UNSIGNED_SHORT, nullptr);
          break;
      }
    }
    glBindVertexArray(g_gl.vao);
    glFinish();
    // The baseline set uniforms of the device's program and attribute constants.
    InvalidateGLStateCache();
  }

  // The baseline shares the program: start both from "nothing known" each time they switch.
  void ForgetShadow() {
    for (Shadow& s : shadow) s.known = false;
  }
};

Bench* TheBench() {
  static std::unique_ptr<Bench> bench;
  static bool tried = false;
  if (!tried) {
    tried = true;
    bench.reset(new Bench());
    if (!bench->Open()) bench.reset();
  }
  return bench.get();
}

constexpr int kWarmUpFrames = 30;

// Frames a measurement times: 300, or QOR_BENCH_FRAMES (fewer for a run under callgrind).
int MeasuredFrameCount() {
  const char* env = std::getenv("QOR_BENCH_FRAMES");
  const int n = env ? std::atoi(env) : 0;
  return n > 0 ? n : 300;
}

// The measured frames, a function of their own so that callgrind can count their instructions
// alone (bench/render_device.sh: --toggle-collect=*MeasuredFrames*).
__attribute__((noinline)) void MeasuredFrames(Bench& b, bool device, int frames) {
  for (int f = 0; f < frames; ++f) device ? b.DeviceFrame() : b.BaselineFrame();
}

// Main-thread CPU seconds per frame over consecutive frames of one kind, after a warm-up (the
// driver caches its vertex-fetch code for what it draws).
double MeasureFrames(Bench& b, bool device) {
  if (!device) b.ForgetShadow();
  for (int f = 0; f < kWarmUpFrames; ++f) device ? b.DeviceFrame() : b.BaselineFrame();
  const int frames = MeasuredFrameCount();
  const double t0 = ThreadSeconds();
  MeasuredFrames(b, device, frames);
  return (ThreadSeconds() - t0) / frames;
}

void MeasureSide(benchmark::State& state, bool device) {
  Bench* b = TheBench();
  if (!b) {
    state.SkipWithError("no GL context (run under xvfb-run)");
    return;
  }
  b->Prepare(static_cast<int>(state.range(0)));
  for (auto _ : state) state.SetIterationTime(MeasureFrames(*b, device));
  state.counters["frames"] = MeasuredFrameCount();
}

void BM_DeviceFrame(benchmark::State& state) { MeasureSide(state, true); }
void BM_DirectGLFrame(benchmark::State& state) { MeasureSide(state, false); }
BENCHMARK(BM_DeviceFrame)->Arg(100)->Arg(500)->Arg(2000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectGLFrame)->Arg(100)->Arg(500)->Arg(2000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PixelsIdentical(benchmark::State& state) {
  Bench* b = TheBench();
  if (!b) {
    state.SkipWithError("no GL context (run under xvfb-run)");
    return;
  }
  const int n = static_cast<int>(state.range(0));
  b->Prepare(n);
  bool identical = true;
  for (auto _ : state) {
    b->DeviceFrame();
    const std::vector<uint8_t> devicePixels = b->h.gl().ReadAll();
    b->ForgetShadow();
    b->BaselineFrame();
    identical = identical && b->h.gl().ReadAll() == devicePixels;
  }
  state.counters["pixels_identical"] = identical ? 1 : 0;
  std::printf("N = %d: pixels %s\n", n, identical ? "identical" : "DIFFERENT");
  if (!identical) state.SkipWithError("device and baseline pixels differ");
}
BENCHMARK(BM_PixelsIdentical)->Arg(100)->Arg(500)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The facade's per-node cost alone: push, multiply, update (two products, an inverse, the
// light normalisations, 14 constant registers), pop (a second update), on a device without
// GL so only the CPU work is measured.
void BM_WorldUpdatePerNode(benchmark::State& state) {
  IDirect3DDevice8* saved = g_pD3DDev;
  IDirect3DDevice8* bare = new IDirect3DDevice8();
  g_pD3DDev = bare;
  ID3DXMatrixStack* stack = nullptr;
  D3DXCreateMatrixStack(0, &stack);
  ID3DXMatrixStack* savedStack = g_worldStack;
  g_worldStack = stack;
  D3DXMatrixPerspectiveFovLH(&g_matProjection, 1.2f, 1.5f, 0.5f, 100.0f);
  const D3DXVECTOR3 eye(1, 2, -8), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&g_matView, &eye, &at, &up);
  D3DXMATRIX node;
  const D3DXVECTOR3 axis(0.3f, 1, 0.2f);
  D3DXMatrixRotationAxis(&node, &axis, 0.7f);
  node._41 = 0.5f;
  for (auto _ : state) {
    CorvanePushWorld();
    CorvaneMultWorld(&node);
    CorvaneUpdateWorld();
    CorvanePopWorld();
    benchmark::DoNotOptimize(bare->m_normalInv[0]);
  }
  g_worldStack = savedStack;
  stack->Release();
  g_pD3DDev = saved;
  bare->Release();
}
BENCHMARK(BM_WorldUpdatePerNode);

}  // namespace
