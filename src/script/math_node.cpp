/*
 * Provides the script's Math object: one global class whose function table maps script names and
 * call signatures to single-precision functions, most of them thin wrappers of <cmath>, plus a
 * conversion of an integer to text.
 */
#include "script/math_node.h"

#include "base/engine_globals.h"
#include "script/string_object.h"
#include "script/values.h"

#include <cmath>
#include <cstdio>

// Each entry binds a method to its script name and a signature code for its argument and result
// types.
const FND CMathClass::c_rgfnd[] = {
    FND_ENTRY(CMathClass, abs, sig_num_num, "abs"),
    FND_ENTRY(CMathClass, acos, sig_num_num, "acos"),
    FND_ENTRY(CMathClass, asin, sig_num_num, "asin"),
    FND_ENTRY(CMathClass, atan, sig_num_num, "atan"),
    FND_ENTRY(CMathClass, atan2, sig_num_num_num, "atan2"),
    FND_ENTRY(CMathClass, ceil, sig_num_num, "ceil"),
    FND_ENTRY(CMathClass, cos, sig_num_num, "cos"),
    FND_ENTRY(CMathClass, exp, sig_num_num, "exp"),
    FND_ENTRY(CMathClass, floor, sig_num_num, "floor"),
    FND_ENTRY(CMathClass, log, sig_num_num, "log"),
    FND_ENTRY(CMathClass, max, sig_num_num_num, "max"),
    FND_ENTRY(CMathClass, min, sig_num_num_num, "min"),
    FND_ENTRY(CMathClass, pow, sig_num_num_num, "pow"),
    FND_ENTRY(CMathClass, random, sig_num, "random"),
    FND_ENTRY(CMathClass, round, sig_num_num, "round"),
    FND_ENTRY(CMathClass, sin, sig_num_num, "sin"),
    FND_ENTRY(CMathClass, sqrt, sig_num_num, "sqrt"),
    FND_ENTRY(CMathClass, tan, sig_num_num, "tan"),
    FND_ENTRY(CMathClass, itoa, sig_str_int, "itoa"),
    FND_END,
};

CMathClass g_Math;

CMathClass::CMathClass() : CNodeClass("Math", 0, nullptr, nullptr, nullptr) {
  // g_Math is a global, not a heap object, so its count is set to kImmortalRefCount instead of an
  // ordinary starting count.
  m_nRefCount = kImmortalRefCount;
}

// fabs clears the sign, so abs(-0) is 0.
float CMathClass::abs(float x) { return std::fabs(x); }
float CMathClass::acos(float x) { return std::acos(x); }
float CMathClass::asin(float x) { return std::asin(x); }
float CMathClass::atan(float x) { return std::atan(x); }
float CMathClass::atan2(float a, float b) { return std::atan2(b, a); }
float CMathClass::ceil(float x) { return std::ceil(x); }
float CMathClass::cos(float x) { return std::cos(x); }
float CMathClass::exp(float x) { return std::exp(x); }
float CMathClass::floor(float x) { return std::floor(x); }
float CMathClass::log(float x) { return std::log(x); }
// With a NaN the comparison fails and b is returned: max(NaN, 1) is 1 but max(1, NaN) is NaN; min
// behaves alike.
float CMathClass::max(float a, float b) { return a > b ? a : b; }
float CMathClass::min(float a, float b) { return a < b ? a : b; }
float CMathClass::pow(float a, float b) { return std::pow(a, b); }
float CMathClass::random() { return static_cast<float>(CorvaneRand()) / 32767.0f; }
// Halves go up, also below zero (-2.5 gives -2), and every whole number is itself. The fraction
// x - floor(x) is exact in single precision, where x + 0.5 would round 0.49999997 up to 1. Adding
// 0 turns the -0 of round(-0.4) into 0, as an integer conversion would give.
float CMathClass::round(float x) {
  float whole = std::floor(x);
  // For 2.5, floor 2 and fraction 0.5 give 3; for -2.6, floor -3 and fraction 0.4 stay -3.
  if (x - whole >= 0.5f) whole += 1.0f;
  return whole + 0.0f;
}
float CMathClass::sin(float x) { return std::sin(x); }
float CMathClass::sqrt(float x) { return std::sqrt(x); }
float CMathClass::tan(float x) { return std::tan(x); }

CStrObject* CMathClass::itoa(int n) {
  // 16 bytes hold the longest int, "-2147483648", with its terminator.
  char sz[16];
  std::snprintf(sz, sizeof(sz), "%d", n);
  return new CStrObject(sz);
}
