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

// Little-endian decoding; the top byte is widened to DWORD before shifting so a byte of 0x80 or
// more does not overflow a signed int.
inline DWORD U32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }
inline WORD U16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// ASCII-only folding: bytes outside A-Z, including non-ASCII ones, compare as they are.
inline int FoldCase(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

bool Why(std::string* why, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Always returns false so a check can fail with `return Why(...)`; the message is cut to 199
// characters, and nothing is written when why is null.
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
  // Retries until the buffer has storage: NewFailed frees what it can and says whether another try
  // is worth it. A zero-length buffer is accepted even with no data pointer.
  for (;;) {
    Buffer* buffer = new (std::nothrow) Buffer(length);
    if (buffer && (buffer->m_data || length == 0)) return buffer;
    if (buffer) buffer->Release();
    if (!NewFailed(length)) return nullptr;
  }
}
IDirect3DIndexBuffer8* NewIndexBuffer(DWORD length) { return NewBuffer<IDirect3DIndexBuffer8>(length); }
IDirect3DVertexBuffer8* NewVertexBuffer(DWORD length) { return NewBuffer<IDirect3DVertexBuffer8>(length); }
// The file's size in bytes; 0 when it cannot be had (so nothing is taken to lie inside it).
uint64_t FileSizeOf(HANDLE file) {
  DWORD high = 0;
  // The error is cleared first because INVALID_FILE_SIZE is also a valid low half of a large size;
  // only a set error means failure.
  SetLastError(ERROR_SUCCESS);
  const DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return 0;
  return (uint64_t{high} << 32) | low;
}

// Reads are issued in pieces the platform's 32-bit count and our int results can carry.
constexpr DWORD kMaxReadPiece = 1u << 30;

}  // namespace

// ---- Records --------------------------------------------------------------------------------

XIPHEADER XipReadHeader(const BYTE* p) {
  XIPHEADER h;
  // Fields sit at byte offsets 0, 4, 8, 10 and 12 of the header.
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
  // Computed in 64 bits so a data start that lies inside the header and tables comes out negative
  // instead of wrapping to a huge area.
  return static_cast<int64_t>(header.m_dwDataStart) - static_cast<int64_t>(XIP_HEADER_BYTES) -
         static_cast<int64_t>(XIP_FILEDATA_BYTES) * header.m_wFileCount -
         static_cast<int64_t>(XIP_FILENAME_BYTES) * header.m_wNameCount;
}

int XipCompareNames(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int ca = FoldCase(static_cast<unsigned char>(*a)), cb = FoldCase(static_cast<unsigned char>(*b));
    // Ends on the first folded mismatch or the shared terminator; a name that is a prefix of
    // another sorts first because its 0 is less than any byte, e.g. "Ab" against "abc" gives 0 -
    // 'c'.
    if (ca != cb || ca == 0) return ca - cb;
  }
}

// Records which archive records feed each mesh buffer, using the same numbering as CreateObjects
// so ReloadMeshBuffers can refill a slot from the same records. A vertex buffer takes the next
// slot; an index buffer takes the slot numbered by the vertex buffers seen before it. Records
// I,V,I,V give slot 0 records 0 and 1, and slot 1 records 2 and 3. Slots with no record keep -1.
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
  // Counts are checked against the vectors too, since a short table read leaves fewer records than
  // the header claims.
  if (header.m_wFileCount == 0 || files.size() != header.m_wFileCount) return Why(why, "no file records");
  if (header.m_wNameCount == 0 || names.size() != header.m_wNameCount) return Why(why, "no name records");
  const int64_t areaSize = XipNameAreaSize(header);
  if (areaSize <= 0) return Why(why, "the data start (%u) lies inside the tables", header.m_dwDataStart);
  if (nameArea.size() != static_cast<uint64_t>(areaSize)) return Why(why, "the name area is incomplete");
  if (header.m_dwDataStart > fileSize) return Why(why, "the data start (%u) lies beyond the end of the file", header.m_dwDataStart);

  // The names are searched as one sorted table: one that points astray spoils every lookup.
  for (size_t j = 0; j < names.size(); ++j) {
    const FILENAME& n = names[j];
    if (n.m_wFileDataIndex >= files.size())
      return Why(why, "name %zu designates file record %u of %zu", j, n.m_wFileDataIndex, files.size());
    if (n.m_wNameOffset >= nameArea.size())
      return Why(why, "name %zu starts at %u, outside the name area of %zu bytes", j, n.m_wNameOffset, nameArea.size());
    // Each name must end with a 0 inside the area, so Find and ItemName can read it as a C string
    // without running past the vector.
    if (!std::memchr(nameArea.data() + n.m_wNameOffset, 0, nameArea.size() - n.m_wNameOffset))
      return Why(why, "name %zu is not terminated inside the name area", j);
  }
  return true;
}

bool XipCheckRecordData(const XIPHEADER& header, const FILEDATA& f, uint64_t fileSize, std::string* why) {
  // Summed in 64 bits so three 32-bit values cannot wrap and pass as a small end.
  const uint64_t end = uint64_t{header.m_dwDataStart} + f.m_dwDataOffset + f.m_dwSize;
  if (end > fileSize) return Why(why, "ends beyond the end of the file (offset %u, size %u)", f.m_dwDataOffset, f.m_dwSize);
  // A raw block takes one more byte for its NUL; both must fit the 32-bit allocator.
  if (XipTypeIsRaw(f.m_dwType) && f.m_dwSize >= static_cast<DWORD>(INT32_MAX))
    return Why(why, "is too large (%u bytes)", f.m_dwSize);
  // XBX_ParseTexture takes the size as an int32_t.
  if (f.m_dwType == XIP_TYPE_TEXTURE && f.m_dwSize > static_cast<DWORD>(INT32_MAX))
    return Why(why, "is too large (%u bytes)", f.m_dwSize);
  // The first 8 bytes hold the vertex count and the FVF, and FillVertexBuffer subtracts them from
  // the size.
  if (f.m_dwType == XIP_TYPE_VERTEXBUFFER && f.m_dwSize < 8)
    return Why(why, "has %u bytes, fewer than its 8-byte header", f.m_dwSize);
  return true;
}

// ---- CFileBuffer ------------------------------------------------------------------------------

CFileBuffer::~CFileBuffer() { FreeBuffer(); }

// A handle can be attached only to a closed buffer; the position starts at 0, as for a freshly
// opened file.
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

// Makes a block current: state is cleared first so a failure leaves no current block. The seek is
// skipped when the file is already at the block's start, which keeps sequential reads to one
// ReadFile per block.
bool CFileBuffer::FillBlock(int block, bool bSeek) {
  const uint64_t start = uint64_t(block) * BLOCK_SIZE;
  m_nBlkCur = -1;
  m_cbBuffer = m_ibRead = 0;
  if (m_osPos != start) {
    LONG high = static_cast<LONG>(start >> 32);
    const DWORD low = SetFilePointer(m_hFile, static_cast<LONG>(start & 0xFFFFFFFFu), &high, 0);
    // SetFilePointer returns all ones with an error set on failure; the position is then marked
    // unknown so the next fill seeks again.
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
  // A short read at the end of the file leaves m_cbBuffer below BLOCK_SIZE, and 0 when the block
  // starts at or past the end.
  m_osPos = start + got;
  m_nBlkCur = block;
  m_cbBuffer = static_cast<int>(got);
  return true;
}

// Returns count when every byte was copied and -1 otherwise; a partial read also returns -1,
// though the bytes already copied stay in destination and the position has moved.
int CFileBuffer::Read(void* destination, int count) {
  if (count < 0 || m_hFile == INVALID_HANDLE_VALUE) return -1;
  EnsureBuffer();
  BYTE* out = static_cast<BYTE*>(destination);
  int copied = 0;
  for (;;) {
    // The block is refilled as soon as it is used up, also after the last requested byte.
    if (m_ibRead == m_cbBuffer) {
      // With no current block the next one comes from the file position: 0 after SetFile, or 0
      // when the position is unknown.
      const int next = m_nBlkCur >= 0 ? m_nBlkCur + 1
                                      : (m_osPos != kUnknownPosition ? static_cast<int>(m_osPos / BLOCK_SIZE) : 0);
      if (!FillBlock(next, false)) return -1;
      // The file has no more bytes: that is the end only when nothing was left to copy.
      if (m_cbBuffer == 0) return copied == count ? count : -1;
    }
    if (copied == count) return count;
    // Whole blocks that the caller wants are read straight into its memory.
    if (m_ibRead == 0 && m_cbBuffer == BLOCK_SIZE && count - copied > BLOCK_SIZE) {
      // Example with BLOCK_SIZE written B: 3B+10 bytes wanted gives direct = 3B, so the buffered
      // block is copied, 2B are read straight in and the last 10 come through the next refill. 2B
      // wanted gives direct = B: no direct read, and the second block is buffered.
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
        // The blocks read straight in count as passed, so the refill at the top of the loop
        // fetches the block after them.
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
  // Seeking to the exact end of the file is allowed: a file of B+100 bytes seeked to B+100 loads
  // block 1 with 100 bytes and sets the read offset to 100. A position inside a block that does
  // not exist fails because that block fills empty.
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
  // With a current block the position is that block's start plus the read offset; otherwise it is
  // the file position, or 0 when unknown.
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
  // Objects go before the file and tables, because FreeObjects reads each record's type to know
  // how to free it.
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

// Opens no file: it only derives the folder prefix that Find matches addresses against. A cleaned
// "d:\\media\\font.xip" gives "d:\\media\\font", and "d:\\media\\default.xip" gives "d:\\media".
// Without a dot it fails and Find then matches nothing.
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

// Called again after success it does nothing. On failure the tables are emptied and the handle
// closed, so a later call starts over.
bool CXipFile::Load() {
  if (m_bLoaded) return true;
  HANDLE hFile = CorvaneCreateFile(m_szXipFileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_NO_BUFFERING, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) {
    Trace("\x01" "[XIP] CXipFile::Open (%s) failed %d\n", m_szXipFileName.c_str(), static_cast<int>(GetLastError()));
    return false;
  }
  m_file.SetFile(m_szXipFileName.c_str(), hFile);
  m_fileSize = FileSizeOf(hFile);
  if (!ReadTables(m_fileSize)) {
    m_filedata.clear();
    m_directory.clear();
    m_names.clear();
    m_file.Close();
    return false;
  }
  CreateObjects();
  m_bLoaded = true;
  return true;
}

bool CXipFile::ReadTables(uint64_t fileSize) {
  BYTE raw[XIP_HEADER_BYTES];
  // The header, file records, name records and name area are read back to back in this order, as
  // they lie at the file's start.
  if (m_file.Read(raw, sizeof(raw)) != static_cast<int>(sizeof(raw))) return false;
  m_header = XipReadHeader(raw);
  if (m_header.m_dwMagic != XIP_MAGIC) return false;
  // Empty tables fail without a message, as a read of nothing does.
  const int64_t areaSize = XipNameAreaSize(m_header);
  // Tables are checked before their sizes are used to allocate, so a negative name area is never
  // passed to resize.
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

  // The full checks run only once every part has been read, since they compare the vectors against
  // the header's counts.
  if (!XipCheckTables(m_header, m_filedata, m_directory, m_names, fileSize, &why)) return refuse(why);
  m_layout = XipComputeMeshLayout(m_filedata);
  return true;
}

// Records are usually read in file order, so the seek is skipped when the reader already stands at
// the data; positions above 4 GiB fail because Seek takes a DWORD.
bool CXipFile::SeekToData(int i) {
  const uint64_t wanted = uint64_t{m_header.m_dwDataStart} + m_filedata[static_cast<size_t>(i)].m_dwDataOffset;
  if (m_file.Tell() == wanted) return true;
  if (wanted > 0xFFFFFFFFu) return false;
  return m_file.Seek(static_cast<DWORD>(wanted));
}

// Logs why a record is dropped and returns false, so callers can end with `return LeaveOut(...)`.
bool CXipFile::LeaveOut(int record, const char* format, ...) {
  char reason[200];
  va_list args;
  va_start(args, format);
  if (std::vsnprintf(reason, sizeof(reason), format, args) < 0) reason[0] = 0;
  va_end(args);
  Trace("\x01[XIP] %s: %s %s; left out\n", m_szXipFileName.c_str(), ItemName(record).c_str(), reason);
  return false;
}

std::string CXipFile::ItemName(int record) const {
  const DWORD type = m_filedata[static_cast<size_t>(record)].m_dwType;
  const char* kind = type == XIP_TYPE_TEXTURE        ? "texture"
                     : type == XIP_TYPE_MESHREF      ? "mesh"
                     : type == XIP_TYPE_INDEXBUFFER  ? "index buffer"
                     : type == XIP_TYPE_VERTEXBUFFER ? "vertex buffer"
                                                     : "entry";
  std::string item = std::string(kind) + " record " + std::to_string(record);
  // The first name pointing at the record is used; a record with no name is described by kind and
  // number only.
  for (const FILENAME& n : m_directory) {
    if (n.m_wFileDataIndex != record) continue;
    // Offsets and terminators were checked with the tables.
    item += std::string(" \"") + reinterpret_cast<const char*>(m_names.data() + n.m_wNameOffset) + "\"";
    break;
  }
  return item;
}

bool CXipFile::ReachData(int i) {
  std::string why;
  if (!XipCheckRecordData(m_header, m_filedata[static_cast<size_t>(i)], m_fileSize, &why))
    return LeaveOut(i, "%s", why.c_str());
  if (!SeekToData(i)) return LeaveOut(i, "cannot be reached in the file");
  return true;
}

// Reads in pieces of at most kMaxReadPiece so each count fits the int that Read takes and returns.
bool CXipFile::ReadExact(void* destination, DWORD count, int record) {
  BYTE* out = static_cast<BYTE*>(destination);
  while (count > 0) {
    const DWORD piece = std::min(count, kMaxReadPiece);
    if (m_file.Read(out, static_cast<int>(piece)) != static_cast<int>(piece))
      return LeaveOut(record, "cannot be read whole");
    out += piece;
    count -= piece;
  }
  return true;
}

bool CXipFile::FillIndexBuffer(int nMeshBuffer, int record) {
  CMeshBuffer& mb = m_rgMeshBuffer[nMeshBuffer];
  const DWORD size = m_filedata[static_cast<size_t>(record)].m_dwSize;
  // Checks the record's bounds and seeks to its data before anything is allocated.
  if (!ReachData(record)) return false;
  // A slot filled twice (two index buffers in a row) keeps the later buffer.
  if (mb.m_pIndexBuffer) mb.m_pIndexBuffer->Release();
  mb.m_pIndexBuffer = nullptr;
  IDirect3DIndexBuffer8* ib = NewIndexBuffer(size);
  if (!ib) return LeaveOut(record, "finds no memory for its %u bytes", size);
  mb.m_pIndexBuffer = ib;
  BYTE* p = nullptr;
  CORVANE_ASSERT_HR(ib->Lock(0, size, &p, 0));
  const bool ok = ReadExact(p, size, record);
  CORVANE_ASSERT_HR(ib->Unlock());
  // Indices are 16-bit, so a 100-byte record gives 50. The buffer and count are set even when the
  // read fails; the caller then leaves the whole mesh buffer out.
  mb.m_nIndexCount = static_cast<int>(size / 2);
  return ok;
}

bool CXipFile::FillVertexBuffer(int nMeshBuffer, int record) {
  CMeshBuffer& mb = m_rgMeshBuffer[nMeshBuffer];
  const DWORD size = m_filedata[static_cast<size_t>(record)].m_dwSize;
  if (!ReachData(record)) return false;
  BYTE head[8];
  if (!ReadExact(head, sizeof(head), record)) return false;
  const DWORD count = U32(head), fvf = U32(head + 4);
  // Safe from wrapping because ReachData has already required at least 8 bytes.
  const DWORD bytes = size - 8;
  if (count == 0) return LeaveOut(record, "holds no vertices");
  // The stride is the data size divided by the count and must reach the FVF's stride. With 96 data
  // bytes and a 24-byte format, 4 vertices give a stride of 24 and pass; 5 give 19 and are left
  // out.
  if (count > static_cast<DWORD>(INT_MAX) || bytes / count == 0 || bytes / count < ComputeFVFStride(fvf))
    return LeaveOut(record, "holds %u vertices of format 0x%X (%u bytes each) in %u bytes", count, fvf,
                    ComputeFVFStride(fvf), bytes);
  if (mb.m_pVertexBuffer) mb.m_pVertexBuffer->Release();
  mb.m_pVertexBuffer = nullptr;
  IDirect3DVertexBuffer8* vb = NewVertexBuffer(bytes);
  if (!vb) return LeaveOut(record, "finds no memory for its %u bytes", bytes);
  mb.m_pVertexBuffer = vb;
  BYTE* p = nullptr;
  CORVANE_ASSERT_HR(vb->Lock(0, bytes, &p, 0));
  const bool ok = ReadExact(p, bytes, record);
  CORVANE_ASSERT_HR(vb->Unlock());
  // The stride kept is the data's own, which may be larger than the FVF's.
  mb.m_nVertexStride = static_cast<int>(bytes / count);
  mb.m_fvf = fvf;
  mb.m_nVertexCount = static_cast<int>(count);
  return ok;
}

// The mark keeps the slot out for good: CreateObjects and ReloadMeshBuffers skip it, and
// CheckMeshReferences drops every mesh that names it.
void CXipFile::LeaveOutMeshBuffer(int nMeshBuffer) {
  CMeshBuffer& mb = m_rgMeshBuffer[nMeshBuffer];
  if (mb.m_pVertexBuffer) mb.m_pVertexBuffer->Release();
  if (mb.m_pIndexBuffer) mb.m_pIndexBuffer->Release();
  mb = CMeshBuffer{};
  mb.m_bLeftOut = true;
}

void CXipFile::ReadTexture(int i) {
  const DWORD size = m_filedata[static_cast<size_t>(i)].m_dwSize;
  if (!ReachData(i)) return;
  // At least 1 byte is allocated so a zero-sized record still gets a block.
  BYTE* block = static_cast<BYTE*>(std::malloc(size ? size : 1));
  if (!block) {
    LeaveOut(i, "finds no memory for its %u bytes", size);
    return;
  }
  if (ReadExact(block, size, i)) {
    // A failed parse leaves the slot null; the read block is freed either way.
    m_objects[static_cast<size_t>(i)] = XBX_ParseTexture(block, static_cast<int32_t>(size));
    if (!m_objects[static_cast<size_t>(i)]) Trace("\x01[XIP] ReadTexture: XBX parse failed (%d bytes)\n", static_cast<int>(size));
  }
  std::free(block);
}

void CXipFile::ReadRaw(int i) {
  const DWORD size = m_filedata[static_cast<size_t>(i)].m_dwSize;
  if (!ReachData(i)) return;
  BYTE* block = static_cast<BYTE*>(CorvaneAllocMemory(static_cast<int32_t>(size + 1)));
  if (!block) {
    LeaveOut(i, "finds no memory for its %u bytes", size);
    return;
  }
  // The extra 0 lets text records be used as C strings; the block stays owned by m_objects until
  // DetachRaw or FreeObjects.
  block[size] = 0;
  if (ReadExact(block, size, i))
    m_objects[static_cast<size_t>(i)] = block;
  else
    CorvaneFreeMemory(block);
}

void CXipFile::CreateObjects() {
  // Locked while buffers are being made, so DeleteMeshBuffers leaves them alone meanwhile.
  m_bLocked = true;
  m_objects.assign(m_filedata.size(), nullptr);
  m_nVertexBufferCount = m_nIndexBufferCount = 0;
  for (int i = 0; i < static_cast<int>(m_filedata.size()); ++i) {
    const FILEDATA& f = m_filedata[static_cast<size_t>(i)];
    switch (f.m_dwType) {
      case XIP_TYPE_FORBIDDEN:
        ReportAssertFailure(__FILE__, __LINE__, "FALSE");
        break;
      case XIP_TYPE_TEXTURE:
        ReadTexture(i);
        break;
      case XIP_TYPE_MESHREF:
        // The data offset packs the mesh buffer number in its top 8 bits and the first index in
        // its low 24; 0x02000030 gives buffer 2, index 48. The size is the triangle count that
        // CheckMeshReferences checks.
        m_objects[static_cast<size_t>(i)] =
            new CMeshRef(this, static_cast<int>(f.m_dwDataOffset >> 24), static_cast<int>(f.m_dwDataOffset & 0xFFFFFF),
                         static_cast<int>(f.m_dwSize));
        break;
      case XIP_TYPE_INDEXBUFFER: {
        // It belongs to the mesh buffer numbered by the vertex buffers before it.
        CORVANE_ASSERT(m_nIndexBufferCount < MAX_MESHBUFFER);
        if (m_nIndexBufferCount < MAX_MESHBUFFER) ++m_nIndexBufferCount;
        // This is the same slot rule XipComputeMeshLayout applies, so the index buffer comes
        // before its vertex buffer in the archive.
        const int slot = m_nVertexBufferCount;
        if (slot >= MAX_MESHBUFFER)
          LeaveOut(i, "follows the %dth vertex buffer and has no mesh buffer", MAX_MESHBUFFER);
        else if (!m_rgMeshBuffer[slot].m_bLeftOut && !FillIndexBuffer(slot, i))
          LeaveOutMeshBuffer(slot);
        break;
      }
      case XIP_TYPE_VERTEXBUFFER: {
        CORVANE_ASSERT(m_nVertexBufferCount < MAX_MESHBUFFER);
        if (m_nVertexBufferCount >= MAX_MESHBUFFER) {
          LeaveOut(i, "lies beyond the %d mesh buffers an archive holds", MAX_MESHBUFFER);
          break;
        }
        const int slot = m_nVertexBufferCount++;
        if (!m_rgMeshBuffer[slot].m_bLeftOut && !FillVertexBuffer(slot, i)) LeaveOutMeshBuffer(slot);
        break;
      }
      default:
        ReadRaw(i);
        break;
    }
  }
  CORVANE_ASSERT(m_nVertexBufferCount == m_nIndexBufferCount);
  // Meshes are checked only after every buffer exists, since a mesh reference may come before the
  // buffers it names.
  CheckMeshReferences();
  m_bLocked = false;
}

// Each mesh still in use is marked left out first and cleared only once every check passes.
// Example: first index 30, size 10 gives end 60, so the buffer needs at least 60 indices, and the
// highest vertex those 30 indices use must be below its vertex count. A mesh already left out
// stays out, also after a reload.
void CXipFile::CheckMeshReferences() {
  for (size_t i = 0; i < m_filedata.size(); ++i) {
    const FILEDATA& f = m_filedata[i];
    CMeshRef* ref = f.m_dwType == XIP_TYPE_MESHREF ? static_cast<CMeshRef*>(m_objects[i]) : nullptr;
    if (!ref || ref->m_bLeftOut) continue;
    const int record = static_cast<int>(i);
    const int n = ref->m_nMeshBuffer;
    const DWORD first = static_cast<DWORD>(ref->m_nFirstIndex);
    const uint64_t end = uint64_t{first} + uint64_t{3} * f.m_dwSize;
    ref->m_bLeftOut = true;
    if (n >= m_nVertexBufferCount) {
      LeaveOut(record, "names mesh buffer %d of the %d the archive holds", n, m_nVertexBufferCount);
      continue;
    }
    const CMeshBuffer& mb = m_rgMeshBuffer[n];
    if (mb.m_bLeftOut) {
      LeaveOut(record, "names mesh buffer %d, which was left out", n);
    } else if (!mb.m_pIndexBuffer || !mb.m_pVertexBuffer) {
      LeaveOut(record, "names mesh buffer %d, which has no index buffer", n);
    } else if (end > static_cast<uint64_t>(mb.m_nIndexCount)) {
      LeaveOut(record, "draws indices %u to %llu of mesh buffer %d, which has %d", first,
               static_cast<unsigned long long>(end - 1), n, mb.m_nIndexCount);
    } else {
      WORD lowest = 0, highest = 0;
      // A mesh of 0 triangles has an empty range, so no index is scanned and it passes.
      if (end > first) mb.m_pIndexBuffer->IndexRange(first, static_cast<UINT>(end - first), &lowest, &highest);
      if (end > first && highest >= mb.m_nVertexCount)
        LeaveOut(record, "uses vertex %u of mesh buffer %d, which has %d", highest, n, mb.m_nVertexCount);
      else
        ref->m_bLeftOut = false;
    }
  }
}

void CXipFile::FreeObjects() {
  for (size_t i = 0; i < m_objects.size(); ++i) {
    void* object = m_objects[i];
    if (!object) continue;
    const DWORD type = m_filedata[i].m_dwType;
    // Each kind is freed the way it was made: textures by Release, meshes by delete, raw blocks by
    // CorvaneFreeMemory.
    if (type == XIP_TYPE_TEXTURE)
      static_cast<IDirect3DTexture8*>(object)->Release();
    else if (type == XIP_TYPE_MESHREF)
      delete static_cast<CMeshRef*>(object);
    else
      CorvaneFreeMemory(object);
  }
  m_objects.clear();
}

// Unlike DeleteMeshBuffersUnlocked this also clears the left-out marks and counts, ending the
// slots' life with the archive.
void CXipFile::ReleaseMeshBuffers() {
  for (CMeshBuffer& mb : m_rgMeshBuffer) {
    if (mb.m_pVertexBuffer) mb.m_pVertexBuffer->Release();
    if (mb.m_pIndexBuffer) mb.m_pIndexBuffer->Release();
    mb = CMeshBuffer{};
  }
  m_nVertexBufferCount = m_nIndexBufferCount = 0;
}

// The address must start with the archive's folder (case ignored) and a backslash; the rest is
// binary-searched, which needs the names sorted in XipCompareNames order. With folder "d:\\media",
// "D:\\MEDIA\\tex.xbx" looks up "tex.xbx". The result is a file record index.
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
  // Records with no object, such as ones left out or detached, give null.
  if (i < 0 || static_cast<size_t>(i) >= m_objects.size()) return nullptr;
  const DWORD entryType = m_filedata[static_cast<size_t>(i)].m_dwType;
  if (type != XIP_TYPE_ANY && type != entryType) return nullptr;
  void* object = m_objects[static_cast<size_t>(i)];
  // A texture gets a reference for the caller to release; other objects stay owned by the archive.
  if (object && entryType == XIP_TYPE_TEXTURE) static_cast<IDirect3DTexture8*>(object)->AddRef();
  if (object && pType) *pType = entryType;
  return object;
}

// Hands a raw block to the caller, who then owns it; the slot is nulled so FreeObjects skips it
// and later lookups find nothing.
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

int CXipFile::SentinelMeshBuffer() const {
  // The first mesh buffer still in use stands for all of them when asking whether the buffers are
  // present.
  for (int k = 0; k < m_nVertexBufferCount; ++k)
    if (!m_rgMeshBuffer[k].m_bLeftOut) return k;
  return -1;
}

bool CXipFile::HoldsMeshBuffers() const {
  const int k = SentinelMeshBuffer();
  return m_bLoaded && k >= 0 && m_rgMeshBuffer[k].m_pVertexBuffer != nullptr;
}

bool CXipFile::IsUnloaded() const {
  const int k = SentinelMeshBuffer();
  return m_bLoaded && !m_bReloading && k >= 0 && m_rgMeshBuffer[k].m_pVertexBuffer == nullptr;
}

// Drops the buffers but keeps the slots, counts and left-out marks, so ReloadMeshBuffers can
// refill them from the layout.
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
  // The file may have changed since it was first read: a record it no longer holds whole is
  // left out as at the first load, and the rest is read again.
  m_fileSize = FileSizeOf(m_file.GetFile());
  bool ok = true;
  // Mesh buffer k is filled from the same records as at the first load.
  for (int k = 0; k < MAX_MESHBUFFER; ++k) {
    CMeshBuffer& mb = m_rgMeshBuffer[k];
    if (mb.m_bLeftOut) continue;
    // Slots past the archive's buffers have records of -1, so the loop over every slot fills
    // nothing there.
    const int ib = m_layout.indexRecord[k].record, vb = m_layout.vertexRecord[k].record;
    bool filled = true;
    // Only missing buffers are read, so a slot whose buffers survived keeps them.
    if (ib >= 0 && !mb.m_pIndexBuffer) filled = FillIndexBuffer(k, ib);
    if (filled && vb >= 0 && !mb.m_pVertexBuffer) filled = FillVertexBuffer(k, vb);
    if (!filled) {
      LeaveOutMeshBuffer(k);
      ok = false;
    }
  }
  CheckMeshReferences();
  m_bLocked = false;
  // The reload mark is cleared only here, so IsUnloaded stays false for the whole reload.
  m_bReloading = false;
  return ok;
}

// The mark is set before the load runs, which is what sends StartLoadThread to a reload rather
// than a first load.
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
