#include "scene/level.h"

#include "archive/xip_table.h"
#include "base/debug.h"
#include "render/corvane.h"
#include "render/falloff.h"
#include "scene/camera.h"
#include "script/node.h"
#include "scene/viewpoint.h"
#include "script/runner.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

void (*g_pfnBindJoystick)(CCorvaneNode* pNode) = nullptr;

CLevel* g_pCurLevel = nullptr;
CLevel* g_pFromLevel = nullptr;
CCorvaneNode* g_pCurTunnel = nullptr;
XTIME g_timeToNextLevel = 0;
bool g_bLevelTransition = false;

namespace {

constexpr XTIME kTransitionSeconds = 1.0;
constexpr float kFadeSeconds = 0.75f;
// Each round of an abort runs the "OnDeactivate" of one level being left; a handler that
// starts another change makes one more round. Bounded, whatever the scripts do.
constexpr int kMaxAbortRounds = 8;

void BindJoystick(CCorvaneNode* pNode) {
  if (g_pfnBindJoystick) g_pfnBindJoystick(pNode);
}

// The address a trace line names a level by, as eight hexadecimal digits.
unsigned LevelId(const CLevel* pLevel) {
  return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pLevel) & 0xFFFFFFFFu);
}

// Frees the mesh buffers of a level's archive when the level may unload it.
void UnloadArchive(CLevel* pLevel) {
  if (pLevel->m_unloadable && pLevel->m_pXipFile && !pLevel->m_pXipFile->m_bLocked)
    pLevel->m_pXipFile->DeleteMeshBuffers();
}

// g_pCurTunnel holds a counted reference: a script may drop the tunnel from its level while
// the transition still shows it.
void SetCurTunnel(CCorvaneNode* pTunnel) {
  if (pTunnel) pTunnel->AddRef();
  CCorvaneNode* pOld = g_pCurTunnel;
  g_pCurTunnel = pTunnel;
  if (pOld) pOld->Release();
}

bool TransitionRunning() { return g_pFromLevel || (g_pCurLevel && g_timeToNextLevel != 0); }

// Ends the running transition at once: the level being left is deactivated, the current one
// hidden without an event, the tunnel hidden.
void AbortTransition() {
  DebugTrace("\taborting goto level 0x%08x\n", LevelId(g_pFromLevel));
  if (CLevel* pFrom = g_pFromLevel) {
    g_pFromLevel = nullptr;
    g_timeToNextLevel = 0;
    ObjectHold holdFrom(pFrom);
    pFrom->Deactivate();
  }
  if (g_pCurLevel) {
    g_pCurLevel->m_visible = false;
    g_pCurLevel->m_bArrive = false;
    UnloadArchive(g_pCurLevel);
    g_pCurLevel = nullptr;
    g_timeToNextLevel = 0;
  }
  if (g_pCurTunnel) {
    g_pCurTunnel->m_visible = false;
    SetCurTunnel(nullptr);
  }
}

}  // namespace

const PRD CLevel::m_rgprd[] = {
    PRD_HEADER(CGroup::m_rgprd, "Level"),
    PRD_ENTRY(CLevel, m_control, pt_node, "control"),
    PRD_ENTRY(CLevel, m_tunnel, pt_node, "tunnel"),
    PRD_ENTRY(CLevel, m_path, pt_node, "path"),
    PRD_ENTRY(CLevel, m_shell, pt_node, "shell"),
    PRD_ENTRY(CLevel, m_archive, pt_string, "archive"),
    PRD_ENTRY(CLevel, m_unloadable, pt_boolean, "unloadable"),
    PRD_ENTRY(CLevel, m_fade, pt_boolean, "fade"),
    PRD_END,
};

const FND CLevel::c_rgfnd[] = {
    FND_ENTRY(CLevel, GoTo, sig_void, "GoTo"),
    FND_ENTRY(CLevel, GoBackTo, sig_void, "GoBackTo"),
    FND_END,
};

CNodeClass CLevel::classCLevel("Level", sizeof(CLevel), &CLevel::CreateNode, &CGroup::classCGroup, CLevel::m_rgprd);

CObject* CLevel::CreateNode() { return new CLevel; }

CLevel::CLevel() { m_visible = false; }

CLevel::~CLevel() {
  if (g_pCurLevel == this) g_pCurLevel = nullptr;
  if (g_pFromLevel == this) g_pFromLevel = nullptr;
  if (m_tunnel && g_pCurTunnel == m_tunnel) SetCurTunnel(nullptr);
  for (CCorvaneNode* pNode : {m_control, m_tunnel, m_path, m_shell})
    if (pNode) pNode->Release();
  delete[] m_archive;
}

bool CLevel::OnSetProperty(const PRD* pprd, const void* pvValue) {
  return !RefusesNodeCycle(this, pprd, pvValue, "Level");
}

void CLevel::Activate() {
  g_bLevelTransition = true;
  // A failed archive counts as absent: the arrival does not wait for it, and the next
  // activation tries again.
  if (m_archive && !m_pXipFile) m_pXipFile = LoadXIPIfLoaded(m_archive);

  // The "OnDeactivate" an abort sends may start a level change of its own; that one is
  // aborted too, so that the new transition starts from nothing.
  for (int round = 0; round < kMaxAbortRounds && TransitionRunning(); ++round) AbortTransition();

  g_timeToNextLevel = CorvaneGetNow() + kTransitionSeconds;
  g_pFromLevel = g_pCurLevel;
  if (g_pFromLevel) g_pFromLevel->m_bArrive = false;
  m_visible = true;
  m_bArrive = false;
  BindJoystick(nullptr);
  g_pCurLevel = this;
}

void CLevel::GoTo() {
  if (g_pCurLevel == this) return;
  // The scripts the events run may release this level.
  ObjectHold hold(this);
  Activate();
  SetCurTunnel(m_tunnel);
  if (g_pCurTunnel) g_pCurTunnel->m_visible = true;
  if (m_path && m_path->IsKindOf(&CViewpoint::classCViewpoint))
    BindViewpoint(m_path);
  else if (m_path && m_path->IsKindOf(&CCameraPath::classCCameraPath))
    static_cast<CCameraPath*>(m_path)->Activate(false);
  CallFunction(this, "OnActivate");
}

void CLevel::GoBackTo() {
  if (g_pCurLevel == this) return;
  ObjectHold hold(this);
  Activate();
  SetCurTunnel(g_pFromLevel ? g_pFromLevel->m_tunnel : nullptr);
  if (g_pCurTunnel) g_pCurTunnel->m_visible = true;
  CCorvaneNode* pFromPath = g_pFromLevel ? g_pFromLevel->m_path : nullptr;
  if (pFromPath && pFromPath->IsKindOf(&CCameraPath::classCCameraPath))
    static_cast<CCameraPath*>(pFromPath)->Activate(true);
  else if (m_path && m_path->IsKindOf(&CViewpoint::classCViewpoint))
    BindViewpoint(m_path);
  CallFunction(this, "OnActivate");
}

void CLevel::Deactivate() {
  m_visible = false;
  m_bArrive = false;
  CallFunction(this, "OnDeactivate");
  UnloadArchive(this);
}

void CLevel::Advance(float nSeconds) {
  CGroup::Advance(nSeconds);
  for (CCorvaneNode* pNode : {m_tunnel, m_path, m_control, m_shell}) AdvanceHeld(pNode, nSeconds);

  // The events below run scripts that may release this level.
  ObjectHold hold(this);
  if (g_pCurLevel == this && g_timeToNextLevel != 0 && CorvaneGetNow() >= g_timeToNextLevel) {
    g_timeToNextLevel = 0;
    if (g_pCurTunnel) g_pCurTunnel->m_visible = false;
    if (CLevel* pFrom = g_pFromLevel) {
      g_pFromLevel = nullptr;
      ObjectHold holdFrom(pFrom);
      pFrom->Deactivate();
    }
    // A GoTo from OnDeactivate may have made another level current meanwhile.
    if (g_pCurLevel == this) m_bArrive = true;
  }

  if (m_bArrive) {
    // An archive whose buffers are being read again is waited for; one that failed (its
    // re-read went wrong) counts as absent.
    if (m_pXipFile && !m_pXipFile->m_bLoaded && !m_pXipFile->IsReloading()) m_pXipFile = nullptr;
    if (!m_pXipFile || m_pXipFile->m_bLoaded) {
      m_bArrive = false;
      if (!m_control) Trace("\x01[Level] The level has no control node: controller input stays unbound\n");
      BindJoystick(m_control);
      CallFunction(this, "OnArrival");
      // An arrival whose handler started another level change leaves that transition running.
      if (g_pCurLevel == this && g_timeToNextLevel == 0) g_bLevelTransition = false;
    }
  }
}

float CLevel::FadeAlpha() const {
  if (!m_fade) return 1.0f;
  float a = static_cast<float>(g_timeToNextLevel - CorvaneGetNow()) / kFadeSeconds;
  a = std::min(1.0f, std::max(0.0f, a));
  if (g_pCurLevel == this) return 1.0f - a;
  if (g_pFromLevel == this) return a;
  return 1.0f;
}

void CLevel::Render() {
  const float alpha = FadeAlpha();
  if (alpha == 0.0f) return;
  const float savedAlpha = g_nEffectAlpha;
  g_nEffectAlpha *= alpha;
  if (m_shell) m_shell->Render();
  if (g_pCurLevel == this) g_transitionMotionBlur = std::min(1.0f, 1.3f * alpha);
  CGroup::Render();
  g_nEffectAlpha = savedAlpha;
}

void ResetLevelState() {
  g_pCurLevel = nullptr;
  g_pFromLevel = nullptr;
  SetCurTunnel(nullptr);
  g_timeToNextLevel = 0;
  g_bLevelTransition = false;
}
