/*
 * Storage for the core's folder texts and skin settings; the archive and font getters fall back to
 * fixed folders until set.
 */
#include "base/engine_links.h"

char* g_sSkinDir = nullptr;
char* g_sXipDir = nullptr;
char* g_sFontDir = nullptr;
CSettingsFile* g_pSkinSettings = nullptr;
int g_bEdgeAntialiasOverride = 0;

const char* EngineSkinDir() { return g_sSkinDir; }
const char* EngineXipDir() { return g_sXipDir ? g_sXipDir : "Q:\\Xips\\"; }
const char* EngineFontDir() { return g_sFontDir ? g_sFontDir : "Q:\\Fonts\\"; }
