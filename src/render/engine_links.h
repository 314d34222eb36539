// What the archives, the texture loader and the texture caches take from the graphics facade
// and the application core: the engine clock, the device and the current skin folder. Without
// a hook the clock and the device are the graphics facade's (CorvaneGetNow, CorvaneGetD3DDev)
// and there is no skin until the application core installs its accessor; tests install their
// own.
#pragma once

class IDirect3DDevice8;
typedef double XTIME;

extern XTIME (*g_pfnEngineNow)();
extern IDirect3DDevice8* (*g_pfnEngineDevice)();
extern const char* (*g_pfnEngineSkinDir)();

// The engine clock of the current frame (seconds).
XTIME EngineNow();
// The device, or null before it exists.
IDirect3DDevice8* EngineDevice();
// The current skin folder ("Q:\Skins\Stock\", ending in a separator), or null.
const char* EngineSkinDir();
// The folder of the dashboard's archives, "Q:\Xips\".
const char* EngineXipDir();

// Set by every draw of a named material (1 for the tube materials, else 0); while it is 0,
// meshes of more than 800 triangles draw with multisampling instead of edge antialiasing.
extern int g_bEdgeAntialiasOverride;
