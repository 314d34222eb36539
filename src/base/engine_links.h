// What the archives, the texture loader and the texture caches read of the application core's
// folders, and the one render flag they share with the material registry. The dashboard's
// start-up and skin code (host/dashapp.cpp, host/dashinit.cpp) writes the folders.
#pragma once

class CSettingsFile;

extern char* g_sSkinDir;  // "Q:\Skins\<name>\"; null without a skin
extern char* g_sXipDir;   // "Q:\Xips\"
extern char* g_sFontDir;  // "Q:\Fonts\"
// The current skin's settings file, open for reading; null without a skin. The material
// registry colours its recipes from it.
extern CSettingsFile* g_pSkinSettings;

// The current skin folder (g_sSkinDir: "Q:\Skins\Stock\", ending in a separator), or null.
const char* EngineSkinDir();
// The folder of the dashboard's archives (g_sXipDir), "Q:\Xips\" also before it is set.
const char* EngineXipDir();
// The font folder (g_sFontDir), "Q:\Fonts\" also before it is set.
const char* EngineFontDir();

// Set by every draw of a named material (1 for the tube materials, else 0); while it is 0,
// meshes of more than 800 triangles draw with multisampling instead of edge antialiasing.
extern int g_bEdgeAntialiasOverride;
