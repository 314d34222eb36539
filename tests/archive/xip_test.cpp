// The XIP reader and the archive table against archives built by the independent writer in
// tests/support (and deliberately corrupted copies of them).
#include "archive/xip.h"
#include "archive/xip_table.h"
#include "base/engine_links.h"
#include "base/memutil.h"
#include "content/activefile.h"
#include "content/xboxfs.h"
#include "host/dashinit.h"
#include "platform/diag_sink.h"
#include "platform/file.h"
#include "platform/win32file.h"
#include "render/buffers.h"
#include "render/corvane.h"
#include "render/resources.h"
#include "render/texture.h"
#include "script/class.h"
#include "support/content_tree.h"
#include "support/engine_registration.h"
#include "support/shared_device_test.h"
#include "support/xip_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

using support::Bytes;
using support::XipWriter;

namespace {


// Builds a valid texture for the archive writer. The pixel bytes are w × h × 4 copies of `fill`,
// so the default 2 × 2 texture carries 16 bytes of 0x80. `size_t{w}` widens the width before the
// multiply, so a large width times height cannot wrap in 32 bits.
Bytes TinyXbx(uint32_t w = 2, uint32_t h = 2, uint8_t fill = 0x80) {
  support::XbxParts parts;
  parts.formatCode = 6;
  parts.width = w;
  parts.height = h;
  parts.pixels = Bytes(size_t{w} * h * 4, fill);
  return support::MakeXbx(parts);
}

// Copies exactly n bytes into a string, embedded NULs included. This lets a check see a terminator
// the reader appended: Text(p, 11) of a ten-byte entry compares the NUL as well.
std::string Text(const void* bytes, size_t n) { return std::string(static_cast<const char*>(bytes), n); }

// Takes the bytes by value, so each case corrupts its own copy and the good archive shared by a
// whole table of cases stays intact.
Bytes Corrupted(Bytes bytes, const std::function<void(Bytes&)>& corrupt) {
  corrupt(bytes);
  return bytes;
}

// One GL context for the whole suite: archive textures are device textures.
class ArchiveTest : public qortest::SharedDeviceTest<64, 64> {
 protected:
  // Skips the archive setup when the shared device failed to come up. It resets the clock and the
  // skin folder, which single tests set to check cache times and skin lookups, so no test sees
  // another's values.
  void SetUp() override {
    SharedDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    XIP_InstallHooks();
    g_now = 0;
    g_sSkinDir = nullptr;
  }
  // Engine state, and with it the archive table, is reset before the shared device's own teardown
  // runs. The clock and skin folder are cleared again so the next test starts from zero.
  void TearDown() override {
    support::ResetEngine();
    g_now = 0;
    g_sSkinDir = nullptr;
    SharedDeviceTest::TearDown();
  }

  // Writes the archive at a console path such as "Q:\Xips\music.xip".
  void Put(const std::string& consolePath, const Bytes& bytes) {
    // Turns a console path into a tree-relative one by keeping the drive letter and dropping its
    // colon and first separator. "Q:\Xips\music.xip" becomes "Q/" + "Xips\music.xip", and then
    // every "\" becomes "/". The path must therefore start with a drive letter, a colon and one
    // separator.
    std::string rel = consolePath.substr(0, 1) + "/" + consolePath.substr(3);
    for (char& c : rel)
      if (c == '\\') c = '/';
    support::WriteBinaryFile(tree.Path(rel), bytes);
  }

  // Opens and loads one archive outside the table.
  std::unique_ptr<CXipFile> LoadOne(const Bytes& bytes, const std::string& path = "Q:\\Xips\\test.xip") {
    // Neither Open nor Load is checked here. Callers read m_bLoaded instead, so refused archives
    // can be inspected too. With the default path, entries live under the folder "Q:\Xips\test".
    Put(path, bytes);
    auto xip = std::make_unique<CXipFile>();
    xip->Open(path.c_str());
    xip->Load();
    return xip;
  }
};

// Two mesh buffers: buffer 0 is a quad of 4 vertices (6 indices), buffer 1 a single triangle
// of pre-transformed coloured vertices; raw and texture entries stand between them.
XipWriter TwoMeshBuffers() {
  // Records come out in this order: 0 index, 1 vertex, 2 notes.txt, 3 tex.xbx, 4 index, 5 vertex,
  // 6 quad.xm, 7 tri.xm. The record numbers in the expected messages below follow it.
  XipWriter w;
  w.AddIndexBuffer({0, 1, 2, 0, 2, 3});
  // 4 vertices of 24 bytes make 96 bytes of vertex data. Behind the 12 index bytes and the 8-byte
  // vertex header, notes.txt therefore starts at data offset 12 + 8 + 96 = 116.
  w.AddVertexBuffer(4, 0x002 | 0x010, support::PatternVertices(4, 24));  // XYZ | NORMAL: 24 bytes
  w.AddRaw("notes.txt", "between the buffers");
  w.AddTexture("tex.xbx", TinyXbx());
  w.AddIndexBuffer({0, 1, 2});
  w.AddVertexBuffer(3, 0x004 | 0x040, support::PatternVertices(3, 20));  // XYZRHW | DIFFUSE: 20 bytes
  // The quad draws 2 triangles from index 0, that is all 6 indices of buffer 0; the triangle draws
  // 1 triangle of buffer 1.
  w.AddMeshRef("quad.xm", 0, 0, 2);
  w.AddMeshRef("tri.xm", 1, 0, 1);
  return w;
}

}  // namespace

// Each case gives the URL, whether Open accepts it, and the folder its entries are then looked up
// under. Only the default archive serves its own folder. A "file:" prefix and a "?x=1" query are
// dropped, "/" turns into "\", and a name with no "." is refused with an empty folder.
TEST_F(ArchiveTest, OpenDerivesTheFolderEntriesAreLookedUpUnder) {
  struct Case {
    const char* path;
    bool ok;
    const char* folder;
  };
  const Case cases[] = {
      {"Q:\\Xips\\default.xip", true, "Q:\\Xips"},
      {"Q:\\Xips\\DEFAULT.XIP", true, "Q:\\Xips"},
      {"Q:/Xips/music.xip", true, "Q:\\Xips\\music"},
      {"file:Q:/Levels/a.b/level.xip?x=1", true, "Q:\\Levels\\a.b\\level"},
      {"default.xip", true, "default"},
      {"Q:\\Xips\\noextension", false, ""},
  };
  for (const Case& c : cases) {
    CXipFile xip;
    diag::Capture capture;
    EXPECT_EQ(xip.Open(c.path), c.ok) << c.path;
    EXPECT_EQ(std::string(xip.GetDirPath()), c.folder) << c.path;
    // The file name is kept exactly as given, whatever form of the URL produced the folder.
    EXPECT_EQ(std::string(xip.GetFileName()), c.path);
    // The assertion text must show up exactly in the refused case, so an accepted URL never trips
    // it.
    EXPECT_EQ(capture.error().find("pch != NULL") != std::string::npos, !c.ok) << capture.error();
  }
}

TEST_F(ArchiveTest, NamesAreFoundUnderTheFolderIgnoringCaseWithTheSortedAreasRule) {
  XipWriter w;
  // '_' sorts before letters only when A-Z are folded to a-z, so a reader comparing raw bytes
  // would lose some of these in its binary search.
  const char* names[] = {"_menu.xap", "Apple.xap", "menu.xap", "Sub\\Deep.xap", "zeta.xap", "[x].xap", "b~.xap"};
  // The 40 numbered names below make the sorted name area long enough for a binary search to take
  // several steps through mixed neighbours.
  for (const char* n : names) w.AddRaw(n, std::string("content of ") + n);
  for (int i = 0; i < 40; ++i) w.AddRaw("file" + std::to_string(i * 7) + ".txt", std::to_string(i));
  // AddName gives the same record a second name in different case, so both lookups below must land
  // on one record index.
  const int shared = w.AddRaw("alias-one.txt", "shared");
  w.AddName(shared, "ALIAS-two.txt");
  // An entry with an empty name is written too; the archive must still load and serve everything
  // else.
  w.AddRaw("", "no name");
  auto xip = LoadOne(w.Build(), "Q:\\Xips\\music.xip");
  ASSERT_TRUE(xip->m_bLoaded);

  for (const char* n : names) {
    // The URL is upper-cased throughout, so every hit here depends on case being ignored in both
    // the folder and the entry name.
    const std::string url = std::string("Q:\\XIPS\\MUSIC\\") + n;
    const int i = xip->Find(url.c_str());
    ASSERT_GE(i, 0) << n;
    EXPECT_EQ(std::string(static_cast<char*>(xip->m_objects[i])), std::string("content of ") + n);
  }
  // The numbered names are 0, 7, 14 … 273. They are asked for with a lower-case folder and an
  // upper-case name.
  for (int i = 0; i < 40; ++i) EXPECT_GE(xip->Find(("q:\\xips\\music\\FILE" + std::to_string(i * 7) + ".TXT").c_str()), 0);
  EXPECT_EQ(xip->Find("Q:\\Xips\\music\\alias-one.txt"), shared);
  EXPECT_EQ(xip->Find("Q:\\Xips\\music\\alias-TWO.txt"), shared);

  // Misses cover several near matches. One is a folder that merely starts with "music"; others are
  // the folder itself, with and without a trailing separator, and its parent. Then come file1.txt
  // (never written, since 1 is not a multiple of 7), a shortened name, a path below a file, and a
  // "/" after the folder: lookup treats only "\" as the separator.
  const char* misses[] = {"Q:\\Xips\\musicbox\\menu.xap", "Q:\\Xips\\music", "Q:\\Xips\\music\\", "Q:\\Xips\\menu.xap",
                          "Q:\\Xips\\music\\file1.txt", "Q:\\Xips\\music\\menu.xa", "Q:\\Xips\\music\\sub\\deep.xap\\x",
                          "Q:\\Xips\\music/menu.xap"};
  for (const char* m : misses) EXPECT_EQ(xip->Find(m), -1) << m;

  // The default archive serves its folder itself.
  auto root = LoadOne(w.Build(), "Q:\\Xips\\default.xip");
  // Loaded as default.xip, the same entries answer directly under Q:\Xips and not under a
  // "default" subfolder.
  EXPECT_GE(root->Find("Q:\\Xips\\menu.xap"), 0);
  EXPECT_EQ(root->Find("Q:\\Xips\\default\\menu.xap"), -1);
}

TEST_F(ArchiveTest, EntriesBecomeObjectsByType) {
  XipWriter w = TwoMeshBuffers();
  // The third argument sets the entry's type number. The "whatever its type number" check below
  // relies on this entry still being handed out as a raw block.
  w.AddRaw("ten.bin", "0123456789", 7);
  w.AddRaw("three.bin", "abc", 3);
  w.AddRecord(support::kXipTypeForbidden, {}, "forbidden");
  // Twelve bytes whose header fails the texture's magic check make the texture decoder refuse the
  // entry, as the expected trace shows.
  w.AddTexture("broken.xbx", Bytes{'X', 'P', 'R', '1', 0, 0, 0, 0, 0, 0, 0, 0});
  w.AddRaw("empty.xap", "");
  diag::Capture capture;
  auto xip = LoadOne(w.Build());
  ASSERT_TRUE(xip->m_bLoaded) << capture.error();
  // The forbidden record and the texture that does not decode are reported; the rest loads.
  EXPECT_NE(capture.error().find(": FALSE\n"), std::string::npos) << capture.error();
  EXPECT_NE(capture.error().find("[XBX] Bad magic: 0x31525058 (expected 0x30525058)\n"
                                 "[XIP] ReadTexture: XBX parse failed (12 bytes)\n"),
            std::string::npos)
      << capture.error();

  // A raw entry of 10 bytes becomes an 11-byte block ending in NUL, whatever its type number.
  const int ten = xip->Find("Q:\\Xips\\test\\ten.bin");
  // Ten data bytes come back as an 11-byte block ending in NUL. The next lines show the same for a
  // 3-byte entry (4 bytes) and an empty one (1 byte).
  EXPECT_EQ(Text(xip->m_objects[ten], 11), std::string("0123456789", 11));
  EXPECT_EQ(Text(xip->FindObject("Q:\\Xips\\test\\three.bin", XIP_TYPE_ANY), 4), std::string("abc", 4));
  EXPECT_EQ(Text(xip->FindObject("Q:\\Xips\\test\\empty.xap", XIP_TYPE_ANY), 1), std::string("", 1));
  // The forbidden record and the undecodable texture both stay findable by name but yield no
  // object.
  EXPECT_EQ(xip->FindObject("Q:\\Xips\\test\\forbidden", XIP_TYPE_ANY), nullptr);
  EXPECT_EQ(xip->FindObject("Q:\\Xips\\test\\broken.xbx", XIP_TYPE_TEXTURE), nullptr);

  // A texture is handed out with a reference of its own.
  auto* tex = static_cast<IDirect3DTexture8*>(xip->FindObject("Q:\\Xips\\test\\tex.xbx", XIP_TYPE_TEXTURE));
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->m_width, 2u);
  // A count of 2 after one lookup means the archive keeps one reference and the caller got
  // another. The Release below returns the caller's.
  EXPECT_EQ(tex->m_ref, 2);
  tex->Release();
  // A type that differs from the entry's gives nothing; "any" tells what was found.
  EXPECT_EQ(xip->FindObject("Q:\\Xips\\test\\tex.xbx", XIP_TYPE_MESHREF), nullptr);
  DWORD type = 0;
  auto* ref = static_cast<CMeshRef*>(xip->FindObject("Q:\\Xips\\test\\tri.xm", XIP_TYPE_ANY, &type));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(type, XIP_TYPE_MESHREF);
  EXPECT_EQ(ref->m_nMeshBuffer, 1);
  // The mesh reference reports the vertex format of the buffer it names, 0x004 | 0x040 from buffer
  // 1, not a format of its own.
  EXPECT_EQ(ref->GetFVF(), 0x044u);
}

TEST_F(ArchiveTest, IndexAndVertexBuffersPairIntoMeshBuffers) {
  auto xip = LoadOne(TwoMeshBuffers().Build());
  ASSERT_TRUE(xip->m_bLoaded);
  // One index record followed by one vertex record make one mesh buffer, so two of each give
  // exactly two buffers, even with raw and texture entries between them.
  EXPECT_EQ(xip->m_nIndexBufferCount, 2);
  EXPECT_EQ(xip->m_nVertexBufferCount, 2);
  const CMeshBuffer& quad = xip->GetMeshBuffer(0);
  EXPECT_EQ(quad.m_nIndexCount, 6);
  EXPECT_EQ(quad.m_nVertexCount, 4);
  EXPECT_EQ(quad.m_nVertexStride, 24);
  // The buffer's format is the vertex record's 0x002 | 0x010 as written. The stride of 24 comes
  // from the record's size.
  EXPECT_EQ(quad.m_fvf, 0x012u);
  const Bytes pattern = support::PatternVertices(4, 24);
  ASSERT_NE(quad.m_pVertexBuffer, nullptr);
  EXPECT_EQ(std::memcmp(quad.m_pVertexBuffer->m_data, pattern.data(), pattern.size()), 0);
  const WORD expectedIndices[] = {0, 1, 2, 0, 2, 3};
  EXPECT_EQ(std::memcmp(quad.m_pIndexBuffer->m_data, expectedIndices, sizeof(expectedIndices)), 0);
  const CMeshBuffer& tri = xip->GetMeshBuffer(1);
  EXPECT_EQ(tri.m_nIndexCount, 3);
  EXPECT_EQ(tri.m_nVertexStride, 20);
  EXPECT_EQ(tri.m_fvf, 0x044u);
  // A slot past the pairs the archive holds has no vertex buffer.
  EXPECT_EQ(xip->GetMeshBuffer(2).m_pVertexBuffer, nullptr);
}

TEST_F(ArchiveTest, VertexStrideAndMeshReferenceFieldsComeFromTheRecords) {
  struct Case {
    uint32_t dataBytes, count, stride;
  };
  // 8 + 3 x 24 with 3 vertices: stride 24; 8 + 70 with 3 vertices: stride 23 (rounded down).
  for (const Case& c : {Case{72, 3, 24}, Case{70, 3, 23}}) {
    XipWriter w;
    w.AddIndexBuffer({0, 1, 2});
    w.AddVertexBuffer(c.count, 0x002, Bytes(c.dataBytes, 1), "vertices");
    diag::Capture capture;
    auto xip = LoadOne(w.Build());
    ASSERT_TRUE(xip->m_bLoaded) << capture.error();
    EXPECT_EQ(xip->GetMeshBuffer(0).m_nVertexStride, static_cast<int>(c.stride));
  }
  // Data offset 0x02000010 with size 5: mesh buffer 2, first index 16, five triangles.
  XipWriter w;
  // Three index/vertex pairs take records 0 to 5, so the mesh reference added next is record 6.
  // Each buffer holds 31 indices, and indices 16 to 30 are exactly the 5 triangles the reference
  // draws.
  for (int k = 0; k < 3; ++k) {
    w.AddIndexBuffer(std::vector<uint16_t>(31, 0));
    w.AddVertexBuffer(1, 0x002, Bytes(12, 0));
  }
  w.AddMeshRef("m.xm", 2, 16, 5);
  auto xip = LoadOne(w.Build());
  ASSERT_TRUE(xip->m_bLoaded);
  // The mesh buffer number sits in the top byte of the data offset and the first index in the
  // rest; the size field carries the triangle count.
  EXPECT_EQ(xip->GetFileData(6).m_dwDataOffset, 0x02000010u);
  auto* ref = static_cast<CMeshRef*>(xip->FindObject("Q:\\Xips\\test\\m.xm", XIP_TYPE_MESHREF));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->m_nMeshBuffer, 2);
  EXPECT_EQ(ref->m_nFirstIndex, 16);
  EXPECT_EQ(ref->m_nPrimitiveCount, 5);
}

TEST_F(ArchiveTest, ArchivesWhoseTablesCannotBeReadAreRefused) {
  const XipWriter base = TwoMeshBuffers();
  const Bytes good = base.Build();
  ASSERT_TRUE(LoadOne(good)->m_bLoaded);
  // The name area ends just before the data start, so the byte before it is the last name's
  // terminator. The "not terminated" case overwrites that byte.
  const size_t dataStart = base.DataStart();

  struct Case {
    const char* why;
    std::function<void(Bytes&)> corrupt;
    const char* message;  // "" for the refusals that stay silent
  };
  // The header keeps the data start at byte 4 and the 16-bit file and name counts at bytes 8 and
  // 10. Each corruption below hits one field the tables are read with.
  const std::vector<Case> cases = {
      {"wrong magic", [](Bytes& b) { b[3] = '1'; }, ""},
      {"file count 0", [](Bytes& b) { support::PutU16(b, 8, 0); }, ""},
      {"name count 0", [](Bytes& b) { support::PutU16(b, 10, 0); }, ""},
      {"empty name area", [&](Bytes& b) { support::PutU32(b, 4, static_cast<uint32_t>(base.NameAreaOffset())); }, ""},
      {"data start inside the tables", [&](Bytes& b) { support::PutU32(b, 4, 20); }, "inside the tables"},
      {"data start beyond the file", [&](Bytes& b) { support::PutU32(b, 4, static_cast<uint32_t>(b.size() + 1)); },
       "beyond the end of the file"},
      {"name of a missing record", [&](Bytes& b) { support::PutU16(b, base.NameRecordOffset(0), 99); }, "designates file record"},
      {"name offset outside the area", [&](Bytes& b) { support::PutU16(b, base.NameRecordOffset(1) + 2, 0x7FFF); },
       "outside the name area"},
      {"last name not terminated", [&](Bytes& b) { b[dataStart - 1] = 'x'; }, "not terminated"},
  };
  // Each refused archive must not load, must serve no entry, and must either trace its named
  // reason or stay silent as its case says.
  for (const Case& c : cases) {
    diag::Capture capture;
    auto xip = LoadOne(Corrupted(good, c.corrupt));
    EXPECT_FALSE(xip->m_bLoaded) << c.why;
    EXPECT_EQ(xip->Find("Q:\\Xips\\test\\notes.txt"), -1) << c.why;
    if (*c.message)
      EXPECT_NE(capture.error().find(c.message), std::string::npos) << c.why << ": " << capture.error();
    else
      EXPECT_EQ(capture.error(), "") << c.why;
  }
}

// A damaged item is left out with one line naming the archive and the item (and one for each
// mesh that loses its mesh buffer with it); everything sound in the archive is served.
TEST_F(ArchiveTest, DamagedItemsAreLeftOutAndTheRestIsServed) {
  const XipWriter base = TwoMeshBuffers();
  const Bytes good = base.Build();
  // File records are 16 bytes each, with the data offset at +0 and the size at +4. `files + 16 *
  // n` addresses record n, and `+ 4` its size.
  const size_t files = XipWriter::FileRecordOffset(0);
  const size_t dataStart = base.DataStart();
  const std::string at = "[XIP] Q:\\Xips\\test.xip: ";
  // The last record's data end exactly at the file's end, and the archive serves all of it.
  const uint32_t lastOffset = support::GetU32(good, files + 16 * 5);
  const uint32_t lastSize = support::GetU32(good, files + 16 * 5 + 4);
  // Because the last record ends exactly at the file's end, the "one byte beyond" case below tests
  // the boundary itself.
  ASSERT_EQ(dataStart + lastOffset + lastSize, good.size()) << "the last record ends at the file's end";
  {
    diag::Capture capture;
    ASSERT_TRUE(LoadOne(good)->m_bLoaded);
    EXPECT_EQ(capture.error(), "");
  }

  // The items are bit flags, so a case can name every item it expects to lose in one number.
  enum Item { kNotes = 1, kTexture = 2, kQuad = 4, kTriangle = 8 };
  struct Case {
    const char* why;
    std::function<void(Bytes&)> corrupt;
    std::vector<std::string> lines;  // every "[XIP]" line, in order, without the archive prefix
    int leftOut;                     // the items no longer served
  };
  const std::vector<Case> cases = {
      {"raw data beyond the end", [&](Bytes& b) { support::PutU32(b, files + 16 * 2 + 4, 0x10000); },
       {"entry record 2 \"notes.txt\" ends beyond the end of the file (offset 116, size 65536); left out"}, kNotes},
      {"data offset that wraps", [&](Bytes& b) { support::PutU32(b, files + 16 * 2, 0xFFFFFFF0u); },
       {"entry record 2 \"notes.txt\" ends beyond the end of the file (offset 4294967280, size 19); left out"}, kNotes},
      {"raw size that wraps with its NUL", [&](Bytes& b) { support::PutU32(b, files + 16 * 2 + 4, 0xFFFFFFFFu); },
       {"entry record 2 \"notes.txt\" ends beyond the end of the file (offset 116, size 4294967295); left out"},
       kNotes},
      {"texture beyond the end", [&](Bytes& b) { support::PutU32(b, files + 16 * 3 + 4, 0x7FFFFFFF); },
       {"texture record 3 \"tex.xbx\" ends beyond the end of the file (offset 135, size 2147483647); left out"},
       kTexture},
      {"index buffer beyond the end", [&](Bytes& b) { support::PutU32(b, files + 4, 0x100000); },
       {"index buffer record 0 ends beyond the end of the file (offset 0, size 1048576); left out",
        "mesh record 6 \"quad.xm\" names mesh buffer 0, which was left out; left out"},
       kQuad},
      {"vertex record shorter than its header", [&](Bytes& b) { support::PutU32(b, files + 16 + 4, 7); },
       {"vertex buffer record 1 has 7 bytes, fewer than its 8-byte header; left out",
        "mesh record 6 \"quad.xm\" names mesh buffer 0, which was left out; left out"},
       kQuad},
      {"vertex record with no vertices", [&](Bytes& b) { support::PutU32(b, dataStart + 12, 0); },
       {"vertex buffer record 1 holds no vertices; left out",
        "mesh record 6 \"quad.xm\" names mesh buffer 0, which was left out; left out"},
       kQuad},
      {"stride below the format's vertex size", [&](Bytes& b) { support::PutU32(b, dataStart + 16, 0x002 | 0x010 | 0x040); },
       {"vertex buffer record 1 holds 4 vertices of format 0x52 (28 bytes each) in 96 bytes; left out",
        "mesh record 6 \"quad.xm\" names mesh buffer 0, which was left out; left out"},
       kQuad},
      {"more vertices than bytes", [&](Bytes& b) { support::PutU32(b, dataStart + 12, 1000); },
       {"vertex buffer record 1 holds 1000 vertices of format 0x12 (24 bytes each) in 96 bytes; left out",
        "mesh record 6 \"quad.xm\" names mesh buffer 0, which was left out; left out"},
       kQuad},
      {"mesh reference to a missing mesh buffer", [&](Bytes& b) { support::PutU32(b, files + 16 * 6, 0x05000000); },
       {"mesh record 6 \"quad.xm\" names mesh buffer 5 of the 2 the archive holds; left out"}, kQuad},
      {"mesh reference past its indices", [&](Bytes& b) { support::PutU32(b, files + 16 * 6 + 4, 3); },
       {"mesh record 6 \"quad.xm\" draws indices 0 to 8 of mesh buffer 0, which has 6; left out"}, kQuad},
      {"mesh reference whose first index is past the end", [&](Bytes& b) { support::PutU32(b, files + 16 * 7, 0x01000003); },
       {"mesh record 7 \"tri.xm\" draws indices 3 to 5 of mesh buffer 1, which has 3; left out"}, kTriangle},
      {"last record one byte beyond the end",
       [&](Bytes& b) { support::PutU32(b, files + 16 * 5 + 4, lastSize + 1); },
       {"vertex buffer record 5 ends beyond the end of the file (offset " + std::to_string(lastOffset) +
            ", size " + std::to_string(lastSize + 1) + "); left out",
        "mesh record 7 \"tri.xm\" names mesh buffer 1, which was left out; left out"},
       kTriangle},
      {"index naming a vertex that does not exist", [&](Bytes& b) { support::PutU16(b, dataStart + 2, 4); },
       {"mesh record 6 \"quad.xm\" uses vertex 4 of mesh buffer 0, which has 4; left out"}, kQuad},
  };
  // In every case the archive still loads, and the trace must match line for line, in order, with
  // no other lines.
  for (const Case& c : cases) {
    diag::Capture capture;
    auto xip = LoadOne(Corrupted(good, c.corrupt));
    ASSERT_TRUE(xip->m_bLoaded) << c.why;
    std::string expected;
    for (const std::string& line : c.lines) expected += at + line + "\n";
    EXPECT_EQ(capture.error(), expected) << c.why;

    void* notes = xip->FindObject("Q:\\Xips\\test\\notes.txt", XIP_TYPE_ANY);
    EXPECT_EQ(notes != nullptr, !(c.leftOut & kNotes)) << c.why;
    if (notes) {
      EXPECT_EQ(Text(notes, 20), std::string("between the buffers", 20)) << c.why;
    }
    auto* tex = static_cast<IDirect3DTexture8*>(xip->FindObject("Q:\\Xips\\test\\tex.xbx", XIP_TYPE_TEXTURE));
    EXPECT_EQ(tex != nullptr, !(c.leftOut & kTexture)) << c.why;
    if (tex) tex->Release();
    // A mesh left out is still found (it draws nothing), so no other place is searched for it.
    for (auto [name, item] : {std::pair{"quad.xm", kQuad}, std::pair{"tri.xm", kTriangle}}) {
      auto* ref = static_cast<CMeshRef*>(xip->FindObject((std::string("Q:\\Xips\\test\\") + name).c_str(), XIP_TYPE_MESHREF));
      ASSERT_NE(ref, nullptr) << c.why << ": " << name;
      EXPECT_EQ(ref->m_bLeftOut, (c.leftOut & item) != 0) << c.why << ": " << name;
    }
  }
}

TEST_F(ArchiveTest, ATruncatedArchiveServesTheEntriesBeforeTheCut) {
  const XipWriter base = TwoMeshBuffers();
  const Bytes good = base.Build();
  // Where each record's data end, from the writer's own file records.
  auto dataEnd = [&](int record) {
    const size_t at = XipWriter::FileRecordOffset(record);
    return base.DataStart() + support::GetU32(good, at) + support::GetU32(good, at + 4);
  };
  // Every length from 0 up to one byte short of the whole archive is tried.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    diag::Capture capture;
    // The cast to long is needed because the iterator is moved by a signed distance.
    auto xip = LoadOne(Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
    // A cut anywhere before the data start leaves the tables unreadable, so nothing loads and no
    // object is made.
    if (cut < base.DataStart()) {
      EXPECT_FALSE(xip->m_bLoaded) << "the tables are cut at " << cut;
      EXPECT_EQ(xip->m_objects.size(), 0u);
      continue;
    }
    ASSERT_TRUE(xip->m_bLoaded) << "cut at " << cut;
    EXPECT_EQ(xip->FindObject("Q:\\Xips\\test\\notes.txt", XIP_TYPE_ANY) != nullptr, dataEnd(2) <= cut) << cut;
    auto* tex = static_cast<IDirect3DTexture8*>(xip->FindObject("Q:\\Xips\\test\\tex.xbx", XIP_TYPE_TEXTURE));
    EXPECT_EQ(tex != nullptr, dataEnd(3) <= cut) << cut;
    if (tex) tex->Release();
    auto* quad = static_cast<CMeshRef*>(xip->FindObject("Q:\\Xips\\test\\quad.xm", XIP_TYPE_MESHREF));
    auto* tri = static_cast<CMeshRef*>(xip->FindObject("Q:\\Xips\\test\\tri.xm", XIP_TYPE_MESHREF));
    ASSERT_TRUE(quad && tri);
    // The quad depends only on records 0 and 1. Record 0 ends before record 1 does, so record 1's
    // end decides. The triangle likewise depends on record 5.
    EXPECT_EQ(quad->m_bLeftOut, dataEnd(1) > cut) << cut;
    EXPECT_EQ(tri->m_bLeftOut, dataEnd(5) > cut) << cut;
    EXPECT_EQ(xip->GetMeshBuffer(1).m_pVertexBuffer != nullptr, dataEnd(5) <= cut) << cut;
  }
}

// An archive that shrinks while it loads (replaced or cut by another program) has its size
// measured before: records past the new end still look sound, but their reads fall short. Such
// a record is left out, never served with what the read did not fill. The shrinking happens at
// the first allocation of the load (the index buffer), made to climb the out-of-memory ladder,
// whose first rung stands for the other program here.
std::string s_shrinkPath;
// These live at namespace scope because the hook below is a captureless lambda stored as a plain
// function pointer, which cannot reach locals.
off_t s_shrinkTo = 0;

TEST_F(ArchiveTest, RecordsAnArchiveNoLongerHoldsWholeAreLeftOut) {
  XipWriter w;
  w.AddIndexBuffer({0, 1, 2});
  w.AddVertexBuffer(3, 0x004 | 0x040, support::PatternVertices(3, 20));
  // 100000 bytes of the repeating letters a to z. A short or misplaced read shows up as a mismatch
  // in the served copy.
  std::string big(100000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  w.AddRaw("big.bin", big);
  w.AddTexture("tex.xbx", TinyXbx(64, 64));
  w.AddMeshRef("tri.xm", 0, 0, 1);
  const Bytes bytes = w.Build();
  auto start = [&](int record) { return w.DataStart() + support::GetU32(bytes, XipWriter::FileRecordOffset(record)); };
  // The first 64 KiB are read with the tables; both cuts lie past them.
  ASSERT_GT(start(2) + 70000, 65536u);
  struct Case {
    const char* why;
    size_t cut;
    bool bigServed;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"cut inside big.bin", start(2) + 70000, false,
       {"entry record 2 \"big.bin\" cannot be read whole; left out",
        "texture record 3 \"tex.xbx\" cannot be reached in the file; left out"}},
      {"cut inside the texture", start(3) + 100, true, {"texture record 3 \"tex.xbx\" cannot be read whole; left out"}},
  };
  // The previous cleaner is kept so it can be put back after the cases. The replacement truncates
  // the archive to the case's cut and reports success only when the truncation worked.
  bool (*const previousCleaner)() = g_cacheCleanupHooks.textures;
  g_cacheCleanupHooks.textures = [] { return ::truncate(s_shrinkPath.c_str(), s_shrinkTo) == 0; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Put("Q:\\Xips\\test.xip", bytes);
    s_shrinkPath = tree.Path("Q/Xips/test.xip");
    s_shrinkTo = static_cast<off_t>(c.cut);
    // Memory_Init followed by one forced allocation failure makes the first allocation of the load
    // run the texture cleaner, which shrinks the file mid-load.
    Memory_Init();
    FailNextCpuCopyAllocationsForTest(1);
    diag::Capture capture;
    CXipFile xip;
    xip.Open("Q:\\Xips\\test.xip");
    ASSERT_TRUE(xip.Load());
    platform::FileInfo info;
    ASSERT_TRUE(platform::Stat(s_shrinkPath, &info));
    // This confirms the shrink really took place, so each case tests a file that changed under the
    // reader.
    ASSERT_EQ(info.size, c.cut) << "the archive shrank while it loaded";
    for (const std::string& line : c.lines)
      EXPECT_NE(capture.error().find("[XIP] Q:\\Xips\\test.xip: " + line + "\n"), std::string::npos) << capture.error();
    void* served = xip.FindObject("Q:\\Xips\\test\\big.bin", XIP_TYPE_ANY);
    EXPECT_EQ(served != nullptr, c.bigServed);
    if (served) {
      EXPECT_EQ(Text(served, big.size()), big);
    }
    auto* tex = static_cast<IDirect3DTexture8*>(xip.FindObject("Q:\\Xips\\test\\tex.xbx", XIP_TYPE_TEXTURE));
    // The texture is never served in either case: in the first it lies past the cut, and in the
    // second it lies across it.
    EXPECT_EQ(tex, nullptr) << "a texture read short is served";
    if (tex) tex->Release();
    auto* tri = static_cast<CMeshRef*>(xip.FindObject("Q:\\Xips\\test\\tri.xm", XIP_TYPE_MESHREF));
    ASSERT_NE(tri, nullptr);
    // The triangle's records lie in the first 64 KiB, read before the shrink, so its mesh stays.
    EXPECT_FALSE(tri->m_bLeftOut) << "what was read before the cut is served";
  }
  g_cacheCleanupHooks.textures = previousCleaner;
  // Forced failures are switched off and memory set up again so later tests allocate normally.
  FailNextCpuCopyAllocationsForTest(0);
  Memory_Init();
}

TEST_F(ArchiveTest, MeshBuffersPast512AreLeftOut) {
  XipWriter w;
  w.AddRaw("x.txt", "x");
  // x.txt is record 0, so pair k takes records 1 + 2k and 2 + 2k. The 513th pair, k = 512, is
  // records 1025 and 1026, as the expected lines say.
  for (int k = 0; k < 513; ++k) {
    w.AddIndexBuffer({0, 0, 0});
    w.AddVertexBuffer(1, 0x002, Bytes(12, 0));
  }
  diag::Capture capture;
  auto xip = LoadOne(w.Build());
  ASSERT_TRUE(xip->m_bLoaded);
  // The count stops at 512. The last kept buffer, number 511, still holds its vertices, and
  // entries outside the buffers are served as usual.
  EXPECT_EQ(xip->m_nVertexBufferCount, 512);
  EXPECT_NE(xip->GetMeshBuffer(511).m_pVertexBuffer, nullptr);
  EXPECT_NE(xip->FindObject("Q:\\Xips\\test\\x.txt", XIP_TYPE_ANY), nullptr);
  EXPECT_NE(capture.error().find("m_nVertexBufferCount < MAX_MESHBUFFER"), std::string::npos) << capture.error();
  EXPECT_NE(capture.error().find("[XIP] Q:\\Xips\\test.xip: index buffer record 1025 follows the 512th vertex "
                                 "buffer and has no mesh buffer; left out\n"),
            std::string::npos)
      << capture.error();
  EXPECT_NE(capture.error().find("[XIP] Q:\\Xips\\test.xip: vertex buffer record 1026 lies beyond the 512 mesh "
                                 "buffers an archive holds; left out\n"),
            std::string::npos)
      << capture.error();
}

TEST_F(ArchiveTest, RecordsAreReadAtTheirDataOffsets) {
  // Two raw entries whose offsets say the second's data come first: each gets its own bytes.
  XipWriter w;
  w.AddRaw("first.txt", "AAAA");
  w.AddRaw("second.txt", "BBBB");
  Bytes bytes = w.Build();
  // The second entry's offset is set to 0 and the first's to 4. The swap then puts "BBBB" before
  // "AAAA" in the data, so only a reader that seeks to each record's offset gets each right.
  support::PutU32(bytes, XipWriter::FileRecordOffset(0), 4);
  support::PutU32(bytes, XipWriter::FileRecordOffset(1), 0);
  std::swap_ranges(bytes.end() - 8, bytes.end() - 4, bytes.end() - 4);
  auto xip = LoadOne(bytes);
  ASSERT_TRUE(xip->m_bLoaded);
  EXPECT_EQ(Text(xip->FindObject("Q:\\Xips\\test\\first.txt", XIP_TYPE_ANY), 4), "AAAA");
  EXPECT_EQ(Text(xip->FindObject("Q:\\Xips\\test\\second.txt", XIP_TYPE_ANY), 4), "BBBB");
}

TEST_F(ArchiveTest, AMissingArchiveTracesItsOpenFailure) {
  tree.MakeFolder("Q/Xips");
  CXipFile xip;
  xip.Open("Q:\\Xips\\absent.xip");
  // The capture starts after Open, so it holds exactly the line Load traces, naming the path and
  // its failure code.
  diag::Capture capture;
  EXPECT_FALSE(xip.Load());
  EXPECT_EQ(capture.error(), "[XIP] CXipFile::Open (Q:\\Xips\\absent.xip) failed 2\n");
}

TEST_F(ArchiveTest, FileBufferReadsSequentialBlocksAndSeeksOnlyWhenNeeded) {
  // 3 blocks and a bit: byte i holds i * 31 mod 251.
  const size_t size = 3 * 65536 + 100;
  Bytes bytes(size);
  // 251 does not divide 65536, so each block starts at a different point of the pattern. Bytes
  // read from the wrong block never match.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 % 251);
  support::WriteBinaryFile(tree.Path("Q/big.bin"), bytes);
  HANDLE h = XboxFS_CreateFileA("Q:\\big.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CFileBuffer file;
  file.SetFile("Q:\\big.bin", h);

  Bytes got(70000);
  // 70000 bytes span block 0 (65536 bytes) and part of block 1, hence two reads.
  EXPECT_EQ(file.Read(got.data(), 70000), 70000);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin()));
  EXPECT_EQ(file.ReadCallsForTest(), 2);
  // Reading exactly to the end of block 1 refills at once with block 2.
  EXPECT_EQ(file.Read(got.data(), 2 * 65536 - 70000), 2 * 65536 - 70000);
  EXPECT_EQ(file.ReadCallsForTest(), 3);
  EXPECT_EQ(file.Tell(), 2u * 65536);

  // A seek inside the buffered block reads nothing; one into the following block re-reads.
  EXPECT_TRUE(file.Seek(2 * 65536 + 10));
  EXPECT_EQ(file.ReadCallsForTest(), 3);
  EXPECT_TRUE(file.Seek(3 * 65536 + 5));
  EXPECT_EQ(file.ReadCallsForTest(), 4);
  uint8_t b = 0;
  EXPECT_EQ(file.Read(&b, 1), 1);
  EXPECT_EQ(b, bytes[3 * 65536 + 5]);
  // A seek back to block 0 must re-read the right block: byte 1 comes back with its own value.
  EXPECT_TRUE(file.Seek(1));
  EXPECT_EQ(file.Read(&b, 1), 1);
  EXPECT_EQ(b, bytes[1]);

  // Reading up to the last byte succeeds; asking for one more fails with what was there.
  EXPECT_TRUE(file.Seek(static_cast<DWORD>(size - 10)));
  EXPECT_EQ(file.Read(got.data(), 10), 10);
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 10, bytes.end() - 10));
  EXPECT_TRUE(file.Seek(static_cast<DWORD>(size - 10)));
  // Ten bytes before the end, 10 bytes can be read and 11 fail with -1. Seeks past the size, or to
  // a block past the file, fail as well.
  EXPECT_EQ(file.Read(got.data(), 11), -1);
  EXPECT_FALSE(file.Seek(static_cast<DWORD>(size + 1)));
  EXPECT_FALSE(file.Seek(4 * 65536));
  EXPECT_EQ(file.Read(got.data(), 0), 0);
}

// ---- The archive table ----------------------------------------------------------------------

TEST_F(ArchiveTest, LoadXIPOpensOnceAndFindsArchivesByFolder) {
  XipWriter root;
  root.AddRaw("default.xap", "root class");
  root.AddRaw("menu.xap", "root menu");
  Put("Q:\\Xips\\default.xip", root.Build());
  XipWriter music;
  music.AddRaw("menu.xap", "music menu");
  Put("Q:\\Xips\\music.xip", music.Build());

  // The first archive loaded takes slot 0 and serves the folder Q:\Xips.
  CXipFile* first = LoadXIP("Q:\\Xips\\default.xip", true);
  ASSERT_EQ(first, &c_rgXipFile[0]);
  EXPECT_TRUE(first->IsReady());
  EXPECT_STREQ(first->GetDirPath(), "Q:\\Xips");
  g_now = 5;
  // A bare name resolves below Q:/Xips, as the stored file name shows.
  CXipFile* second = LoadXIP("music.xip", false);
  ASSERT_EQ(second, &c_rgXipFile[1]);
  EXPECT_STREQ(second->GetFileName(), "Q:/Xips/music.xip");
  EXPECT_STREQ(second->GetDirPath(), "Q:\\Xips\\music");
  // Loading leaves the cache time at 0 even with the clock at 5. Finding the already loaded
  // archive again, as the next lines do, stamps the current time.
  EXPECT_EQ(second->m_cacheTime, 0);
  g_now = 7;
  // The lookup ignores case and gives back the same slot without opening the file again.
  EXPECT_EQ(LoadXIP("Q:\\XIPS\\Music.xip"), second);
  EXPECT_EQ(second->m_cacheTime, 7);
  // A scene directly in Q:\Xips asks for Q:\Xips.xip and gets the default archive.
  EXPECT_EQ(LoadXIP("Q:\\Xips.xip"), first);
  EXPECT_EQ(c_nXipFileCount, 2);

  // The start-up class comes out of slot 0 through the whole-file fetch, once.
  CActiveFile file;
  // The whole-file fetch takes the class out of slot 0. The detach that follows finds nothing, so
  // the entry is handed out only once.
  ASSERT_TRUE(file.Fetch("Q:\\Xips\\default.xap"));
  EXPECT_EQ(Text(file.GetContent(), file.GetContentLength() + 1), std::string("root class", 11));
  BYTE* bytes = nullptr;
  DWORD size = 0;
  EXPECT_FALSE(FindInXIPAndDetach("Q:\\Xips\\default.xap", &bytes, &size));
  // Newest first: both serve a menu for their own folder.
  ASSERT_TRUE(FindInXIPAndDetach("q:/xips/music/menu.xap", &bytes, &size));
  EXPECT_EQ(Text(bytes, size), "music menu");
  CorvaneFreeMemory(bytes);
  ASSERT_TRUE(FindInXIPAndDetach("Q:\\Xips\\menu.xap", &bytes, &size));
  EXPECT_EQ(Text(bytes, size), "root menu");
  CorvaneFreeMemory(bytes);
}

TEST_F(ArchiveTest, NewerArchivesAreSearchedFirstAndBrokenOnesKeepTheirSlot) {
  XipWriter root;
  // The default archive also holds a path that resolves to Q:\Xips\music\menu.xap. The newer music
  // archive's copy must win.
  root.AddRaw("music\\menu.xap", "from default");
  Put("Q:\\Xips\\default.xip", root.Build());
  XipWriter music;
  music.AddRaw("menu.xap", "from music");
  Put("Q:\\Xips\\music.xip", music.Build());
  LoadXIP("Q:\\Xips\\default.xip");
  LoadXIP("Q:\\Xips\\music.xip");
  EXPECT_EQ(Text(FindObjectInXIP("Q:/Xips/music/menu.xap", nullptr, XIP_TYPE_ANY), 10), "from music");

  // A failed load stays counted and is never retried, even once the file is there.
  diag::Capture capture;
  // The missing archive still takes a slot and counts. Once the file appears, the same slot comes
  // back unloaded and serves nothing.
  CXipFile* missing = LoadXIP("Q:\\Xips\\late.xip");
  ASSERT_NE(missing, nullptr);
  EXPECT_FALSE(missing->m_bLoaded);
  Put("Q:\\Xips\\late.xip", music.Build());
  EXPECT_EQ(LoadXIP("Q:\\Xips\\late.xip"), missing);
  EXPECT_FALSE(missing->m_bLoaded);
  EXPECT_EQ(FindObjectInXIP("Q:\\Xips\\late\\menu.xap", nullptr, XIP_TYPE_ANY), nullptr);
  EXPECT_EQ(c_nXipFileCount, 3);

  // No folder can be made of a URL without "."; a 21st archive has no slot.
  EXPECT_EQ(LoadXIP("Q:\\Xips\\noextension"), nullptr);
  EXPECT_NE(capture.error().find("pch != NULL"), std::string::npos);
  // Slots 3 up to XIP_TABLE_SLOTS − 1 are filled with archives that do not exist. This shows that
  // failed loads use up slots too.
  for (int i = 3; i < XIP_TABLE_SLOTS; ++i) ASSERT_NE(LoadXIP(("extra" + std::to_string(i) + ".xip").c_str()), nullptr);
  EXPECT_EQ(LoadXIP("one-too-many.xip"), nullptr);
  EXPECT_NE(capture.error().find("c_nXipFileCount < countof(c_rgXipFile)"), std::string::npos);
  EXPECT_EQ(c_nXipFileCount, XIP_TABLE_SLOTS);
}

TEST_F(ArchiveTest, TexturesComeFromTheSkinFirstAndFromSlot0ByFileName) {
  XipWriter root;
  root.AddTexture("tiles.xbx", TinyXbx(4, 4));
  root.AddTexture("Textures\\foo.xbx", TinyXbx(8, 8));
  Put("Q:\\Xips\\default.xip", root.Build());
  XipWriter level;
  level.AddTexture("wall.xbx", TinyXbx(2, 2));
  Put("Q:\\Xips\\level.xip", level.Build());
  LoadXIP("Q:\\Xips\\default.xip");
  LoadXIP("Q:\\Xips\\level.xip");

  // Each texture found is released again, so the archive's own reference is all that remains.
  // Nothing found counts as width 0.
  auto width = [](void* t) {
    const UINT w = t ? static_cast<IDirect3DTexture8*>(t)->m_width : 0;
    if (t) static_cast<IDirect3DTexture8*>(t)->Release();
    return w;
  };
  // In slot 0 a texture named tiles.bmp is looked up as Q:\Xips\tiles.xbx.
  EXPECT_EQ(width(FindObjectInXIP("Q:\\Anywhere\\tiles.xbx", "tiles.bmp", XIP_TYPE_TEXTURE)), 4u);
  EXPECT_EQ(width(FindObjectInXIP("Q:\\Xips\\x.xbx", "Textures/foo.png", XIP_TYPE_TEXTURE)), 8u);
  // The level archive has no file-name rule and is found by its URL alone.
  EXPECT_EQ(width(FindObjectInXIP("Q:\\Xips\\level\\wall.xbx", "wall.png", XIP_TYPE_TEXTURE)), 2u);
  // Without a file name slot 0 is searched by the URL.
  EXPECT_EQ(width(FindObjectInXIP("Q:\\Xips\\tiles.xbx", nullptr, XIP_TYPE_TEXTURE)), 4u);

  // A skin file of the same name wins over every archive.
  support::WriteBinaryFile(tree.Path("Q/Skins/Blue/wall.png"), TinyXbx(16, 16));
  // Static, so the pointer stays valid until TearDown clears g_sSkinDir.
  static char skin[] = "Q:\\Skins\\Blue\\";
  g_sSkinDir = skin;
  EXPECT_EQ(width(FindObjectInXIP("Q:\\Xips\\level\\wall.xbx", "wall.png", XIP_TYPE_TEXTURE)), 16u);
  // The skin lookup ignores case in the file name.
  EXPECT_EQ(width(FindObjectInXIP("Q:\\Xips\\level\\wall.xbx", "WALL.PNG", XIP_TYPE_TEXTURE)), 16u);
}

TEST_F(ArchiveTest, FreedMeshBuffersAreReReadByTheFirstDrawAndDrawnByTheNext) {
  // A red rectangle in pre-transformed coordinates over the left half of the 64 x 64 target.
  struct V {
    float x, y, z, rhw;
    uint32_t color;
  };
  // In pre-transformed coordinates the quad covers x 0 to 32 across the full height. Pixel (10,
  // 10) must be red and pixel (50, 10) keeps the black clear colour.
  const V quad[4] = {{0, 0, 0, 1, 0xFFFF0000}, {32, 0, 0, 1, 0xFFFF0000}, {32, 64, 0, 1, 0xFFFF0000}, {0, 64, 0, 1, 0xFFFF0000}};
  Bytes vertices(reinterpret_cast<const uint8_t*>(quad), reinterpret_cast<const uint8_t*>(quad) + sizeof(quad));
  XipWriter w;
  w.AddIndexBuffer({0, 1, 2, 0, 2, 3});
  w.AddVertexBuffer(4, 0x044, vertices);
  w.AddMeshRef("rect.xm", 0, 0, 2);
  Put("Q:\\Xips\\level.xip", w.Build());
  CXipFile* xip = LoadXIP("level.xip");
  ASSERT_TRUE(xip && xip->IsReady());
  auto* ref = static_cast<CMeshRef*>(FindObjectInXIP("Q:\\Xips\\level\\rect.xm", nullptr, XIP_TYPE_ANY));
  ASSERT_NE(ref, nullptr);
  IDirect3DDevice8* dev = s_device->dev();
  // Colour and alpha are taken from the vertex diffuse alone, so the pixels show exactly the
  // vertex colour.
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);

  auto drawFrame = [&] {
    dev->Clear(0, nullptr, 1, 0xFF000000, 1.0f, 0);
    dev->BeginScene();
    ref->Render(true);
    dev->EndScene();
    return dev->m_frameDrawCalls;
  };
  EXPECT_EQ(drawFrame(), 1);
  EXPECT_EQ(s_device->gl().Pixel(10, 10), (qortest::Rgba{255, 0, 0, 255}));
  EXPECT_EQ(s_device->gl().Pixel(50, 10), (qortest::Rgba{0, 0, 0, 255}));

  // Freeing the buffers keeps counts and formats, so the reference stays valid while only the data
  // is gone.
  xip->DeleteMeshBuffers();
  EXPECT_TRUE(xip->IsUnloaded());
  EXPECT_EQ(xip->GetMeshBuffer(0).m_nVertexCount, 4);  // counts and formats are kept
  g_now = 3;
  // The first draw after freeing only re-reads the buffers and stamps the cache time, making no
  // draw call; the next frame draws.
  EXPECT_EQ(drawFrame(), 0);
  EXPECT_EQ(xip->m_cacheTime, 3);
  EXPECT_FALSE(xip->IsUnloaded());
  EXPECT_TRUE(xip->IsReady());
  EXPECT_EQ(drawFrame(), 1);
  EXPECT_EQ(s_device->gl().Pixel(10, 10), (qortest::Rgba{255, 0, 0, 255}));

  // Finding the archive again also re-reads freed buffers.
  xip->DeleteMeshBuffers();
  // Finding the archive through the table re-reads freed buffers as well.
  EXPECT_EQ(LoadXIP("Q:\\Xips\\level.xip"), xip);
  EXPECT_NE(xip->GetMeshBuffer(0).m_pVertexBuffer, nullptr);
}

TEST_F(ArchiveTest, ReReadingFreedBuffersLeavesOutWhatChangedOnDisk) {
  const XipWriter base = TwoMeshBuffers();
  Bytes bytes = base.Build();
  Put("Q:\\Xips\\level.xip", bytes);
  CXipFile* xip = LoadXIP("level.xip");
  ASSERT_TRUE(xip->IsReady());
  auto* quad = static_cast<CMeshRef*>(FindObjectInXIP("Q:\\Xips\\level\\quad.xm", nullptr, XIP_TYPE_MESHREF));
  auto* tri = static_cast<CMeshRef*>(FindObjectInXIP("Q:\\Xips\\level\\tri.xm", nullptr, XIP_TYPE_MESHREF));
  ASSERT_TRUE(quad && tri);
  IDirect3DDevice8* dev = s_device->dev();
  auto draws = [&](CMeshRef* ref) {
    dev->BeginScene();
    ref->Render(true);
    return dev->m_frameDrawCalls;
  };

  // An index now names vertex 9 of 4: the quad is left out, the triangle still draws.
  xip->DeleteMeshBuffers();
  // The second index of buffer 0 now names vertex 9 of 4. The change is seen only when the freed
  // buffers are read back.
  support::PutU16(bytes, base.DataStart() + 2, 9);
  Put("Q:\\Xips\\level.xip", bytes);
  diag::Capture capture;
  EXPECT_EQ(draws(quad), 0);  // re-reads
  // The re-read traces the quad once and leaves the rest of the archive ready. Later draws of the
  // quad make no call and trace nothing.
  EXPECT_EQ(capture.error(), "[XIP] Q:/Xips/level.xip: mesh record 6 \"quad.xm\" uses vertex 9 of mesh buffer 0, "
                             "which has 4; left out\n");
  EXPECT_TRUE(xip->IsReady());
  EXPECT_TRUE(quad->m_bLeftOut);
  EXPECT_EQ(draws(quad), 0);
  EXPECT_EQ(draws(tri), 1);
  EXPECT_NE(FindObjectInXIP("Q:\\Xips\\level\\notes.txt", nullptr, XIP_TYPE_ANY), nullptr);

  // The file now ends inside the triangle's vertices: that mesh buffer is left out for good and
  // the quad's buffer stands for the archive's in the cache.
  xip->DeleteMeshBuffers();
  EXPECT_TRUE(xip->IsUnloaded());
  // Dropping the last 10 bytes cuts into the triangle's vertex record, whose size of 68 is 8
  // header bytes plus 3 × 20.
  Put("Q:\\Xips\\level.xip", Bytes(bytes.begin(), bytes.end() - 10));
  capture.Clear();
  EXPECT_EQ(draws(tri), 0);
  const std::string offset = std::to_string(support::GetU32(bytes, XipWriter::FileRecordOffset(5)));
  EXPECT_EQ(capture.error(), "[XIP] Q:/Xips/level.xip: vertex buffer record 5 ends beyond the end of the file "
                             "(offset " + offset + ", size 68); left out\n"
                             "[XIP] Q:/Xips/level.xip: mesh record 7 \"tri.xm\" names mesh buffer 1, which was left "
                             "out; left out\n");
  EXPECT_TRUE(tri->m_bLeftOut);
  // Mesh buffer 1 stays marked left out, while buffer 0 was re-read. The archive counts as holding
  // buffers again, not as unloaded.
  EXPECT_TRUE(xip->GetMeshBuffer(1).m_bLeftOut);
  EXPECT_NE(xip->GetMeshBuffer(0).m_pVertexBuffer, nullptr);
  EXPECT_FALSE(xip->IsUnloaded());
  EXPECT_EQ(draws(tri), 0);
  capture.Clear();
  xip->DeleteMeshBuffers();
  EXPECT_TRUE(xip->IsUnloaded());
  // After another free, finding the archive re-reads buffer 0 without tracing buffer 1 again: its
  // left-out mark keeps the message to one.
  EXPECT_EQ(LoadXIP("level.xip"), xip);
  EXPECT_TRUE(xip->HoldsMeshBuffers());
  EXPECT_EQ(capture.error(), "") << "said once";
}

// A mesh that names a mesh buffer beyond the archive's draws nothing: the archive said so when it
// was read, and the drawing reports the assertion once, not at every frame.
TEST_F(ArchiveTest, AMeshNamingAMeshBufferBeyondTheArchivesDrawsNothing) {
  XipWriter w = TwoMeshBuffers();
  // far.xm becomes record 8, after the eight records of TwoMeshBuffers, and names buffer 7 of 2.
  w.AddMeshRef("far.xm", 7, 0, 1);
  Put("Q:\\Xips\\level.xip", w.Build());
  diag::Capture capture;
  CXipFile* xip = LoadXIP("level.xip");
  ASSERT_TRUE(xip->IsReady());
  EXPECT_EQ(capture.error(),
            "[XIP] Q:/Xips/level.xip: mesh record 8 \"far.xm\" names mesh buffer 7 of the 2 the archive holds; left out\n");
  auto* far = static_cast<CMeshRef*>(FindObjectInXIP("Q:\\Xips\\level\\far.xm", nullptr, XIP_TYPE_MESHREF));
  ASSERT_NE(far, nullptr);
  IDirect3DDevice8* dev = s_device->dev();
  dev->BeginScene();
  capture.Clear();
  far->Render(true);
  far->Render(true);
  EXPECT_EQ(dev->m_frameDrawCalls, 0);
  EXPECT_NE(capture.error().find("m_nMeshBuffer < m_pXipFile->m_nVertexBufferCount"), std::string::npos);
  // Searching for the assertion name a second time, past its first place, must fail: two renders
  // give one report.
  EXPECT_EQ(capture.error().find("m_nMeshBuffer", capture.error().find("m_nMeshBuffer") + 1), std::string::npos)
      << capture.error();
}

TEST_F(ArchiveTest, CleanupMeshCacheFreesTheLeastRecentlyUsedArchiveFirst) {
  const Bytes bytes = TwoMeshBuffers().Build();
  // a, b and c hold mesh buffers; plain holds none, so it never counts as a candidate for freeing.
  for (const char* name : {"a", "b", "c"}) Put(std::string("Q:\\Xips\\") + name + ".xip", bytes);
  XipWriter plain;
  plain.AddRaw("x.txt", "no buffers");
  Put("Q:\\Xips\\plain.xip", plain.Build());
  CXipFile* a = LoadXIP("a.xip");
  CXipFile* b = LoadXIP("b.xip");
  CXipFile* c = LoadXIP("c.xip");
  LoadXIP("plain.xip");
  g_now = 10;
  LoadXIP("c.xip");
  g_now = 20;
  LoadXIP("a.xip");
  g_now = 30;
  // Rendering b stamps it at 30, just as finding c and a again stamped them at 10 and 20.
  static_cast<CMeshRef*>(FindObjectInXIP("Q:\\Xips\\b\\tri.xm", nullptr, XIP_TYPE_ANY))->Render(false);
  // Last uses: c 10, a 20, b 30.
  EXPECT_TRUE(CleanupMeshCache());
  EXPECT_TRUE(c->IsUnloaded());
  EXPECT_FALSE(a->IsUnloaded());
  EXPECT_TRUE(CleanupMeshCache());
  EXPECT_TRUE(a->IsUnloaded());
  // A locked archive is skipped.
  b->m_bLocked = true;
  // With c and a already freed and b locked, nothing is left to free.
  EXPECT_FALSE(CleanupMeshCache());
  b->m_bLocked = false;
  // The out-of-memory ladder takes the same step.
  g_nNewFailedState = 1;
  {
    diag::Capture capture;
    // State 1 of the out-of-memory ladder frees b the same way and stays at 1. After that, with
    // every archive that has buffers freed, a further cleanup finds nothing.
    EXPECT_TRUE(NewFailed(100));
  }
  EXPECT_TRUE(b->IsUnloaded());
  EXPECT_EQ(g_nNewFailedState, 1);
  EXPECT_FALSE(CleanupMeshCache());
  g_nNewFailedState = 0;
}

TEST_F(ArchiveTest, TheStartUpArchiveServesTheStartUpClassFile) {
  // Q:\Xips\default.xip holds the start-up class; no such file exists on disk.
  XipWriter root;
  root.AddRaw("default.xap", "var ticks;\nvar other;\nfunction initialize() { ticks = 0; }\n");
  Put("Q:\\Xips\\default.xip", root.Build());
  ASSERT_EQ(LoadXIP("Q:\\Xips\\default.xip", true), &c_rgXipFile[0]);
  // The class is loaded with the class system set up and torn down around it.
  Class_Init();
  CClass* pClass = new CClass;
  diag::Capture capture;
  EXPECT_TRUE(pClass->Load("Q:\\Xips\\default.xap")) << capture.error();
  // The start-up class declares exactly two variables, `ticks` and `other`.
  EXPECT_EQ(pClass->GetVariableCount(), 2);
  pClass->Release();
  Class_Exit();
}

TEST_F(ArchiveTest, TheSampleTreesStartUpArchiveLoadsIntoSlot0) {
  Bytes bytes;
  ASSERT_TRUE(
      platform::ReadWholeFile(std::string(QOR_SOURCE_DIR) + "/sample/xboxfs/Q/Xips/default.xip", &bytes, 1u << 30));
  Put("Q:\\Xips\\default.xip", bytes);
  diag::Capture capture;
  CXipFile* xip = LoadXIP("Q:\\Xips\\default.xip", true);
  ASSERT_EQ(xip, &c_rgXipFile[0]);
  EXPECT_TRUE(xip->IsReady());
  // The sample archive must load into slot 0 without a single trace line.
  EXPECT_EQ(capture.error(), "");
  CActiveFile file;
  ASSERT_TRUE(file.Fetch("Q:\\Xips\\sample.txt"));
  EXPECT_EQ(Text(file.GetContent(), file.GetContentLength()), "Start-up archive of the QOR Desktop sample tree.\n");
}
