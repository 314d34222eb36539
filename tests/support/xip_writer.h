// Builds XIP archives for tests from their parts (textures, raw entries, index and vertex
// buffers, mesh references), written from the format description with explicit little-endian
// writes and sharing nothing with the reader. The layout accessors let a test corrupt any
// field afterwards to make a deliberately malformed archive.
//
// Layout: 16-byte header ("XIP0", data start, file count, name count, data size); 16-byte
// file records (data offset, size, type, timestamp); 4-byte name records (file index, name
// offset) sorted by name ignoring case; the name area of NUL-terminated names; the data.
#pragma once

#include "support/xbx_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace support {

constexpr uint32_t kXipTypeForbidden = 1;
constexpr uint32_t kXipTypeTexture = 2;
constexpr uint32_t kXipTypeMeshRef = 4;
constexpr uint32_t kXipTypeIndexBuffer = 5;
constexpr uint32_t kXipTypeVertexBuffer = 6;
constexpr uint32_t kXipTypeRaw = 0;

class XipWriter {
 public:
  // Each Add returns the record's index. A name of "" adds the record without a name.
  int AddRaw(const std::string& name, const std::string& bytes, uint32_t type = kXipTypeRaw);
  int AddTexture(const std::string& name, const Bytes& xbx);
  int AddIndexBuffer(const std::vector<uint16_t>& indices, const std::string& name = "");
  int AddVertexBuffer(uint32_t vertexCount, uint32_t fvf, const Bytes& vertices, const std::string& name = "");
  int AddMeshRef(const std::string& name, uint32_t meshBuffer, uint32_t firstIndex, uint32_t triangles);
  // Any record: data (may be empty) and the size field to write (by default the data's size).
  int AddRecord(uint32_t type, const Bytes& data, const std::string& name = "");
  // Another name for an existing record.
  void AddName(int record, const std::string& name);

  Bytes Build() const;

  // Where the parts lie in the result of Build().
  static size_t FileRecordOffset(int record) { return 16 + 16 * static_cast<size_t>(record); }
  size_t NameRecordOffset(int nameIndex) const { return 16 + 16 * m_records.size() + 4 * static_cast<size_t>(nameIndex); }
  size_t NameAreaOffset() const { return 16 + 16 * m_records.size() + 4 * NameCount(); }
  size_t DataStart() const;
  size_t NameCount() const;

 private:
  struct Record {
    uint32_t type;
    uint32_t offsetField;  // for mesh references the packed buffer number and first index
    uint32_t sizeField;
    bool hasData;
    Bytes data;
  };
  struct Name {
    std::string text;
    int record;
  };
  std::vector<Record> m_records;
  std::vector<Name> m_names;
};

// Case-blind byte comparison of the sorted name area: A-Z taken as a-z.
int CompareNamesNoCase(const std::string& a, const std::string& b);

// A vertex buffer of `count` vertices of `stride` bytes each, filled with a recognisable
// pattern (vertex i, byte j holds (i * 7 + j) & 0xFF).
Bytes PatternVertices(uint32_t count, uint32_t stride);

}  // namespace support
