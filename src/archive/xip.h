// XIP archives: one file holding the scene files, textures, meshes and mesh buffers of one part
// of the dashboard. This is the file format and the reader of one archive (`CXipFile`); the
// table of open archives, the searches across them and the mesh-buffer cache are in
// archive/xip_table.h.
//
// Format (little-endian):
//   header, 16 bytes: "XIP0", data start (u32), file count (u16), name count (u16), data size
//     (u32, not read);
//   file records, 16 bytes each: data offset from the data start (u32; for a mesh reference the
//     mesh-buffer number in bits 24-31 and the first index in bits 0-23), size (u32; for a mesh
//     reference the triangle count), type (u32), timestamp (u32, not read);
//   name records, 4 bytes each, sorted by name ignoring case: file index (u16), name offset
//     in the name area (u16);
//   the name area of NUL-terminated names, up to the data start;
//   the data of the entries back to back in record order.
// Entry types: 1 not allowed; 2 XBX texture; 4 mesh reference (no data); 5 index buffer
// (u16 triangle-list indices); 6 vertex buffer (u32 count, u32 vertex format, vertices); any
// other type is raw bytes. Index and vertex buffers alternate in record order, beginning with
// an index buffer: the k-th of each form mesh buffer k.
//
// Everything in an archive is outside input: every count, offset and size is checked against
// the file before it is used. Only a header or table that cannot be read safely refuses the
// whole archive (it stays unloaded; the program goes on). A damaged item (an entry whose data
// lie outside the file or cannot be read, a vertex record that does not hold its vertices, a
// mesh reference to a mesh buffer that is missing or left out, or past its indices or
// vertices) is left out with one "[XIP] ..." line naming the archive and the item, and
// everything sound in the archive is served. A mesh buffer with a damaged record is left out
// whole; the meshes that use it draw nothing.
#pragma once

#include "platform/win32types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class IDirect3DTexture8;
class IDirect3DVertexBuffer8;
class IDirect3DIndexBuffer8;
class CMeshRef;

typedef double XTIME;

constexpr DWORD XIP_MAGIC = 0x30504958;  // "XIP0"
constexpr int MAX_MESHBUFFER = 512;
constexpr size_t XIP_HEADER_BYTES = 16;
constexpr size_t XIP_FILEDATA_BYTES = 16;
constexpr size_t XIP_FILENAME_BYTES = 4;

// Entry types; every type not listed is raw bytes.
constexpr DWORD XIP_TYPE_FORBIDDEN = 1;
constexpr DWORD XIP_TYPE_TEXTURE = 2;
constexpr DWORD XIP_TYPE_MESHREF = 4;
constexpr DWORD XIP_TYPE_INDEXBUFFER = 5;
constexpr DWORD XIP_TYPE_VERTEXBUFFER = 6;
// FindObject's type for "any type".
constexpr DWORD XIP_TYPE_ANY = ~0u;

inline bool XipTypeIsRaw(DWORD type) { return type == 0 || type == 3 || type > 6; }

struct XIPHEADER {
  DWORD m_dwMagic;
  DWORD m_dwDataStart;
  WORD m_wFileCount;
  WORD m_wNameCount;
  DWORD m_dwDataSize;
};

struct FILEDATA {
  DWORD m_dwDataOffset;
  DWORD m_dwSize;
  DWORD m_dwType;
  DWORD m_dwTimestamp;
};

struct FILENAME {
  WORD m_wFileDataIndex;
  WORD m_wNameOffset;
};

// Explicit little-endian reads of the records (the pointers hold at least the record size).
XIPHEADER XipReadHeader(const BYTE* p);
FILEDATA XipReadFileData(const BYTE* p);
FILENAME XipReadFileName(const BYTE* p);

// Bytes of the name area the header implies (data start minus the header and both tables),
// negative when the data start lies inside the tables.
int64_t XipNameAreaSize(const XIPHEADER& header);

// Compares two names as the sorted name area does: bytes A-Z taken as a-z.
int XipCompareNames(const char* a, const char* b);

// Where mesh buffer k's index and vertex buffers come from: the index buffer goes to the slot
// numbered by the vertex buffers seen before it, each vertex buffer to the next slot. The same
// rule serves the first load and every re-read, so both fill the same slots.
struct XipBufferSlot {
  int record;  // file record index, -1 when none
};
struct XipMeshLayout {
  std::vector<XipBufferSlot> indexRecord;   // per mesh buffer: its index buffer record
  std::vector<XipBufferSlot> vertexRecord;  // per mesh buffer: its vertex buffer record
  int nIndexBuffers = 0;
  int nVertexBuffers = 0;
};
XipMeshLayout XipComputeMeshLayout(const std::vector<FILEDATA>& files);

// Checks the tables of an archive of `fileSize` bytes before anything is read from its data:
// non-zero counts and name area, the data start past the tables and inside the file, file
// indices and name offsets in range and every name terminated inside the name area. False
// with the reason in `why`: the archive cannot be used at all.
bool XipCheckTables(const XIPHEADER& header, const std::vector<FILEDATA>& files, const std::vector<FILENAME>& names,
                    const std::vector<BYTE>& nameArea, uint64_t fileSize, std::string* why);
// Checks one record's data before they are read: inside the file, a raw or texture size the
// allocators take, a vertex record of at least its 8-byte header. False with the reason in
// `why` (the record alone is left out).
bool XipCheckRecordData(const XIPHEADER& header, const FILEDATA& record, uint64_t fileSize, std::string* why);

// Reads an archive file in 65536-byte blocks through one buffer.
class CFileBuffer {
 public:
  static constexpr int BLOCK_SIZE = 65536;

  CFileBuffer() = default;
  ~CFileBuffer();
  CFileBuffer(const CFileBuffer&) = delete;
  CFileBuffer& operator=(const CFileBuffer&) = delete;

  // Takes an open handle (reports an assertion when one was set already).
  void SetFile(const char* name, HANDLE hFile);
  HANDLE GetFile() const { return m_hFile; }
  // Copies `count` bytes from the current position, fetching the following blocks as needed.
  // Returns the number of bytes copied, or -1 when the file ended before all were copied or
  // the platform read failed (the latter also reports "Unable to read from XIP!" and raises
  // the "XIP File Protection Error" alert).
  int Read(void* destination, int count);
  // Makes `position` the current position; true when the block that holds it is in the
  // buffer afterwards and the position lies inside the file's bytes.
  bool Seek(DWORD position);
  // The current position in the file (the block's start plus the read position).
  uint64_t Tell() const;
  void FreeBuffer();
  // Closes the file (the program itself keeps archives open until it ends).
  void Close();

  // Number of platform reads issued (for tests and benchmarks of the sequential pass).
  int ReadCallsForTest() const { return m_nReadCalls; }

 private:
  bool EnsureBuffer();
  // Reads block `block` into the buffer; false on a platform error.
  bool FillBlock(int block, bool bSeek);

  HANDLE m_hFile = INVALID_HANDLE_VALUE;
  BYTE* m_pbBuffer = nullptr;
  int m_cbBuffer = 0;
  int m_ibRead = 0;
  int m_nBlkCur = -1;
  int m_nReadCalls = 0;
  uint64_t m_osPos = 0;  // where the platform's file pointer stands; all bits set when unknown
  std::string m_name;
};

// One pool slot: the vertex and index buffers of one mesh buffer.
struct CMeshBuffer {
  DWORD m_fvf = 0;
  int m_nVertexStride = 0;
  int m_nVertexCount = 0;
  int m_nIndexCount = 0;
  IDirect3DVertexBuffer8* m_pVertexBuffer = nullptr;
  IDirect3DIndexBuffer8* m_pIndexBuffer = nullptr;
  // A record of this mesh buffer was damaged: it holds no buffers and is never read again, so
  // it is neither freed nor re-read by the mesh-buffer cache.
  bool m_bLeftOut = false;
};

class CXipFile {
 public:
  CXipFile();
  ~CXipFile();
  CXipFile(const CXipFile&) = delete;
  CXipFile& operator=(const CXipFile&) = delete;

  // Stores the path and computes the folder entries are looked up under: the cleaned path
  // without its extension, or, for an archive named "default", the folder that holds it.
  // False (with the assertion "pch != NULL") for a path without "."; the archive then has no
  // folder and finds nothing.
  bool Open(const char* szXipFileName);
  // Reads the whole archive; true on success.
  bool Load();
  // The file record for a cleaned URL ("\" separators), or -1.
  int Find(const char* szURL) const;
  // The object of the entry, or null when the name is unknown or `type` is neither
  // XIP_TYPE_ANY nor the entry's type. A texture comes with a reference the caller owns;
  // every other object stays the archive's. `pType` receives the entry's type when found.
  void* FindObject(const char* szURL, DWORD type, DWORD* pType = nullptr);
  // Takes a raw entry's bytes (with their NUL) away from the archive; false when the entry
  // is not raw or was taken already.
  bool DetachRaw(int index, BYTE** ppbContent, DWORD* pcbContent);

  // The mesh-buffer cache (see archive/xip_table.h).
  void DeleteMeshBuffers();
  // Re-reads the freed buffers; false when a record was damaged now (its mesh buffer is then
  // left out, with its line, and the rest is read).
  bool ReloadMeshBuffers();
  void Reload();
  void StartLoadThread();
  bool IsReady() const { return m_bLoaded && !m_bReloading; }
  bool IsReloading() const { return m_bReloading; }
  bool IsUnloaded() const;
  // Loaded, with vertex buffers, and mesh buffer 0's vertex buffer still present (the first
  // mesh buffer that was not left out stands for all of them).
  bool HoldsMeshBuffers() const;

  // Frees everything and returns to the empty state (tests and the table's reset).
  void Close();

  const char* GetDirPath() const { return m_szDirPath.c_str(); }
  const char* GetFileName() const { return m_szXipFileName.c_str(); }
  const CMeshBuffer& GetMeshBuffer(int n) const { return m_rgMeshBuffer[n]; }
  int GetFileCount() const { return static_cast<int>(m_filedata.size()); }
  const FILEDATA& GetFileData(int i) const { return m_filedata[static_cast<size_t>(i)]; }

  std::string m_szDirPath;
  std::string m_szXipFileName;
  bool m_bHasDirPath = false;
  XIPHEADER m_header{};
  std::vector<FILEDATA> m_filedata;
  std::vector<FILENAME> m_directory;
  std::vector<BYTE> m_names;
  std::vector<void*> m_objects;
  bool m_bLoaded = false;
  CMeshBuffer m_rgMeshBuffer[MAX_MESHBUFFER];
  int m_nVertexBufferCount = 0;
  int m_nIndexBufferCount = 0;
  XTIME m_cacheTime = 0;
  bool m_bLocked = false;
  CFileBuffer m_file;
  bool m_bReloading = false;

 private:
  bool ReadTables(uint64_t fileSize);
  void CreateObjects();
  void ReadTexture(int record);
  void ReadRaw(int record);
  // Leaves out, with its "[XIP]" line, each mesh reference that cannot be drawn from its mesh
  // buffer as it is filled now (the ones left out before stay so).
  void CheckMeshReferences();
  // Traces "[XIP] <archive>: <item> <reason>; left out" for record i and returns false.
  bool LeaveOut(int record, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // The record's kind, number and (when it has one) name, as the "[XIP]" lines name an item.
  std::string ItemName(int record) const;
  // Checks record i's data range and positions the reader there; false (left out) otherwise.
  bool ReachData(int i);
  // Positions the reader at record i's data; a well-formed archive is already there.
  bool SeekToData(int i);
  bool ReadExact(void* destination, DWORD count, int record);
  // Fill mesh buffer n from the record; false (with the record's "[XIP]" line) when the record
  // is damaged.
  bool FillIndexBuffer(int nMeshBuffer, int record);
  bool FillVertexBuffer(int nMeshBuffer, int record);
  // Releases mesh buffer n's buffers and marks it left out for good.
  void LeaveOutMeshBuffer(int nMeshBuffer);
  // The mesh buffer whose vertex buffer tells whether the archive's buffers are held or freed:
  // the first one not left out, or -1 when every one was.
  int SentinelMeshBuffer() const;
  void FreeObjects();
  // Releases the buffers and forgets the counts (Close).
  void ReleaseMeshBuffers();
  // Releases the buffers but keeps counts, formats and strides for the re-read.
  void DeleteMeshBuffersUnlocked();
  XipMeshLayout m_layout;
  uint64_t m_fileSize = 0;  // the file's size when its records were last read
};
