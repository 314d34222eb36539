#include "support/app_on_gl.h"

#include "base/engine_links.h"
#include "content/settingsfile.h"
#include "host/dashapp.h"
#include "render/gl_program.h"
#include "render/texture_cache.h"
#include "scene/level.h"
#include "support/engine_registration.h"
#include "support/scene_nodes.h"

#include <cstdlib>

namespace qortest {

bool AppOnGL::Open(int width, int height) {
  scenenodes::Require();
  if (!gl.Open(width, height)) return false;
  m_open = true;
  g_gl = {};
  if (!InitGLShaders()) return false;
  g_bProjectionDirty = true;
  g_now = 0;
  clock = 0;
  tree.Write("Q/Skins/Stock/Stock.xbx", "[default]\n");
  return true;
}

bool AppOnGL::Start(const std::string& startupClass) {
  tree.Write("Q/Xips/default.xap", startupClass);
  if (!InitApp()) return false;
  Frame();
  return true;
}

void AppOnGL::Frame() {
  clock += 1.0 / 60;
  AdvanceAt(clock);
  Draw();
}

void AppOnGL::Close() {
  if (!m_open) return;
  m_open = false;
  Stop();
  g_gl = {};
  gl.Close();
}

void AppOnGL::Stop() {
  CleanupApp();
  // The program keeps its cached textures for its run; a test that starts the application
  // again on a new device and tree must not find this one's pictures by their names.
  support::ResetEngine();
  FreeSkin();
  if (g_pD3DDev) g_pD3DDev->Release();
  g_pD3DDev = nullptr;
  g_bProjectionDirty = true;
  g_now = 0;
  clock = 0;
}

void FreeSkin() {
  delete g_pSkinSettings;
  g_pSkinSettings = nullptr;
  std::free(g_sSkinDir);
  g_sSkinDir = nullptr;
}

}  // namespace qortest
