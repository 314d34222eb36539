#include "host/scene_rebuild.h"

#include "base/debug.h"
#include "base/memutil.h"
#include "content/activefile.h"
#include "content/file_util.h"
#include "content/xboxfs.h"
#include "host/dashapp.h"
#include "host/host_frame.h"
#include "platform/file.h"
#include "render/corvane.h"
#include "render/device.h"
#include "scene/background.h"
#include "scene/camera.h"
#include "scene/inline.h"
#include "scene/level.h"
#include "scene/navinfo.h"
#include "scene/viewpoint.h"
#include "script/class.h"
#include "script/cycles.h"
#include "script/instance.h"
#include "script/lexer.h"
#include "script/runner.h"

#include <cstdio>

namespace {

// Compiles `text` into a new class under `fileName` with the current file URL switched to
// `url` (null keeps it), reading every file it imports afresh. When it compiles cleanly, the
// classes it defined become those of the running scene (all of them, or over the running ones
// for a sub-scene) and the class is returned; else nothing changes and the first syntax error
// is in `result`.
CClass* CompileText(const char* fileName, const char* url, const char* text, CClassTableScope::Start start,
                    SceneRebuildResult* result) {
  CClass* pClass = new CClass;
  SyntaxErrorCapture capture;
  bool bOk;
  {
    CClassTableScope classes(start);
    CDirPush push(url);
    g_bParseError = false;
    // The compiler may keep pointers into the text while it works: it gets a copy of its own.
    const std::string copy = text ? text : "";
    bOk = pClass->ParseFile(fileName, copy.c_str()) && !g_bParseError;
    if (bOk) classes.Commit();
  }
  if (bOk) return pClass;
  pClass->Release();
  result->ok = false;
  if (capture.Any()) {
    result->errorFile = capture.File();
    result->errorLine = capture.Line();
    result->errorMessage = capture.Message();
    result->errorUrl = capture.Url();
  } else {
    result->errorFile = fileName;
    result->errorMessage = "the text did not compile";
  }
  return nullptr;
}

// The inspector's selection and this frame's draw records name nodes of the scene that goes.
void ClearInspectorSelection() {
  if (!g_pD3DDev) return;
  g_pD3DDev->m_inspectorSelectedNode = nullptr;
  g_pD3DDev->m_inspectorHitID = -1;
  g_pD3DDev->m_drawRecordCount = 0;
}

}  // namespace

std::string RootSceneFile() {
  const std::string extracted = host::ExtractedStartupClassPath();
  platform::FileInfo info;
  if (platform::Stat(extracted, &info) && info.isRegular) return extracted;
  std::string plain;
  if (XboxFS_Translate(kStartupClassPath, &plain) && platform::Stat(plain, &info) && info.isRegular) return plain;
  return extracted;
}

bool FetchStartupClassText(std::string* text) {
  CActiveFile file;
  if (!file.Fetch(kStartupClassPath, false, false)) return false;
  BYTE* content = file.DetachContent();
  text->assign(content ? reinterpret_cast<const char*>(content) : "");
  CorvaneFreeMemory(content);
  return true;
}

void ForgetSceneBindings() {
  // The bound nodes clear these when they are destroyed; a node something else still holds
  // would otherwise stay bound, and a new scene's first viewpoint, navigation info and
  // background bind only while none is bound.
  g_pViewpoint = nullptr;
  g_pNavigationInfo = nullptr;
  g_pBackground = nullptr;
  g_pNavigator = nullptr;
  // The global camera outlives scenes: the node it watches (counted) would keep part of the
  // old scene alive, and a new scene starts from the camera's first place, as at start-up.
  if (CObject* pLookAt = theCamera.m_lookat) {
    theCamera.m_lookat = nullptr;
    pLookAt->Release();
  }
  delete[] theCamera.m_mode;
  theCamera.m_mode = nullptr;
  theCamera.Reset();
  if (g_pfnBindJoystick) g_pfnBindJoystick(nullptr);
  // A transition running at the rebuild would leave the new scene "in transition".
  ResetLevelState();
  g_transitionMotionBlur = 1.0f;
  g_bProjectionDirty = true;
}

SceneRebuildResult RebuildStartupScene(const char* text, const std::function<void()>& beforeRelease, const char* name) {
  SceneRebuildResult result;
  CClass* pClass = CompileText(name ? name : kStartupClassPath, kStartupClassURL, text, CClassTableScope::Start::Empty,
                               &result);
  if (!pClass) return result;

  if (beforeRelease) beforeRelease();
  ClearInspectorSelection();
  // The old scene goes first, so that its bound nodes are gone (and unbound) before the new
  // scene's nodes load and bind.
  if (g_pfnBindJoystick) g_pfnBindJoystick(nullptr);
  if (g_pObject) {
    CInstance* pOld = g_pObject;
    g_pObject = nullptr;
    pOld->Release();
  }
  if (g_pClass) {
    CClass* pOld = g_pClass;
    g_pClass = nullptr;
    pOld->Release();
  }
  // Rings of references the old scene's scripts made (an instance holding itself) go with it.
  CollectReferenceCycles();
  ForgetSceneBindings();

  g_pClass = pClass;
  ReplaceText(g_pClass->m_szURL, kStartupClassPath);
  std::snprintf(g_szCurDir, CURDIR_CAPACITY, "%s", kStartupClassURL);

  g_pObject = static_cast<CInstance*>(g_pClass->CreateNode());
  if (!g_pObject) {
    result.errorFile = kStartupClassPath;
    result.errorMessage = "the class made no root node";
    return result;
  }
  CallFunction(g_pObject, "initialize");
  result.ok = true;
  return result;
}

SceneRebuildResult RebuildInlineScene(CCorvaneNode* inlineNode, const char* text) {
  SceneRebuildResult result;
  CInline* pInline = dynamic_cast<CInline*>(inlineNode);
  if (!pInline || !pInline->m_url) {
    result.errorMessage = "not an inline node with a url";
    return result;
  }
  // The same name and folder the inline compiles its class file under.
  const std::string absolute = pInline->ClassURL();
  CClass* pClass = CompileText(absolute.c_str(), IsStringURL(absolute.c_str()) ? nullptr : absolute.c_str(), text,
                               CClassTableScope::Start::OverRunning, &result);
  if (!pClass) return result;

  ClearInspectorSelection();
  if (!pInline->ShowClass(pClass)) {
    result.errorFile = absolute;
    result.errorMessage = "the sub-scene made no node";
    return result;
  }
  result.ok = true;
  return result;
}
