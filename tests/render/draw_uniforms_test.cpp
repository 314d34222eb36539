// The fixed-function decision (which colour, which alpha, which texture operations a draw
// uses) is a pure function of the device state: these tables run without a GL context.
#include "render/device.h"
#include "render/texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// A texture that claims a GL name without one existing, and drops the claim before release.
struct FakeTexture {
  // The texture is created directly, without a device. m_glTexture is set so the draw decision
  // sees it as having a GL name, or, with 0, as lacking one.
  explicit FakeTexture(GLuint name) : tex(new IDirect3DTexture8()) { tex->m_glTexture = name; }
  ~FakeTexture() {
    // Zeroing the name first means Release sees a texture without a GL name, which matches what
    // was really created: no GL object.
    tex->m_glTexture = 0;
    tex->Release();
  }
  IDirect3DTexture8* tex;
};

struct DeviceDeleter {
  // Devices here are made with new and ended with Release, never with delete.
  void operator()(IDirect3DDevice8* d) const { d->Release(); }
};
using DevicePtr = std::unique_ptr<IDirect3DDevice8, DeviceDeleter>;

// kNoName binds a texture whose GL name is 0. kNone binds null.
enum Tex { kNone, kValid, kNoName };

// The raw values go straight to SetTextureStageState in this order: colour op, two colour args,
// alpha op, two alpha args.
struct Stage {
  DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
};
// Used for each row's unused stage 1, and for stage 0 in the rows that describe a fresh device.
constexpr Stage kDisabled = {1, 2, 1, 1, 2, 1};

// One table case: the device inputs (shader handle, two stages, two texture slots) and every
// DrawUniforms field the row expects. why is printed on failure.
struct Row {
  const char* why;
  DWORD shader;  // vertex-shader handle (format, bit 31 for the falloff effect)
  Stage s0;
  Stage s1;
  Tex tex0, tex1;
  int colorSource, alphaSource, fragColorOp, fragAlphaOp;
  bool hasTex0, hasTex1;
  int tex1AlphaOp, tex1ColorOp;
  float alphaMul;
};

// A kNoName texture never counts as present: hasTex0 or hasTex1 stays false and its operation is
// 0. The rows expecting alphaMul 128/255 read the 0x80 alpha of the texture factor that the test
// sets.
const Row kRows[] = {
    // Colour source by stage-0 colour operation.
    {"fresh device: stage 0 disabled, no normal: material colour", 0x42, kDisabled, kDisabled, kNone, kNone, 4, 0, 0,
     0, false, false, 0, 0, 1},
    {"disabled with a normal: falloff", 0x52, kDisabled, kDisabled, kNone, kNone, 0, 0, 0, 0, false, false, 0, 0, 1},
    {"select diffuse with a vertex colour", 0x42, {2, 0, 1, 2, 0, 1}, kDisabled, kNone, kNone, 1, 2, 0, 0, false, false,
     0, 0, 1},
    {"select diffuse with a normal: falloff", 0x52, {2, 0, 1, 2, 0, 1}, kDisabled, kNone, kNone, 0, 0, 0, 0, false,
     false, 0, 0, 1},
    {"select diffuse with neither: material", 0x02, {2, 0, 1, 1, 2, 1}, kDisabled, kNone, kNone, 4, 0, 0, 0, false,
     false, 0, 0, 1},
    {"select diffuse under the falloff effect", 0x80000042, {2, 0, 1, 2, 0, 1}, kDisabled, kNone, kNone, 0, 0, 0, 0,
     false, false, 0, 0, 1},
    {"a handle without position bits selects the effect", 0x10, {2, 0, 1, 1, 2, 1}, kDisabled, kNone, kNone, 0, 0, 0,
     0, false, false, 0, 0, 1},
    {"select texture factor", 0x42, {2, 3, 1, 2, 3, 1}, kDisabled, kNone, kNone, 2, 1, 0, 0, false, false, 0, 0, 1},
    {"select texture", 0x142, {2, 2, 1, 2, 2, 1}, kDisabled, kValid, kNone, 3, 3, 1, 1, true, false, 0, 0, 1},
    {"select argument 2 = texture factor", 0x42, {3, 2, 3, 3, 2, 3}, kDisabled, kNone, kNone, 2, 1, 0, 0, false,
     false, 0, 0, 1},
    {"select argument 2 = texture", 0x142, {3, 0, 2, 3, 0, 2}, kDisabled, kValid, kNone, 3, 3, 1, 1, true, false, 0,
     0, 1},
    {"modulate texture by factor", 0x142, {4, 2, 3, 4, 2, 3}, kDisabled, kValid, kNone, 2, 1, 2, 2, true, false, 0, 0,
     1},
    {"modulate with a texture that has no GL name: white bound, vertex colour only", 0x142, {4, 2, 3, 4, 2, 3},
     kDisabled, kNoName, kNone, 2, 1, 0, 0, false, false, 0, 0, 1},
    {"modulate diffuse by texture", 0x142, {4, 0, 2, 4, 0, 2}, kDisabled, kValid, kNone, 1, 2, 2, 2, true, false, 0,
     0, 1},
    {"modulate diffuse by texture with a normal: falloff alpha", 0x152, {4, 0, 2, 4, 2, 0}, kDisabled, kValid, kNone,
     0, 0, 2, 2, true, false, 0, 0, 1},
    {"add: white plus texture", 0x142, {12, 2, 0, 4, 2, 1}, kDisabled, kValid, kNone, 3, 0, 3, 2, true, false, 0, 0,
     1},
    {"add without a texture: white", 0x142, {12, 2, 0, 1, 2, 1}, kDisabled, kNone, kNone, 3, 0, 0, 0, false,
     false, 0, 0, 1},
    {"stage 0 reading no texture leaves unit 0 white", 0x142, {2, 0, 1, 2, 0, 1}, kDisabled, kValid, kNone, 1, 2, 0, 0,
     false, false, 0, 0, 1},
    // Alpha source by stage-0 alpha operation.
    {"modulate alpha texture x current: chosen colour's alpha", 0x142, {2, 0, 1, 4, 2, 1}, kDisabled, kValid, kNone, 1,
     0, 0, 2, true, false, 0, 0, 1},
    {"modulate alpha diffuse x factor without texture", 0x42, {2, 0, 1, 4, 0, 3}, kDisabled, kNone, kNone, 1, 1, 0, 0,
     false, false, 0, 0, 1},
    {"modulate alpha diffuse x current", 0x42, {2, 0, 1, 4, 0, 1}, kDisabled, kNone, kNone, 1, 0, 0, 0, false, false,
     0, 0, 1},
    {"unknown alpha operation", 0x42, {2, 0, 1, 7, 0, 1}, kDisabled, kNone, kNone, 1, 0, 0, 0, false, false, 0, 0, 1},
    // Stage 1.
    {"stage-1 texture with alpha disabled is not bound; its add has no effect", 0x142, {2, 0, 1, 2, 0, 1},
     {12, 1, 2, 1, 1, 2}, kNone, kValid, 1, 2, 0, 0, false, false, 0, 0, 1},
    {"stage-1 mask: alpha x texture and colour + texture", 0x142, {2, 0, 1, 2, 0, 1}, {12, 1, 2, 4, 1, 2}, kNone,
     kValid, 1, 2, 0, 0, false, true, 1, 1, 1},
    {"stage-1 texture without GL name is not bound", 0x142, {2, 0, 1, 2, 0, 1}, {12, 1, 2, 4, 1, 2}, kNone, kNoName, 1,
     2, 0, 0, false, false, 0, 0, 1},
    {"stage-1 alpha x factor without texture scales the alpha", 0x42, {2, 0, 1, 2, 0, 1}, {1, 2, 1, 4, 1, 3}, kNone,
     kNone, 1, 2, 0, 0, false, false, 0, 0, 128.0f / 255.0f},
    {"stage-1 factor x current, arguments swapped", 0x42, {2, 0, 1, 2, 0, 1}, {1, 2, 1, 4, 3, 1}, kNone, kNone, 1, 2,
     0, 0, false, false, 0, 0, 128.0f / 255.0f},
    {"stage-1 current x texture without texture: no scaling", 0x42, {2, 0, 1, 2, 0, 1}, {1, 2, 1, 4, 1, 2}, kNone,
     kNone, 1, 2, 0, 0, false, false, 0, 0, 1},
};

TEST(DrawUniforms, StageOperationsChooseColourAlphaAndTextureUse) {
  // Shared by every row: two textures with names 11 and 12, and two whose name is 0. They outlive
  // every device, since each device is released at the end of its own iteration.
  FakeTexture valid0(11), valid1(12), noName0(0), noName1(0);
  for (const Row& r : kRows) {
    // A fresh device for each row, so no state carries from one row to the next.
    DevicePtr dev(new IDirect3DDevice8());
    dev->SetVertexShader(r.shader);
    // Factor alpha 0x80 = 128 gives the 128/255 that the stage-1 scaling rows expect. Its colour
    // bytes are all 0xFF.
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80FFFFFF);
    const Stage* stages[2] = {&r.s0, &r.s1};
    // Both stages get all six states, even where a row leaves a stage at kDisabled.
    for (DWORD s = 0; s < 2; ++s) {
      dev->SetTextureStageState(s, D3DTSS_COLOROP, stages[s]->colorOp);
      dev->SetTextureStageState(s, D3DTSS_COLORARG1, stages[s]->colorArg1);
      dev->SetTextureStageState(s, D3DTSS_COLORARG2, stages[s]->colorArg2);
      dev->SetTextureStageState(s, D3DTSS_ALPHAOP, stages[s]->alphaOp);
      dev->SetTextureStageState(s, D3DTSS_ALPHAARG1, stages[s]->alphaArg1);
      dev->SetTextureStageState(s, D3DTSS_ALPHAARG2, stages[s]->alphaArg2);
    }
    dev->SetTexture(0, r.tex0 == kValid ? valid0.tex : r.tex0 == kNoName ? noName0.tex : nullptr);
    dev->SetTexture(1, r.tex1 == kValid ? valid1.tex : r.tex1 == kNoName ? noName1.tex : nullptr);

    // The layout comes from the format kept by SetVertexShader. For a handle without position
    // bits, m_fvf keeps its earlier value (here a fresh device's) while the effect turns on.
    const DrawUniforms u = dev->DecideDrawUniforms(IDirect3DDevice8::GetFVFLayout(dev->m_fvf));
    EXPECT_EQ(u.colorSource, r.colorSource) << r.why;
    EXPECT_EQ(u.alphaSource, r.alphaSource) << r.why;
    EXPECT_EQ(u.fragColorOp, r.fragColorOp) << r.why;
    EXPECT_EQ(u.fragAlphaOp, r.fragAlphaOp) << r.why;
    EXPECT_EQ(u.hasTex0, r.hasTex0) << r.why;
    EXPECT_EQ(u.hasTex1, r.hasTex1) << r.why;
    EXPECT_EQ(u.tex1AlphaOp, r.tex1AlphaOp) << r.why;
    EXPECT_EQ(u.tex1ColorOp, r.tex1ColorOp) << r.why;
    EXPECT_FLOAT_EQ(u.alphaMul, r.alphaMul) << r.why;
  }
}

// vertexMode and normalType come from the layout alone, so one device serves all four formats.
TEST(DrawUniforms, VertexModeNormalTypeAlphaTestAndColours) {
  DevicePtr dev(new IDirect3DDevice8());
  struct Case {
    DWORD fvf;
    int vertexMode, normalType;
  } layouts[] = {{0x104, 1, 0}, {0x12, 0, 1}, {0x20000002, 0, 2}, {0x20000012, 0, 1}};
  for (const auto& c : layouts) {
    const DrawUniforms u = dev->DecideDrawUniforms(IDirect3DDevice8::GetFVFLayout(c.fvf));
    EXPECT_EQ(u.vertexMode, c.vertexMode) << std::hex << c.fvf;
    EXPECT_EQ(u.normalType, c.normalType) << std::hex << c.fvf;
  }

  const FVFLayout layout = IDirect3DDevice8::GetFVFLayout(0x42);
  // 0x1FF keeps only its low byte 0xFF, so m_alphaRef is 255/255 = 1.0.
  dev->SetRenderState(D3DRS_ALPHAREF, 0x1FF);
  EXPECT_FLOAT_EQ(dev->m_alphaRef, 1.0f) << "only the low byte counts";
  // With the alpha test off, the uniforms' alphaRef is 0 whatever m_alphaRef holds.
  EXPECT_EQ(dev->DecideDrawUniforms(layout).alphaRef, 0.0f) << "test disabled: nothing is discarded";
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  dev->SetRenderState(D3DRS_ALPHAREF, 0x80);
  // 0x80 = 128 gives 128/255 once the test is on.
  EXPECT_FLOAT_EQ(dev->DecideDrawUniforms(layout).alphaRef, 128.0f / 255.0f);
  dev->SetRenderState(D3DRS_ALPHAREF, 0);
  EXPECT_EQ(dev->DecideDrawUniforms(layout).alphaRef, 0.0f) << "reference 0 discards nothing";

  // 0x80FF4000 splits into alpha 0x80, red 0xFF, green 0x40 and blue 0x00. So tfactor in RGBA
  // order is 1, 64/255, 0 and 128/255.
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80FF4000);
  const DrawUniforms u = dev->DecideDrawUniforms(layout);
  EXPECT_FLOAT_EQ(u.tfactor[0], 1.0f);
  EXPECT_FLOAT_EQ(u.tfactor[1], 64.0f / 255.0f);
  EXPECT_FLOAT_EQ(u.tfactor[2], 0.0f);
  EXPECT_FLOAT_EQ(u.tfactor[3], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(u.matDiffuse[3], 1.0f) << "white material by default";

  EXPECT_EQ(dev->DecideDrawUniforms(layout).envMapMode, 0);
  // Writing any value to register 48 turns environment mapping on. The values themselves are not
  // checked here.
  const float any[4] = {0, 0, 1, 0.5f};
  dev->SetVertexShaderConstant(48, any, 1);
  EXPECT_EQ(dev->DecideDrawUniforms(layout).envMapMode, 1) << "register 48 turns environment mapping on";
  // A plain format handle clears the mode as well.
  dev->SetVertexShader(0x42);
  EXPECT_EQ(dev->DecideDrawUniforms(layout).envMapMode, 0) << "selecting any shader turns it off";
}

TEST(DeviceState, MaterialDiffuseIsTruncatedAndWrapsWithoutClamping) {
  struct Case {
    float r, g, b, a;
    D3DCOLOR expected;
    const char* why;
  } cases[] = {
      {1, 0.5f, 0, 1, 0xFFFF7F00, "255, 127.5 truncated, 0"},
      {1.5f, 0, 0, 1, 0xFF7E0000, "382 & 0xFF"},
      {-0.5f, 0, 0, 0, 0x00810000, "-127 keeps its low byte"},
      {1e30f, 0, 0, 1, 0xFF000000, "out of any integer's range: 0, without undefined behaviour"},
  };
  // Each channel is scaled by 255, truncated toward zero and masked to its byte, with no clamp.
  // For example, 1.5 x 255 = 382.5 truncates to 382, whose low byte is 0x7E. -0.5 x 255 = -127.5
  // truncates to -127, whose low byte is 0x81. Alpha is the top byte, so alpha 0 gives 0x00.
  for (const auto& c : cases) {
    DevicePtr dev(new IDirect3DDevice8());
    D3DMATERIAL8 m = {};
    m.Diffuse = {c.r, c.g, c.b, c.a};
    dev->SetMaterial(&m);
    EXPECT_EQ(dev->m_matDiffuse, c.expected) << c.why;
    // A null material leaves m_matDiffuse as the previous call set it.
    dev->SetMaterial(nullptr);
    EXPECT_EQ(dev->m_matDiffuse, c.expected) << "a null material is ignored";
  }
}

TEST(DeviceState, ShaderHandlesAndConstantRegisters) {
  DevicePtr dev(new IDirect3DDevice8());
  // The handle's bit 31 turns into m_effectShaderActive, and m_fvf keeps the rest, 0x152.
  dev->SetVertexShader(0x80000152);
  EXPECT_EQ(dev->m_fvf, 0x152u);
  EXPECT_TRUE(dev->m_effectShaderActive);
  dev->SetVertexShader(0x152);
  EXPECT_FALSE(dev->m_effectShaderActive);
  dev->SetVertexShader(0x10);
  EXPECT_TRUE(dev->m_effectShaderActive) << "no position bit: the effect";
  EXPECT_EQ(dev->m_fvf, 0x152u) << "and the format stays";

  // regs[i][j] = 10i + j gives every value a distinct number, so a register landing in the wrong
  // field shows up.
  float regs[12][4];
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 4; ++j) regs[i][j] = static_cast<float>(i * 10 + j);
  // Registers 5-16 are written. 5-8 fill the 4x4 m_normalInv row by row, and 15 and 16 become the
  // falloff vectors. 48 is not written, so m_envMapMode stays off.
  dev->SetVertexShaderConstant(5, regs, 12);
  for (int row = 0; row < 4; ++row)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(dev->m_normalInv[row * 4 + j], regs[row][j]);
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(dev->m_falloffFront[j], regs[10][j]) << "register 15 is the 11th vector";
    EXPECT_EQ(dev->m_falloffDelta[j], regs[11][j]) << "register 16 is the 12th";
  }
  EXPECT_FALSE(dev->m_envMapMode);
}

TEST(DeviceState, TransformsCombineLazilyAndOthersAreIgnored) {
  DevicePtr dev(new IDirect3DDevice8());
  D3DXMATRIX world, view, proj, texture;
  D3DXMatrixTranslation(&world, 1, 0, 0);
  D3DXMatrixScaling(&view, 2, 2, 2);
  D3DXMatrixTranslation(&proj, 0, 0, 5);
  D3DXMatrixScaling(&texture, 9, 9, 9);
  // Called first so that the dirty flag checked below comes from the three SetTransform calls, not
  // from construction.
  dev->UpdateWVP();
  dev->SetTransform(D3DTS_WORLD, &world);
  dev->SetTransform(D3DTS_VIEW, &view);
  dev->SetTransform(D3DTS_PROJECTION, &proj);
  EXPECT_TRUE(dev->m_wvpDirty);
  dev->UpdateWVP();
  EXPECT_FALSE(dev->m_wvpDirty);
  // World moves x by 1 and view then scales by 2, so _41 = 2. The projection's z shift of 5 lands
  // in _43, since WV has no z shift.
  EXPECT_EQ(dev->m_matWV._41, 2.0f) << "world x view: translate, then scale";
  EXPECT_EQ(dev->m_matWVP._43, 5.0f);

  // Texture transforms are not kept: they are dropped when set and read back as the identity.
  dev->SetTransform(D3DTS_TEXTURE0, &texture);
  EXPECT_FALSE(dev->m_wvpDirty) << "an ignored type does not dirty the products";
  D3DMATRIX out;
  dev->GetTransform(D3DTS_TEXTURE0, &out);
  EXPECT_EQ(out._11, 1.0f) << "reads back as the identity";
  dev->GetTransform(D3DTS_WORLD, &out);
  EXPECT_EQ(out._41, 1.0f);

  FakeTexture t(5);
  // Stage 4 is rejected while stage 3 is accepted.
  dev->SetTexture(4, t.tex);
  for (IDirect3DTexture8* slot : dev->m_textures) EXPECT_EQ(slot, nullptr) << "stage 4 is ignored";
  dev->SetTexture(3, t.tex);
  EXPECT_EQ(dev->m_textures[3], t.tex);
}

TEST(DeviceState, ReleasedTextureLeavesNoStageSlotPointingAtIt) {
  DevicePtr dev(new IDirect3DDevice8());
  DevicePtr other(new IDirect3DDevice8());
  // tex has no GL name and is released while bound to three slots on two devices. Release clears
  // every one of those slots, whatever the device.
  IDirect3DTexture8* tex = new IDirect3DTexture8();
  FakeTexture kept(3);
  dev->SetTexture(0, tex);
  dev->SetTexture(1, tex);
  dev->SetTexture(2, kept.tex);
  other->SetTexture(3, tex);
  tex->Release();
  EXPECT_EQ(dev->m_textures[0], nullptr);
  EXPECT_EQ(dev->m_textures[1], nullptr);
  EXPECT_EQ(dev->m_textures[2], kept.tex) << "other textures stay bound";
  EXPECT_EQ(other->m_textures[3], nullptr) << "every live device is cleared";
  // With slot 0 cleared, the decision sees no stage-0 texture even though the layout carries
  // texture coordinates.
  const DrawUniforms u = dev->DecideDrawUniforms(IDirect3DDevice8::GetFVFLayout(0x142));
  EXPECT_FALSE(u.hasTex0);
}

}  // namespace
