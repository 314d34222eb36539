// What the archives, the texture loader and the texture caches take from the application
// core: the current skin folder (there is none until the application core installs its
// accessor; tests install their own) and the archive folder. The clock and the device are the
// graphics facade's (CorvaneGetNow, CorvaneGetD3DDev).
#pragma once

extern const char* (*g_pfnEngineSkinDir)();

// The current skin folder ("Q:\Skins\Stock\", ending in a separator), or null.
const char* EngineSkinDir();
// The folder of the dashboard's archives, "Q:\Xips\".
const char* EngineXipDir();

// Set by every draw of a named material (1 for the tube materials, else 0); while it is 0,
// meshes of more than 800 triangles draw with multisampling instead of edge antialiasing.
extern int g_bEdgeAntialiasOverride;
