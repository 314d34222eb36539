// The scene inspector: the "Inspector" tool window with the scene tree below the root instance
// (filter, visibility switches, selection) and the selected node's class, DEF name and values,
// and the selection highlight, a pulsing outline around what the selected node drew this frame
// with a tooltip describing the draw under the mouse. Debug mode (F1) turns the device's draw
// records, picking and the window on together.
//
// The selection is the device's m_inspectorSelectedNode. It never dangles: a node being
// destroyed is forgotten by the device (render/device.h), and every frame the selection is
// checked against the running scene, so a node a script or a rebuild took out of the scene is
// deselected.
//
// The tree walks and the matching are plain functions, so they are tested without a window;
// RenderInspectorPanel and DrawSelectionHighlight only draw.
#pragma once

#include "render/device.h"

#include <string>
#include <vector>

class CCorvaneNode;
class CInstance;

// The window is open while set: F1 and the Tools menu (ToggleInspector) set it with debug mode;
// its close box clears it and ends debug mode.
extern bool g_inspectorOpen;
// Debug mode on or off (host::ToggleDebugMode), and the window with it.
void ToggleInspector();
// The window; nothing without a device or while g_inspectorOpen is false.
void RenderInspectorPanel(IDirect3DDevice8* dev);
// The outline and tooltip; the tools' frame calls it only in debug mode with a selected node
// and at least one draw record.
void DrawSelectionHighlight(IDirect3DDevice8* dev);

// Deepest level of the tree the inspector walks (depth counts from 0 at the root).
constexpr int kMaxTreeDepth = 32;
// The search text (127 characters).
extern char g_treeFilter[128];

// Counts the nodes of a subtree: all of them, the visible ones and the groups.
void CountNodes(CCorvaneNode* node, int& total, int& visible, int& groups, int depth);
// Sets m_visible of the node and of every descendant.
void SetVisibilityRecursive(CCorvaneNode* node, bool visible, int depth);
// The DEF name under which the instance's class holds the node, or null.
const char* FindNodeDefNameInInstance(CCorvaneNode* node, CInstance* instance);
// The DEF name under which the root instance, or else the nearest script instance above the
// node in the tree, holds it; null when none does. The instances above are found by walking
// the tree down from the root.
const char* FindNodeDefName(CCorvaneNode* node, CInstance* root);
// The same with the instances above the node already known (nearest last), as the tree drawing
// has them.
const char* FindNodeDefNameAbove(CCorvaneNode* node, CInstance* root, const std::vector<CInstance*>& above);
// True for an empty filter; false for a null text; otherwise whether the filter occurs in the
// text, letter case ignored.
bool MatchesFilter(const char* text, const char* filter);
// Whether the node's class or DEF name matches, or that of any node below it.
bool SubtreeMatchesFilter(CCorvaneNode* node, CInstance* root, const char* filter);
// The same with the instances above the node known (nearest last; the list is used as a stack
// and comes back unchanged), and the node's depth.
bool SubtreeMatchesFilterAbove(CCorvaneNode* node, CInstance* root, const char* filter, std::vector<CInstance*>* above,
                               int depth);
// The name shown for a node's class: a script instance's class name as the script classes
// know it (the start-up class has none: "[class]"), else the node class's name.
const char* NodeClassName(CCorvaneNode* node);

// The union of the screen rectangles of this frame's draw records made by `node`; false when
// it made none or the union is narrower or shorter than 2 pixels.
struct HighlightRect {
  float minX, minY, maxX, maxY;
  int draws;
};
bool SelectionHighlightRect(const IDirect3DDevice8& dev, const void* node, HighlightRect* out);
// Where the hover tooltip's box (`width` x `height`) stands beside the mouse: below and right of
// it, or above or left of it where the box would run out of the program's window there
// (`displayWidth` x `displayHeight`), and pushed inside the window where it fits neither way.
struct TooltipBox {
  float x, y;  // the box's top left corner
};
TooltipBox PlaceTooltipBox(float mouseX, float mouseY, float width, float height, float displayWidth,
                           float displayHeight);
// Clears the selection when its node is no longer part of the scene below the root instance.
void ValidateSelection(IDirect3DDevice8* dev);
// The colour a draw was made with, as the inspector words it: where it came from ("texture
// factor 1.00, 0.96, 0.69 (alpha 1.00)", "material diffuse ...", "vertex colours", "falloff
// colours", "white") and what stage 0 did with its texture (" x texture", " + texture", or the
// texture alone).
std::string DrawnColourText(const IDirect3DDevice8::DrawRecord& record);
