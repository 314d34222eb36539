#include "render/render_register.h"

#include "base/memutil.h"
#include "content/file_util.h"
#include "render/corvane.h"
#include "render/device.h"
#include "render/dyntexture.h"
#include "render/gl_state.h"
#include "render/image.h"
#include "render/palette.h"
#include "render/resources.h"
#include "render/screen.h"
#include "render/surfx_vector.h"
#include "render/texture_cache.h"
#include "render/texture_node.h"
#include "script/node_base.h"

void Render_Register() {
  for (CNodeClass* pClass : {&CDynamicTexture::classCDynamicTexture, &CPalette::classCPalette,
                             &CImageFader::classCImageFader, &CScreen::classCScreen, &CTexture::classCTexture,
                             &CImageTexture::classCImageTexture})
    pClass->Register();
  // Relative content URLs resolve against the application folder the facade answers.
  g_pfnGetAppDir = &CorvaneGetAppDir;
  // Groups name the node that draws next on the device's draw records; a node being destroyed
  // is forgotten there, so neither the selection nor a record is left pointing at freed memory.
  // A node draws with no named material until its own MaxMaterial names one: the name of the
  // material the node before it drew with is not what this node's pixels show.
  g_nodeDeviceHooks.drawing = [](CCorvaneNode* pNode) {
    if (!g_pD3DDev) return;
    g_pD3DDev->m_inspectorCurrentNode = pNode;
    g_pD3DDev->m_dbgMatName = kNoMaterialName;
  };
  g_nodeDeviceHooks.destroyed = [](CCorvaneNode* pNode) { IDirect3DDevice8::ForgetNode(pNode); };
  // Out of memory, the cached textures go first (base/memutil.h).
  g_cacheCleanupHooks.textures = &CleanupTextureCache;
  // The cache's flush releases the surfaces of the image texture nodes.
  g_pfnFlushImageTextures = &CImageTexture::FlushAll;
  Render_InstallGLCallCheck();
}

void Render_Reset() {
  ResetTextureCache();
  ResetImageCache();
  ResetDefaultPalette();
  FailNextCpuCopyAllocationsForTest(0);
  SetSurfxVectorPathsForTest(true);
}
