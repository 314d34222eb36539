#include "script/lerper.h"

#include "base/engine_globals.h"
#include "script/object.h"

CLerper* CLerper::c_pHead = nullptr;

namespace {

// Every CObject destructor stops the fades aimed at its object. The hook is installed only while
// a fade runs: objects come and go by the million in scripts, and with no fade running each
// destruction then costs a test instead of a call.
void UpdateDestructorHook() { g_pfnRemoveObjectLerpers = CLerper::c_pHead ? &CLerper::RemoveObject : nullptr; }

}  // namespace

CLerper::CLerper(CObject* pOwner, float* pValue, float nEndValue, float nInterval)
    : m_interval(nInterval),
      m_startTime(CorvaneGetNow()),
      m_startValue(*pValue),
      m_endValue(nEndValue),
      m_value(pValue),
      m_owner(pOwner),
      m_next(c_pHead) {
  c_pHead = this;
  UpdateDestructorHook();
  // A fade without length has nothing to show on the way: dividing by it would write NaN.
  if (!(nInterval > 0)) {
    *m_value = m_endValue;
    m_bFinished = true;
  }
}

bool CLerper::Advance() {
  if (m_bFinished) return true;
  const float t = static_cast<float>(CorvaneGetNow() - m_startTime) / m_interval;
  if (t >= 1.0f) {
    *m_value = m_endValue;
    return true;
  }
  *m_value = m_endValue * t + (1.0f - t) * m_startValue;
  return false;
}

void CLerper::AdvanceAll() {
  for (CLerper** pp = &c_pHead; *pp;) {
    CLerper* p = *pp;
    if (p->Advance()) {
      *pp = p->m_next;
      delete p;
    } else {
      pp = &p->m_next;
    }
  }
  UpdateDestructorHook();
}

void CLerper::RemoveObject(CObject* pOwner) {
  for (CLerper** pp = &c_pHead; *pp;) {
    CLerper* p = *pp;
    if (p->m_owner == pOwner) {
      *pp = p->m_next;
      delete p;
    } else {
      pp = &p->m_next;
    }
  }
  UpdateDestructorHook();
}

void CLerper::RemoveAll() {
  while (CLerper* p = c_pHead) {
    c_pHead = p->m_next;
    delete p;
  }
  UpdateDestructorHook();
}
