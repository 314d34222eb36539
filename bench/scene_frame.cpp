// Per-frame main-thread CPU time of a scene of N Transform + Shape nodes (boxes and a mesh file,
// four material recipes, every fifth node on a spinner), Advance + Draw of the application core,
// against the floor the scene graph can reach: a hand-written loop that draws the same boxes and
// meshes through the device with the same world matrices and states (it sets each node's world
// and per-world shader constants itself, runs the node's appearance for the states, and draws
// the node's buffers). Both run in the same iterations, frame for frame, on the same GL context;
// before timing, one frame of each is read back and the two pictures must be equal.
//
// Counters: scene_us and floor_us per frame, ratio = scene / floor, scene_ns_per_node.
// Run a release build under an X server:
//   xvfb-run -a -s "-screen 0 1280x720x24" build/release/bench/bench_scene_frame
#include "host/dashapp.h"
#include "host/dashinit.h"
#include "platform/diag_sink.h"
#include "platform/gl.h"
#include "render/device.h"
#include "render/falloff.h"
#include "render/gl_program.h"
#include "scene/shape.h"
#include "scene/transform.h"
#include "script/instance.h"
#include "support/app_on_gl.h"
#include "support/content_tree.h"
#include "support/gl_context.h"
#include "support/meshes.h"
#include "support/xbx_writer.h"
#include "thread_seconds.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 360;
constexpr double kFrameTime = 1.0 / 60;
const char* const kRecipes[] = {"XBOXgreen", "FlatSurfaces", "GameHilite", "DarkSurfaces"};

void PutU32(support::Bytes* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A mesh file of a small sphere: position and normal (format 0x12), a triangle list.
support::Bytes SphereMeshFile() {
  const qortest::IndexedMesh m = qortest::BuildSphere(0.3f, 12, 8);
  support::Bytes out;
  PutU32(&out, 4);  // triangle list
  PutU32(&out, m.faceCount);
  PutU32(&out, m.fvf);
  PutU32(&out, m.stride);
  PutU32(&out, m.vertexCount);
  PutU32(&out, static_cast<uint32_t>(m.indices.size()));
  out.insert(out.end(), m.vertices.begin(), m.vertices.end());
  for (WORD i : m.indices) {
    out.push_back(static_cast<uint8_t>(i));
    out.push_back(static_cast<uint8_t>(i >> 8));
  }
  return out;
}

// N nodes on a grid that fills the view of a viewpoint 12 units back.
std::string SceneText(int n) {
  const int columns = static_cast<int>(std::ceil(std::sqrt(n * 16.0 / 9.0)));
  const int rows = (n + columns - 1) / columns;
  const float cell = std::min(16.0f / columns, 9.0f / rows);
  std::string s = "Viewpoint { position 0 0 12 }\n";
  char line[512];
  for (int i = 0; i < n; ++i) {
    const float x = (static_cast<float>(i % columns) - (columns - 1) / 2.0f) * cell;
    const float y = (static_cast<float>(i / columns) - (rows - 1) / 2.0f) * cell;
    const bool mesh = i % 8 == 3;
    char geometry[128];
    if (mesh)
      std::snprintf(geometry, sizeof(geometry), "Mesh { url \"Q:/Xips/bench.xm\" }");
    else
      std::snprintf(geometry, sizeof(geometry), "Box { size %g %g %g }", cell * 0.6, cell * 0.6, cell * 0.6);
    char shape[256];
    std::snprintf(shape, sizeof(shape), "Shape { appearance Appearance { material MaxMaterial { name \"%s\" } } geometry %s }",
                  kRecipes[i % 4], geometry);
    if (i % 5 == 0)
      std::snprintf(line, sizeof(line), "Transform { translation %g %g 0 children [ Spinner { rpm 20 axis 0 1 0 children [ %s ] } ] }\n",
                    x, y, shape);
    else
      std::snprintf(line, sizeof(line), "Transform { translation %g %g 0 children [ %s ] }\n", x, y, shape);
    s += line;
  }
  return s;
}

// What the hand-written loop knows of one node: its place, its spinner's axis, speed and angle,
// the appearance that sets its states and the buffers it draws.
struct FloorNode {
  D3DXMATRIX translation;
  bool spins = false;
  D3DXVECTOR3 axis;
  float rpm = 0;
  float angle = 0;
  CCorvaneNode* appearance = nullptr;
  CBox* box = nullptr;
  CMeshNode* mesh = nullptr;
};

std::vector<FloorNode> CollectFloor(CGroup* root) {
  std::vector<FloorNode> nodes;
  for (int i = 0; i < root->m_children.GetLength(); ++i) {
    CObject* child = root->m_children.GetNode(i);
    if (!child || !child->IsKindOf(&CTransform::classCTransform)) continue;
    CTransform* transform = static_cast<CTransform*>(child);
    FloorNode node;
    D3DXMatrixTranslation(&node.translation, transform->m_translation.x, transform->m_translation.y,
                          transform->m_translation.z);
    CObject* inner = transform->m_children.GetNode(0);
    if (inner && inner->IsKindOf(&CSpinner::classCSpinner)) {
      CSpinner* spinner = static_cast<CSpinner*>(inner);
      node.spins = true;
      node.axis = spinner->m_axis;
      node.rpm = spinner->m_rpm;
      node.angle = spinner->m_angle;
      inner = spinner->m_children.GetNode(0);
    }
    CShape* shape = static_cast<CShape*>(inner);
    node.appearance = static_cast<CCorvaneNode*>(shape->m_appearance);
    CObject* geometry = shape->m_geometry;
    if (geometry->IsKindOf(&CBox::classCBox))
      node.box = static_cast<CBox*>(geometry);
    else
      node.mesh = static_cast<CMeshNode*>(geometry);
    nodes.push_back(node);
  }
  return nodes;
}

// One frame of the hand-written loop: the spinners move on by the frame's time, then every node
// is drawn with its world matrix, the per-world constants, its appearance's states and its
// buffers.
void FloorFrame(std::vector<FloorNode>& nodes, float dt) {
  IDirect3DDevice8* dev = g_pD3DDev;
  dev->BeginScene();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00004C, 1.0f, 0);
  float registers[kFalloffFrameRegisters][4];
  for (FloorNode& node : nodes) {
    D3DXMATRIX world = node.translation;
    if (node.spins) {
      node.angle += 6.2831855f * (node.rpm / 60) * dt;
      while (node.angle > 6.2831855f) node.angle -= 6.2831855f;
      D3DXMATRIX rotation;
      D3DXMatrixRotationAxis(&rotation, &node.axis, node.angle);
      D3DXMatrixMultiply(&world, &rotation, &node.translation);
    }
    dev->SetTransform(D3DTS_WORLD, &world);
    ComputeFalloffFrameConstants(world, g_matView, g_matProjection, registers);
    dev->SetVertexShaderConstant(0, registers, kFalloffFrameRegisters);
    dev->SetTexture(0, nullptr);
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    if (node.mesh) {
      g_pRenderMeshNode = node.mesh;
      dev->SetVertexShader(GetFixedFunctionShader(node.mesh->GetFVF()));
    }
    node.appearance->Render();
    if (node.box) {
      dev->SetStreamSource(0, node.box->m_pVB, sizeof(D3DVERTEX));
      dev->SetIndices(node.box->m_pIB, 0);
      dev->SetVertexShader(kBoxVertexFormat);
      dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, kCubeVertexCount, 0, kCubeIndexCount / 3);
    } else {
      node.mesh->m_pMesh->Render(false);
    }
    g_pRenderMeshNode = nullptr;
  }
  dev->EndScene();
}

// The measured frames of each side, functions of their own so that callgrind can count the
// instructions of either side alone (bench/scene_frame.sh).
__attribute__((noinline)) void MeasuredSceneFrame(int frame) {
  AdvanceAt(frame * kFrameTime);
  Draw();
}
__attribute__((noinline)) void MeasuredFloorFrame(std::vector<FloorNode>& nodes) {
  FloorFrame(nodes, static_cast<float>(kFrameTime));
}

void BM_SceneAgainstFloor(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  qortest::GLContext gl;
  if (!gl.Open(kWidth, kHeight)) {
    state.SkipWithError(gl.error().c_str());
    return;
  }
  support::ScopedContentTree tree;
  tree.Write("Q/Skins/Stock/Stock.xbx", "[default]\n");
  tree.Write("Q/Xips/default.xap", SceneText(n));
  support::WriteBinaryFile(tree.Path("Q/Xips/bench.xm"), SphereMeshFile());
  g_gl = {};
  bool started;
  std::vector<uint8_t> scenePicture, floorPicture;
  std::vector<FloorNode> floor;
  {
    diag::Capture quiet;  // a line a box as each is built
    started = InitGLShaders() && InitApp();
    if (started) {
      // Two frames: the first builds every buffer.
      AdvanceAt(kFrameTime);
      Draw();
      floor = CollectFloor(g_pObject);
      AdvanceAt(2 * kFrameTime);
      Draw();
      glFinish();
      scenePicture = gl.ReadAll();
      // The floor at the same spinner angles.
      std::vector<FloorNode> same = CollectFloor(g_pObject);
      FloorFrame(same, 0);
      glFinish();
      floorPicture = gl.ReadAll();
    }
  }
  if (!started || static_cast<int>(floor.size()) != n) {
    state.SkipWithError("the scene did not start");
  } else if (scenePicture != floorPicture) {
    state.SkipWithError("the hand-written loop does not draw the scene's picture");
  } else {
    double sceneSeconds = 0, floorSeconds = 0;
    int frames = 2;
    for (auto _ : state) {
      ++frames;
      double t0 = ThreadSeconds();
      MeasuredSceneFrame(frames);
      const double scene = ThreadSeconds() - t0;
      t0 = ThreadSeconds();
      MeasuredFloorFrame(floor);
      const double floorTime = ThreadSeconds() - t0;
      sceneSeconds += scene;
      floorSeconds += floorTime;
      state.SetIterationTime(scene);
      if (frames % 30 == 0) glFinish();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["scene_us"] = sceneSeconds / iterations * 1e6;
    state.counters["floor_us"] = floorSeconds / iterations * 1e6;
    state.counters["ratio"] = sceneSeconds / floorSeconds;
    state.counters["scene_ns_per_node"] = sceneSeconds / iterations / n * 1e9;
    state.counters["frames"] = iterations;
  }
  glFinish();
  CleanupApp();
  qortest::FreeSkin();
  g_gl = {};
}
// Two seconds of scene frames for each size, or exactly QOR_BENCH_FRAMES frames (for a run
// under callgrind).
const bool g_registered = [] {
  benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark("BM_SceneAgainstFloor", BM_SceneAgainstFloor);
  b->Arg(100)->Arg(500)->Arg(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);
  const char* env = std::getenv("QOR_BENCH_FRAMES");
  const int frames = env ? std::atoi(env) : 0;
  if (frames > 0) {
    b->Iterations(frames);
  } else {
    b->MinTime(2.0);
  }
  return true;
}();

}  // namespace
