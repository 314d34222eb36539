// What the archives, the texture loader and the texture caches take from the application
// core: the engine clock and the current skin folder. Without a hook the clock is the graphics
// facade's (CorvaneGetNow) and there is no skin until the application core installs its
// accessor; tests install their own. The device is always the facade's (CorvaneGetD3DDev).
#pragma once

typedef double XTIME;

extern XTIME (*g_pfnEngineNow)();
extern const char* (*g_pfnEngineSkinDir)();

// The engine clock of the current frame (seconds).
XTIME EngineNow();
// The current skin folder ("Q:\Skins\Stock\", ending in a separator), or null.
const char* EngineSkinDir();
// The folder of the dashboard's archives, "Q:\Xips\".
const char* EngineXipDir();

// Set by every draw of a named material (1 for the tube materials, else 0); while it is 0,
// meshes of more than 800 triangles draw with multisampling instead of edge antialiasing.
extern int g_bEdgeAntialiasOverride;
