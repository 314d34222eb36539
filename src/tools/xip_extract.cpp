// Unpacking XIP archives into folders of plain files for development mode.
#include "tools/xip_extract.h"

#include "archive/xip.h"
#include "base/debug.h"
#include "host/host_frame.h"
#include "platform/file.h"
#include "platform/path_below.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace {

constexpr size_t kHeaderSize = XIP_HEADER_BYTES;
constexpr size_t kFileRecordSize = XIP_FILEDATA_BYTES;
constexpr size_t kNameRecordSize = XIP_FILENAME_BYTES;
// Name offsets are 16-bit, so the last name starts below 64 KiB; it may run on for as long again.
// With both counts at their 16-bit maximum the tables then take at most about 1.4 MB.
constexpr uint64_t kMaxNameArea = 2 * 0x10000;
constexpr uint32_t kTypeMeshRef = XIP_TYPE_MESHREF;
constexpr uint32_t kTypeIndexBuffer = XIP_TYPE_INDEXBUFFER;
constexpr uint32_t kTypeVertexBuffer = XIP_TYPE_VERTEXBUFFER;
constexpr size_t kMeshFileHeaderSize = 24;
constexpr uint32_t kTriangleList = 4;
// Entries are copied in pieces of this size, so a large texture never needs its whole size in
// memory.
constexpr size_t kCopyPiece = 1u << 20;
// The record of an extraction folder holds a line per file; far more than any archive makes.
constexpr uint64_t kMaxRecordBytes = uint64_t{16} << 20;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// A name from an archive as it may be printed: control characters as \xNN.
std::string Printable(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (IsControl(c)) {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

struct FileRecord {
  uint32_t dataOffset;
  uint32_t size;
  uint32_t type;
};

struct NameRecord {
  uint16_t fileIndex;
  uint16_t nameOffset;
};

// One archive's records, read with every count and offset checked against the file.
struct Archive {
  platform::File file;
  uint64_t fileSize = 0;
  uint32_t dataStart = 0;
  std::vector<FileRecord> records;
  std::vector<NameRecord> names;
  std::vector<uint8_t> nameArea;
  // The first name (in name-table order) of each record, empty for a record without a name.
  std::vector<std::string> firstName;

  // The name at a name record's offset; "unknown" when the offset lies outside the name area.
  std::string NameAt(uint16_t offset) const {
    if (offset >= nameArea.size()) return "unknown";
    const char* start = reinterpret_cast<const char*>(nameArea.data()) + offset;
    return std::string(start, strnlen(start, nameArea.size() - offset));
  }
  // Where a record's data lies; false when it runs past the end of the file.
  bool DataRange(const FileRecord& r, uint64_t* offset) const {
    *offset = static_cast<uint64_t>(dataStart) + r.dataOffset;
    return *offset + r.size <= fileSize;
  }
};

// Reads the tables of the archive open in a->file; on failure the reason.
bool ReadArchiveTables(Archive* a, std::string* error) {
  const int64_t size = a->file.Size();
  uint8_t header[kHeaderSize];
  if (size < static_cast<int64_t>(kHeaderSize) || !a->file.ReadExactAt(0, header, sizeof(header)) ||
      U32(header) != XIP_MAGIC) {
    *error = "not an XIP archive";
    return false;
  }
  a->fileSize = static_cast<uint64_t>(size);
  a->dataStart = U32(header + 4);
  const size_t fileCount = U16(header + 8);
  const size_t nameCount = U16(header + 10);
  const uint64_t tablesEnd = kHeaderSize + kFileRecordSize * fileCount + kNameRecordSize * nameCount;
  if (tablesEnd > a->dataStart || a->dataStart > a->fileSize) {
    *error = "damaged archive: its tables do not fit before its data";
    return false;
  }
  // The tables are read whole, so their size is checked against what the counts allow before
  // anything is allocated: a header claiming a data start of gigabytes would otherwise cost that
  // much memory (and time) even when the file is sparse.
  if (a->dataStart - tablesEnd > kMaxNameArea) {
    *error = "damaged archive: its data starts " + std::to_string(a->dataStart) +
             " bytes in, more than its record counts allow";
    return false;
  }
  std::vector<uint8_t> tables(a->dataStart - kHeaderSize);
  if (!tables.empty() && !a->file.ReadExactAt(kHeaderSize, tables.data(), tables.size())) {
    *error = std::string("cannot read the archive's tables: ") + std::strerror(errno);
    return false;
  }
  const uint8_t* p = tables.data();
  a->records.resize(fileCount);
  for (FileRecord& r : a->records) {
    r = FileRecord{U32(p), U32(p + 4), U32(p + 8)};
    p += kFileRecordSize;
  }
  a->names.resize(nameCount);
  for (NameRecord& n : a->names) {
    n = NameRecord{U16(p), U16(p + 2)};
    p += kNameRecordSize;
  }
  a->nameArea.assign(p, static_cast<const uint8_t*>(tables.data() + tables.size()));
  a->firstName.assign(fileCount, std::string());
  for (const NameRecord& n : a->names) {
    if (n.fileIndex < fileCount && a->firstName[n.fileIndex].empty()) a->firstName[n.fileIndex] = a->NameAt(n.nameOffset);
  }
  return true;
}

// FNV-1a over the bytes: tells a file that changed from the one extraction wrote.
class ContentHash {
 public:
  void Add(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) m_value = (m_value ^ p[i]) * 1099511628211ULL;
  }
  uint64_t Value() const { return m_value; }

 private:
  uint64_t m_value = 14695981039346656037ULL;
};

bool HashFile(const platform::PathBelow& place, std::vector<uint8_t>* buffer, uint64_t* hash) {
  platform::File file;
  if (!place.Open(platform::OpenOptions(), &file)) return false;
  if (buffer->size() < kCopyPiece) buffer->resize(kCopyPiece);
  ContentHash h;
  for (;;) {
    const int64_t got = file.Read(buffer->data(), kCopyPiece);
    if (got < 0) return false;
    if (got == 0) break;
    h.Add(buffer->data(), static_cast<size_t>(got));
  }
  *hash = h.Value();
  return true;
}

// Collects what went wrong while the archive's files are written, and keeps the record of what
// extraction wrote (kXipExtractRecordName in the folder) so that a later extraction keeps files
// changed since. Every file is looked up below the folder, which is held open from the start:
// each step of the way on a folder held open in turn, a link followed only where it leads
// inside the folder, and the file written and read through the folder that holds it, never by
// its path again. So a folder swapped for a link while the archive is unpacked leads nowhere
// else, and nothing found safe once is trusted later.
class Writer {
 public:
  // `folder`: the extraction folder, found and held; `shown` names it in messages.
  Writer(const platform::PathBelow& folder, const std::string& shown, XipExtractReport* report)
      : m_folder(folder), m_shown(shown), m_report(report) {
    LoadRecord();
  }

  // The path below the folder for an entry name, or empty (with a trace line) when the name is
  // refused.
  std::string PathFor(const std::string& name) {
    std::string relative;
    if (!ConfineEntryName(name, &relative)) {
      Trace("[Extract] Skipping \"%s\": the name leaves the extraction folder\n", Printable(name).c_str());
      ++m_report->skippedNames;
      Fail("an entry name leaves the folder (" + Printable(name) + ")");
      return std::string();
    }
    // The record's own name is never an archive's: its bytes would stand in for the record.
    if (platform::EqualsNoCase(relative, kXipExtractRecordName)) {
      Trace("[Extract] Skipping \"%s\": the name is the extraction's own record\n", Printable(name).c_str());
      ++m_report->skippedNames;
      Fail("an entry is named like the extraction's record (" + Printable(name) + ")");
      return std::string();
    }
    return relative;
  }

  // Writes the pieces one after another into a new file at `relative`. False when it was not
  // written (failed, refused, or kept as the user changed it).
  bool WriteFile(const std::string& relative, const std::vector<std::pair<const void*, size_t>>& pieces) {
    platform::PathBelow place;
    platform::ReplacementFile out;
    if (!OpenOutput(relative, &place, &out)) return false;
    bool ok = true;
    ContentHash hash;
    for (const auto& piece : pieces) {
      ok = ok && out.WriteAll(piece.first, piece.second);
      hash.Add(piece.first, piece.second);
    }
    return Finish(relative, place, &out, ok, hash.Value());
  }

  // Copies `size` bytes of the archive from `offset` into a new file at `relative`.
  bool CopyFile(platform::File& in, uint64_t offset, uint64_t size, const std::string& relative) {
    platform::PathBelow place;
    platform::ReplacementFile out;
    if (!OpenOutput(relative, &place, &out)) return false;
    if (m_buffer.size() < kCopyPiece) m_buffer.resize(kCopyPiece);
    bool ok = true;
    ContentHash hash;
    for (uint64_t done = 0; ok && done < size;) {
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(kCopyPiece, size - done));
      ok = in.ReadExactAt(offset + done, m_buffer.data(), piece) && out.WriteAll(m_buffer.data(), piece);
      hash.Add(m_buffer.data(), piece);
      done += piece;
    }
    return Finish(relative, place, &out, ok, hash.Value());
  }

  void Fail(const std::string& reason) {
    if (m_report->error.empty()) m_report->error = reason;
  }

  // Writes the record of what this and earlier extractions wrote into the folder.
  void SaveRecord() {
    if (!m_recordChanged) return;
    std::string text;
    char line[32];
    for (const auto& entry : m_record) {
      std::snprintf(line, sizeof(line), "%016llx ", static_cast<unsigned long long>(entry.second));
      text += line + entry.first + "\n";
    }
    platform::PathBelow place;
    place.ResolveIn(m_folder, kXipExtractRecordName, false, true);
    if (!platform::WriteFileAtomically(place, text.data(), text.size()))
      Trace("[Extract] Cannot write %s: %s (files changed later cannot be told apart)\n",
            Shown(kXipExtractRecordName).c_str(), std::strerror(errno));
  }

 private:
  std::string Shown(const std::string& relative) const { return m_shown + "/" + relative; }

  // Files are written only as regular files: each goes to a temporary file that is renamed over
  // the entry's name once complete, so a pipe or a device planted where an entry goes is never
  // written into (a write to a pipe blocks for ever or its bytes vanish), and anything but a
  // regular file already there fails the entry. A link there that leads inside the folder has
  // the file it names replaced; one that leads out (or to nowhere outside) is refused.
  bool OpenOutput(const std::string& relative, platform::PathBelow* place, platform::ReplacementFile* out) {
    switch (place->ResolveIn(m_folder, relative, true)) {
      case platform::PathBelow::Result::Found:
      case platform::PathBelow::Result::LastMissing: break;
      case platform::PathBelow::Result::LeavesRoot:
        Trace("[Extract] Skipping \"%s\": a symbolic link on its way leads out of the extraction folder\n",
              Printable(relative).c_str());
        ++m_report->skippedNames;
        Fail("a symbolic link leads out of the folder (" + Printable(relative) + ")");
        return false;
      default:
        // A lookup that found a folder on its way replaced again and again: not the entry's fault.
        WriteFailed(relative, errno == EAGAIN && place->result() == platform::PathBelow::Result::Failed
                                  ? "its folder changed while it was looked up (a folder on its way was replaced)"
                                  : std::strerror(errno));
        return false;
    }
    platform::FileInfo info;
    if (place->result() == platform::PathBelow::Result::Found && place->Stat(&info) && !info.isRegular) {
      WriteFailed(relative, info.isDirectory ? std::strerror(EISDIR) : "not a regular file");
      return false;
    }
    if (out->Open(*place)) return true;
    WriteFailed(relative, std::strerror(errno));
    return false;
  }
  bool Finish(const std::string& relative, const platform::PathBelow& place, platform::ReplacementFile* out, bool ok,
              uint64_t hash) {
    if (!ok) {
      WriteFailed(relative, std::strerror(errno));
      return false;
    }
    if (KeepsChange(relative, place, hash)) return false;  // the new file goes unused
    // An extraction can always be run again: no file waits for the disk.
    if (out->Commit(false)) {
      Remember(relative, hash);
      return true;
    }
    WriteFailed(relative, std::strerror(errno));
    return false;
  }
  // Whether the file standing at `place` is one the user changed since an extraction wrote it
  // (or, with no record of it, one that differs from the archive's copy): it is kept, with a
  // line saying so. A file that cannot be read counts as changed.
  bool KeepsChange(const std::string& relative, const platform::PathBelow& place, uint64_t hash) {
    if (!place.Stat(nullptr)) return false;
    uint64_t current = 0;
    const bool read = HashFile(place, &m_buffer, &current);
    if (read && current == hash) return false;  // the same bytes: nothing to keep
    const auto recorded = m_record.find(relative);
    if (read && recorded != m_record.end() && recorded->second == current) return false;  // as extracted
    Trace("[Extract] Kept %s: changed since it was extracted (delete it to take the archive's copy)\n",
          Printable(Shown(relative)).c_str());
    ++m_report->keptFiles;
    return true;
  }
  void Remember(const std::string& relative, uint64_t hash) {
    auto it = m_record.find(relative);
    if (it != m_record.end() && it->second == hash) return;
    m_record[relative] = hash;
    m_recordChanged = true;
  }
  // The record: one line per file, its content hash in 16 hex digits, a blank and its path
  // below the folder. Lines that do not read so are ignored; a record that is not a plain file
  // (a link included) is not read.
  void LoadRecord() {
    platform::PathBelow place;
    platform::File file;
    place.ResolveIn(m_folder, kXipExtractRecordName, false, true);
    const int64_t size = place.Open(platform::OpenOptions(), &file) ? file.Size() : -1;
    if (size < 0 || static_cast<uint64_t>(size) > kMaxRecordBytes) return;
    std::string text(static_cast<size_t>(size), '\0');
    if (size > 0 && !file.ReadExact(&text[0], text.size())) return;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      start = end + 1;
      if (line.size() < 18 || line[16] != ' ') continue;
      const std::string digits = line.substr(0, 16);
      char* stop = nullptr;
      const unsigned long long value = std::strtoull(digits.c_str(), &stop, 16);
      if (!stop || *stop != '\0') continue;
      m_record[line.substr(17)] = value;
    }
  }
  void WriteFailed(const std::string& relative, const std::string& reason) {
    Trace("[Extract] Cannot write %s: %s\n", Printable(Shown(relative)).c_str(), reason.c_str());
    ++m_report->failedWrites;
    Fail("cannot write " + Printable(relative) + ": " + reason);
  }

  const platform::PathBelow& m_folder;
  std::string m_shown;
  XipExtractReport* m_report;
  std::vector<uint8_t> m_buffer;
  std::map<std::string, uint64_t> m_record;  // path below the folder -> hash of what was written
  bool m_recordChanged = false;
};

// The mesh buffers: the k-th index buffer and the k-th vertex buffer (in record order) form
// mesh buffer k; only the first kExtractMaxMeshBuffers of each are extracted.
void WriteMeshFiles(Archive& a, Writer& w, XipExtractReport* report) {
  std::vector<size_t> indexBuffers, vertexBuffers;
  for (size_t i = 0; i < a.records.size(); ++i) {
    const uint32_t type = a.records[i].type;
    if (type == kTypeIndexBuffer && indexBuffers.size() < kExtractMaxMeshBuffers) indexBuffers.push_back(i);
    if (type == kTypeVertexBuffer && vertexBuffers.size() < kExtractMaxMeshBuffers) vertexBuffers.push_back(i);
  }
  const size_t meshCount = std::min(indexBuffers.size(), vertexBuffers.size());
  std::vector<uint8_t> indices, vertices;
  for (size_t k = 0; k < meshCount; ++k) {
    const FileRecord& ib = a.records[indexBuffers[k]];
    const FileRecord& vb = a.records[vertexBuffers[k]];
    if (vb.size < 8) continue;
    uint64_t ibOffset = 0, vbOffset = 0;
    if (!a.DataRange(ib, &ibOffset) || !a.DataRange(vb, &vbOffset)) {
      w.Fail("mesh buffer " + std::to_string(k) + " lies beyond the end of the archive");
      continue;
    }
    std::string name;
    for (size_t i = 0; i < a.records.size() && name.empty(); ++i) {
      if (a.records[i].type == kTypeMeshRef && (a.records[i].dataOffset >> 24) == k) name = a.firstName[i];
    }
    name = name.empty() ? "mesh_" + std::to_string(k) + ".xm" : MeshFileNameFor(name);
    const std::string path = w.PathFor(name);
    if (path.empty()) continue;

    const uint32_t indexCount = ib.size / 2;
    indices.resize(static_cast<size_t>(indexCount) * 2);
    vertices.resize(vb.size);
    if (!a.file.ReadExactAt(ibOffset, indices.data(), indices.size()) ||
        !a.file.ReadExactAt(vbOffset, vertices.data(), vertices.size())) {
      w.Fail(std::string("cannot read mesh buffer ") + std::to_string(k) + ": " + std::strerror(errno));
      continue;
    }
    const uint32_t vertexCount = U32(vertices.data());
    const uint32_t fvf = U32(vertices.data() + 4);
    const uint32_t stride = vertexCount >= 1 ? (vb.size - 8) / vertexCount : 0;
    // Only whole vertices: the indices follow the last vertex directly in a mesh file.
    const size_t vertexBytes = static_cast<size_t>(vertexCount) * stride;
    uint8_t header[kMeshFileHeaderSize];
    PutU32(header, kTriangleList);
    PutU32(header + 4, indexCount / 3);
    PutU32(header + 8, fvf);
    PutU32(header + 12, stride);
    PutU32(header + 16, vertexCount);
    PutU32(header + 20, indexCount);
    if (w.WriteFile(path, {{header, sizeof(header)}, {vertices.data() + 8, vertexBytes}, {indices.data(), indices.size()}}))
      ++report->meshFiles;
  }
}

void WriteMetaFiles(Archive& a, Writer& w, XipExtractReport* report) {
  for (size_t i = 0; i < a.records.size(); ++i) {
    const FileRecord& r = a.records[i];
    if (r.type != kTypeMeshRef) continue;
    const std::string name = a.firstName[i].empty() ? "unknown_meshref" : a.firstName[i];
    const std::string path = w.PathFor(name + ".meta");
    if (path.empty()) continue;
    const std::string text = MeshReferenceMeta(r.dataOffset >> 24, r.dataOffset & 0xFFFFFF, r.size);
    if (w.WriteFile(path, {{text.data(), text.size()}})) ++report->metaFiles;
  }
}

void WriteRawFiles(Archive& a, Writer& w, XipExtractReport* report) {
  for (const NameRecord& n : a.names) {
    if (n.fileIndex >= a.records.size()) {
      w.Fail("a name designates no entry (" + Printable(a.NameAt(n.nameOffset)) + ")");
      continue;
    }
    const FileRecord& r = a.records[n.fileIndex];
    if (r.type == kTypeMeshRef || r.type == kTypeIndexBuffer || r.type == kTypeVertexBuffer) continue;
    const std::string name = a.NameAt(n.nameOffset);
    uint64_t offset = 0;
    if (!a.DataRange(r, &offset)) {
      w.Fail("entry " + Printable(name) + " lies beyond the end of the archive");
      continue;
    }
    const std::string path = w.PathFor(name);
    if (path.empty()) continue;
    if (w.CopyFile(a.file, offset, r.size, path)) ++report->rawFiles;
  }
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool ConfineEntryName(const std::string& name, std::string* relative) {
  relative->clear();
  if (name.empty()) return false;
  size_t start = 0;
  for (;;) {
    const size_t end = name.find_first_of("\\/", start);
    const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty part is a leading separator (an absolute path), a doubled or a trailing one.
    if (part.empty() || part == "." || part == "..") return false;
    for (unsigned char c : part) {
      if (c == ':' || IsControl(c)) return false;  // drive letters and other colon forms
    }
    if (!relative->empty()) *relative += '/';
    *relative += part;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

bool ExtractionFolderFor(const std::string& archivePath, std::string* folder) {
  folder->clear();
  const size_t slash = archivePath.find_last_of('/');
  const std::string parent = slash == std::string::npos ? std::string() : archivePath.substr(0, slash + 1);
  std::string stem = FileNameOf(archivePath);
  const size_t dot = stem.find_last_of('.');
  if (dot != std::string::npos) stem.erase(dot);
  std::string relative;
  // One plain name: no separators at all, so "a\b" cannot become two folders either.
  if (stem.find('\\') != std::string::npos || !ConfineEntryName(stem, &relative)) return false;
  *folder = parent + relative;
  return true;
}

std::string MeshFileNameFor(const std::string& referenceName) {
  const size_t n = referenceName.size();
  if (n >= 3 && platform::EqualsNoCase(referenceName.substr(n - 3), ".xm")) return referenceName;
  std::string name = referenceName;
  const size_t dot = name.find_last_of('.');
  const size_t separator = name.find_last_of("/\\");
  if (dot != std::string::npos && (separator == std::string::npos || dot > separator)) name.erase(dot);
  return name + ".xm";
}

std::string MeshReferenceMeta(unsigned meshBuffer, unsigned firstIndex, unsigned primitiveCount) {
  char text[160];
  std::snprintf(text, sizeof(text), "type=mesh_reference\nmesh_buffer=%u\nfirst_index=%u\nprimitive_count=%u\n",
                meshBuffer, firstIndex, primitiveCount);
  return text;
}

namespace {

// Unpacks the archive (its tables read) into the held folder.
int ExtractInto(Archive& a, const platform::PathBelow& folder, const std::string& shown, XipExtractReport* r) {
  Writer w(folder, shown, r);
  WriteMeshFiles(a, w, r);
  WriteMetaFiles(a, w, r);
  WriteRawFiles(a, w, r);
  w.SaveRecord();
  return r->rawFiles + r->meshFiles;
}

}  // namespace

int Preloader_ExtractXIP(const std::string& archivePath, const std::string& outputFolder, XipExtractReport* report) {
  XipExtractReport local;
  XipExtractReport* r = report ? report : &local;
  *r = XipExtractReport();
  Archive a;
  if (!a.file.Open(archivePath, platform::OpenMode::Read)) {
    r->error = std::string("cannot open: ") + std::strerror(errno);
    return -1;
  }
  if (!ReadArchiveTables(&a, &r->error)) return -1;
  platform::PathBelow folder;
  if (!platform::MakeDirectories(outputFolder) || folder.Resolve(outputFolder, "") != platform::PathBelow::Result::Found ||
      !folder.IsFolder()) {
    r->error = "cannot create the folder " + outputFolder + ": " + std::strerror(errno);
    return -1;
  }
  return ExtractInto(a, folder, outputFolder, r);
}

// ---- A folder of archives ----

bool XipFolderExtraction::Start(const std::string& folder) {
  m_folder = folder;
  m_archives.clear();
  m_next = 0;
  m_extracted = m_failed = m_kept = 0;
  m_firstFailure.clear();
  std::vector<std::string> names;
  if (!platform::ListDirectory(folder, &names)) {
    m_status = "Cannot open: " + folder;
    return false;
  }
  for (const std::string& name : names) {
    platform::FileInfo info;
    if (platform::WildcardMatch("*.xip", name.c_str()) && platform::Stat(folder + "/" + name, &info) && info.isRegular)
      m_archives.push_back(name);
  }
  if (Done()) {
    SetSummaryStatus();
  } else {
    SetProgressStatus();
  }
  return true;
}

void XipFolderExtraction::SetProgressStatus() {
  m_status = "Extracting " + m_archives[m_next] + "... (" + std::to_string(m_next + 1) + "/" +
             std::to_string(m_archives.size()) + ")";
}

void XipFolderExtraction::SetSummaryStatus() {
  m_status = "Extracted " + std::to_string(m_extracted) + " XIP file(s)";
  if (m_kept > 0)
    m_status += ", kept " + std::to_string(m_kept) + " file(s) changed since they were extracted";
  if (m_failed > 0) m_status += ", " + std::to_string(m_failed) + " failed (" + m_firstFailure + ")";
}

void XipFolderExtraction::Step() {
  if (Done()) return;
  const std::string& name = m_archives[m_next];
  std::printf("[Extract] %s\n", name.c_str());
  std::fflush(stdout);
  const std::string archive = m_folder + "/" + name;
  XipExtractReport report;
  std::string output;
  // The archive and its folder are both looked up below the archives' folder, held open: a
  // link there counts only where it leads inside, whatever is swapped in meanwhile.
  platform::PathBelow folders, source, target;
  Archive a;
  if (!ExtractionFolderFor(archive, &output)) {
    report.error = "its name gives no folder of its own";
  } else if (folders.Resolve(m_folder, "") != platform::PathBelow::Result::Found || !folders.IsFolder()) {
    report.error = "cannot open " + m_folder + ": " + std::strerror(errno);
  } else if (source.ResolveIn(folders, name) != platform::PathBelow::Result::Found ||
             !source.Open(platform::OpenOptions(), &a.file)) {
    report.error = std::string("cannot open: ") + std::strerror(errno);
  } else if (ReadArchiveTables(&a, &report.error)) {
    const std::string stem = output.substr(output.find_last_of('/') + 1);
    if (target.ResolveIn(folders, stem) == platform::PathBelow::Result::LastMissing && target.MakeFolder())
      target.ResolveIn(folders, stem);
    platform::FileInfo folderInfo, targetInfo;
    if (target.result() == platform::PathBelow::Result::LeavesRoot) {
      report.error = "its folder is a symbolic link leading out of " + m_folder;
    } else if (target.IsFolder() && folders.Stat(&folderInfo) && target.Stat(&targetInfo) &&
               folderInfo.device == targetInfo.device && folderInfo.inode == targetInfo.inode) {
      // Its entries would stand beside the archives and could replace them.
      report.error = "its folder is a symbolic link to " + m_folder + " itself";
    } else if (!target.IsFolder()) {
      report.error = "cannot create the folder " + output + ": " + std::strerror(target.Holds() ? ENOTDIR : errno);
    } else {
      ExtractInto(a, target, output, &report);
    }
  }
  m_kept += report.keptFiles;
  if (report.Complete()) {
    ++m_extracted;
  } else {
    ++m_failed;
    Trace("[Extract] %s: %s\n", Printable(name).c_str(), report.error.c_str());
    if (m_firstFailure.empty()) m_firstFailure = Printable(name) + ": " + report.error;
  }
  ++m_next;
  if (Done()) {
    SetSummaryStatus();
  } else {
    SetProgressStatus();
  }
}

int Preloader_ExtractAllXIPs(const std::string& folder, char* status, size_t statusSize) {
  XipFolderExtraction job;
  const bool listed = job.Start(folder);
  while (listed && !job.Done()) job.Step();
  if (status && statusSize > 0) std::snprintf(status, statusSize, "%s", job.Status().c_str());
  return listed ? job.Handled() : -1;
}

bool Preloader_HasExtractedXIPs() {
  platform::FileInfo info;
  return platform::Stat(host::ExtractedStartupClassPath(), &info) && info.isRegular;
}
