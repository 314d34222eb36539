// mkmesh: writes mesh files of our own (for the sample tree and for tests).
//
//   mkmesh torus MAJOR MINOR SEGMENTS SIDES OUT.xm
//   mkmesh text IN.txt OUT.xm
//
// "torus" makes a ring around the y axis: MAJOR is the distance from the centre to the tube's
// middle, MINOR the tube's radius, SEGMENTS the steps around the ring and SIDES the steps around
// the tube (3..256 each). "text" reads a tiny text format: "v X Y Z" adds a vertex, "f A B C" a
// triangle of vertices counted from 0, "#" starts a comment; anything else is an error.
//
// The file is a triangle list of vertices with a position and a float normal (format 0x012,
// 24 bytes each). Triangles turn clockwise as seen from the side they face, the way scenes
// expect their front faces; a vertex's normal is the mean of the normals of the triangles that
// use it, which for the torus is the tube's outward direction.
//
// Exit status 0; 1 when the input cannot be read or is malformed, or the file cannot be
// written; 2 for bad usage.
#include "base/d3d8_types.h"
#include "render/fvf.h"
#include "scene/meshfile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Vec {
  float x, y, z;
};
Vec Sub(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Cross(const Vec& a, const Vec& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct Mesh {
  std::vector<Vec> positions;
  std::vector<uint16_t> indices;
};

int Usage() {
  std::fprintf(stderr,
               "usage: mkmesh torus MAJOR MINOR SEGMENTS SIDES OUT.xm\n"
               "       mkmesh text IN.txt OUT.xm\n");
  return 2;
}

bool ParseNumber(const char* text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text, &end);
  return end != text && *end == 0 && std::isfinite(*out);
}

// A clockwise-from-outside triangle: the cross product of its edges points away from the side
// it faces.
void AddFacing(Mesh& mesh, uint16_t a, uint16_t b, uint16_t c, const Vec& outward) {
  const Vec& pa = mesh.positions[a];
  const Vec n = Cross(Sub(mesh.positions[b], pa), Sub(mesh.positions[c], pa));
  if (Dot(n, outward) > 0) std::swap(b, c);
  mesh.indices.insert(mesh.indices.end(), {a, b, c});
}

Mesh Torus(float major, float minor, int segments, int sides) {
  Mesh mesh;
  const float kTwoPi = 6.28318530718f;
  for (int i = 0; i < segments; ++i) {
    const float u = kTwoPi * static_cast<float>(i) / static_cast<float>(segments);
    for (int j = 0; j < sides; ++j) {
      const float v = kTwoPi * static_cast<float>(j) / static_cast<float>(sides);
      const float ring = major + minor * std::cos(v);
      mesh.positions.push_back({ring * std::cos(u), minor * std::sin(v), ring * std::sin(u)});
    }
  }
  auto at = [&](int i, int j) { return static_cast<uint16_t>((i % segments) * sides + (j % sides)); };
  for (int i = 0; i < segments; ++i) {
    for (int j = 0; j < sides; ++j) {
      // The tube's outward direction at the middle of the quad.
      const float u = kTwoPi * (static_cast<float>(i) + 0.5f) / static_cast<float>(segments);
      const float v = kTwoPi * (static_cast<float>(j) + 0.5f) / static_cast<float>(sides);
      const Vec outward{std::cos(v) * std::cos(u), std::sin(v), std::cos(v) * std::sin(u)};
      AddFacing(mesh, at(i, j), at(i + 1, j), at(i + 1, j + 1), outward);
      AddFacing(mesh, at(i, j), at(i + 1, j + 1), at(i, j + 1), outward);
    }
  }
  return mesh;
}

bool ReadText(const char* path, Mesh* mesh, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = std::string("cannot open ") + path;
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string kind;
    if (!(words >> kind)) continue;
    std::string rest;
    if (kind == "v") {
      Vec p;
      if (!(words >> p.x >> p.y >> p.z) || (words >> rest) || !std::isfinite(p.x + p.y + p.z)) {
        *error = "line " + std::to_string(number) + ": a vertex is \"v X Y Z\"";
        return false;
      }
      if (mesh->positions.size() >= 65536) {
        *error = "line " + std::to_string(number) + ": more than 65536 vertices";
        return false;
      }
      mesh->positions.push_back(p);
    } else if (kind == "f") {
      long a, b, c;
      if (!(words >> a >> b >> c) || (words >> rest)) {
        *error = "line " + std::to_string(number) + ": a triangle is \"f A B C\"";
        return false;
      }
      for (long k : {a, b, c}) {
        if (k < 0 || k >= static_cast<long>(mesh->positions.size())) {
          *error = "line " + std::to_string(number) + ": vertex " + std::to_string(k) + " does not exist yet";
          return false;
        }
      }
      mesh->indices.insert(mesh->indices.end(),
                           {static_cast<uint16_t>(a), static_cast<uint16_t>(b), static_cast<uint16_t>(c)});
    } else {
      *error = "line " + std::to_string(number) + ": unknown \"" + kind + "\"";
      return false;
    }
  }
  if (mesh->indices.empty()) {
    *error = "no triangles";
    return false;
  }
  return true;
}

// Position and normal per vertex; the normal of a clockwise-from-outside triangle is the
// negated cross product of its edges.
std::vector<float> WithNormals(const Mesh& mesh) {
  std::vector<Vec> normals(mesh.positions.size(), Vec{0, 0, 0});
  for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
    const Vec& a = mesh.positions[mesh.indices[t]];
    const Vec n = Cross(Sub(mesh.positions[mesh.indices[t + 2]], a), Sub(mesh.positions[mesh.indices[t + 1]], a));
    for (int k = 0; k < 3; ++k) {
      Vec& sum = normals[mesh.indices[t + k]];
      sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
    }
  }
  std::vector<float> out;
  for (size_t i = 0; i < mesh.positions.size(); ++i) {
    const Vec& p = mesh.positions[i];
    Vec n = normals[i];
    const float length = std::sqrt(Dot(n, n));
    if (length > 0) n = {n.x / length, n.y / length, n.z / length};
    out.insert(out.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Mesh mesh;
  const char* out = nullptr;
  if (argc == 7 && std::strcmp(argv[1], "torus") == 0) {
    double major, minor, segments, sides;
    if (!ParseNumber(argv[2], &major) || !ParseNumber(argv[3], &minor) || !ParseNumber(argv[4], &segments) ||
        !ParseNumber(argv[5], &sides))
      return Usage();
    if (!(major > 0 && minor > 0) || segments != std::floor(segments) || sides != std::floor(sides) ||
        segments < 3 || segments > 256 || sides < 3 || sides > 256)
      return Usage();
    mesh = Torus(static_cast<float>(major), static_cast<float>(minor), static_cast<int>(segments),
                 static_cast<int>(sides));
    out = argv[6];
  } else if (argc == 4 && std::strcmp(argv[1], "text") == 0) {
    std::string error;
    if (!ReadText(argv[2], &mesh, &error)) {
      std::fprintf(stderr, "mkmesh: %s\n", error.c_str());
      return 1;
    }
    out = argv[3];
  } else {
    return Usage();
  }

  const std::vector<float> vertices = WithNormals(mesh);
  MESHFILEHEADER header{};
  header.dwPrimitiveType = D3DPT_TRIANGLELIST;
  header.dwFaceCount = static_cast<DWORD>(mesh.indices.size() / 3);
  header.dwFVF = D3DFVF_XYZ | D3DFVF_NORMAL;
  header.dwVertexStride = 24;
  header.dwVertexCount = static_cast<DWORD>(mesh.positions.size());
  header.dwIndexCount = static_cast<DWORD>(mesh.indices.size());
  const std::vector<BYTE> bytes = BuildMeshFile(header, vertices.data(), mesh.indices.data());
  FILE* f = std::fopen(out, "wb");
  bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f && std::fclose(f) != 0) written = false;
  if (!written) {
    std::fprintf(stderr, "mkmesh: cannot write %s\n", out);
    return 1;
  }
  return 0;
}
