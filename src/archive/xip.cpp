// The XIP archive reader: header and entry tables, entry lookup, and reading textures, meshes
// and scene files out of one archive.
#include "archive/xip.h"

#include "archive/xip_table.h"
#include "base/debug.h"
#include "base/memutil.h"
#include "content/file_util.h"
#include "content/xboxfs.h"
#include "platform/win32file.h"
#include "render/buffers.h"
#include "render/corvane.h"
#include "render/fvf.h"
#include "render/texture.h"
#include "render/xbx_texture.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

inline DWORD U32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }
inline WORD U16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

inline int FoldCase(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

bool Why(std::string* why, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool Why(std::string* why, const char* format, ...) {
  if (why) {
    char buffer[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    *why = buffer;
  }
  return false;
}

constexpr uint64_t kUnknownPosition = ~uint64_t{0};

// The archive's buffers are made the way the device makes them, without needing the device
// itself (archives also load where there is none, as in the reader's fuzz target). Like the
// facade's create wrappers, a failed allocation asks the out-of-memory ladder to free
// something and tries again.
template <typename Buffer>
Buffer* NewBuffer(DWORD length) {
  for (;;) {
    Buffer* buffer = new (std::nothrow) Buffer(length);
    if (buffer && (buffer->m_data || length == 0)) return buffer;
    if (buffer) buffer->Release();
    if (!NewFailed(length)) return nullptr;
  }
}
IDirect3DIndexBuffer8* NewIndexBuffer(DWORD length) { return NewBuffer<IDirect3DIndexBuffer8>(length); }
IDirect3DVertexBuffer8* NewVertexBuffer(DWORD length) { return NewBuffer<IDirect3DVertexBuffer8>(length); }
// Reads are issued in pieces the platform's 32-bit count and our int results can carry.
constexpr DWORD kMaxReadPiece = 1u << 30;

}  // namespace

// ---- Records --------------------------------------------------------------------------------

XIPHEADER XipReadHeader(const BYTE* p) {
  XIPHEADER h;
  h.m_dwMagic = U32(p);
  h.m_dwDataStart = U32(p + 4);
  h.m_wFileCount = U16(p + 8);
  h.m_wNameCount = U16(p + 10);
  h.m_dwDataSize = U32(p + 12);
  return h;
}

FILEDATA XipReadFileData(const BYTE* p) { return FILEDATA{U32(p), U32(p + 4), U32(p + 8), U32(p + 12)}; }

FILENAME XipReadFileName(const BYTE* p) { return FILENAME{U16(p), U16(p + 2)}; }

int64_t XipNameAreaSize(const XIPHEADER& header) {
  return static_cast<int64_t>(header.m_dwDataStart) - static_cast<int64_t>(XIP_HEADER_BYTES) -
         static_cast<int64_t>(XIP_FILEDATA_BYTES) * header.m_wFileCount -
         static_cast<int64_t>(XIP_FILENAME_BYTES) * header.m_wNameCount;
}

int XipCompareNames(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int ca = FoldCase(static_cast<unsigned char>(*a)), cb = FoldCase(static_cast<unsigned char>(*b));
    if (ca != cb || ca == 0) return ca - cb;
  }
}

XipMeshLayout XipComputeMeshLayout(const std::vector<FILEDATA>& files) {
  XipMeshLayout layout;
  layout.indexRecord.assign(MAX_MESHBUFFER, XipBufferSlot{-1});
  layout.vertexRecord.assign(MAX_MESHBUFFER, XipBufferSlot{-1});
  for (size_t i = 0; i < files.size(); ++i) {
    const DWORD type = files[i].m_dwType;
    if (type == XIP_TYPE_INDEXBUFFER) {
      if (layout.nVertexBuffers < MAX_MESHBUFFER) layout.indexRecord[layout.nVertexBuffers].record = static_cast<int>(i);
      ++layout.nIndexBuffers;
    } else if (type == XIP_TYPE_VERTEXBUFFER) {
      if (layout.nVertexBuffers < MAX_MESHBUFFER) layout.vertexRecord[layout.nVertexBuffers].record = static_cast<int>(i);
      ++layout.nVertexBuffers;
    }
  }
  return layout;
}

bool XipCheckTables(const XIPHEADER& header, const std::vector<FILEDATA>& files, const std::vector<FILENAME>& names,
                    const std::vector<BYTE>& nameArea, uint64_t fileSize, std::string* why) {
  if (header.m_wFileCount == 0 || files.size() != header.m_wFileCount) return Why(why, "no file records");
  if (header.m_wNameCount == 0 || names.size() != header.m_wNameCount) return Why(why, "no name records");
  const int64_t areaSize = XipNameAreaSize(header);
  if (areaSize <= 0) return Why(why, "the data start (%u) lies inside the tables", header.m_dwDataStart);
  if (nameArea.size() != static_cast<uint64_t>(areaSize)) return Why(why, "the name area is incomplete");
  if (header.m_dwDataStart > fileSize) return Why(why, "the data start (%u) lies beyond the end of the file", header.m_dwDataStart);

  for (size_t j = 0; j < names.size(); ++j) {
    const FILENAME& n = names[j];
    if (n.m_wFileDataIndex >= files.size())
      return Why(why, "name %zu designates file record %u of %zu", j, n.m_wFileDataIndex, files.size());
    if (n.m_wNameOffset >= nameArea.size())
      return Why(why, "name %zu starts at %u, outside the name area of %zu bytes", j, n.m_wNameOffset, nameArea.size());
    if (!std::memchr(nameArea.data() + n.m_wNameOffset, 0, nameArea.size() - n.m_wNameOffset))
      return Why(why, "name %zu is not terminated inside the name area", j);
  }

  for (size_t i = 0; i < files.size(); ++i) {
    const FILEDATA& f = files[i];
    if (!XipTypeHasData(f.m_dwType)) continue;
    const uint64_t end = uint64_t{header.m_dwDataStart} + f.m_dwDataOffset + f.m_dwSize;
    if (end > fileSize)
      return Why(why, "record %zu (offset %u, size %u) ends beyond the end of the file", i, f.m_dwDataOffset, f.m_dwSize);
    // A raw block takes one more byte for its NUL; both must fit the 32-bit allocator.
    if (XipTypeIsRaw(f.m_dwType) && f.m_dwSize >= static_cast<DWORD>(INT32_MAX))
      return Why(why, "raw record %zu of %u bytes is too large", i, f.m_dwSize);
    if (f.m_dwType == XIP_TYPE_TEXTURE && f.m_dwSize > static_cast<DWORD>(INT32_MAX))
      return Why(why, "texture record %zu of %u bytes is too large", i, f.m_dwSize);
    if (f.m_dwType == XIP_TYPE_VERTEXBUFFER && f.m_dwSize < 8)
      return Why(why, "vertex record %zu has %u bytes, fewer than its 8-byte header", i, f.m_dwSize);
  }

  const XipMeshLayout layout = XipComputeMeshLayout(files);
  if (layout.nIndexBuffers > MAX_MESHBUFFER || layout.nVertexBuffers > MAX_MESHBUFFER)
    return Why(why, "%d index and %d vertex buffers, more than %d", layout.nIndexBuffers, layout.nVertexBuffers,
               MAX_MESHBUFFER);
  // An index buffer belongs to the slot numbered by the vertex buffers before it: one that
  // follows the last vertex buffer of a full pool would name a slot beyond the pool.
  for (size_t i = 0, vertexBuffers = 0; i < files.size(); ++i) {
    if (files[i].m_dwType == XIP_TYPE_VERTEXBUFFER) ++vertexBuffers;
    if (files[i].m_dwType == XIP_TYPE_INDEXBUFFER && vertexBuffers >= static_cast<size_t>(MAX_MESHBUFFER))
      return Why(why, "index record %zu follows vertex buffer %d and has no mesh buffer", i, MAX_MESHBUFFER);
  }

  for (size_t i = 0; i < files.size(); ++i) {
    const FILEDATA& f = files[i];
    if (f.m_dwType != XIP_TYPE_MESHREF) continue;
    const DWORD n = f.m_dwDataOffset >> 24, first = f.m_dwDataOffset & 0xFFFFFF;
    const int ib = layout.indexRecord[n].record, vb = layout.vertexRecord[n].record;
    if (ib < 0 || vb < 0) return Why(why, "mesh reference %zu names mesh buffer %u, which is incomplete", i, n);
    const uint64_t indexCount = files[static_cast<size_t>(ib)].m_dwSize / 2;
    if (uint64_t{first} + uint64_t{3} * f.m_dwSize > indexCount)
      return Why(why, "mesh reference %zu draws indices %u to %llu of mesh buffer %u, which has %llu", i, first,
                 static_cast<unsigned long long>(uint64_t{first} + uint64_t{3} * f.m_dwSize), n,
                 static_cast<unsigned long long>(indexCount));
  }
  return true;
}

// ---- CFileBuffer ------------------------------------------------------------------------------

CFileBuffer::~CFileBuffer() { FreeBuffer(); }

void CFileBuffer::SetFile(const char* name, HANDLE hFile) {
  CORVANE_ASSERT(m_hFile == INVALID_HANDLE_VALUE);
  if (m_hFile != INVALID_HANDLE_VALUE) return;
  m_hFile = hFile;
  m_name = name ? name : "";
  m_nBlkCur = -1;
  m_cbBuffer = m_ibRead = 0;
  m_osPos = 0;
}

bool CFileBuffer::EnsureBuffer() {
  if (m_pbBuffer) return true;
  while (!(m_pbBuffer = static_cast<BYTE*>(std::calloc(BLOCK_SIZE, 1)))) NewFailed(BLOCK_SIZE);
  m_nBlkCur = -1;
  m_cbBuffer = m_ibRead = 0;
  return true;
}

bool CFileBuffer::FillBlock(int block, bool bSeek) {
  const uint64_t start = uint64_t(block) * BLOCK_SIZE;
  m_nBlkCur = -1;
  m_cbBuffer = m_ibRead = 0;
  if (m_osPos != start) {
    LONG high = static_cast<LONG>(start >> 32);
    const DWORD low = SetFilePointer(m_hFile, static_cast<LONG>(start & 0xFFFFFFFFu), &high, 0);
    if (low == ~0u && GetLastError() != ERROR_SUCCESS) {
      if (bSeek) ReportAssertFailure(__FILE__, __LINE__, "SetFilePointer(m_hFile, nBlock * 65536, __null, 0) != ~0");
      m_osPos = kUnknownPosition;
      return false;
    }
    m_osPos = start;
  }
  DWORD got = 0;
  ++m_nReadCalls;
  if (!ReadFile(m_hFile, m_pbBuffer, BLOCK_SIZE, &got, nullptr)) {
    m_osPos = kUnknownPosition;
    ReportAssertFailure(__FILE__, __LINE__, "Unable to read from XIP!");
    Alert("XIP File Protection Error");
    return false;
  }
  m_osPos = start + got;
  m_nBlkCur = block;
  m_cbBuffer = static_cast<int>(got);
  return true;
}

int CFileBuffer::Read(void* destination, int count) {
  if (count < 0 || m_hFile == INVALID_HANDLE_VALUE) return -1;
  EnsureBuffer();
  BYTE* out = static_cast<BYTE*>(destination);
  int copied = 0;
  for (;;) {
    // The block is refilled as soon as it is used up, also after the last requested byte.
    if (m_ibRead == m_cbBuffer) {
      const int next = m_nBlkCur >= 0 ? m_nBlkCur + 1
                                      : (m_osPos != kUnknownPosition ? static_cast<int>(m_osPos / BLOCK_SIZE) : 0);
      if (!FillBlock(next, false)) return -1;
      // The file has no more bytes: that is the end only when nothing was left to copy.
      if (m_cbBuffer == 0) return copied == count ? count : -1;
    }
    if (copied == count) return count;
    // Whole blocks that the caller wants are read straight into its memory.
    if (m_ibRead == 0 && m_cbBuffer == BLOCK_SIZE && count - copied > BLOCK_SIZE) {
      const int direct = (count - copied - 1) / BLOCK_SIZE * BLOCK_SIZE;  // keep the last part buffered
      std::memcpy(out + copied, m_pbBuffer, BLOCK_SIZE);
      copied += BLOCK_SIZE;
      if (direct > BLOCK_SIZE) {
        const int more = direct - BLOCK_SIZE;
        DWORD got = 0;
        ++m_nReadCalls;
        if (!ReadFile(m_hFile, out + copied, static_cast<DWORD>(more), &got, nullptr)) {
          m_osPos = kUnknownPosition;
          m_nBlkCur = -1;
          m_cbBuffer = m_ibRead = 0;
          ReportAssertFailure(__FILE__, __LINE__, "Unable to read from XIP!");
          Alert("XIP File Protection Error");
          return -1;
        }
        m_osPos += got;
        copied += static_cast<int>(got);
        if (got < static_cast<DWORD>(more)) {
          m_nBlkCur = -1;
          m_cbBuffer = m_ibRead = 0;
          return -1;  // the file ended early
        }
        m_nBlkCur += more / BLOCK_SIZE;
      }
      m_ibRead = m_cbBuffer;  // the buffered block is used up: the loop refills it
      continue;
    }
    const int n = std::min(m_cbBuffer - m_ibRead, count - copied);
    std::memcpy(out + copied, m_pbBuffer + m_ibRead, static_cast<size_t>(n));
    m_ibRead += n;
    copied += n;
  }
}

bool CFileBuffer::Seek(DWORD position) {
  if (m_hFile == INVALID_HANDLE_VALUE) return false;
  EnsureBuffer();
  const int block = static_cast<int>(position / BLOCK_SIZE);
  if (block != m_nBlkCur) {
    if (!FillBlock(block, true) || m_cbBuffer == 0) return false;
  }
  const int offset = static_cast<int>(position % BLOCK_SIZE);
  if (offset > m_cbBuffer) return false;  // past the end of the file
  m_ibRead = offset;
  return true;
}

uint64_t CFileBuffer::Tell() const {
  if (m_nBlkCur >= 0) return uint64_t(m_nBlkCur) * BLOCK_SIZE + static_cast<uint64_t>(m_ibRead);
  return m_osPos != kUnknownPosition ? m_osPos : 0;
}

void CFileBuffer::FreeBuffer() {
  std::free(m_pbBuffer);
  m_pbBuffer = nullptr;
  m_nBlkCur = -1;
  m_cbBuffer = m_ibRead = 0;
}

void CFileBuffer::Close() {
  FreeBuffer();
  if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
  m_osPos = 0;
}

// ---- CXipFile ---------------------------------------------------------------------------------

CXipFile::CXipFile() = default;

CXipFile::~CXipFile() { Close(); }

void CXipFile::Close() {
  FreeObjects();
  ReleaseMeshBuffers();
  m_file.Close();
  m_szDirPath.clear();
  m_szXipFileName.clear();
  m_bHasDirPath = false;
  m_header = XIPHEADER{};
  m_filedata.clear();
  m_directory.clear();
  m_names.clear();
  m_layout = XipMeshLayout{};
  m_bLoaded = m_bLocked = m_bReloading = false;
  m_cacheTime = 0;
}

bool CXipFile::Open(const char* szXipFileName) {
  m_szXipFileName = szXipFileName ? szXipFileName : "";
  std::string path = CleanFilePath(m_szXipFileName.c_str());
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) {
    ReportAssertFailure(__FILE__, __LINE__, "pch != NULL");
    m_szDirPath.clear();
    m_bHasDirPath = false;
    return false;
  }
  path.resize(dot);
  // An archive named "default" stands for the folder that holds it.
  const size_t slash = path.rfind('\\');
  const char* name = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  if (XipCompareNames(name, "default") == 0 && slash != std::string::npos) path.resize(slash);
  m_szDirPath = path;
  m_bHasDirPath = true;
  return true;
}

bool CXipFile::Load() {
  if (m_bLoaded) return true;
  HANDLE hFile = CorvaneCreateFile(m_szXipFileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_NO_BUFFERING, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) {
    Trace("\x01" "CXipFile::Open (%s) failed %d\n", m_szXipFileName.c_str(), static_cast<int>(GetLastError()));
    return false;
  }
  m_file.SetFile(m_szXipFileName.c_str(), hFile);
  DWORD high = 0;
  const DWORD low = GetFileSize(hFile, &high);
  const uint64_t fileSize = (uint64_t{high} << 32) | low;
  if (!ReadTables(fileSize) || !CreateObjects()) {
    FreeObjects();
    ReleaseMeshBuffers();
    m_filedata.clear();
    m_directory.clear();
    m_names.clear();
    m_file.Close();
    return false;
  }
  m_bLoaded = true;
  return true;
}

bool CXipFile::ReadTables(uint64_t fileSize) {
  BYTE raw[XIP_HEADER_BYTES];
  if (m_file.Read(raw, sizeof(raw)) != static_cast<int>(sizeof(raw))) return false;
  m_header = XipReadHeader(raw);
  if (m_header.m_dwMagic != XIP_MAGIC) return false;
  // Empty tables fail without a message, as a read of nothing does.
  const int64_t areaSize = XipNameAreaSize(m_header);
  if (m_header.m_wFileCount == 0 || m_header.m_wNameCount == 0 || areaSize == 0) return false;

  std::string why;
  auto refuse = [&](const std::string& reason) {
    Trace("\x01[XIP] %s: %s\n", m_szXipFileName.c_str(), reason.c_str());
    return false;
  };
  if (areaSize < 0) return refuse("the data start lies inside the tables");
  if (m_header.m_dwDataStart > fileSize) return refuse("the data start lies beyond the end of the file");

  std::vector<BYTE> table(XIP_FILEDATA_BYTES * m_header.m_wFileCount);
  if (m_file.Read(table.data(), static_cast<int>(table.size())) != static_cast<int>(table.size()))
    return refuse("short read of the file records");
  m_filedata.resize(m_header.m_wFileCount);
  for (size_t i = 0; i < m_filedata.size(); ++i) m_filedata[i] = XipReadFileData(&table[i * XIP_FILEDATA_BYTES]);

  table.resize(XIP_FILENAME_BYTES * m_header.m_wNameCount);
  if (m_file.Read(table.data(), static_cast<int>(table.size())) != static_cast<int>(table.size()))
    return refuse("short read of the name records");
  m_directory.resize(m_header.m_wNameCount);
  for (size_t j = 0; j < m_directory.size(); ++j) m_directory[j] = XipReadFileName(&table[j * XIP_FILENAME_BYTES]);

  m_names.resize(static_cast<size_t>(areaSize));
  if (m_file.Read(m_names.data(), static_cast<int>(m_names.size())) != static_cast<int>(m_names.size()))
    return refuse("short read of the name area");

  if (!XipCheckTables(m_header, m_filedata, m_directory, m_names, fileSize, &why)) return refuse(why);
  m_layout = XipComputeMeshLayout(m_filedata);
  return true;
}

bool CXipFile::SeekToData(int i) {
  const uint64_t wanted = uint64_t{m_header.m_dwDataStart} + m_filedata[static_cast<size_t>(i)].m_dwDataOffset;
  if (m_file.Tell() == wanted) return true;
  if (wanted > 0xFFFFFFFFu) return false;
  return m_file.Seek(static_cast<DWORD>(wanted));
}

bool CXipFile::ReadExact(void* destination, DWORD count, int record) {
  BYTE* out = static_cast<BYTE*>(destination);
  while (count > 0) {
    const DWORD piece = std::min(count, kMaxReadPiece);
    if (m_file.Read(out, static_cast<int>(piece)) != static_cast<int>(piece)) {
      Trace("\x01[XIP] %s: short read of record %d\n", m_szXipFileName.c_str(), record);
      return false;
    }
    out += piece;
    count -= piece;
  }
  return true;
}

bool CXipFile::FillIndexBuffer(int nMeshBuffer, int record) {
  CMeshBuffer& mb = m_rgMeshBuffer[nMeshBuffer];
  const DWORD size = m_filedata[static_cast<size_t>(record)].m_dwSize;
  // A slot filled twice (two index buffers in a row) keeps the later buffer.
  if (mb.m_pIndexBuffer) mb.m_pIndexBuffer->Release();
  mb.m_pIndexBuffer = nullptr;
  IDirect3DIndexBuffer8* ib = NewIndexBuffer(size);
  if (!ib) {
    Trace("\x01[XIP] %s: no memory for an index buffer of %u bytes\n", m_szXipFileName.c_str(), size);
    return false;
  }
  mb.m_pIndexBuffer = ib;
  BYTE* p = nullptr;
  CORVANE_ASSERT_HR(ib->Lock(0, size, &p, 0));
  const bool ok = ReadExact(p, size, record);
  CORVANE_ASSERT_HR(ib->Unlock());
  mb.m_nIndexCount = static_cast<int>(size / 2);
  return ok;
}

bool CXipFile::FillVertexBuffer(int nMeshBuffer, int record) {
  CMeshBuffer& mb = m_rgMeshBuffer[nMeshBuffer];
  const DWORD size = m_filedata[static_cast<size_t>(record)].m_dwSize;
  BYTE head[8];
  if (!ReadExact(head, sizeof(head), record)) return false;
  const DWORD count = U32(head), fvf = U32(head + 4);
  const DWORD bytes = size - 8;
  if (count == 0 || count > static_cast<DWORD>(INT_MAX) || bytes / count == 0 || bytes / count < ComputeFVFStride(fvf)) {
    Trace("\x01[XIP] %s: vertex record %d holds %u vertices of format 0x%X in %u bytes\n", m_szXipFileName.c_str(),
          record, count, fvf, bytes);
    return false;
  }
  if (mb.m_pVertexBuffer) mb.m_pVertexBuffer->Release();
  mb.m_pVertexBuffer = nullptr;
  IDirect3DVertexBuffer8* vb = NewVertexBuffer(bytes);
  if (!vb) {
    Trace("\x01[XIP] %s: no memory for a vertex buffer of %u bytes\n", m_szXipFileName.c_str(), bytes);
    return false;
  }
  mb.m_pVertexBuffer = vb;
  BYTE* p = nullptr;
  CORVANE_ASSERT_HR(vb->Lock(0, bytes, &p, 0));
  const bool ok = ReadExact(p, bytes, record);
  CORVANE_ASSERT_HR(vb->Unlock());
  mb.m_nVertexStride = static_cast<int>(bytes / count);
  mb.m_fvf = fvf;
  mb.m_nVertexCount = static_cast<int>(count);
  return ok;
}

bool CXipFile::CreateObjects() {
  m_bLocked = true;
  m_objects.assign(m_filedata.size(), nullptr);
  m_nVertexBufferCount = m_nIndexBufferCount = 0;
  bool ok = true;
  for (int i = 0; ok && i < static_cast<int>(m_filedata.size()); ++i) {
    const FILEDATA& f = m_filedata[static_cast<size_t>(i)];
    if (XipTypeHasData(f.m_dwType) && !SeekToData(i)) {
      Trace("\x01[XIP] %s: cannot reach the data of record %d\n", m_szXipFileName.c_str(), i);
      ok = false;
      break;
    }
    switch (f.m_dwType) {
      case XIP_TYPE_FORBIDDEN:
        ReportAssertFailure(__FILE__, __LINE__, "FALSE");
        break;
      case XIP_TYPE_TEXTURE: {
        BYTE* block = static_cast<BYTE*>(std::malloc(f.m_dwSize ? f.m_dwSize : 1));
        if (!block) {
          Trace("\x01[XIP] %s: no memory for texture record %d\n", m_szXipFileName.c_str(), i);
          ok = false;
          break;
        }
        ok = ReadExact(block, f.m_dwSize, i);
        if (ok) {
          m_objects[static_cast<size_t>(i)] = XBX_ParseTexture(block, static_cast<int32_t>(f.m_dwSize));
          if (!m_objects[static_cast<size_t>(i)])
            Trace("\x01ReadTexture: XBX parse failed (%d bytes)\n", static_cast<int>(f.m_dwSize));
        }
        std::free(block);
        break;
      }
      case XIP_TYPE_MESHREF:
        m_objects[static_cast<size_t>(i)] =
            new CMeshRef(this, static_cast<int>(f.m_dwDataOffset >> 24), static_cast<int>(f.m_dwDataOffset & 0xFFFFFF),
                         static_cast<int>(f.m_dwSize));
        break;
      case XIP_TYPE_INDEXBUFFER:
        CORVANE_ASSERT(m_nIndexBufferCount < MAX_MESHBUFFER);
        ok = FillIndexBuffer(m_nVertexBufferCount, i);
        ++m_nIndexBufferCount;
        break;
      case XIP_TYPE_VERTEXBUFFER:
        CORVANE_ASSERT(m_nVertexBufferCount < MAX_MESHBUFFER);
        ok = FillVertexBuffer(m_nVertexBufferCount, i);
        ++m_nVertexBufferCount;
        break;
      default: {
        BYTE* block = static_cast<BYTE*>(CorvaneAllocMemory(static_cast<int32_t>(f.m_dwSize + 1)));
        if (!block) {
          Trace("\x01[XIP] %s: no memory for record %d of %u bytes\n", m_szXipFileName.c_str(), i, f.m_dwSize);
          ok = false;
          break;
        }
        block[f.m_dwSize] = 0;
        m_objects[static_cast<size_t>(i)] = block;
        ok = ReadExact(block, f.m_dwSize, i);
        break;
      }
    }
  }
  if (ok) {
    CORVANE_ASSERT(m_nVertexBufferCount == m_nIndexBufferCount);
    ok = CheckMeshReferences();
  }
  m_bLocked = false;
  return ok;
}

bool CXipFile::CheckMeshReferences() {
  for (size_t i = 0; i < m_filedata.size(); ++i) {
    const FILEDATA& f = m_filedata[i];
    if (f.m_dwType != XIP_TYPE_MESHREF) continue;
    const int n = static_cast<int>(f.m_dwDataOffset >> 24);
    const DWORD first = f.m_dwDataOffset & 0xFFFFFF;
    const CMeshBuffer& mb = m_rgMeshBuffer[n];
    const uint64_t end = uint64_t{first} + uint64_t{3} * f.m_dwSize;
    if (!mb.m_pIndexBuffer || !mb.m_pVertexBuffer || end > static_cast<uint64_t>(mb.m_nIndexCount)) {
      Trace("\x01[XIP] %s: mesh reference %zu names an incomplete mesh buffer %d\n", m_szXipFileName.c_str(), i, n);
      return false;
    }
    BYTE* p = nullptr;
    mb.m_pIndexBuffer->Lock(0, 0, &p, 0);
    WORD highest = 0;
    for (uint64_t k = first; k < end; ++k) highest = std::max(highest, U16(p + 2 * k));
    mb.m_pIndexBuffer->Unlock();
    if (end > first && highest >= mb.m_nVertexCount) {
      Trace("\x01[XIP] %s: mesh reference %zu uses vertex %u of mesh buffer %d, which has %d\n",
            m_szXipFileName.c_str(), i, highest, n, mb.m_nVertexCount);
      return false;
    }
  }
  return true;
}

void CXipFile::FreeObjects() {
  for (size_t i = 0; i < m_objects.size(); ++i) {
    void* object = m_objects[i];
    if (!object) continue;
    const DWORD type = m_filedata[i].m_dwType;
    if (type == XIP_TYPE_TEXTURE)
      static_cast<IDirect3DTexture8*>(object)->Release();
    else if (type == XIP_TYPE_MESHREF)
      delete static_cast<CMeshRef*>(object);
    else
      CorvaneFreeMemory(object);
  }
  m_objects.clear();
}

void CXipFile::ReleaseMeshBuffers() {
  for (CMeshBuffer& mb : m_rgMeshBuffer) {
    if (mb.m_pVertexBuffer) mb.m_pVertexBuffer->Release();
    if (mb.m_pIndexBuffer) mb.m_pIndexBuffer->Release();
    mb = CMeshBuffer{};
  }
  m_nVertexBufferCount = m_nIndexBufferCount = 0;
}

int CXipFile::Find(const char* szURL) const {
  if (!szURL || !m_bHasDirPath || m_directory.empty()) return -1;
  const size_t folder = m_szDirPath.size();
  if (std::strlen(szURL) <= folder || szURL[folder] != '\\') return -1;
  for (size_t k = 0; k < folder; ++k)
    if (FoldCase(static_cast<unsigned char>(szURL[k])) != FoldCase(static_cast<unsigned char>(m_szDirPath[k]))) return -1;
  const char* name = szURL + folder + 1;
  size_t lo = 0, hi = m_directory.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    // Name offsets and terminators were checked when the tables were read.
    const char* candidate = reinterpret_cast<const char*>(m_names.data()) + m_directory[mid].m_wNameOffset;
    const int c = XipCompareNames(name, candidate);
    if (c == 0) return m_directory[mid].m_wFileDataIndex;
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return -1;
}

void* CXipFile::FindObject(const char* szURL, DWORD type, DWORD* pType) {
  const int i = Find(szURL);
  if (i < 0 || static_cast<size_t>(i) >= m_objects.size()) return nullptr;
  const DWORD entryType = m_filedata[static_cast<size_t>(i)].m_dwType;
  if (type != XIP_TYPE_ANY && type != entryType) return nullptr;
  void* object = m_objects[static_cast<size_t>(i)];
  if (object && entryType == XIP_TYPE_TEXTURE) static_cast<IDirect3DTexture8*>(object)->AddRef();
  if (object && pType) *pType = entryType;
  return object;
}

bool CXipFile::DetachRaw(int index, BYTE** ppbContent, DWORD* pcbContent) {
  if (index < 0 || static_cast<size_t>(index) >= m_objects.size()) return false;
  const FILEDATA& f = m_filedata[static_cast<size_t>(index)];
  if (!XipTypeIsRaw(f.m_dwType) || !m_objects[static_cast<size_t>(index)]) return false;
  *ppbContent = static_cast<BYTE*>(m_objects[static_cast<size_t>(index)]);
  *pcbContent = f.m_dwSize;
  m_objects[static_cast<size_t>(index)] = nullptr;
  return true;
}

// ---- Mesh-buffer cache ------------------------------------------------------------------------

bool CXipFile::HoldsMeshBuffers() const {
  return m_bLoaded && m_nVertexBufferCount > 0 && m_rgMeshBuffer[0].m_pVertexBuffer != nullptr;
}

bool CXipFile::IsUnloaded() const {
  return m_bLoaded && !m_bReloading && m_nVertexBufferCount > 0 && m_rgMeshBuffer[0].m_pVertexBuffer == nullptr;
}

void CXipFile::DeleteMeshBuffers() {
  CORVANE_ASSERT(!m_bLocked);
  // Buffers being created or re-read right now are left alone.
  if (m_bLocked) return;
  DeleteMeshBuffersUnlocked();
}

void CXipFile::DeleteMeshBuffersUnlocked() {
  for (CMeshBuffer& mb : m_rgMeshBuffer) {
    if (mb.m_pVertexBuffer) mb.m_pVertexBuffer->Release();
    if (mb.m_pIndexBuffer) mb.m_pIndexBuffer->Release();
    mb.m_pVertexBuffer = nullptr;
    mb.m_pIndexBuffer = nullptr;
  }
}

bool CXipFile::ReloadMeshBuffers() {
  CORVANE_ASSERT(!m_bLocked);
  if (m_bLocked || !m_bLoaded) {
    m_bReloading = false;
    return false;
  }
  m_bLocked = true;
  bool ok = true;
  // Mesh buffer k is filled from the same records as at the first load.
  for (int k = 0; ok && k < MAX_MESHBUFFER; ++k) {
    const int ib = m_layout.indexRecord[k].record, vb = m_layout.vertexRecord[k].record;
    if (ib >= 0 && !m_rgMeshBuffer[k].m_pIndexBuffer) ok = SeekToData(ib) && FillIndexBuffer(k, ib);
    if (ok && vb >= 0 && !m_rgMeshBuffer[k].m_pVertexBuffer) ok = SeekToData(vb) && FillVertexBuffer(k, vb);
  }
  if (ok) ok = CheckMeshReferences();
  if (!ok) {
    // The file changed since it was first read: give its buffers up for good.
    Trace("\x01[XIP] %s: re-reading the mesh buffers failed; the archive is no longer used\n",
          m_szXipFileName.c_str());
    DeleteMeshBuffersUnlocked();
    m_bLoaded = false;
  }
  m_bLocked = false;
  m_bReloading = false;
  return ok;
}

void CXipFile::Reload() {
  CORVANE_ASSERT(!m_bReloading);
  if (m_bReloading) return;
  m_bReloading = true;
  StartLoadThread();
}

void CXipFile::StartLoadThread() {
  // Loading runs in place: no thread is ever created.
  if (m_bReloading) {
    ReloadMeshBuffers();
  } else if (!Load()) {
    ReportAssertFailure(__FILE__, __LINE__, "pThis->Load()");
  }
}
