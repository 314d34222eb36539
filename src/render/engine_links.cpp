/*
 * Passes the host's skin and archive folders to the renderer and holds the edge-antialias
 * override.
 */
#include "render/engine_links.h"

#include "host/dashapp.h"
#include "host/dashinit.h"

int g_bEdgeAntialiasOverride = 0;

const char* EngineSkinDir() { return g_sSkinDir; }
const char* EngineXipDir() { return g_sXipDir ? g_sXipDir : "Q:\\Xips\\"; }
