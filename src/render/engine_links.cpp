#include "render/engine_links.h"

#include "render/corvane.h"

const char* (*g_pfnEngineSkinDir)() = nullptr;

int g_bEdgeAntialiasOverride = 0;

const char* EngineSkinDir() { return g_pfnEngineSkinDir ? g_pfnEngineSkinDir() : nullptr; }
const char* EngineXipDir() { return "Q:\\Xips\\"; }
