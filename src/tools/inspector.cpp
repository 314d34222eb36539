/*
 * The scene inspector's tree walks, text matching and draw-record arithmetic, kept apart from any
 * drawing. Each walk descends through CGroup children, treats a child that is not a node as null
 * and stops past kMaxTreeDepth. The DEF-name and filter lookups carry a stack of the script
 * instances met on the way down: an instance is pushed on entering it and popped on leaving. A
 * name is asked of the root instance first, then of the nearest instance upward. The remaining
 * functions build the selection's screen rectangle, word a draw's colour, place the hover tooltip
 * and drop a selection the running scene no longer holds.
 */
#include "tools/inspector.h"

#include "host/dashapp.h"
#include "render/device.h"
#include "script/class.h"
#include "script/group.h"
#include "script/instance.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

// Starts empty, and an empty filter lets every node through, so the whole tree shows until the
// search field is typed into.
char g_treeFilter[128] = "";

namespace {

CGroup* AsGroup(CCorvaneNode* node) { return dynamic_cast<CGroup*>(node); }

// A child that is not a node comes back null, and every recursive caller stops at its own null
// check.
CCorvaneNode* ChildAt(CGroup* group, int i) {
  CObject* child = group->m_children.GetNode(i);
  return IsNode(child) ? static_cast<CCorvaneNode*>(child) : nullptr;
}

// The instances on the way down from the root to the node (the root and the node excluded),
// nearest last; false when the node is not in the tree.
bool InstancesAbove(CCorvaneNode* at, CCorvaneNode* node, int depth, std::vector<CInstance*>* above) {
  // The depth limit ends the search when the tree is deeper than the inspector walks, as if the
  // node were not in it.
  if (!at || depth > kMaxTreeDepth) return false;
  if (at == node) return true;
  CGroup* group = AsGroup(at);
  if (!group) return false;
  CInstance* instance = depth > 0 ? dynamic_cast<CInstance*>(at) : nullptr;  // the root is asked first anyway
  if (instance) above->push_back(instance);
  for (int i = 0; i < group->m_children.GetLength(); ++i) {
    if (InstancesAbove(ChildAt(group, i), node, depth + 1, above)) return true;
  }
  // A branch that does not hold the node takes its instance back off. On success nothing is
  // popped, so `above` ends holding exactly the path from the root down to the node.
  if (instance) above->pop_back();
  return false;
}

}  // namespace

bool SubtreeMatchesFilterAbove(CCorvaneNode* node, CInstance* root, const char* filter, std::vector<CInstance*>* above,
                               int depth) {
  if (!filter || !*filter) return true;
  if (!node || depth > kMaxTreeDepth) return false;
  // A node matches on its shown class name or its DEF name. Once either matches, its descendants
  // are not visited.
  if (MatchesFilter(NodeClassName(node), filter) || MatchesFilter(FindNodeDefNameAbove(node, root, *above), filter))
    return true;
  CGroup* group = AsGroup(node);
  if (!group) return false;
  // The root is left off the stack because FindNodeDefNameAbove always asks it first.
  CInstance* instance = node != root ? dynamic_cast<CInstance*>(node) : nullptr;
  if (instance) above->push_back(instance);
  bool found = false;
  // The loop stops at the first matching child. The pop below still runs, so the stack comes back
  // as it went in, even on a match.
  for (int i = 0; i < group->m_children.GetLength() && !found; ++i)
    found = SubtreeMatchesFilterAbove(ChildAt(group, i), root, filter, above, depth + 1);
  if (instance) above->pop_back();
  return found;
}

// The node itself is counted. For example, a visible root group with two leaf children, one
// hidden, gives total 3, visible 2 and groups 1.
void CountNodes(CCorvaneNode* node, int& total, int& visible, int& groups, int depth) {
  if (!node || depth > kMaxTreeDepth) return;
  ++total;
  if (node->m_visible) ++visible;
  CGroup* group = AsGroup(node);
  if (!group) return;
  ++groups;
  for (int i = 0; i < group->m_children.GetLength(); ++i) CountNodes(ChildAt(group, i), total, visible, groups, depth + 1);
}

void SetVisibilityRecursive(CCorvaneNode* node, bool visible, int depth) {
  if (!node || depth > kMaxTreeDepth) return;
  node->m_visible = visible;
  CGroup* group = AsGroup(node);
  if (!group) return;
  for (int i = 0; i < group->m_children.GetLength(); ++i) SetVisibilityRecursive(ChildAt(group, i), visible, depth + 1);
}

const char* FindNodeDefNameInInstance(CCorvaneNode* node, CInstance* instance) {
  if (!node || !instance || !instance->m_pClass || !instance->m_pClass->m_members) return nullptr;
  for (const CDefine* d = instance->m_pClass->m_members->m_firstDefine; d; d = d->m_next) {
    // Only defines whose node is a member name a variable slot. The slot's value is compared with
    // the node by pointer, and the first define in list order wins.
    if (!d->m_node || d->m_node->m_obj != objMember) continue;
    const int index = static_cast<const CMember*>(d->m_node)->m_nMember;
    if (index >= 0 && index < instance->m_vars.GetLength() && instance->m_vars.GetNode(index) == node) return d->Name();
  }
  return nullptr;
}

const char* FindNodeDefNameAbove(CCorvaneNode* node, CInstance* root, const std::vector<CInstance*>& above) {
  if (!node) return nullptr;
  if (const char* name = FindNodeDefNameInInstance(node, root)) return name;
  for (auto it = above.rbegin(); it != above.rend(); ++it) {
    if (const char* name = FindNodeDefNameInInstance(node, *it)) return name;
  }
  return nullptr;
}

const char* FindNodeDefName(CCorvaneNode* node, CInstance* root) {
  if (!node) return nullptr;
  std::vector<CInstance*> above;
  // A node outside the tree leaves `above` empty, so it is looked up in the root instance alone.
  if (!InstancesAbove(root, node, 0, &above)) above.clear();
  return FindNodeDefNameAbove(node, root, above);
}

bool MatchesFilter(const char* text, const char* filter) {
  if (!filter || !*filter) return true;
  if (!text) return false;
  const size_t n = std::strlen(filter);
  // This is a plain substring search from each starting character of the text. For example, "tra"
  // against "Transform" matches at the first character. A text shorter than the filter reaches its
  // terminator before i reaches n, so it never matches.
  for (const char* p = text; *p; ++p) {
    size_t i = 0;
    while (i < n && p[i] &&
           std::tolower(static_cast<unsigned char>(p[i])) == std::tolower(static_cast<unsigned char>(filter[i])))
      ++i;
    if (i == n) return true;
  }
  return false;
}

bool SubtreeMatchesFilter(CCorvaneNode* node, CInstance* root, const char* filter) {
  if (!filter || !*filter) return true;
  if (!node) return false;
  std::vector<CInstance*> above;
  if (!InstancesAbove(root, node, 0, &above)) above.clear();
  return SubtreeMatchesFilterAbove(node, root, filter, &above, 0);
}

const char* NodeClassName(CCorvaneNode* node) {
  if (!node) return "";
  CNodeClass* cls = node->GetNodeClass();
  if (!cls) return "";
  if (auto* instance = dynamic_cast<CInstance*>(node)) {
    // A script class is registered under a name no scene can use; the class table knows the
    // name the scene gave it.
    if (g_classes) {
      for (const CDefine* d = g_classes->m_firstDefine; d; d = d->m_next) {
        if (d->m_node == instance->m_pClass) return d->Name();
      }
    }
  }
  return cls->m_szClassName ? cls->m_szClassName : "";
}

bool SelectionHighlightRect(const IDirect3DDevice8& dev, const void* node, HighlightRect* out) {
  if (!node) return false;
  // The rectangle starts inverted, so the first matching record sets all four sides. `out` is
  // written even when the result is false.
  HighlightRect r{1e9f, 1e9f, -1e9f, -1e9f, 0};
  for (int i = 0; i < dev.m_drawRecordCount; ++i) {
    const IDirect3DDevice8::DrawRecord& record = dev.m_drawRecords[i];
    if (record.sceneNode != node) continue;
    r.minX = std::min(r.minX, record.screenMinX);
    r.minY = std::min(r.minY, record.screenMinY);
    r.maxX = std::max(r.maxX, record.screenMaxX);
    r.maxY = std::max(r.maxY, record.screenMaxY);
    ++r.draws;
  }
  *out = r;
  // For example, records spanning x 10 to 11 give a width of 1, so no highlight is drawn.
  return r.draws > 0 && r.maxX - r.minX >= 2.0f && r.maxY - r.minY >= 2.0f;
}

TooltipBox PlaceTooltipBox(float mouseX, float mouseY, float width, float height, float displayWidth,
                           float displayHeight) {
  // Clear of the mouse's arrow, which points up and left: more room below it than beside it.
  constexpr float kRight = 10.0f, kBelow = 12.0f, kLeft = 4.0f, kAbove = 4.0f;
  const auto place = [](float mouse, float size, float display, float after, float before) {
    float at = mouse + after;
    // For example, mouse x 790, width 100 and display 800 first give 800. That runs past the edge,
    // so the box flips to 790 - 4 - 100 = 686. A box wider than the display clamps to 0.
    if (at + size > display) at = mouse - before - size;
    return std::max(0.0f, std::min(at, display - size));
  };
  return TooltipBox{place(mouseX, width, displayWidth, kRight, kLeft),
                    place(mouseY, height, displayHeight, kBelow, kAbove)};
}

void ValidateSelection(IDirect3DDevice8* dev) {
  if (!dev || !dev->m_inspectorSelectedNode) return;
  CObject* selected = static_cast<CCorvaneNode*>(dev->m_inspectorSelectedNode);
  // With no scene loaded, g_pObject is null and any selection is cleared.
  if (g_pObject && HoldsNode(g_pObject, selected)) return;
  dev->m_inspectorSelectedNode = nullptr;
}

std::string DrawnColourText(const IDirect3DDevice8::DrawRecord& record) {
  const auto colour = [](const char* what, D3DCOLOR c) {
    char text[96];
    // D3DCOLOR packs alpha, red, green and blue from the high byte down. For example, 0x80FF0000
    // reads "1.00, 0.00, 0.00 (alpha 0.50)".
    std::snprintf(text, sizeof(text), "%s %.2f, %.2f, %.2f (alpha %.2f)", what, ((c >> 16) & 0xFF) / 255.0,
                  ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, (c >> 24) / 255.0);
    return std::string(text);
  };
  std::string source;
  switch (record.colorSource) {
    case 0: source = "falloff colours"; break;
    case 1: source = "vertex colours"; break;
    case 2: source = colour("texture factor", record.texFactor); break;
    case 3: source = "white"; break;
    // Any colour source above 3 is worded as the material's diffuse colour.
    default: source = colour("material diffuse", record.matDiffuse); break;
  }
  switch (record.fragColorOp) {
    // Operation 1 drops the colour source and names the texture alone.
    case 1: return "texture";
    case 2: return source + " x texture";
    case 3: return source + " + texture";
    default: return source;
  }
}
