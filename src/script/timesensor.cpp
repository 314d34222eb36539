#include "script/timesensor.h"

#include "base/engine_globals.h"

#include <cmath>
#include <cstddef>
#include <cstring>

const PRD CTimeSensor::m_rgprd[] = {
    PRD_HEADER(CTimeDepNode::m_rgprd, "TimeSensor"),
    PRD_ENTRY(CTimeSensor, m_cycleInterval, pt_number, "cycleInterval"),
    PRD_ENTRY(CTimeSensor, m_enabled, pt_boolean, "enabled"),
    PRD_ENTRY(CTimeSensor, m_cycleTimeNumber, pt_number, "cycleTime"),
    PRD_ENTRY(CTimeSensor, m_fraction_changed, pt_number, "fraction_changed"),
    PRD_ENTRY(CTimeSensor, m_timeNumber, pt_number, "time"),
    PRD_END,
};

CNodeClass CTimeSensor::classCTimeSensor("TimeSensor", sizeof(CTimeSensor), &CTimeSensor::CreateNode,
                                         &CTimeDepNode::classCTimeDepNode, CTimeSensor::m_rgprd);

CObject* CTimeSensor::CreateNode() { return new CTimeSensor; }

void CTimeSensor::SetCycleTime(XTIME t) {
  m_cycleTime = t;
  m_cycleTimeNumber = static_cast<float>(t);
}

void CTimeSensor::SetTime(XTIME t) {
  m_time = t;
  m_timeNumber = static_cast<float>(t);
}

bool CTimeSensor::OnSetProperty(const PRD* pprd, const void* pvValue) {
  const bool bCycleTime = pprd->Offset() == offsetof(CTimeSensor, m_cycleTimeNumber);
  const bool bTime = pprd->Offset() == offsetof(CTimeSensor, m_timeNumber);
  if (!bCycleTime && !bTime) return true;
  float f;
  std::memcpy(&f, pvValue, sizeof(f));
  if (bCycleTime)
    SetCycleTime(f);
  else
    SetTime(f);
  return false;
}

void CTimeSensor::OnIsActiveChanged() {
  if (m_isActive)
    SetCycleTime(CorvaneGetNow());
  else
    CallFunction(this, "OnActiveChanged");
}

void CTimeSensor::Advance(float nSeconds) {
  // The events may take the sensor out of the scene; it stays until this frame's work is done.
  AddRef();
  const XTIME now = CorvaneGetNow();
  CTimeDepNode::Advance(nSeconds);
  if (m_isActive) {
    SetTime(now);
    // A cycle without length ends the moment it begins, loop or not (dividing by the interval
    // would give NaN); a one-shot sensor ends with the frame that reaches the end of its cycle.
    const bool bEnds = !(m_cycleInterval > 0) || (now >= m_cycleTime + m_cycleInterval && !m_loop);
    float fraction = 1.0f;
    if (!bEnds) {
      if (now >= m_cycleTime + m_cycleInterval) SetCycleTime(m_cycleTime + m_cycleInterval);
      const float f = static_cast<float>(now - m_startTime) / m_cycleInterval;
      fraction = f - std::trunc(f);
      // The end of a cycle shows as 1, not as the 0 of the next one.
      if (fraction == 0 && now > m_startTime) fraction = 1.0f;
    }
    // The last frame of a one-shot sensor shows the end of its cycle, 1, however late the frame
    // comes (measured from the start, the fraction would wrap round to near 0 and an animation
    // driven by it would jump back to its start); only then does the sensor report its end.
    m_fraction_changed = fraction;
    CallFunction(this, "fraction_changed");
    if (bEnds && m_isActive) {
      m_isActive = false;
      OnIsActiveChanged();
    }
  }
  Release();
}
