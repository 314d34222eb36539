// Meshes and creation helpers: the sphere's vertex and face layout against a hand-made table,
// clone conversions, bounding boxes, locks and buffer copies of empty and full meshes, and
// texture creation from files through the virtual drive.
#include "render/d3dx_mesh.h"

#include "render/buffers.h"
#include "render/texture.h"
#include "support/content_tree.h"
#include "support/device_harness.h"
#include "support/xbx_writer.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Vec3 {
  float x, y, z;
};

// Copied with memcpy so the bytes of a vertex buffer can be read at any offset without casting the
// pointer.
Vec3 ReadVec3(const BYTE* p) {
  Vec3 v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

void WriteVec3(BYTE* p, Vec3 v) { std::memcpy(p, &v, sizeof(v)); }

DWORD ReadDword(const BYTE* p) {
  DWORD d;
  std::memcpy(&d, p, 4);
  return d;
}

// Releases a mesh at the end of a scope.
struct MeshGuard {
  ID3DXMesh* mesh = nullptr;
  ~MeshGuard() {
    if (mesh) mesh->Release();
  }
};

// With 4 slices and 2 stacks the mesh has (4 + 1) x (2 + 1) = 15 vertices and 2 x 4 x 2 = 16
// faces. FVF 0x012 is position plus normal, 24 bytes a vertex.
TEST(D3DXMesh, SphereOfFourSlicesAndTwoStacks) {
  MeshGuard s;
  ASSERT_EQ(D3DXCreateSphere(nullptr, 2.0f, 4, 2, &s.mesh, nullptr), S_OK);
  EXPECT_EQ(s.mesh->GetNumFaces(), 16u);
  EXPECT_EQ(s.mesh->GetNumVertices(), 15u);
  EXPECT_EQ(s.mesh->GetFVF(), 0x012u);
  EXPECT_EQ(s.mesh->m_vertStride, 24u);

  // Rows: the top pole, the equator (theta = 0, 90, 180, 270, 360 degrees: +x, +z, -x, -z,
  // +x again), the bottom pole. Normals are the unit directions, positions twice that.
  const Vec3 normals[15] = {{0, 1, 0},  {0, 1, 0}, {0, 1, 0},  {0, 1, 0},  {0, 1, 0},
                            {1, 0, 0},  {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}, {1, 0, 0},
                            {0, -1, 0}, {0, -1, 0}, {0, -1, 0}, {0, -1, 0}, {0, -1, 0}};
  for (int v = 0; v < 15; ++v) {
    // Position at offset 0 and normal at offset 12 of each 24-byte vertex.
    const Vec3 p = ReadVec3(s.mesh->m_vbData + v * 24), n = ReadVec3(s.mesh->m_vbData + v * 24 + 12);
    EXPECT_NEAR(n.x, normals[v].x, 1e-6) << v;
    EXPECT_NEAR(n.y, normals[v].y, 1e-6) << v;
    EXPECT_NEAR(n.z, normals[v].z, 1e-6) << v;
    // The positions are the normals times the radius of 2, so the tolerance doubles too.
    EXPECT_NEAR(p.x, 2 * normals[v].x, 2e-6) << v;
    EXPECT_NEAR(p.y, 2 * normals[v].y, 2e-6) << v;
    EXPECT_NEAR(p.z, 2 * normals[v].z, 2e-6) << v;
  }
  // Per quad (a, b) = (i + 5 j, i + 5 (j + 1)): (a, b, a + 1) and (a + 1, b, b + 1).
  const WORD indices[48] = {0, 5, 1,  1, 5, 6,   1, 6, 2,   2, 6, 7,   2, 7, 3,   3, 7, 8,
                            3, 8, 4,  4, 8, 9,   5, 10, 6,  6, 10, 11, 6, 11, 7,  7, 11, 12,
                            7, 12, 8, 8, 12, 13, 8, 13, 9,  9, 13, 14};
  EXPECT_EQ(std::memcmp(s.mesh->m_ibData, indices, sizeof(indices)), 0);
}

TEST(D3DXMesh, SphereCountsMustFitSixteenBitIndices) {
  struct Case {
    UINT slices, stacks;
    HRESULT hr;
  };
  const Case cases[] = {
      {255, 255, S_OK},          // 256 x 256 = 65536 vertices: index 65535 is the last
      {256, 255, E_INVALIDARG},  // 65793 vertices
      {65535, 65535, E_INVALIDARG},
      {0, 4, E_INVALIDARG},
      {4, 0, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    // Starts as a non-null pointer so the failing cases show that the call writes nullptr.
    ID3DXMesh* mesh = reinterpret_cast<ID3DXMesh*>(1);
    EXPECT_EQ(D3DXCreateSphere(nullptr, 1.0f, c.slices, c.stacks, &mesh, nullptr), c.hr) << c.slices << "x" << c.stacks;
    if (c.hr == S_OK) {
      ASSERT_NE(mesh, nullptr);
      // The last triangle of the last quad ends on b + 1 = 255 + 256 x 255 = 65535, the last
      // vertex.
      const WORD* last = reinterpret_cast<const WORD*>(mesh->m_ibData) + mesh->GetNumFaces() * 3 - 1;
      EXPECT_EQ(*last, 65535);
      mesh->Release();
    } else {
      EXPECT_EQ(mesh, nullptr);
    }
  }
}

TEST(D3DXMesh, CloneToDiffuseFormatCopiesPositionsNormalsAndIndices) {
  MeshGuard sphere, clone;
  ASSERT_EQ(D3DXCreateSphere(nullptr, 1.5f, 6, 3, &sphere.mesh, nullptr), S_OK);
  // FVF 0x052 adds a diffuse colour after the normal, making 28 bytes. The first 24 bytes are
  // copied unchanged, and diffuse defaults to white.
  ASSERT_EQ(sphere.mesh->CloneMeshFVF(0, 0x052, nullptr, &clone.mesh), S_OK);
  ASSERT_EQ(clone.mesh->m_vertStride, 28u);
  ASSERT_EQ(clone.mesh->GetNumVertices(), sphere.mesh->GetNumVertices());
  ASSERT_EQ(clone.mesh->GetNumFaces(), sphere.mesh->GetNumFaces());
  for (DWORD v = 0; v < clone.mesh->GetNumVertices(); ++v) {
    EXPECT_EQ(std::memcmp(clone.mesh->m_vbData + v * 28, sphere.mesh->m_vbData + v * 24, 24), 0) << v;
    EXPECT_EQ(ReadDword(clone.mesh->m_vbData + v * 28 + 24), 0xFFFFFFFFu) << v;
  }
  // 6 bytes a face: three 16-bit indices.
  EXPECT_EQ(std::memcmp(clone.mesh->m_ibData, sphere.mesh->m_ibData, clone.mesh->GetNumFaces() * 6), 0);
}

TEST(D3DXMesh, CloneConvertsOrDefaultsEachComponent) {
  // Two vertices of position, float normal, specular and one texture set (0x192, 36 bytes).
  MeshGuard source;
  // One face and two vertices in FVF 0x192: position, normal, specular and one texture set.
  ASSERT_EQ(D3DXCreateMeshFVF(1, 2, 0, 0x192, nullptr, &source.mesh), S_OK);
  ASSERT_EQ(source.mesh->m_vertStride, 36u);
  BYTE* v = nullptr;
  source.mesh->LockVertexBuffer(0, &v);
  const Vec3 positions[2] = {{1, 2, 3}, {-4, 5, -6}};
  const Vec3 normals[2] = {{0, 0, -1}, {0, 1, 0}};
  const DWORD speculars[2] = {0x11223344, 0x55667788};
  const float uv[2][2] = {{0.25f, 0.5f}, {0.75f, 1.0f}};
  for (int i = 0; i < 2; ++i) {
    WriteVec3(v + i * 36, positions[i]);
    WriteVec3(v + i * 36 + 12, normals[i]);
    std::memcpy(v + i * 36 + 24, &speculars[i], 4);
    std::memcpy(v + i * 36 + 28, uv[i], 8);
  }
  source.mesh->UnlockVertexBuffer();

  struct Case {
    DWORD fvf;
    DWORD stride;
    const char* what;
  };
  const Case cases[] = {
      {0x2D2, 48, "two texture sets and a diffuse colour: the second set stays 0, diffuse white"},
      {0x20000002 | 0x100, 24, "packed normal, one set"},
      {0x004 | 0x010, 28, "pre-transformed position: rhw stays 0"},
      {0x000, 0, "nothing"},
  };
  for (const Case& c : cases) {
    MeshGuard clone;
    ASSERT_EQ(source.mesh->CloneMeshFVF(0, c.fvf, nullptr, &clone.mesh), S_OK) << c.what;
    ASSERT_EQ(clone.mesh->m_vertStride, c.stride) << c.what;
    for (int i = 0; i < 2; ++i) {
      // The format-0 clone has no vertex data, so `t` is left null for it.
      const BYTE* t = clone.mesh->m_vbData ? clone.mesh->m_vbData + i * c.stride : nullptr;
      if (c.fvf == 0x2D2) {
        // position 0, normal 12, diffuse 24, specular 28, sets 32 and 40
        EXPECT_EQ(std::memcmp(t, &positions[i], 12), 0);
        EXPECT_EQ(std::memcmp(t + 12, &normals[i], 12), 0);
        EXPECT_EQ(ReadDword(t + 24), 0xFFFFFFFFu);
        EXPECT_EQ(ReadDword(t + 28), speculars[i]);
        EXPECT_EQ(std::memcmp(t + 32, uv[i], 8), 0);
        const BYTE zeros[8] = {};
        EXPECT_EQ(std::memcmp(t + 40, zeros, 8), 0);
      } else if (c.fvf == (0x20000002 | 0x100)) {
        EXPECT_EQ(std::memcmp(t, &positions[i], 12), 0);
        EXPECT_EQ(ReadDword(t + 12), i == 0 ? 0x80400000u : 0x1FF800u);  // (0, 0, -1), (0, 1, 0)
        EXPECT_EQ(std::memcmp(t + 16, uv[i], 8), 0);
      } else if (c.fvf == 0x014) {
        EXPECT_EQ(std::memcmp(t, &positions[i], 12), 0);
        EXPECT_EQ(ReadDword(t + 12), 0u);
        EXPECT_EQ(std::memcmp(t + 16, &normals[i], 12), 0);
      } else {
        EXPECT_EQ(clone.mesh->m_vbData, nullptr);
      }
    }
  }

  // Packed back to float: the shader's unpacking.
  MeshGuard packed, unpacked;
  // Float to packed and back to float again.
  ASSERT_EQ(source.mesh->CloneMeshFVF(0, 0x20000002, nullptr, &packed.mesh), S_OK);
  ASSERT_EQ(packed.mesh->CloneMeshFVF(0, 0x012, nullptr, &unpacked.mesh), S_OK);
  const Vec3 back = ReadVec3(unpacked.mesh->m_vbData + 12);
  EXPECT_EQ(back.x, 0.0f);
  EXPECT_EQ(back.y, 0.0f);
  EXPECT_EQ(back.z, -1.0f);  // -511 / 511
}

TEST(D3DXMesh, BoundingBox) {
  MeshGuard sphere;
  // With 8 slices the equator has points on the +x, -x, +z and -z axes, and the poles give the y
  // extremes. So the box is exactly -3..3 on every axis.
  ASSERT_EQ(D3DXCreateSphere(nullptr, 3.0f, 8, 4, &sphere.mesh, nullptr), S_OK);
  D3DXVECTOR3 lo, hi;
  EXPECT_EQ(D3DXComputeBoundingBox(sphere.mesh->m_vbData, sphere.mesh->GetNumVertices(), 0x012, &lo, &hi), S_OK);
  EXPECT_NEAR(lo.x, -3, 1e-5);
  EXPECT_NEAR(lo.y, -3, 1e-5);
  EXPECT_NEAR(lo.z, -3, 1e-5);
  EXPECT_NEAR(hi.x, 3, 1e-5);
  EXPECT_NEAR(hi.y, 3, 1e-5);
  EXPECT_NEAR(hi.z, 3, 1e-5);

  // Format 0 steps 12 bytes: three packed points.
  const float points[9] = {1, -2, 3, -1, 5, 0, 4, 0, -7};
  EXPECT_EQ(D3DXComputeBoundingBox(points, 3, 0, &lo, &hi), S_OK);
  EXPECT_EQ(lo, D3DXVECTOR3(-1, -2, -7));
  EXPECT_EQ(hi, D3DXVECTOR3(4, 5, 3));
  // A 16-byte pre-transformed stride skips the fourth float.
  const float rhw[8] = {1, 1, 1, 100, 2, -1, 0, -100};
  EXPECT_EQ(D3DXComputeBoundingBox(rhw, 2, 0x004, &lo, &hi), S_OK);
  EXPECT_EQ(lo, D3DXVECTOR3(1, -1, 0));
  EXPECT_EQ(hi, D3DXVECTOR3(2, 1, 1));

  lo = hi = D3DXVECTOR3(9, 9, 9);
  // Null vertex data yields a zero box and still succeeds.
  EXPECT_EQ(D3DXComputeBoundingBox(nullptr, 3, 0x012, &lo, &hi), S_OK);
  EXPECT_EQ(lo, D3DXVECTOR3());
  EXPECT_EQ(hi, D3DXVECTOR3());
  lo = D3DXVECTOR3(9, 9, 9);
  // A count of zero also gives a zero box, and a null maximum pointer is accepted.
  EXPECT_EQ(D3DXComputeBoundingBox(points, 0, 0, &lo, nullptr), S_OK);
  EXPECT_EQ(lo, D3DXVECTOR3());
}

// An empty mesh still locks successfully. The vertex and index locks return two different scratch
// areas, each at least the 64 bytes written below.
TEST(D3DXMesh, EmptyMeshesLockScratchAndHaveNoBuffers) {
  MeshGuard empty;
  ASSERT_EQ(D3DXCreateMeshFVF(0, 0, 0, 0x012, nullptr, &empty.mesh), S_OK);
  BYTE* v = nullptr;
  BYTE* i = nullptr;
  EXPECT_EQ(empty.mesh->LockVertexBuffer(0, &v), S_OK);
  EXPECT_EQ(empty.mesh->LockIndexBuffer(0, &i), S_OK);
  ASSERT_NE(v, nullptr);
  ASSERT_NE(i, nullptr);
  EXPECT_NE(v, i);
  std::memset(v, 0xAB, 64);  // the whole scratch area is writable
  std::memset(i, 0xCD, 64);
  // Non-null starting values show that the failing getters write nullptr.
  IDirect3DVertexBuffer8* vb = reinterpret_cast<IDirect3DVertexBuffer8*>(1);
  IDirect3DIndexBuffer8* ib = reinterpret_cast<IDirect3DIndexBuffer8*>(1);
  EXPECT_EQ(empty.mesh->GetVertexBuffer(&vb), E_FAIL);
  EXPECT_EQ(empty.mesh->GetIndexBuffer(&ib), E_FAIL);
  EXPECT_EQ(vb, nullptr);
  EXPECT_EQ(ib, nullptr);
  EXPECT_EQ(empty.mesh->DrawSubset(0), S_OK);  // nothing to draw, no device needed
  EXPECT_EQ(D3DXComputeNormals(empty.mesh, nullptr), S_OK);
}

TEST(D3DXMesh, BufferCopiesBelongToTheCaller) {
  MeshGuard sphere;
  ASSERT_EQ(D3DXCreateSphere(nullptr, 1.0f, 4, 2, &sphere.mesh, nullptr), S_OK);
  BYTE* v = nullptr;
  sphere.mesh->LockVertexBuffer(0, &v);
  // Locking hands out the mesh's own vertex storage, not a copy.
  EXPECT_EQ(v, sphere.mesh->m_vbData);
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
  // Each getter makes a new buffer object holding a copy: 15 x 24 = 360 vertex bytes and 16 x 6 =
  // 96 index bytes. It starts with one reference and marked dirty.
  ASSERT_EQ(sphere.mesh->GetVertexBuffer(&vb), S_OK);
  ASSERT_EQ(sphere.mesh->GetIndexBuffer(&ib), S_OK);
  EXPECT_EQ(vb->m_size, 15u * 24);
  EXPECT_EQ(ib->m_size, 16u * 6);
  EXPECT_EQ(vb->m_ref, 1);
  EXPECT_TRUE(vb->m_glDirty);
  EXPECT_EQ(std::memcmp(vb->m_data, sphere.mesh->m_vbData, vb->m_size), 0);
  EXPECT_EQ(std::memcmp(ib->m_data, sphere.mesh->m_ibData, ib->m_size), 0);
  // Independent copies: the mesh can go first.
  sphere.mesh->Release();
  sphere.mesh = nullptr;
  // Index 1 of the first face (0, 5, 1) is still readable after the mesh is gone.
  EXPECT_EQ(reinterpret_cast<const WORD*>(ib->m_data)[1], 5);
  vb->Release();
  ib->Release();
}

// Texture creation from files, on a GL context and a temporary "xboxfs" tree.
class TextureFromFile : public ::testing::Test {
 protected:
  // An 8 x 8 device opened on a GL context; the files come from the temporary tree.
  void SetUp() override { ASSERT_TRUE(h.Open(8, 8)) << h.error(); }
  void Put(const std::string& relative, const support::Bytes& bytes) {
    support::WriteBinaryFile(tree.Path(relative), bytes);
  }
  support::ScopedContentTree tree;
  qortest::DeviceHarness h;
};

// A w x h PNG of one colour (0xRRGGBBAA), written by stb_image_write.
void WritePng(const std::string& path, int w, int h, uint32_t rgba) {
  // The colour 0xRRGGBBAA is split into the bytes R, G, B, A for each pixel.
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  for (size_t p = 0; p < pixels.size(); p += 4) {
    pixels[p] = rgba >> 24;
    pixels[p + 1] = (rgba >> 16) & 0xFF;
    pixels[p + 2] = (rgba >> 8) & 0xFF;
    pixels[p + 3] = rgba & 0xFF;
  }
  // ASSERT_NE in a void helper returns only from the helper; the calling test carries on.
  ASSERT_NE(stbi_write_png(path.c_str(), w, h, 4, pixels.data(), w * 4), 0) << path;
}

TEST_F(TextureFromFile, OpensConsolePathsThroughTheVirtualDrive) {
  tree.MakeFolder("Q/Skins");
  tree.MakeFolder("Q/Media");
  WritePng(tree.Path("Q/Skins/A.PNG"), 3, 2, 0x11223344);
  support::XbxParts xbx;
  xbx.width = 4;
  xbx.height = 4;
  xbx.pixels = support::Bytes(4 * 4 * 4, 0x80);
  Put("Q/Media/tile.xbx", support::MakeXbx(xbx));
  Put("Q/Media/empty.png", {});
  Put("Q/Media/junk.png", support::Bytes(100, 'j'));
  WritePng(tree.Path("outside.png"), 1, 1, 0xFFFFFFFF);  // beside the drive folders, not on a drive

  struct Case {
    const char* path;
    // A width of 0 marks a case that must fail with E_FAIL and a null texture.
    UINT width, height;  // 0: E_FAIL
  };
  const Case cases[] = {
      {"Q:\\Skins\\a.png", 3, 2},           // another letter case on disk
      {"q:/skins/A.png", 3, 2},
      {"Q:\\Media\\tile.xbx", 4, 4},        // XBX first
      {"Q:\\Media\\missing.png", 0, 0},
      {"Q:\\Media\\empty.png", 0, 0},
      {"Q:\\Media\\junk.png", 0, 0},
      {"Q:\\..\\outside.png", 0, 0},        // cannot leave the drive
      {"../outside.png", 0, 0},
      {"xboxfs/outside.png", 0, 0},
  };
  for (const Case& c : cases) {
    // Starts non-null so the failing cases show that the call clears it.
    IDirect3DTexture8* texture = reinterpret_cast<IDirect3DTexture8*>(1);
    const HRESULT hr = D3DXCreateTextureFromFileA(h.dev(), c.path, &texture);
    if (c.width) {
      ASSERT_EQ(hr, S_OK) << c.path;
      ASSERT_NE(texture, nullptr);
      EXPECT_EQ(texture->m_width, c.width) << c.path;
      EXPECT_EQ(texture->m_height, c.height) << c.path;
      EXPECT_NE(texture->m_glTexture, 0u);
      texture->Release();
    } else {
      EXPECT_EQ(hr, E_FAIL) << c.path;
      EXPECT_EQ(texture, nullptr) << c.path;
    }
  }
}

TEST_F(TextureFromFile, ImagePixelsArriveAsRGBA) {
  tree.MakeFolder("Q");
  // Written as 0x20406080, so the texture's first pixel must hold the bytes 0x20, 0x40, 0x60, 0x80
  // in that order.
  WritePng(tree.Path("Q/p.png"), 2, 2, 0x20406080);
  IDirect3DTexture8* texture = nullptr;
  ASSERT_EQ(D3DXCreateTextureFromFileA(h.dev(), "Q:\\p.png", &texture), S_OK);
  ASSERT_NE(texture->m_pixels, nullptr);
  EXPECT_EQ(texture->m_pixels[0], 0x20);
  EXPECT_EQ(texture->m_pixels[1], 0x40);
  EXPECT_EQ(texture->m_pixels[2], 0x60);
  EXPECT_EQ(texture->m_pixels[3], 0x80);
  texture->Release();
}

}  // namespace
