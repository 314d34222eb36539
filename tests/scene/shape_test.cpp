// Shapes, appearances, materials, boxes, spheres and meshes: the draw protocol's device states,
// the box geometry, mesh files looked up and checked, and pixels whose expected values follow
// from the projection and the recipe colours.
#include "scene/shape.h"

#include "archive/xip_table.h"
#include "base/engine_links.h"
#include "platform/diag_sink.h"
#include "render/buffers.h"
#include "render/device.h"
#include "render/falloff.h"
#include "render/texture_node.h"
#include "scene/maxmat.h"
#include "scene/meshfile.h"
#include "support/engine_registration.h"
#include "support/shared_device_test.h"
#include "support/skin_registry.h"
#include "support/xip_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using qortest::Rgba;

namespace {

// The shared device renders into a kSide x kSide target, so every pixel check below treats 64 as
// the centre and 64 pixels as the half-width of the view.
constexpr int kSide = 128;

// Skin sections the registry serves by recipe name: NavType is opaque (40, 170, 60) and RedType is
// the same colour at alpha 128, which the pixel tests expect exactly.
const char kSkin[] =
    "[default]\nColor=1, 2, 3, 255\nColorA=0, 0, 0, 255\nColorB=255, 255, 255, 255\n"
    "[NavType]\nColor=40, 170, 60, 255\n"
    "[RedType]\nColor=40, 170, 60, 128\n";

// Creates a node through the class's own factory and casts it; the caller holds the returned
// reference and must Release it or hand it to MakeShape.
template <typename T>
T* Make() {
  return static_cast<T*>(T::CreateNode());
}

void SetNode(CObject* owner, const char* property, CObject* value) {
  // The property is found by name and length, and its value is the address of the pointer with the
  // size of a pointer.
  owner->SetProperty(owner->FindProp(property, static_cast<int>(std::strlen(property))), &value, sizeof(value));
}
void SetText(CObject* owner, const char* property, const char* value) {
  // For text, the value is the address of the char pointer and the size is the text's length
  // without the terminator.
  owner->SetProperty(owner->FindProp(property, static_cast<int>(std::strlen(property))), &value,
                     static_cast<int>(std::strlen(value)));
}
void SetNumber(CObject* owner, const char* property, float value) {
  // Numbers go in as one 4-byte float.
  owner->SetProperty(owner->FindProp(property, static_cast<int>(std::strlen(property))), &value, 4);
}

// A shape with an appearance holding a MaxMaterial of that name (or none) and the geometry given
// (the shape takes the reference the caller held).
CShape* MakeShape(CObject* geometry, const char* material) {
  CShape* shape = Make<CShape>();
  CAppearance* appearance = Make<CAppearance>();
  if (material) {
    CMaxMaterial* max = Make<CMaxMaterial>();
    SetText(max, "name", material);
    SetNode(appearance, "material", max);
    // The local reference is dropped once the property is set, so the material lives on through
    // the appearance.
    max->Release();
  }
  SetNode(shape, "appearance", appearance);
  appearance->Release();
  // A null geometry leaves the shape with an appearance only, the case the empty-shape test draws.
  if (geometry) {
    SetNode(shape, "geometry", geometry);
    geometry->Release();
  }
  return shape;
}

// A box of the given edge length.
CBox* MakeBox(float edge) {
  CBox* box = Make<CBox>();
  const D3DXVECTOR3 size(edge, edge, edge);
  // The length 4 passed to FindProp is the length of "size"; all three edges get the same value.
  box->SetProperty(box->FindProp("size", 4), &size, sizeof(size));
  return box;
}

// A triangle list of position-only vertices (format 0x002) as a mesh file.
support::Bytes MeshFile(const std::vector<float>& xyz, const std::vector<uint16_t>& indices) {
  // Value-initialised, so every header field not set below is zero.
  MESHFILEHEADER h{};
  h.dwPrimitiveType = D3DPT_TRIANGLELIST;
  // Three indices per triangle: {0, 1, 2, 2, 1, 3} gives 2 faces.
  h.dwFaceCount = static_cast<DWORD>(indices.size() / 3);
  h.dwFVF = D3DFVF_XYZ;
  // 12 bytes is three floats, the whole of a position-only vertex.
  h.dwVertexStride = 12;
  h.dwVertexCount = static_cast<DWORD>(xyz.size() / 3);
  h.dwIndexCount = static_cast<DWORD>(indices.size());
  // The builder lays out header, vertices and indices; the bytes are copied into support::Bytes
  // for Put.
  const std::vector<BYTE> bytes = BuildMeshFile(h, xyz.data(), indices.data());
  return support::Bytes(bytes.begin(), bytes.end());
}

// Each test gets a fresh world matrix stack, full effect alpha, no edge-antialias override, the
// camera at z = 5 and an opaque black target.
class ShapeTest : public qortest::SharedDeviceTest<kSide, kSide> {
 protected:
  void SetUp() override {
    SharedDeviceTest::SetUp();
    // A fatal failure in the base SetUp means there is no usable device, so nothing else is set
    // up.
    if (HasFatalFailure()) return;
    // The Corvane world calls in the tests push, translate and update this stack; TearDown
    // releases it.
    ASSERT_EQ(D3DXCreateMatrixStack(0, &g_worldStack), S_OK);
    g_nEffectAlpha = 1.0f;
    g_bEdgeAntialiasOverride = 0;
    LookFromZ(5.0f);
    Clear();
  }
  void TearDown() override {
    support::ResetEngine();
    // One test points g_sSkinDir at a local array, so the pointer must not outlive that test.
    g_sSkinDir = nullptr;
    if (g_worldStack) g_worldStack->Release();
    g_worldStack = nullptr;
    SharedDeviceTest::TearDown();
  }

  // The view of a camera at (0, 0, d) in scene coordinates looking down -z: the inverse of the
  // camera matrix (a translation to z = -d, the scene's z negated) with its third row negated;
  // a 90-degree square projection from 0.1 to 1000.
  void LookFromZ(float d) {
    // Rows act on row vectors: z' = d - z, so with d = 5 the box's front face at z = 1 lands at
    // depth 4.
    D3DXMATRIX view(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, d, 1);
    D3DXMATRIX projection;
    // A 90-degree field with aspect 1 makes tan of the half-angle 1, so a point maps to pixel 64 +
    // 64 x / depth; x = 1 at depth 4 gives 80.
    D3DXMatrixPerspectiveFovLH(&projection, 1.5707964f, 1.0f, 0.1f, 1000.0f);
    g_matView = view;
    g_matProjection = projection;
    CorvaneSetTransform(D3DTS_VIEW, &view);
    CorvaneSetTransform(D3DTS_PROJECTION, &projection);
    // The world starts as identity, so a shape drawn with no transform sits at the scene origin.
    CorvaneIdentityWorld();
    CorvaneUpdateWorld();
  }
  // Opaque black, the kBlack every background check compares against.
  void Clear() { g_pD3DDev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0); }
  Rgba Px(int x, int y) { return s_device->gl().Pixel(x, y); }
  IDirect3DDevice8* dev() { return g_pD3DDev; }

  support::SkinRegistry registry{kSkin};
};

const Rgba kBlack{0, 0, 0, 255};
const Rgba kWhite{255, 255, 255, 255};

::testing::AssertionResult Near(const Rgba& actual, const Rgba& expected, int tolerance) {
  // Only r, g and b are compared, each within the tolerance; alpha is ignored.
  const int d[3] = {actual.r - expected.r, actual.g - expected.g, actual.b - expected.b};
  for (int x : d)
    if (std::abs(x) > tolerance)
      return ::testing::AssertionFailure() << qortest::ToString(actual) << " is not " << qortest::ToString(expected);
  return ::testing::AssertionSuccess();
}

}  // namespace

// ---- Geometry and protocol ------------------------------------------------------------------------

TEST(BoxGeometry, CubeCornersNormalsAndWindingFollowTheFaceTable) {
  D3DVERTEX v[kCubeVertexCount];
  uint16_t idx[kCubeIndexCount];
  // Size (2, 4, 6) puts every corner at half the size along each axis: plus or minus 1, 2 and 3.
  CreateCube(v, idx, D3DXVECTOR3(2, 4, 6));
  for (const D3DVERTEX& p : v) {
    EXPECT_EQ(std::fabs(p.x), 1.0f);
    EXPECT_EQ(std::fabs(p.y), 2.0f);
    EXPECT_EQ(std::fabs(p.z), 3.0f);
    EXPECT_TRUE(p.tu == 0.01f || p.tu == 0.99f);
    // Each vertex lies on the face its normal names.
    EXPECT_EQ(p.x * p.nx + p.y * p.ny + p.z * p.nz, std::fabs(p.nx) * 1 + std::fabs(p.ny) * 2 + std::fabs(p.nz) * 3);
  }
  EXPECT_EQ(v[4].x, 1.0f);
  EXPECT_EQ(v[4].tv, 0.99f);
  EXPECT_EQ(v[21].nx, -1.0f);
  // Face 5's two triangles start at index 30, five faces of six indices in.
  const uint16_t face5[6] = {20, 21, 22, 22, 23, 20};
  EXPECT_EQ(std::memcmp(idx + 30, face5, sizeof(face5)), 0);
}

TEST_F(ShapeTest, ABoxKeepsItsDrawnGeometryWhileItsBoxAndRadiusFollowTheSize) {
  CBox* box = Make<CBox>();
  const D3DXVECTOR3 size(2, 4, 6);
  box->SetProperty(box->FindProp("size", 4), &size, sizeof(size));
  // The radius is half the diagonal: sqrt(4 + 16 + 36) / 2.
  EXPECT_FLOAT_EQ(box->GetRadius(), std::sqrt(56.0f) / 2);
  // MakeShape takes one reference, and the test keeps using the box after that, so it needs a
  // second.
  box->AddRef();
  CShape* shape = MakeShape(box, "NavType");
  BBox bbox;
  shape->GetBBox(&bbox);
  EXPECT_EQ(bbox.size.z, 6.0f);
  EXPECT_EQ(bbox.center.x, 0.0f);
  shape->Render();
  // The first Render builds the box's vertex buffer.
  ASSERT_NE(box->m_pVB, nullptr);
  const D3DXVECTOR3 bigger(8, 8, 8);
  box->SetProperty(box->FindProp("size", 4), &bigger, sizeof(bigger));
  shape->Render();
  // After the resize to 8, the first vertex still has z = -3, half of the old depth 6.
  EXPECT_EQ(static_cast<const D3DVERTEX*>(box->m_pVB->m_data)[0].z, -3.0f);
  // sqrt(3 x 64) / 2, the half-diagonal of the new 8 x 8 x 8 size.
  EXPECT_FLOAT_EQ(shape->GetRadius(), std::sqrt(192.0f) / 2);
  shape->Release();
  box->Release();
}

TEST_F(ShapeTest, AShapeWithoutDrawableGeometryDrawsNothingAndSkipsItsAppearance) {
  CShape* empty = MakeShape(nullptr, "NavType");
  CMeshNode* missing = Make<CMeshNode>();
  SetText(missing, "url", "Q:/nowhere.xm");
  CShape* unloadable = MakeShape(missing, "NavType");
  // Preset so the test can check that a shape drawing nothing leaves its remembered position
  // alone.
  empty->m_position = D3DXVECTOR3(7, 8, 9);
  // A sentinel factor: any appearance baseline would overwrite it.
  dev()->SetRenderState(D3DRS_TEXTUREFACTOR, 0x12345678);
  const int draws = dev()->m_frameDrawCalls;
  diag::Capture capture;
  empty->Render();
  unloadable->Render();
  // A second draw of the unloadable mesh must still draw nothing.
  unloadable->Render();
  EXPECT_EQ(dev()->m_frameDrawCalls, draws);
  EXPECT_EQ(dev()->m_texFactor, 0x12345678u);  // no appearance baseline
  EXPECT_EQ(empty->m_position, D3DXVECTOR3(7, 8, 9));
  EXPECT_NE(capture.error().find("[Mesh] Cannot load MeshNode: Q:/nowhere.xm"), std::string::npos) << capture.error();
  EXPECT_NE(capture.error().find("m_fvf != 0"), std::string::npos);
  empty->Release();
  unloadable->Release();
}

TEST_F(ShapeTest, TheAppearanceSetsItsBaselineThenTheTextureThenTheMaterial) {
  CAppearance* bare = Make<CAppearance>();
  // Depth writes on and culling off beforehand, so the appearance's own settings show in the
  // checks below.
  dev()->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  dev()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  bare->Render();
  EXPECT_EQ(dev()->m_tss0ColorOp, D3DTOP_DISABLE);
  EXPECT_EQ(dev()->m_tss0AlphaOp, D3DTOP_DISABLE);
  EXPECT_EQ(dev()->m_texFactor, 0xFFFF0000u);
  EXPECT_FALSE(dev()->m_zWriteEnable);  // shapes never write depth
  EXPECT_EQ(dev()->m_cullMode, D3DCULL_CCW);
  EXPECT_EQ(dev()->m_srcBlend, D3DBLEND_SRCALPHA);

  // A texture node without a surface yet: invisible until it has one.
  CTexture* texture = Make<CTexture>();
  SetNode(bare, "texture", texture);
  texture->Release();
  bare->Render();
  // A texture without a surface draws through a zero texture factor, selected as the stage's
  // colour and alpha argument below.
  EXPECT_EQ(dev()->m_texFactor, 0u);
  EXPECT_EQ(dev()->m_tss0ColorArg1, D3DTA_TFACTOR);
  EXPECT_EQ(dev()->m_tss0AlphaArg1, D3DTA_TFACTOR);

  CMaterial* material = Make<CMaterial>();
  // Transparency 0.25 shows up below as alpha 0.75 on all four material colours.
  SetNumber(material, "transparency", 0.25f);
  SetNode(bare, "material", material);
  bare->Render();
  const D3DMATERIAL8& m = material->m_material;
  EXPECT_EQ(m.Diffuse.a, 0.75f);
  EXPECT_EQ(m.Ambient.a, 0.75f);
  EXPECT_EQ(m.Specular.a, 0.75f);
  EXPECT_EQ(m.Emissive.a, 0.75f);
  EXPECT_EQ(m.Diffuse.r, 0.8f);
  EXPECT_EQ(m.Ambient.g, 0.2f);
  // Alpha 0.75 x 255 truncates to 0xBF and the diffuse 0.8 x 255 = 204 is 0xCC per channel.
  EXPECT_EQ(dev()->m_matDiffuse, 0xBFCCCCCCu);
  material->Release();
  bare->Release();
}

TEST_F(ShapeTest, AShapeRemembersItsWorldPositionAndABoxIgnoresMeshRecipes) {
  CShape* shape = MakeShape(Make<CBox>(), "FlatSurfaces");
  CorvanePushWorld();
  // The shape's remembered position comes from this world translation, (1, 2, 3).
  CorvaneTranslateWorld(1, 2, 3);
  CorvaneUpdateWorld();
  shape->Render();
  CorvanePopWorld();
  EXPECT_EQ(shape->m_position, D3DXVECTOR3(1, 2, 3));
  // The falloff recipe needs a mesh node: the box draws with the baseline and its own format.
  EXPECT_FALSE(dev()->m_effectShaderActive);
  EXPECT_EQ(dev()->m_fvf, kBoxVertexFormat);
  EXPECT_EQ(dev()->m_tss0ColorOp, D3DTOP_DISABLE);
  // After the draw no mesh node is left set as the one being rendered.
  EXPECT_EQ(g_pRenderMeshNode, nullptr);
  shape->Release();
}

// ---- Meshes --------------------------------------------------------------------------------------

TEST(MeshFile, HeadersAreCheckedAgainstTheFileBeforeAnythingIsRead) {
  // Two position-only vertices, 24 bytes of vertex data in every row's file.
  const std::vector<float> two = {0, 0, 0, 1, 0, 0};
  struct Row {
    const char* why;
    DWORD type, faces, fvf, stride, vertices, indices;
    int sizeChange;
    uint16_t lastIndex;
    const char* error;  // "" = accepted
  };
  // Columns follow the header's field order, so each row lists the header exactly as it is copied
  // into h.
  const Row rows[] = {
      {"2 vertices of 12 bytes and 3 indices: 54 bytes", 4, 1, 2, 12, 2, 3, 0, 1, ""},
      {"strip", 5, 1, 2, 12, 2, 3, 0, 1, ""},
      {"no primitive type", 0, 1, 2, 12, 2, 3, 0, 1, "primitive type 0"},
      {"line list", 2, 1, 2, 12, 2, 3, 0, 1, "primitive type 2"},
      {"format 0", 4, 1, 0, 12, 2, 3, 0, 1, "vertex format is 0"},
      {"no position", 4, 1, 0x40, 12, 2, 3, 0, 1, "has no position"},
      {"stride shorter than the format", 4, 1, 0x12, 12, 2, 3, 0, 1, "stride 12 is shorter"},
      {"faces beyond the indices", 4, 2, 2, 12, 2, 3, 0, 1, "2 faces need more indices"},
      {"face count that wraps", 4, 0x60000000, 2, 12, 2, 3, 0, 1, "faces need more indices"},
      {"truncated", 4, 1, 2, 12, 2, 3, -1, 1, "header describes 54 bytes but the file has 53"},
      {"trailing bytes", 4, 1, 2, 12, 2, 3, 1, 1, "but the file has 55"},
      {"lying vertex count", 4, 1, 2, 12, 0x40000000, 3, 0, 1, "header describes"},
      {"index past the vertices", 4, 1, 2, 12, 2, 3, 0, 2, "index 2 names vertex 2"},
  };
  for (const Row& row : rows) {
    MESHFILEHEADER h{row.type, row.faces, row.fvf, row.stride, row.vertices, row.indices};
    // The file is always built with two real vertices; only the stored header may then claim
    // otherwise.
    MESHFILEHEADER real = h;
    real.dwVertexCount = 2;
    const uint16_t indices[3] = {0, 1, row.lastIndex};
    std::vector<BYTE> bytes = BuildMeshFile(real, two.data(), indices);
    // Offset 16 is the fifth header DWORD, the vertex count, overwritten with the row's value
    // after building.
    std::memcpy(&bytes[16], &h.dwVertexCount, 4);
    // A negative change truncates the file and a positive one appends bytes.
    bytes.resize(bytes.size() + row.sizeChange);
    MeshFileView view;
    std::string error;
    const bool ok = ParseMeshFile(bytes.data(), bytes.size(), &view, &error);
    if (!*row.error) {
      EXPECT_TRUE(ok) << row.why << ": " << error;
      EXPECT_EQ(bytes.size(), 54u);
      // The 24-byte header is followed directly by vertex data: 24 + 24 + 3 x 2 = 54 bytes.
      EXPECT_EQ(view.vertices, bytes.data() + 24);
    } else {
      EXPECT_FALSE(ok) << row.why;
      EXPECT_NE(error.find(row.error), std::string::npos) << row.why << ": " << error;
    }
  }
  std::string error;
  // No data, and five bytes, are both rejected before a header could be read.
  EXPECT_FALSE(ParseMeshFile(nullptr, 0, nullptr, &error));
  EXPECT_FALSE(ParseMeshFile(reinterpret_cast<const BYTE*>("short"), 5, nullptr, &error));
}

TEST_F(ShapeTest, MeshesComeFromTheSkinFolderBeforeTheirOwnPathAndBadFilesDrawNothing) {
  // The skin copy has 3 vertices and the Xips copy 4, so the vertex count shows which file was
  // used.
  Put("Q/Skins/Test/parts/model.xm", MeshFile({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}));
  Put("Q/Xips/parts/model.xm", MeshFile({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {0, 1, 2, 2, 1, 3}));
  Put("Q/Xips/parts/other.xm", MeshFile({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {0, 1, 2, 2, 1, 3}));
  support::Bytes bad = MeshFile({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
  bad[bad.size() - 2] = 7;  // the last index names vertex 7 of 3
  Put("Q/Xips/parts/bad.xm", bad);
  // The skin folder is written with backslashes and ends in one.
  char skin[] = "Q:\\Skins\\Test\\";
  g_sSkinDir = skin;

  CMeshNode* fromSkin = Make<CMeshNode>();
  SetText(fromSkin, "url", "parts/model.xm");  // relative to Q:/Xips/default.xap
  CMeshNode* own = Make<CMeshNode>();
  SetText(own, "url", "Q:\\Xips\\parts\\other.xm");
  CMeshNode* broken = Make<CMeshNode>();
  SetText(broken, "url", "parts/bad.xm");
  CMeshNode* none = Make<CMeshNode>();

  diag::Capture capture;
  // Each node loads on its first Render; none has a url and so nothing to load.
  for (CMeshNode* node : {fromSkin, own, broken, none}) node->Render();
  EXPECT_EQ(static_cast<CMesh*>(fromSkin->m_pMesh)->m_nVertexCount, 3);
  EXPECT_EQ(static_cast<CMesh*>(own->m_pMesh)->m_nVertexCount, 4);
  EXPECT_TRUE(fromSkin->m_bOwnMesh);
  // The error names the path with forward slashes and its folder resolved.
  EXPECT_NE(capture.error().find("[Mesh] Refusing mesh file Q:/Xips/parts/bad.xm: index 2 names vertex 7"),
            std::string::npos)
      << capture.error();
  EXPECT_EQ(broken->GetFVF(), 0u);
  EXPECT_FALSE(none->m_bDirty);  // no url: nothing to look for, and not looked for again
  EXPECT_EQ(none->m_pMesh, nullptr);
  for (CMeshNode* node : {fromSkin, own, broken, none}) node->Release();
}

TEST_F(ShapeTest, ArchiveMeshesStayWithTheirArchive) {
  support::XipWriter xip;
  const float xyz[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  support::Bytes vertices(reinterpret_cast<const uint8_t*>(xyz), reinterpret_cast<const uint8_t*>(xyz) + sizeof(xyz));
  // One index buffer and one vertex buffer of three position-only vertices, named as a mesh inside
  // the archive.
  xip.AddIndexBuffer({0, 1, 2});
  xip.AddVertexBuffer(3, D3DFVF_XYZ, vertices);
  xip.AddMeshRef("thing.xm", 0, 0, 1);
  Put("Q/Xips/things.xip", xip.Build());
  // The archive must be loaded first, so the url below can name the mesh as a path inside it.
  ASSERT_NE(LoadXIP("Q:\\Xips\\things.xip"), nullptr);
  CMeshNode* node = Make<CMeshNode>();
  SetText(node, "url", "Q:\\Xips\\things\\thing.xm");
  CShape* shape = MakeShape(node, "NavType");
  const int draws = dev()->m_frameDrawCalls;
  shape->Render();
  // Exactly one draw call: the archive mesh draws through the shape.
  EXPECT_EQ(dev()->m_frameDrawCalls, draws + 1);
  // The mesh is a reference into the archive, not a mesh the node owns.
  EXPECT_NE(dynamic_cast<CMeshRef*>(node->m_pMesh), nullptr);
  EXPECT_FALSE(node->m_bOwnMesh);
  shape->Release();
}

TEST_F(ShapeTest, SpheresAreGeneratedOnceAndDirectFalloffMeshesUseTheGreenLook) {
  CSphere* sphere = Make<CSphere>();
  // The extra reference keeps the sphere usable after the shape takes one.
  sphere->AddRef();
  CShape* shape = MakeShape(sphere, "FlatSurfaces");
  shape->Render();
  auto* mesh = static_cast<CMesh*>(sphere->m_pMesh);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->m_fvf, 0x20000042u);
  EXPECT_EQ(mesh->m_nVertexStride, 20);
  // A 33 x 33 vertex grid: 32 x 32 cells of two triangles each.
  EXPECT_EQ(mesh->m_nVertexCount, 33 * 33);
  EXPECT_EQ(mesh->m_nFaceCount, 2 * 32 * 32);
  // As a shape's geometry the recipe ran on the sphere's format through the falloff effect.
  EXPECT_TRUE(dev()->m_effectShaderActive);
  EXPECT_EQ(dev()->m_falloffFront[0], 0.0f);  // "ColorA" of the default section: black side
  // A new radius does not rebuild the mesh, as the pointer check below shows.
  SetNumber(sphere, "radius", 5);
  shape->Render();
  EXPECT_EQ(sphere->m_pMesh, mesh);  // made once

  // The same node drawn directly as a group child with "falloff" above 0.
  SetNumber(sphere, "falloff", 0.5f);
  dev()->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  sphere->Render();
  EXPECT_FLOAT_EQ(dev()->m_falloffFront[1], 0.8f);
  EXPECT_FLOAT_EQ(dev()->m_falloffDelta[1], 0.2f - 0.8f);
  EXPECT_TRUE(dev()->m_zWriteEnable);  // switched off for its own draw only
  EXPECT_EQ(dev()->m_texFactor, 0x00FFFFFFu);
  shape->Release();
  sphere->Release();
}

// ---- Pixels --------------------------------------------------------------------------------------

TEST_F(ShapeTest, ABoxTwoSizesAwayFillsTheSquareTheProjectionGives) {
  // Camera 5 from the origin, box of 2: its front face lies at depth 4, so its half-width of 1
  // projects to 1/4 of the half-view (a 90-degree field): pixels 48 to 80 of 128.
  CShape* shape = MakeShape(MakeBox(2), "NavType");
  shape->Render();
  const Rgba skin{40, 170, 60, 255};
  // 49, 64 and 78 lie inside the 48-to-80 span with a pixel's margin; 46 and 81 lie just outside
  // it.
  for (int i : {49, 64, 78}) {
    EXPECT_EQ(Px(i, 64), skin) << i;
    EXPECT_EQ(Px(64, i), skin) << i;
  }
  for (int i : {46, 81, 0, 127}) {
    EXPECT_EQ(Px(i, 64), kBlack) << i;
    EXPECT_EQ(Px(64, i), kBlack) << i;
  }
  // Moved twice as far the square halves: depth 9 gives 1/9 of the half-view.
  Clear();
  // Depth 9 gives 64 / 9, about 7.1 pixels either side: 70 is inside and 72 is outside.
  LookFromZ(10);
  shape->Render();
  EXPECT_EQ(Px(64 + 6, 64), skin);
  EXPECT_EQ(Px(64 + 8, 64), kBlack);
  shape->Release();
}

TEST_F(ShapeTest, ASolidRecipeDrawsItsSkinColourBlendedByItsAlpha) {
  Clear();
  CShape* opaque = MakeShape(Make<CBox>(), "NavType");
  CShape* half = MakeShape(Make<CBox>(), "RedType");
  opaque->Render();
  EXPECT_EQ(Px(64, 64), (Rgba{40, 170, 60, 255}));
  // Alpha 128 over the black sky: 128/255 of each channel.
  Clear();
  half->Render();
  // 128/255 of 40, 170 and 60 gives 20, 85 and 30 within one.
  EXPECT_TRUE(Near(Px(64, 64), Rgba{20, 85, 30, 255}, 1));
  // The same over white, at half the effect alpha (a fading parent): 64/255 of the colour.
  g_pD3DDev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
  g_nEffectAlpha = 0.5f;
  half->Render();
  g_nEffectAlpha = 1.0f;
  // Alpha 128 halved by the effect alpha is 64; over white, mix(40) = (2560 + 48705) / 255 = 201.
  const auto mix = [](int c) { return static_cast<uint8_t>((c * 64 + 255 * (255 - 64)) / 255); };
  EXPECT_TRUE(Near(Px(64, 64), Rgba{mix(40), mix(170), mix(60), 255}, 1));
  opaque->Release();
  half->Release();
}

TEST_F(ShapeTest, AMeshFileDrawsItsClockwiseTrianglesAndCullsTheOthers) {
  // Seen from the camera, the left triangle turns clockwise (front), the right one
  // counter-clockwise (back, culled).
  Put("Q/Xips/pair.xm", MeshFile({-2, -1, 0, -2, 1, 0, -0.5f, 1, 0, 0.5f, -1, 0, 2, -1, 0, 2, 1, 0}, {0, 1, 2, 3, 4, 5}));
  CMeshNode* node = Make<CMeshNode>();
  SetText(node, "url", "pair.xm");
  CShape* shape = MakeShape(node, "white");
  shape->Render();
  // (-1.6, 0.6) and (1.6, -0.6) at depth 5: x' = 64 + 64 x / 5, y' = 64 - 64 y / 5.
  EXPECT_EQ(Px(43, 56), kWhite);
  EXPECT_EQ(Px(84, 71), kBlack);
  // The centre falls between the two triangles.
  EXPECT_EQ(Px(64, 64), kBlack);
  shape->Release();
}
