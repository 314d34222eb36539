// Two small service nodes of the engine.
//
// "Settings" gives scripts one section of an ini-style settings file, through GetValue and
// SetValue and through plain member syntax: any name the node does not know is a setting of
// that name ("prefs.volume = 5", "x = prefs.volume"). Every change writes the whole file at
// once through a temporary file, so a crash never leaves half a file. Nodes naming the same
// file share what they read and write.
//
// "ScreenSaver" measures the time since the last input and tells the scripts when to start
// ("OnStart"), when two further delays have passed ("OnDelay2", "OnDelay3") and when to end
// ("OnEnd"). The bound Joystick reports every change of input through ResetScreenSaver; the
// change that ends a running screen saver does nothing else.
#pragma once

#include "base/engine_globals.h"
#include "script/native.h"
#include "script/node_base.h"

#include <memory>
#include <string>

class CSettingsFile;
class CStrObject;

class CSettings : public CCorvaneNode {
 public:
  CSettings();
  ~CSettings() override;

  const PRD* GetPropMap() override { return m_rgprd; }
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCSettings; }
  // The node's own members, properties and methods first; any other name is a setting.
  CObject* Dot(CObject* pName) override;

  // The value of the name in the section; "" when it is missing or the file cannot be read.
  CStrObject* GetValue(const char* szName);
  void SetValue(const char* szName, const char* szValue);
  // The same as text, for the member syntax.
  std::string ReadValue(const char* szName);

  static CObject* CreateNode();
  static CNodeClass classCSettings;
  static const PRD m_rgprd[];
  static const FND c_rgfnd[];

  char* m_file = nullptr;
  char* m_section = nullptr;
  // Opened on demand; shared by every Settings node that names the same file.
  std::shared_ptr<CSettingsFile> m_sfile;

 private:
  // Makes m_sfile the file named by `file` (compared ignoring case), opening it when the name
  // changed. False without a file name.
  bool OpenFile();
};

// One setting of a Settings node, as a script name reaches it: reading it reads the file,
// assigning to it writes the file.
class CSetting : public CObject {
 public:
  CSetting(CSettings* pSettings, const char* pchName, int cchName);
  ~CSetting() override;

  CObject* ToStr() override;
  CObject* Deref() override;
  void Assign(CObject* pValue) override;

  CSettings* m_pSettings;  // counted: a proxy may outlive the expression that made the node
  char* m_textName;
};

class CScreenSaver : public CCorvaneNode {
 public:
  CScreenSaver();
  ~CScreenSaver() override;

  const PRD* GetPropMap() override { return m_rgprd; }
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCScreenSaver; }
  void Advance(float nSeconds) override;
  bool OnSetProperty(const PRD* pprd, const void* pvValue) override;

  // Ends a running screen saver ("OnEnd"), clears the delay marks and restarts the waiting.
  void reset();
  void StartAfter(float nSeconds);
  void SetDelay2(float nSeconds);
  void SetDelay3(float nSeconds);

  static CObject* CreateNode();
  static CNodeClass classCScreenSaver;
  static const PRD m_rgprd[];
  static const FND c_rgfnd[];

  // The screen saver that hears about input: the one created last.
  static CScreenSaver* c_pTheScreenSaver;

  bool m_enabled = true;
  bool m_isActive = false;
  bool m_isActive2 = false;
  bool m_isActive3 = false;
  float m_delay = 300;
  float m_delay2 = 0;
  float m_delay3 = 0;
  XTIME m_timeOfLastEvent = 0;
};

// Input was seen: resets the current screen saver. Returns whether it was running (the input
// then only ends it); false without a screen saver.
bool ResetScreenSaver();
