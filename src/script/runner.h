// The script stack machine: a runner executes script bytecode (script/bytecode.h) one
// instruction at a time on a stack of counted object references. A node's behaviour runs in the
// node's own runner across frames, time-sliced by "sleep"; events and "eval" run to completion
// in a temporary runner. Calls from script to script functions stay in the same runner as saved
// call frames. Every script failure goes through the runtime-error report here.
#pragma once

#include "script/bytecode.h"
#include "script/object.h"

#include <csignal>
#include <cstdarg>
#include <cstdint>

// Seconds of the engine clock (base/engine_globals.h keeps the clock itself).
typedef double XTIME;

class CArrayObject;
class CFunction;
class CNumObject;
class CVarObject;
class CLocalVariable;

// One saved call frame: the caller's code, position, frame, self and "this", and the stack index
// of the called function's slot (where its return value goes).
struct RUNCONTEXT {
  RUNCONTEXT* m_pNextContext;
  const uint8_t* m_ops;
  uint32_t m_nop;
  uint32_t m_spFrame;
  CObject* m_pSelf;
  CObject* m_pThis;
  uint32_t m_sp;
  // The caller's code object (one counted reference), so code cannot go while it runs.
  CFunction* m_pFunction;
  uint32_t m_cbops;
};

class CRunner {
 public:
  static constexpr uint32_t kStackSize = 256;

  explicit CRunner(CObject* pObject);
  ~CRunner();
  CRunner(const CRunner&) = delete;
  CRunner& operator=(const CRunner&) = delete;

  // Pooled: temporary runners come and go with every event.
  static void* operator new(size_t cb);
  static void operator delete(void* pv);

  // Looks the function up by name for self (its members, its class, then its scene parents)
  // and starts at its beginning; the object that holds it becomes "this". False when there is
  // none.
  bool SetFunc(const char* szFunc);
  // Starts at the beginning of that function (the runner holds a reference to it).
  void SetFunc(CFunction* pFunction);
  // Empty stack, no saved frames, error cleared, awake, next instruction the first; the code
  // stays, so the function starts again from its beginning.
  void ResetFunc();

  void Push(CObject* pObject);  // takes over the caller's reference
  void Push(float n);
  void Push(int n);
  void Push(const char* pch, int cch = -1);
  CObject* Pop();  // the caller owns the reference

  // Executes one instruction. False when the function returned at its top level (its value is
  // stored through ppRetObj when that is not null) or when the instruction failed.
  bool Step(CObject** ppRetObj);
  // Steps until the function returns or fails; the top-level return value (a counted
  // reference, dereferenced), null after an error.
  CObject* Run();
  // The behaviour loop of one frame: steps until the runner sleeps, restarting the function
  // when it returns or fails. A function that restarts a second time within one call never
  // reached a positive sleep, so the run ends there until the next frame.
  void RunBehavior();
  // Sleeping while the wake-up time lies after the frame clock; once reached it is cleared.
  bool IsSleeping();

  // The runtime-error report: only the first error of a runner until it is reset.
  void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void ErrorV(const char* format, va_list args);
  // The frames and what self and "this" hold, to the debugger output (QOR_DEBUG_OUTPUT=1).
  void DumpStack();

  bool HadError() const { return m_bError; }
  CObject* Self() const { return m_pSelf; }
  CObject* This() const { return m_pThis; }
  uint32_t StackDepth() const { return m_sp; }
  int Line() const { return m_nLine; }
  CFunction* Function() const { return m_pFunction; }

  // Bare names at run time: self, then "this" when it differs (script/values.h).
  CObject* LookupVariable(const char* pchName, int cchName, CObject** ppFoundOn = nullptr);
  // A function called by name: self's own and class members, then its scene parents. Returns
  // the function (not counted) and the object that holds it.
  CFunction* LookupFunction(const char* pchName, int cchName, CObject*& pOwner);
  // The built-in functions; false when the name is none of them (script/builtins.cpp).
  bool ExecuteBuiltIn(const char* pchName, int cchName, int nParam, CObject** rgParam, CObject*& pRetObj);
  static bool IsBuiltIn(const char* pchName, int cchName);

  XTIME m_wakeup = 0;

 private:
  friend class RunnerTestAccess;
  enum class StepResult { Continue, Returned, Failed, Slept };
  enum { kSingle, kRun, kBehavior };

  template <int kMode>
  StepResult Execute(CObject** ppRetObj);
  bool PushContext(unsigned nParam, CFunction* pFunction, CObject* pSelf);
  void PopContext();
  bool BinaryOperator(uint8_t op);
  bool CompoundAssign(uint8_t op);
  bool CallOp(unsigned nParam);
  CFunction* RememberedCall(const CVarObject* pName) const;
  // Push and Pop for the runner's own code, which runs them inline (script/runner_stack.h).
  void PushObject(CObject* pObject);
  CObject* PopObject();
  CObject* PopValue();
  void MaterializeEntries(uint32_t iFirst, uint32_t iEnd);
  bool DotEntry(uint8_t op, uint32_t sp);
  bool EnterFunction(CFunction* pFunction, CObject* pOwner, unsigned nParam, const char* szName);
  void ReleaseAbove(uint32_t sp);
  CObject** LocalSlot(const uint8_t* pop, uint32_t sp);
  bool LocalValue(const uint8_t* pop, uint32_t sp, CObject** ppValue);
  const CNumObject* LocalNumber(const uint8_t* pop, uint32_t sp);
  bool ElementValue(const uint8_t* pop, uint32_t sp, CObject** ppValue, CArrayObject** ppArray, int32_t* pi);
  bool ElementNumber(const uint8_t* pop, uint32_t sp, const CNumObject** ppNumber);

  uint32_t m_nop = 0;
  const uint8_t* m_ops = nullptr;
  uint32_t m_cbops = 0;
  CFunction* m_pFunction = nullptr;
  uint32_t m_sp = 0;
  uint32_t m_spFrame = 0;
  CObject* m_pSelf;
  CObject* m_pThis;
  bool m_bError = false;
  bool m_bReportedNoSleep = false;
  int32_t m_nLine = 0;
  RUNCONTEXT* m_pNextContext = nullptr;
  // A stack entry is a counted reference to an object, or a place that no object of its own
  // stands for (an array element, an instance's member variable, a method bound to its object):
  // then the entry's low bits say which, the rest of it points to the array, instance or object
  // (one counted reference), and m_aux holds the index, slot or function (script/runner_stack.h).
  // Such entries never leave the stack: whatever takes one off as an object gets the reference
  // object it stands for.
  CObject* m_stack[kStackSize];
  uintptr_t m_aux[kStackSize];
};

// The running machine and the object whose members are being reached.
extern CRunner* g_pRunner;
extern CObject* g_pThis;
// Controller input on or off ("EnableInput").
extern bool g_bInputEnable;
// The constructor arguments of the object CreateNewObject is making (read by the factories of
// "Array" and "Date"); null and 0 otherwise.
extern CObject** g_rgParam;
extern int g_nParam;

// Saves g_pRunner and g_pThis and puts them back when it goes out of scope; every nested run
// (an event sent from native code, "eval", a member function used as a value) runs inside one.
// Nested runs are limited in depth, so a script cannot recurse through native code until the
// native stack runs out.
class NestedRunScope {
 public:
  NestedRunScope();
  ~NestedRunScope();
  NestedRunScope(const NestedRunScope&) = delete;
  NestedRunScope& operator=(const NestedRunScope&) = delete;
  // False when this run would nest too deeply (reported already).
  bool Allowed() const { return m_bAllowed; }

 private:
  CRunner* m_pRunner;
  CObject* m_pThis;
  bool m_bAllowed;
};
constexpr int kMaxNestedRuns = 64;

// Sends an event or calls a script function by name on an object: the function is looked up on
// the object, its class and its scene parents; a missing function is not an error (false).
// The runner takes over the caller's references to the arguments.
bool CallFunction(CObject* pObject, const char* szFunc, int nParam = 0, CObject** rgParam = nullptr);
// Compiles script text as statements and runs it on the object ("eval"); false on a syntax
// error (reported by the compiler).
bool ExecuteScript(CObject* pObject, const char* szScript);
// An instance of the script class of that name, else a node of the registered class; null when
// neither exists. The arguments stay owned by the caller.
CObject* CreateNewObject(const char* pchClassName, int cchClassName, CObject** rgparam, int nParam);

// How long scripts may run, for tests and fuzzing: every backward jump and every call of a
// script function spends one step, and once none is left the run fails with "script ran too
// long". Negative (the default) is no limit. Set it through SetScriptStepBudget.
extern int64_t g_nScriptStepBudget;
void SetScriptStepBudget(int64_t nSteps);
// How many bytes of strings and arrays scripts may make, for fuzzing: once they are spent the
// run fails with "script ran too long" at its next backward jump or call. Negative (the
// default) is no limit. A step can make only a bounded amount (the largest string or array), so
// with both budgets set the work of a run is bounded, not just its jumps and calls.
extern int64_t g_nScriptByteBudget;
void SetScriptByteBudget(int64_t nBytes);
inline void SpendScriptBytes(int64_t nBytes) {
  if (g_nScriptByteBudget > 0) g_nScriptByteBudget = nBytes < g_nScriptByteBudget ? g_nScriptByteBudget - nBytes : 0;
}

// The program has been asked to end (SIGTERM, SIGINT, the window's close button). Set by the
// host, also from a signal handler. The stack machine looks at it at every backward jump and
// every call of a script function and ends the running script with a runtime error, so a script
// that never returns cannot keep the program from ending.
extern volatile std::sig_atomic_t g_bQuitRequested;
// Installed by the host: looks for a quit request waiting in the window's event queue (leaving
// every event there for the main loop) and says whether there is one. A script that runs long
// calls it now and then, so the close button works while a script spins.
extern bool (*g_pfnPollQuitRequest)();

// Reports through the running machine, or as a line of its own when no script runs.
void RuntimeError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Runtime-error lines written to standard error so far in this run (20 are written).
int RuntimeErrorCount();
// A new run's count of runtime-error lines (part of Script_Reset).
void ResetRuntimeErrorCount();
constexpr int kMaxRuntimeErrorLines = 20;
