// The time sensor ("TimeSensor"): while active it turns the engine clock into the fraction of
// the current cycle, 0 to 1, measured from its start time, and sends its script the event
// "fraction_changed" every frame; "OnActiveChanged" when it stops. Activation by start and stop
// time comes from the time-dependent node base.
#pragma once

#include "script/node_base.h"
#include "script/runner.h"

class CTimeSensor : public CTimeDepNode {
 public:
  CTimeSensor() = default;

  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCTimeSensor; }
  bool OnSetProperty(const PRD* pprd, const void* pvValue) override;
  void Advance(float nSeconds) override;
  void OnIsActiveChanged() override;

  void SetCycleTime(XTIME t);
  void SetTime(XTIME t);

  static CObject* CreateNode();
  static CNodeClass classCTimeSensor;
  static const PRD m_rgprd[];

  float m_cycleInterval = 1.0f;
  bool m_enabled = true;  // stored only: nothing consults it
  XTIME m_cycleTime = 0;  // engine time at which the current cycle began
  float m_fraction_changed = 0;
  XTIME m_time = 0;       // engine time of the last active frame

  // The two engine times as the numbers scripts read ("cycleTime", "time"). Numbers are 4-byte
  // floats and the times are doubles, so the properties name these copies; every change of a
  // time goes through SetCycleTime/SetTime, which keep them equal to the time.
  float m_cycleTimeNumber = 0;
  float m_timeNumber = 0;
};
