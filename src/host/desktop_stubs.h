// Stand-ins for the components the host calls that other parts of the program build later.
// Each group below is one component; its first line says what replaces it. Each stand-in has
// the real component's name and does the least that component's contract allows.
//
// The definitions are weak symbols: a component that lands defines the same name for real and
// its definition wins at link time. Whoever lands one deletes its group here (and in
// desktop_stubs.cpp) in the same change and includes the component's own header instead.
#pragma once

#include "platform/win32types.h"
#include "render/d3d8_sdl.h"

#include <SDL.h>

// ---- Replaced by the XAP editor. The stand-in only remembers the path of a file that exists
// (so "has a file loaded" means what it will mean for the real editor); it shows nothing ----
extern bool g_xapEditorOpen;
void XapEditor_LoadFile(const char* path);
bool XapEditor_HasBuffer();
bool XapEditor_ConsumeReloadRequest();
void ReloadSceneFromEditor();
void XapEditor_Cleanup();
void RenderXAPEditor();

// ---- Replaced by the scene inspector and the selection highlight ----
extern bool g_inspectorOpen;
void DrawSelectionHighlight(IDirect3DDevice8* dev);
void RenderInspectorPanel(IDirect3DDevice8* dev);
