/*
 * Collects records and names in memory and serialises them only when Build runs, so records can be
 * added in any order and extra names attached at any time before that. Build sorts a copy of the
 * names case-blind, derives every data offset as a running sum of the data sizes in insertion
 * order, and checks that the bytes written before the data match DataStart before appending the
 * data. The offset accessors compute positions from the current record and name counts, so they
 * match a Build result only when no Add follows it.
 */
#include "support/xip_writer.h"

#include <algorithm>
#include <cstdlib>

namespace support {

// Only ASCII A-Z are folded, and bytes compare as unsigned, so bytes above 0x7F sort after every
// letter; when one name is a prefix of the other the shorter sorts first, e.g. "ab" against "ABC"
// gives -1.
int CompareNamesNoCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'A' && ca <= 'Z') ca += 32;
    if (cb >= 'A' && cb <= 'Z') cb += 32;
    if (ca != cb) return ca - cb;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The size field is the data's length; the offset field stays 0 here because Build assigns offsets
// to records with data.
int XipWriter::AddRecord(uint32_t type, const Bytes& data, const std::string& name) {
  Record r{type, 0, static_cast<uint32_t>(data.size()), true, data};
  m_records.push_back(r);
  int index = static_cast<int>(m_records.size() - 1);
  if (!name.empty()) AddName(index, name);
  return index;
}

int XipWriter::AddRaw(const std::string& name, const std::string& bytes, uint32_t type) {
  return AddRecord(type, Bytes(bytes.begin(), bytes.end()), name);
}

int XipWriter::AddTexture(const std::string& name, const Bytes& xbx) { return AddRecord(kXipTypeTexture, xbx, name); }

int XipWriter::AddIndexBuffer(const std::vector<uint16_t>& indices, const std::string& name) {
  Bytes data;
  for (uint16_t i : indices) AppendU16(data, i);
  return AddRecord(kXipTypeIndexBuffer, data, name);
}

int XipWriter::AddVertexBuffer(uint32_t vertexCount, uint32_t fvf, const Bytes& vertices, const std::string& name) {
  Bytes data;
  AppendU32(data, vertexCount);
  AppendU32(data, fvf);
  data.insert(data.end(), vertices.begin(), vertices.end());
  return AddRecord(kXipTypeVertexBuffer, data, name);
}

int XipWriter::AddMeshRef(const std::string& name, uint32_t meshBuffer, uint32_t firstIndex, uint32_t triangles) {
  // The buffer number keeps its low 8 bits in the top byte and the first index its low 24 bits:
  // buffer 2, first index 0x10 gives 0x02000010. The triangle count fills the size field, and with
  // no data the record adds nothing to the data area or to later offsets.
  Record r{kXipTypeMeshRef, (meshBuffer & 0xFF) << 24 | (firstIndex & 0xFFFFFF), triangles, false, {}};
  m_records.push_back(r);
  int index = static_cast<int>(m_records.size() - 1);
  if (!name.empty()) AddName(index, name);
  return index;
}

void XipWriter::AddName(int record, const std::string& name) { m_names.push_back({name, record}); }

size_t XipWriter::NameCount() const { return m_names.size(); }

size_t XipWriter::DataStart() const {
  size_t area = 0;
  // Each name takes its bytes plus a NUL, so names "a" and "bc" make a 5-byte area.
  for (const Name& n : m_names) area += n.text.size() + 1;
  return NameAreaOffset() + area;
}

Bytes XipWriter::Build() const {
  // A stable sort keeps names that are equal ignoring case in the order they were added.
  std::vector<Name> sorted = m_names;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Name& a, const Name& b) { return CompareNamesNoCase(a.text, b.text) < 0; });
  const size_t dataStart = DataStart();
  Bytes out;
  // Header; the data size is the sum of the entries' sizes.
  uint32_t dataSize = 0;
  for (const Record& r : m_records)
    if (r.hasData) dataSize += static_cast<uint32_t>(r.data.size());
  AppendU32(out, 0x30504958);  // "XIP0"
  AppendU32(out, static_cast<uint32_t>(dataStart));
  AppendU16(out, static_cast<uint16_t>(m_records.size()));
  AppendU16(out, static_cast<uint16_t>(sorted.size()));
  AppendU32(out, dataSize);
  // File records: data offsets are the running sum of the sizes before them.
  uint32_t offset = 0;
  for (const Record& r : m_records) {
    // Offsets count from the data start; records of 10 bytes, no data and 6 bytes get 0, their
    // packed field, and 10.
    AppendU32(out, r.hasData ? offset : r.offsetField);
    AppendU32(out, r.sizeField);
    AppendU32(out, r.type);
    AppendU32(out, 0x12345678);  // timestamp, not read
    if (r.hasData) offset += static_cast<uint32_t>(r.data.size());
  }
  // Name records, then the names in the same order.
  uint32_t nameOffset = 0;
  for (const Name& n : sorted) {
    // The check runs before the record is written, so the last name may start at 0xFFFF at most.
    if (nameOffset > 0xFFFF) std::abort();  // the name offset field has 16 bits
    AppendU16(out, static_cast<uint16_t>(n.record));
    AppendU16(out, static_cast<uint16_t>(nameOffset));
    nameOffset += static_cast<uint32_t>(n.text.size() + 1);
  }
  for (const Name& n : sorted) {
    out.insert(out.end(), n.text.begin(), n.text.end());
    out.push_back(0);
  }
  // Sorting keeps the total name length, so DataStart, summed over the unsorted names, must equal
  // what has been written.
  if (out.size() != dataStart) std::abort();
  for (const Record& r : m_records)
    if (r.hasData) out.insert(out.end(), r.data.begin(), r.data.end());
  return out;
}

Bytes PatternVertices(uint32_t count, uint32_t stride) {
  // size_t{count} widens before the multiply, so count times stride is not formed in 32 bits;
  // vertex 40, byte 0 holds 280 & 0xFF = 24.
  Bytes out(size_t{count} * stride);
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t j = 0; j < stride; ++j) out[size_t{i} * stride + j] = static_cast<uint8_t>((i * 7 + j) & 0xFF);
  return out;
}

}  // namespace support
