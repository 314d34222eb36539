// Feeds arbitrary bytes to the archive reader as the file Q:\Xips\fuzz.xip: it may refuse
// them or leave items out, but must never read or write out of bounds, leak or end the
// program. What it loads is then looked up, taken from, and has its mesh buffers freed and
// re-read.
#include "archive/xip.h"
#include "archive/xip_table.h"
#include "base/memutil.h"
#include "platform/diag_sink.h"
#include "render/texture.h"
#include "support/content_tree.h"
#include "support/temp_files.h"
#include "support/xbx_writer.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never destroyed (its end would reach into the engine's statics, which may be gone at exit):
  // only its folder is removed then.
  static support::ScopedContentTree* tree = [] {
    auto* made = new support::ScopedContentTree;
    support::RemoveTreeAtExit(made->base());
    return made;
  }();
  diag::Capture quiet;
  support::WriteBinaryFile(tree->Path("Q/Xips/fuzz.xip"), support::Bytes(data, data + size));

  CXipFile xip;
  xip.Open("Q:\\Xips\\fuzz.xip");
  if (!xip.Load()) return 0;
  // Every name the archive holds is found again, and every object is usable.
  for (const FILENAME& n : xip.m_directory) {
    const std::string url = std::string("Q:\\Xips\\fuzz\\") + reinterpret_cast<const char*>(&xip.m_names[n.m_wNameOffset]);
    DWORD type = 0;
    void* object = xip.FindObject(url.c_str(), XIP_TYPE_ANY, &type);
    if (object && type == XIP_TYPE_TEXTURE) static_cast<IDirect3DTexture8*>(object)->Release();
    if (object && type == XIP_TYPE_MESHREF) static_cast<CMeshRef*>(object)->GetFVF();
    BYTE* bytes = nullptr;
    DWORD cb = 0;
    if (xip.DetachRaw(xip.Find(url.c_str()), &bytes, &cb)) {
      if (bytes[cb] != 0) std::abort();
      CorvaneFreeMemory(bytes);
    }
  }
  const bool held = xip.HoldsMeshBuffers();
  xip.DeleteMeshBuffers();
  if (held && !xip.IsUnloaded()) std::abort();
  xip.Reload();
  if (xip.IsUnloaded()) std::abort();
  return 0;
}
