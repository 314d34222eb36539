#include "host/settings_nodes.h"

#include "base/debug.h"
#include "base/memutil.h"
#include "content/settingsfile.h"
#include "script/runner.h"
#include "script/string_object.h"
#include "script/values.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <iterator>
#include <map>
#include <string>

namespace {

// What a read copies out of the file at most (the value and its terminating NUL).
constexpr size_t kValueBufferSize = 1024;

// Settings nodes that name one file share one settings file: every change writes the whole
// file, so a node writing from a copy of its own would drop what another node wrote since.
// Files are told apart by where they are written (a relative name resolves against the file
// current when it is opened, so one name may stand for two files).
std::shared_ptr<CSettingsFile> AcquireSettingsFile(const char* szPath) {
  static std::map<std::string, std::weak_ptr<CSettingsFile>> s_open;
  for (auto it = s_open.begin(); it != s_open.end();) it = it->second.expired() ? s_open.erase(it) : std::next(it);
  std::string key = CSettingsFile::SavePathOf(szPath);
  for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  std::weak_ptr<CSettingsFile>& slot = s_open[key];
  std::shared_ptr<CSettingsFile> file = slot.lock();
  // A file whose reading failed on a field over its limit is closed: it is tried again.
  if (!file || !file->GetFileName()) {
    file = std::make_shared<CSettingsFile>();
    file->Open(szPath);
    slot = file;
  }
  return file;
}

}  // namespace

// ---- Settings ----

const PRD CSettings::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "Settings"),
    PRD_ENTRY(CSettings, m_file, pt_string, "file"),
    PRD_ENTRY(CSettings, m_section, pt_string, "section"),
    PRD_END,
};

const FND CSettings::c_rgfnd[] = {
    FND_ENTRY(CSettings, GetValue, sig_str_sz, "GetValue"),
    FND_ENTRY(CSettings, SetValue, sig_void_sz_sz, "SetValue"),
    FND_END,
};

CNodeClass CSettings::classCSettings("Settings", sizeof(CSettings), &CSettings::CreateNode,
                                     &CCorvaneNode::classCCorvaneNode, CSettings::m_rgprd);

CObject* CSettings::CreateNode() { return new CSettings; }

CSettings::CSettings() = default;

CSettings::~CSettings() {
  m_sfile.reset();  // the last node of a file writes a change still pending
  delete[] m_file;
  delete[] m_section;
}

bool CSettings::OpenFile() {
  if (!m_file) return false;
  const char* szOpen = m_sfile ? m_sfile->GetFileName() : nullptr;
  if (!szOpen || strcasecmp(szOpen, m_file) != 0) m_sfile = AcquireSettingsFile(m_file);
  return true;
}

std::string CSettings::ReadValue(const char* szName) {
  // A file that could not be read answers with empty values.
  if (!szName || !OpenFile()) return std::string();
  char buffer[kValueBufferSize];
  if (!m_sfile->GetValue(m_section, szName, buffer, sizeof(buffer))) return std::string();
  return buffer;
}

CStrObject* CSettings::GetValue(const char* szName) { return new CStrObject(ReadValue(szName).c_str()); }

void CSettings::SetValue(const char* szName, const char* szValue) {
  // A missing file is created; one that could not be read stays as it is (its object is closed
  // and so refuses to save).
  if (!szName || !OpenFile()) return;
  m_sfile->SetValue(m_section, szName, szValue ? szValue : "");
  // The change stays in memory (and is written with the next one that succeeds).
  if (m_sfile->IsDirty()) Trace("[Settings] Cannot write '%s'\n", m_file);
}

CObject* CSettings::Dot(CObject* pName) {
  if (CObject* pFound = CCorvaneNode::Dot(pName)) return pFound;
  if (!pName || pName->m_obj != objVariable) return nullptr;
  const CVarObject* pVar = static_cast<const CVarObject*>(pName);
  return new CSetting(this, pVar->m_text, pVar->m_length);
}

// ---- Setting ----

CSetting::CSetting(CSettings* pSettings, const char* pchName, int cchName)
    : m_pSettings(pSettings), m_textName(CopyText(pchName, cchName > 0 ? static_cast<size_t>(cchName) : 0)) {
  m_pSettings->AddRef();
}

CSetting::~CSetting() {
  m_pSettings->Release();
  delete[] m_textName;
}

CObject* CSetting::ToStr() { return new CStrObject(m_pSettings->ReadValue(m_textName).c_str()); }

CObject* CSetting::Deref() {
  CObject* pValue = ToStr();
  Release();
  return pValue;
}

void CSetting::Assign(CObject* pValue) {
  std::string text;
  if (CObject* pText = pValue ? pValue->ToStr() : nullptr) {
    if (pText->m_obj == objString) text = static_cast<CStrObject*>(pText)->GetSz();
    pText->Release();
  }
  m_pSettings->SetValue(m_textName, text.c_str());
}

// ---- ScreenSaver ----

const PRD CScreenSaver::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "ScreenSaver"),
    PRD_ENTRY(CScreenSaver, m_enabled, pt_boolean, "enabled"),
    PRD_ENTRY(CScreenSaver, m_isActive, pt_boolean, "isActive"),
    PRD_ENTRY(CScreenSaver, m_isActive2, pt_boolean, "isActive2"),
    PRD_ENTRY(CScreenSaver, m_isActive3, pt_boolean, "isActive3"),
    PRD_ENTRY(CScreenSaver, m_delay, pt_number, "delay"),
    PRD_ENTRY(CScreenSaver, m_delay2, pt_number, "delay2"),
    PRD_ENTRY(CScreenSaver, m_delay3, pt_number, "delay3"),
    PRD_END,
};

const FND CScreenSaver::c_rgfnd[] = {
    FND_ENTRY(CScreenSaver, reset, sig_void, "reset"),
    FND_ENTRY(CScreenSaver, StartAfter, sig_void_num, "StartAfter"),
    FND_ENTRY(CScreenSaver, SetDelay2, sig_void_num, "SetDelay2"),
    FND_ENTRY(CScreenSaver, SetDelay3, sig_void_num, "SetDelay3"),
    FND_END,
};

CNodeClass CScreenSaver::classCScreenSaver("ScreenSaver", sizeof(CScreenSaver), &CScreenSaver::CreateNode,
                                           &CCorvaneNode::classCCorvaneNode, CScreenSaver::m_rgprd);

CScreenSaver* CScreenSaver::c_pTheScreenSaver = nullptr;

CObject* CScreenSaver::CreateNode() { return new CScreenSaver; }

CScreenSaver::CScreenSaver() : m_timeOfLastEvent(CorvaneGetNow()) { c_pTheScreenSaver = this; }

CScreenSaver::~CScreenSaver() {
  if (c_pTheScreenSaver == this) c_pTheScreenSaver = nullptr;
}

void CScreenSaver::reset() {
  ObjectHold keep(this);  // "OnEnd" may drop this node from the scene
  if (m_isActive) {
    m_isActive = false;
    CallFunction(this, "OnEnd");
  }
  m_isActive2 = false;
  m_isActive3 = false;
  m_timeOfLastEvent = CorvaneGetNow();
}

void CScreenSaver::StartAfter(float nSeconds) { m_delay = nSeconds; }
void CScreenSaver::SetDelay2(float nSeconds) { m_delay2 = nSeconds; }
void CScreenSaver::SetDelay3(float nSeconds) { m_delay3 = nSeconds; }

bool CScreenSaver::OnSetProperty(const PRD* pprd, const void* pvValue) {
  if (pprd->Offset() == offsetof(CScreenSaver, m_enabled) && *static_cast<const bool*>(pvValue)) reset();
  return true;
}

void CScreenSaver::Advance(float nSeconds) {
  CCorvaneNode::Advance(nSeconds);
  ObjectHold keep(this);  // a handler may drop this node from the scene
  const XTIME now = CorvaneGetNow();
  if (!m_enabled && m_isActive) {
    m_isActive = false;
    CallFunction(this, "OnEnd");
  }
  if (m_enabled && !m_isActive && now >= m_timeOfLastEvent + m_delay) {
    m_isActive = true;
    CallFunction(this, "OnStart");
  }
  if (m_delay2 > 0 && !m_isActive2 && now >= m_timeOfLastEvent + m_delay2) {
    m_isActive2 = true;
    CallFunction(this, "OnDelay2");
  }
  if (m_delay3 > 0 && !m_isActive3 && now >= m_timeOfLastEvent + m_delay3) {
    m_isActive3 = true;
    CallFunction(this, "OnDelay3");
  }
}

bool ResetScreenSaver() {
  CScreenSaver* pSaver = CScreenSaver::c_pTheScreenSaver;
  if (!pSaver) return false;
  const bool bWasActive = pSaver->m_isActive;
  pSaver->reset();
  return bWasActive;
}
