// Levels ("Level"): the areas of the shell, of which one at a time is current. A script calls a
// level's GoTo or GoBackTo; the level opens its archive, takes controller input away, and a
// transition of one second begins during which the level being left fades out and the new one
// fades in over the last 0.75 s, a tunnel node shows and the camera moves along a path or to a
// viewpoint. At the end the level left gets "OnDeactivate" (and may free its archive's mesh
// buffers); once the new level's archive is loaded it gives input to its control node and gets
// "OnArrival". Levels are groups; only the current level and the one being left are drawn.
#pragma once

#include "archive/xip.h"
#include "script/group.h"
#include "script/native.h"

// Gives controller input to a node: null takes it from every Joystick node, a Joystick node
// becomes the one input goes to, any other node is ignored. The host installs it at start-up;
// while it is null, levels change without binding anything.
extern void (*g_pfnBindJoystick)(CCorvaneNode* pNode);

class CLevel : public CGroup {
 public:
  CLevel();
  ~CLevel() override;

  const PRD* GetPropMap() override { return m_rgprd; }
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCLevel; }
  // Refuses a control, tunnel, path or shell node that holds this level (drawing or advancing
  // it would never end).
  bool OnSetProperty(const PRD* pprd, const void* pvValue) override;
  // The group's advance, then the tunnel, path, control and shell nodes; the end of the
  // transition into this level and the arrival.
  void Advance(float nSeconds) override;
  // The shell and the children at this level's fade alpha.
  void Render() override;

  // Script methods: move to this level (forwards along its path) or back to it (backwards
  // along the path of the level being left). Nothing when the level is current already.
  void GoTo();
  void GoBackTo();

  // The common first step of both: opens the archive, aborts a running transition and
  // starts the new one with this level current.
  void Activate();
  // The end of the transition away from this level.
  void Deactivate();
  // The alpha this level draws at now: 1 without fading or outside a transition.
  float FadeAlpha() const;

  static CObject* CreateNode();
  static CNodeClass classCLevel;
  static const PRD m_rgprd[];
  static const FND c_rgfnd[];

  CCorvaneNode* m_control = nullptr;  // receives controller input while the level is current
  CCorvaneNode* m_tunnel = nullptr;   // shown during transitions into this level
  CCorvaneNode* m_path = nullptr;     // a Viewpoint or a CameraPath that moves the camera here
  CCorvaneNode* m_shell = nullptr;    // drawn before the children
  char* m_archive = nullptr;          // URL of the level's archive
  bool m_unloadable = true;           // free the archive's mesh buffers when the level is left
  bool m_fade = true;                 // fade during transitions
  CXipFile* m_pXipFile = nullptr;     // the archive once open (the archive table owns it)
  bool m_bArrive = false;             // the transition into this level ended; arrival pending
};

// The level state of the scene.
extern CLevel* g_pCurLevel;          // the current level; null before the first GoTo
extern CLevel* g_pFromLevel;         // the level being left during a transition
extern CCorvaneNode* g_pCurTunnel;   // the tunnel of the last transition (a counted reference)
extern XTIME g_timeToNextLevel;      // when the running transition ends; 0 when none runs
extern bool g_bLevelTransition;      // from the start of a level change until the arrival

// Forgets the level state and lets go of the recorded tunnel (a scene rebuilt from scratch, and
// part of Scene_Reset).
void ResetLevelState();
