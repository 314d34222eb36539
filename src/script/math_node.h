// The script object "Math": one global object with numeric methods, reached by the fixed name
// "Math". It is also the class record "Math" (no factory, so "new Math()" makes nothing), and it
// is never freed. Numbers are single-precision floats, and so is every computation here.
#pragma once

#include "script/native.h"
#include "script/node.h"

class CStrObject;

class CMathClass : public CNodeClass {
 public:
  CMathClass();

  const FND* GetFunctionMap() override { return c_rgfnd; }

  float abs(float x);
  float acos(float x);
  float asin(float x);
  float atan(float x);
  // The angle of the point (a, b): the second argument is the y value.
  float atan2(float a, float b);
  float ceil(float x);
  float cos(float x);
  float exp(float x);
  float floor(float x);
  float log(float x);
  // a when a > b, else b (so a NaN first argument gives b).
  float max(float a, float b);
  float min(float a, float b);
  float pow(float a, float b);
  // 0 to 1 inclusive: the fixed, unseeded 15-bit sequence divided by 32767.
  float random();
  // x + 0.5 truncated toward zero.
  float round(float x);
  float sin(float x);
  float sqrt(float x);
  float tan(float x);
  CStrObject* itoa(int n);

  static const FND c_rgfnd[];
};

extern CMathClass g_Math;
