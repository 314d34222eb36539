#include "render/engine_links.h"

#include "render/corvane.h"

XTIME (*g_pfnEngineNow)() = nullptr;
const char* (*g_pfnEngineSkinDir)() = nullptr;

int g_bEdgeAntialiasOverride = 0;

XTIME EngineNow() { return g_pfnEngineNow ? g_pfnEngineNow() : CorvaneGetNow(); }
const char* EngineSkinDir() { return g_pfnEngineSkinDir ? g_pfnEngineSkinDir() : nullptr; }
const char* EngineXipDir() { return "Q:\\Xips\\"; }
