#include "render/engine_links.h"

#include "render/corvane.h"

XTIME (*g_pfnEngineNow)() = nullptr;
IDirect3DDevice8* (*g_pfnEngineDevice)() = nullptr;
const char* (*g_pfnEngineSkinDir)() = nullptr;

int g_bEdgeAntialiasOverride = 0;

XTIME EngineNow() { return g_pfnEngineNow ? g_pfnEngineNow() : CorvaneGetNow(); }
IDirect3DDevice8* EngineDevice() { return g_pfnEngineDevice ? g_pfnEngineDevice() : CorvaneGetD3DDev(); }
const char* EngineSkinDir() { return g_pfnEngineSkinDir ? g_pfnEngineSkinDir() : nullptr; }
const char* EngineXipDir() { return "Q:\\Xips\\"; }
