/*
 * The "Screen" script node, which stores display properties and exposes screenshot, wireframe and
 * camera-sway methods. A brightness change is not stored at once: it is handed to a CLerper, and
 * Advance passes every changed value to SetBrightness. Size and title changes only raise dirty
 * marks, which last until the next Advance. The constructor and destructor register and unregister
 * the node as the facade's current screen. Only the first Screen node made is registered, and it
 * is cleared only when that same node is destroyed.
 */
#include "render/screen.h"

#include "content/xboxfs.h"
#include "render/corvane.h"
#include "render/device.h"
#include "script/date_node.h"
#include "script/lerper.h"

#include <cstdio>
#include <cstring>

bool g_bWireframe = false;
HRESULT (*g_pfnWriteSurfaceToFile)(IDirect3DSurface8* pSurface, const char* szPath) = nullptr;

namespace {

constexpr const char kScreenShotFolder[] = "Q:\\Screenshots";
constexpr float kBrightnessFadeSeconds = 2.0f;

}  // namespace

std::string FormatScreenShotName(int hours, int minutes, int seconds) {
  char name[64];
  // Hours, minutes and seconds are printed without padding, for example 9:05:07 becomes
  // ScreenShot957.bmp.
  std::snprintf(name, sizeof(name), "%s\\ScreenShot%d%d%d.bmp", kScreenShotFolder, hours, minutes, seconds);
  return name;
}

const PRD CScreen::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "Screen"),
    PRD_ENTRY(CScreen, m_width, pt_integer, "width"),
    PRD_ENTRY(CScreen, m_height, pt_integer, "height"),
    PRD_ENTRY(CScreen, m_fullScreen, pt_boolean, "fullScreen"),
    PRD_ENTRY(CScreen, m_showFramerate, pt_boolean, "showFramerate"),
    PRD_ENTRY(CScreen, m_title, pt_string, "title"),
    PRD_ENTRY(CScreen, m_icon, pt_string, "icon"),
    PRD_ENTRY(CScreen, m_border, pt_string, "border"),
    PRD_ENTRY(CScreen, m_letterbox, pt_boolean, "letterbox"),
    PRD_ENTRY(CScreen, m_wideScreen, pt_boolean, "wideScreen"),
    PRD_ENTRY(CScreen, m_brightness, pt_number, "brightness"),
    PRD_END,
};

const FND CScreen::c_rgfnd[] = {
    FND_ENTRY(CScreen, TakeScreenShot, sig_void, "TakeScreenShot"),
    FND_ENTRY(CScreen, WireFrameStart, sig_void, "WireFrameStart"),
    FND_ENTRY(CScreen, WireFrameStop, sig_void, "WireFrameStop"),
    FND_ENTRY(CScreen, MotionStart, sig_void, "MotionStart"),
    FND_ENTRY(CScreen, MotionStop, sig_void, "MotionStop"),
    FND_END,
};

CNodeClass CScreen::classCScreen("Screen", sizeof(CScreen), &CScreen::CreateNode, &CCorvaneNode::classCCorvaneNode,
                                 CScreen::m_rgprd);

CObject* CScreen::CreateNode() { return new CScreen; }

CScreen::CScreen() {
  if (!CorvaneGetScreen()) CorvaneSetScreen(this);
}

CScreen::~CScreen() {
  delete[] m_title;
  delete[] m_icon;
  delete[] m_border;
  if (CorvaneGetScreen() == this) CorvaneSetScreen(nullptr);
}

bool CScreen::OnSetProperty(const PRD* pprd, const void* pvValue) {
  const size_t offset = pprd->Offset();
  if (offset == offsetof(CScreen, m_width) || offset == offsetof(CScreen, m_height)) {
    m_bSizeDirty = true;
  } else if (offset == offsetof(CScreen, m_title)) {
    m_bTitleDirty = true;
  } else if (offset == offsetof(CScreen, m_brightness)) {
    // Any fade still running on this node is dropped first, so the newest value always wins.
    CLerper::RemoveObject(this);
    float brightness;
    std::memcpy(&brightness, pvValue, sizeof(brightness));
    if (brightness != 1.0f) {
      new CLerper(this, &m_brightness, brightness, kBrightnessFadeSeconds);  // the lerper list owns it
      // Returning false leaves m_brightness unchanged, so the new lerper can move it toward the
      // target.
      return false;
    }
  }
  return true;
}

void CScreen::Advance(float nSeconds) {
  CCorvaneNode::Advance(nSeconds);
  m_bSizeDirty = false;
  m_bTitleDirty = false;
  // m_lastBrightness remembers the last value passed on. During a fade, SetBrightness therefore
  // runs once for each Advance that sees a new value.
  if (m_brightness != m_lastBrightness) {
    SetBrightness(m_brightness);
    m_lastBrightness = m_brightness;
  }
}

void CScreen::SetBrightness(float) {}

void CScreen::MotionStart() { g_bMovingScreen = true; }
void CScreen::MotionStop() { g_bMovingScreen = false; }

void CScreen::TakeScreenShot() {
  IDirect3DSurface8* pSurface = nullptr;
  // Without a device, pSurface stays null, and the writer below still receives it.
  if (IDirect3DDevice8* dev = CorvaneGetD3DDev()) CORVANE_ASSERT_HR(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &pSurface));

  CDateObject now;
  now.Construct(nullptr, 0);
  const std::string name = FormatScreenShotName(now.getHours(), now.getMinutes(), now.getSeconds());

  XboxFS_CreateDirectoryA(kScreenShotFolder, nullptr);  // a failure is not reported
  if (g_pfnWriteSurfaceToFile) g_pfnWriteSurfaceToFile(pSurface, name.c_str());
  // Only a surface that was actually obtained holds a reference to release.
  if (pSurface) pSurface->Release();
}
