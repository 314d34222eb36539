// Lerpers: one-shot linear fades of one float field of an object, from its value now to a new
// value over a number of seconds of the engine clock. They sit in one global list, newest first,
// which the application core advances once per frame after the clock moved and before the scene
// advances. The list owns its lerpers; a lerper does not hold its owner (the owner's destructor
// removes the owner's lerpers).
#pragma once

#include "script/runner.h"

class CObject;

class CLerper {
 public:
  // Starts the fade of *pValue towards nEndValue over nInterval seconds from now and puts it at
  // the head of the list, which owns it from then on. An interval of 0 or less (or NaN) writes
  // the end value at once; the lerper then leaves the list at the next AdvanceAll.
  CLerper(CObject* pOwner, float* pValue, float nEndValue, float nInterval);
  CLerper(const CLerper&) = delete;
  CLerper& operator=(const CLerper&) = delete;

  // Advances every running lerper, newest first (so of two fades of one field the older writes
  // last), and deletes those that reached their end.
  static void AdvanceAll();
  // Deletes every lerper of that owner, leaving its fields where they are.
  static void RemoveObject(CObject* pOwner);
  // Deletes them all (at shut-down and between tests).
  static void RemoveAll();

  float m_interval;
  XTIME m_startTime;
  float m_startValue;
  float m_endValue;
  float* m_value;
  CObject* m_owner;  // not counted
  CLerper* m_next = nullptr;

  static CLerper* c_pHead;

 private:
  ~CLerper() = default;
  // Writes this frame's value; true once the end value is written.
  bool Advance();

  bool m_bFinished = false;
};
