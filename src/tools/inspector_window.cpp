// The drawing of the "Inspector" window and of the selection highlight: the tree walks and the
// decisions are in inspector.cpp; this file lays them out and turns clicks into changes.
#include "host/dashapp.h"
#include "host/host_frame.h"
#include "host/host_state.h"
#include "render/device.h"
#include "render/texture.h"
#include "render/texture_node.h"
#include "render/view_box.h"
#include "scene/maxmat.h"
#include "scene/mesh.h"
#include "scene/shape.h"
#include "scene/transform.h"
#include "script/class.h"
#include "script/instance.h"
#include "script/string_object.h"
#include "script/values.h"
#include "tools/inspector.h"
#include "tools/ui_probe.h"
#include "tools/window_place.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The text colours of the tree's rows, the detail headings, the hints and the missing-scene
// warning.
const ImVec4 kVisibleGreen(0.3f, 0.9f, 0.3f, 1.0f);
const ImVec4 kHiddenGrey(0.5f, 0.5f, 0.5f, 1.0f);
const ImVec4 kDimGrey(0.4f, 0.4f, 0.4f, 1.0f);
const ImVec4 kSelectedYellow(1.0f, 1.0f, 0.2f, 1.0f);
const ImVec4 kDefColour(0.4f, 1.0f, 0.8f, 1.0f);
const ImVec4 kGroupColour(0.6f, 0.9f, 0.6f, 1.0f);
const ImVec4 kHeadingGrey(0.7f, 0.7f, 0.7f, 1.0f);
const ImVec4 kMaterialGreen(0.6f, 1.0f, 0.6f, 1.0f);
const ImVec4 kNodeValue(0.6f, 0.8f, 0.6f, 1.0f);
const ImVec4 kHintGrey(0.45f, 0.45f, 0.45f, 1.0f);
const ImVec4 kNoSceneRed(1.0f, 0.4f, 0.4f, 1.0f);
// A draw without a texture.
const char kNoTexture[] = "(no texture)";

// The device keeps the selection as an untyped pointer; it is cast back to a node here.
CCorvaneNode* Selected(IDirect3DDevice8* dev) { return static_cast<CCorvaneNode*>(dev->m_inspectorSelectedNode); }

int DrawsOf(const IDirect3DDevice8& dev, const void* node) {
  int n = 0;
  // Each comparison adds 1 when true, so n is the number of records this node drew this frame.
  for (int i = 0; i < dev.m_drawRecordCount; ++i) n += dev.m_drawRecords[i].sceneNode == node;
  return n;
}

// Debug mode ends with the window: recording, the selection and the hover go.
void LeaveDebugMode(IDirect3DDevice8* dev) {
  // ToggleDebugMode flips the mode, so it is called only while the mode is on. Otherwise closing
  // the window would switch debug mode back on.
  if (g_debugMode) host::ToggleDebugMode();
  dev->m_inspectorEnabled = false;
  dev->m_inspectorSelectedNode = nullptr;
  // A hit of -1 is below 0, so HoveredRecord finds nothing until picking sets a new one.
  dev->m_inspectorHitID = -1;
}

void VisibilityMenuItems(CCorvaneNode* node, IDirect3DDevice8* dev, CGroup* parent) {
  if (ImGui::MenuItem("Select")) dev->m_inspectorSelectedNode = node;
  if (ImGui::MenuItem(node->m_visible ? "Hide" : "Show")) node->m_visible = !node->m_visible;
  if (!dynamic_cast<CGroup*>(node)) return;
  ImGui::Separator();
  if (ImGui::MenuItem("Show All Children")) SetVisibilityRecursive(node, true, 0);
  if (ImGui::MenuItem("Hide All Children")) SetVisibilityRecursive(node, false, 0);
  // Solo and unsolo change the siblings, so they need a parent group.
  const bool solo = ImGui::MenuItem("Solo (hide siblings)");
  const bool unsolo = ImGui::MenuItem("Unsolo (show siblings)");
  // Both solo items are drawn even for the root, which has no parent; picking either there changes
  // nothing.
  if (!parent || (!solo && !unsolo)) return;
  for (int i = 0; i < parent->m_children.GetLength(); ++i) {
    CObject* sibling = parent->m_children.GetNode(i);
    // Only node siblings change. For example, solo on B among A, B and C hides A and C and shows
    // B, while unsolo shows all three.
    if (IsNode(sibling)) static_cast<CCorvaneNode*>(sibling)->m_visible = unsolo || sibling == node;
  }
}

// One row per node: an eye button, the tree entry and its context menu. Children are drawn only
// while their group is open. `above` is used as a stack, as in inspector.cpp, so each row's DEF
// name costs no walk from the root.
void RenderNodeTree(CCorvaneNode* node, CInstance* root, IDirect3DDevice8* dev, const char* filter, int depth,
                    CGroup* parent, std::vector<CInstance*>* above) {
  if (!node || depth > kMaxTreeDepth) return;
  const bool filtering = filter && *filter;
  const char* className = NodeClassName(node);
  const char* defName = FindNodeDefNameAbove(node, root, *above);
  // While filtering, a subtree with no match anywhere in it draws nothing, not even its eye
  // button.
  if (filtering && !SubtreeMatchesFilterAbove(node, root, filter, above, depth)) return;
  // A row shown only because something below it matches is dimmed further down.
  const bool matchesItself = !filtering || MatchesFilter(className, filter) || MatchesFilter(defName, filter);
  CGroup* group = dynamic_cast<CGroup*>(node);
  const bool selected = Selected(dev) == node;

  char label[512];
  if (defName) {
    // The "##%p" suffix gives each node its own ImGui ID, so two nodes with the same name keep
    // separate open and selected state.
    std::snprintf(label, sizeof(label), "%s (%s)##%p", defName, className, static_cast<void*>(node));
  } else {
    std::snprintf(label, sizeof(label), "%s##%p", className, static_cast<void*>(node));
  }
  // The probe name uses the DEF or class name, so two like-named nodes share a probe name even
  // though their ImGui IDs differ.
  const std::string probe = std::string("tree:") + (defName ? defName : className);

  ImGui::PushID(node);
  ImGui::PushStyleColor(ImGuiCol_Text, node->m_visible ? kVisibleGreen : kHiddenGrey);
  // "*" marks a visible node and hides it when clicked; "o" shows a hidden one.
  if (ImGui::SmallButton(node->m_visible ? "*" : "o")) node->m_visible = !node->m_visible;
  ImGui::PopStyleColor();
  ui::ProbeItem(probe + ":eye");
  ImGui::SameLine();

  ImVec4 colour = ImGui::GetStyleColorVec4(ImGuiCol_Text);
  // The order sets the priority: selected beats hidden, hidden beats a filter miss, and a filter
  // miss beats the DEF and group colours.
  if (!node->m_visible && !selected) {
    colour = kDimGrey;
  } else if (selected) {
    colour = kSelectedYellow;
  } else if (filtering && !matchesItself) {
    colour = kDimGrey;
  } else if (defName) {
    colour = kDefColour;
  } else if (group) {
    colour = kGroupColour;
  }

  ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_SpanAvailWidth;
  if (selected) flags |= ImGuiTreeNodeFlags_Selected;
  if (group) {
    flags |= ImGuiTreeNodeFlags_OpenOnArrow;
    if (group->m_children.GetLength() == 0) flags |= ImGuiTreeNodeFlags_Leaf;
    // Rows open by default on the first two levels, and at every level while filtering so matches
    // deep down appear. ImGui applies this only to a node with no stored open state.
    if (depth < 2 || filtering) flags |= ImGuiTreeNodeFlags_DefaultOpen;
  } else {
    // A plain leaf pushes nothing on the ImGui tree stack, which is why TreePop below runs only
    // for an open group. An empty group is a leaf that still pushes.
    flags |= ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen;
  }
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  const bool open = ImGui::TreeNodeEx(label, flags);
  ImGui::PopStyleColor();
  ui::ProbeItem(probe);
  // The flag is cleared on the first use, so the tree scrolls to the selection once and then
  // scrolls freely.
  if (selected && g_scrollToSelected) {
    ImGui::SetScrollHereY(0.5f);
    g_scrollToSelected = false;
  }
  // A click on the arrow only opens or closes the row; it does not select.
  if (ImGui::IsItemClicked() && !ImGui::IsItemToggledOpen()) dev->m_inspectorSelectedNode = node;
  ui::KeepPopupInside("##nodemenu");
  if (ImGui::BeginPopupContextItem("##nodemenu")) {
    VisibilityMenuItems(node, dev, parent);
    ImGui::EndPopup();
  }

  if (group && open) {
    // The root is not pushed because it is always asked first.
    CInstance* instance = node != root ? dynamic_cast<CInstance*>(node) : nullptr;
    if (instance) above->push_back(instance);
    // Children are read one at a time: a click above may have changed the list.
    for (int i = 0; i < group->m_children.GetLength(); ++i) {
      CObject* child = group->m_children.GetNode(i);
      if (IsNode(child)) RenderNodeTree(static_cast<CCorvaneNode*>(child), root, dev, filter, depth + 1, group, above);
    }
    if (instance) above->pop_back();
    ImGui::TreePop();
  }
  ImGui::PopID();
}

void ShowTransform(CTransform* t) {
  ImGui::TextColored(kHeadingGrey, "%s", "Transform");
  ImGui::Text("  Pos:   %.2f, %.2f, %.2f", t->m_translation.x, t->m_translation.y, t->m_translation.z);
  ImGui::Text("  Scale: %.2f, %.2f, %.2f", t->m_scale.x, t->m_scale.y, t->m_scale.z);
  ImGui::Text("  Rot:   %.2f, %.2f, %.2f, %.2f", t->m_rotation.x, t->m_rotation.y, t->m_rotation.z, t->m_rotation.w);
  if (t->m_alpha != 1.0f) ImGui::Text("  Alpha: %.2f", t->m_alpha);
}

void ShowShape(const IDirect3DDevice8& dev, CShape* shape) {
  ImGui::TextColored(kHeadingGrey, "%s", "Shape");
  if (auto* appearance = dynamic_cast<CAppearance*>(shape->m_appearance)) {
    // A named material's recipe sets the colours itself: its own Material values go unused.
    if (auto* named = dynamic_cast<CMaxMaterial*>(appearance->m_material)) {
      ImGui::Text("  Material: %s (MaxMaterial)", named->m_name ? named->m_name : "");
      ui::ProbeItem("material");
    } else if (auto* material = dynamic_cast<CMaterial*>(appearance->m_material)) {
      const D3DXVECTOR3& d = material->m_diffuseColor;
      const D3DXVECTOR3& e = material->m_emissiveColor;
      ImGui::Text("  Diffuse:  %.2f, %.2f, %.2f", d.x, d.y, d.z);
      ImGui::Text("  Emissive: %.2f, %.2f, %.2f", e.x, e.y, e.z);
      if (material->m_transparency > 0.0f) ImGui::Text("  Transparency: %.2f", material->m_transparency);
    }
    if (appearance->m_texture) {
      auto* texture = dynamic_cast<CTexture*>(appearance->m_texture);
      auto* image = dynamic_cast<CImageTexture*>(appearance->m_texture);
      const char* name = image && image->m_url ? image->m_url
                         : IsNode(appearance->m_texture)
                             ? NodeClassName(static_cast<CCorvaneNode*>(appearance->m_texture))
                             : "";
      ImGui::Text("  Texture: %s", name);
      // Only a surface the node already has is shown; the inspector never loads one.
      IDirect3DTexture8* surface = texture ? texture->m_pSurface : nullptr;
      if (surface && surface->m_glTexture) {
        ImGui::SameLine();
        ImGui::TextColored(kHiddenGrey, "%dx%d", static_cast<int>(surface->m_width), static_cast<int>(surface->m_height));
        // The height is clamped to at least 1. For example, a 256x128 surface gives aspect 2 and a
        // 128 by 64 thumbnail, narrowed to the available width when that is less.
        const float aspect =
            surface->m_width == 0 ? 1.0f : static_cast<float>(surface->m_width) / static_cast<float>(std::max(1u, surface->m_height));
        const float height = 64.0f;
        const float width = std::min(height * aspect, ImGui::GetContentRegionAvail().x);
        // The surface's GL texture name is handed to ImGui as its texture id.
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(surface->m_glTexture)), ImVec2(width, height));
      }
    }
  }
  // What the colour of its first draw this frame came from.
  for (int i = 0; i < dev.m_drawRecordCount; ++i) {
    if (dev.m_drawRecords[i].sceneNode != shape) continue;
    ImGui::Text("  Drawn: %s", DrawnColourText(dev.m_drawRecords[i]).c_str());
    ui::ProbeItem("drawn");
    break;
  }
  if (shape->m_geometry) {
    const char* geometry =
        IsNode(shape->m_geometry) ? NodeClassName(static_cast<CCorvaneNode*>(shape->m_geometry)) : "";
    ImGui::Text("  Geometry: %s", geometry);
    if (auto* mesh = dynamic_cast<CMeshNode*>(shape->m_geometry)) ImGui::Text("  Mesh: %s", mesh->m_url ? mesh->m_url : "");
  }
}

void ShowVariables(CInstance* instance) {
  if (!instance->m_pClass || !instance->m_pClass->m_members || instance->m_vars.GetLength() == 0) return;
  if (!ImGui::CollapsingHeader("Script Variables", ImGuiTreeNodeFlags_DefaultOpen)) return;
  // The members are found the same way as in FindNodeDefNameInInstance. Each slot's value is shown
  // by its object type.
  for (const CDefine* d = instance->m_pClass->m_members->m_firstDefine; d; d = d->m_next) {
    if (!d->m_node || d->m_node->m_obj != objMember) continue;
    const int index = static_cast<const CMember*>(d->m_node)->m_nMember;
    if (index < 0 || index >= instance->m_vars.GetLength()) continue;
    CObject* value = instance->m_vars.GetNode(index);
    const char* name = d->Name();
    if (!value || value->m_obj == objNull) {
      ImGui::TextColored(kHiddenGrey, "  %s: null", name);
    } else if (value->m_obj == objNumber) {
      ImGui::Text("  %s: %.4g", name, static_cast<double>(static_cast<CNumObject*>(value)->m_value));
    } else if (value->m_obj == objString) {
      const auto* text = static_cast<CStrObject*>(value);
      // Longer strings show their first 40 characters and an ellipsis.
      if (text->GetLength() > 40) {
        ImGui::Text("  %s: \"%.40s...\"", name, text->GetSz());
      } else {
        ImGui::Text("  %s: \"%s\"", name, text->GetSz());
      }
    } else if (IsNode(value)) {
      const char* cls = NodeClassName(static_cast<CCorvaneNode*>(value));
      ImGui::TextColored(kNodeValue, "  %s: [%s]", name, *cls ? cls : "node");
    } else {
      ImGui::TextColored(kHiddenGrey, "  %s: (type %d)", name, static_cast<int>(value->m_obj));
    }
  }
}

void ShowSelection(IDirect3DDevice8* dev, CCorvaneNode* node, CInstance* root) {
  const char* className = NodeClassName(node);
  const char* defName = FindNodeDefName(node, root);
  if (defName) {
    ImGui::TextColored(kSelectedYellow, "%s (%s)", defName, className);
  } else {
    ImGui::TextColored(kSelectedYellow, "%s", className);
  }
  ui::ProbeItem("selected");
  if (ImGui::SmallButton(node->m_visible ? "Hide" : "Show")) node->m_visible = !node->m_visible;
  ImGui::SameLine();
  // Deselect returns at once, so nothing after it is drawn for a node that is no longer selected.
  if (ImGui::SmallButton("Deselect")) {
    dev->m_inspectorSelectedNode = nullptr;
    return;
  }
  ui::ProbeItem("Deselect");
  const int draws = DrawsOf(*dev, node);
  if (draws > 0) {
    ImGui::SameLine();
    ImGui::TextColored(kHiddenGrey, "(%d draws)", draws);
  }
  // Only the first matching kind in this order is shown for a node.
  if (auto* transform = dynamic_cast<CTransform*>(node)) {
    ShowTransform(transform);
  } else if (auto* shape = dynamic_cast<CShape*>(node)) {
    ShowShape(*dev, shape);
  } else if (auto* instance = dynamic_cast<CInstance*>(node)) {
    ShowVariables(instance);
  } else if (auto* group = dynamic_cast<CGroup*>(node)) {
    ImGui::Text("Children: %d", group->m_children.GetLength());
  }
}

// Whether the pointer is over the program's window (the tooltip is only shown then).
bool MouseOverWindow() {
  if (g_pSDLWindow) {
    int gx = 0, gy = 0, wx = 0, wy = 0, w = 0, h = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(g_pSDLWindow, &wx, &wy);
    SDL_GetWindowSize(g_pSDLWindow, &w, &h);
    // The pointer is compared in screen coordinates. For example, a window at 100, 50 of size 800
    // by 600 with the mouse at x 950 gives 850, which is not below 800, so the pointer is outside.
    return gx - wx >= 0 && gx - wx < w && gy - wy >= 0 && gy - wy < h;
  }
  const ImGuiIO& io = ImGui::GetIO();
  return ImGui::IsMousePosValid() && io.MousePos.x < io.DisplaySize.x && io.MousePos.y < io.DisplaySize.y;
}

// The draw record under the mouse, while recording is on and the mouse is over the scene: not
// over the program's edge, nor over a tool window (the inspector's own rows among them), where
// a tooltip would cover what is about to be clicked.
const IDirect3DDevice8::DrawRecord* HoveredRecord(const IDirect3DDevice8* dev) {
  const int hit = dev->m_inspectorHitID;
  // The hit is an index into this frame's draw records and is checked against their count.
  if (!dev->m_inspectorEnabled || hit < 0 || hit >= dev->m_drawRecordCount) return nullptr;
  if (!MouseOverWindow() || ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow) || ImGui::GetIO().WantCaptureMouse)
    return nullptr;
  return &dev->m_drawRecords[hit];
}

// The details panel: the tallest the details usually are (a shape with its texture's
// thumbnail).
float DetailsHeight() { return ImGui::GetTextLineHeightWithSpacing() * 10.0f + 64.0f; }

}  // namespace

bool g_inspectorOpen = false;

void ToggleInspector() {
  host::ToggleDebugMode();
  // The window follows whatever state the toggle left debug mode in.
  g_inspectorOpen = g_debugMode;
}

void RenderInspectorPanel(IDirect3DDevice8* dev) {
  if (!dev || !g_inspectorOpen) return;
  // This runs before anything below reads the selection, so the panel never shows a node the scene
  // has dropped.
  ValidateSelection(dev);
  ui::WindowPlace place;
  place.size = ImVec2(420.0f, 600.0f);
  place.minSize = ImVec2(300.0f, 200.0f);
  place.maxSize = ImVec2(800.0f, FLT_MAX);
  ui::PlaceNextWindow("Inspector", place);
  // The close box clears g_inspectorOpen inside Begin, so debug mode is left in the same frame the
  // window closes.
  const bool expanded = ImGui::Begin("Inspector", &g_inspectorOpen);
  ui::ProbeItem("Inspector");  // the title bar
  if (!g_inspectorOpen) LeaveDebugMode(dev);
  // ImGui needs End even for a collapsed window.
  if (!expanded) {
    ImGui::End();
    return;
  }
  CInstance* root = g_pObject;

  int total = 0, visible = 0, groups = 0;
  // The counts cover the whole tree every frame, hidden subtrees included. Without a scene they
  // stay 0.
  CountNodes(root, total, visible, groups, 0);
  ImGui::Text("Draw: %d | Nodes: %d/%d | Groups: %d", dev->m_drawRecordCount, visible, total, groups);
  ui::ProbeItem("counts");
  ImGui::SameLine();
  if (ImGui::SmallButton(g_wireframe ? "Wire:ON" : "Wire:OFF")) g_wireframe = !g_wireframe;
  ui::ProbeItem("wire");

  // What is drawn under the mouse, while it is over the scene. The line is always there, so
  // nothing below it moves as the mouse comes and goes.
  const IDirect3DDevice8::DrawRecord* r = HoveredRecord(dev);
  if (r) {
    ImGui::TextColored(kMaterialGreen, "%s", r->matName ? r->matName : "(none)");
    ImGui::SameLine();
    if (r->tex0Name[0]) {
      ImGui::Text("  %s %ux%u", r->tex0Name, static_cast<unsigned>(r->tex0W), static_cast<unsigned>(r->tex0H));
    } else {
      ImGui::TextColored(kHiddenGrey, "  %s", kNoTexture);
    }
    ui::ProbeItem("hover");
  } else {
    ImGui::Dummy(ImVec2(0.0f, ImGui::GetTextLineHeight()));
  }

  // The selected node's details in a panel of one height whatever is selected (its own lines
  // scroll): the tree below stays where it is, under the mouse that selects in it.
  ImGui::Separator();
  // The fixed height keeps the tree's rows at one place on screen when the selection changes.
  ImGui::BeginChild("Details", ImVec2(0.0f, DetailsHeight()), false);
  CCorvaneNode* selected = Selected(dev);
  // The root is needed because FindNodeDefName walks down from it.
  if (selected && root) {
    ShowSelection(dev, selected, root);
  } else {
    ImGui::TextColored(kHintGrey, "%s", "Nothing selected: click a node in the scene or the tree.");
  }
  ImGui::EndChild();
  ui::ProbeItem("details");

  ImGui::Separator();
  ImGui::TextUnformatted("Scene Graph");
  ImGui::SameLine();
  ImGui::TextColored(kHintGrey, "%s", "(* hide, o show)");
  ImGui::SetNextItemWidth(-1.0f);
  // The buffer's size bounds the input at 127 characters and its terminator.
  ImGui::InputTextWithHint("##filter", "Search nodes...", g_treeFilter, sizeof(g_treeFilter));
  ui::ProbeItem("##filter");

  if (root) {
    ImGui::BeginChild("SceneTree");
    std::vector<CInstance*> above;
    // The stack starts empty because the root instance is asked first without being pushed.
    RenderNodeTree(root, root, dev, g_treeFilter, 0, nullptr, &above);
    ImGui::EndChild();
  } else {
    ImGui::TextColored(kNoSceneRed, "%s", "No scene loaded");
  }
  ImGui::End();
}

void DrawSelectionHighlight(IDirect3DDevice8* dev) {
  if (!dev || !dev->m_inspectorSelectedNode || dev->m_drawRecordCount == 0) return;
  // The panel validates too, but it returns early while its window is closed, so the highlight
  // checks the selection itself.
  ValidateSelection(dev);
  HighlightRect rect;
  if (!SelectionHighlightRect(*dev, dev->m_inspectorSelectedNode, &rect)) return;

  ImDrawList* draw = ImGui::GetForegroundDrawList();
  // The angle wraps at 2π, so the outline's alpha swings between 0.2 and 0.8 about every 2.1
  // seconds.
  const float angle = std::fmod(static_cast<float>(ImGui::GetTime()) * 3.0f, 6.283185f);
  const float a = 0.5f + 0.3f * std::sin(angle);
  // The draw records are in the view's pixels; the highlight is drawn in the window's.
  const ImVec2 min(rect.minX + ViewLeftInWindow(), rect.minY + ViewTopInWindow());
  const ImVec2 max(rect.maxX + ViewLeftInWindow(), rect.maxY + ViewTopInWindow());
  draw->AddRect(min, max, IM_COL32(100, 255, 100, static_cast<int>(255.0f * a)), 0.0f, 0, 2.0f);
  draw->AddRectFilled(min, max, IM_COL32(100, 255, 100, 20));

  const IDirect3DDevice8::DrawRecord* r = HoveredRecord(dev);
  if (!r) return;
  char text[300];
  if (r->tex0Name[0]) {
    std::snprintf(text, sizeof(text), "%s\n%s %ux%u", r->matName ? r->matName : "?", r->tex0Name,
                  static_cast<unsigned>(r->tex0W), static_cast<unsigned>(r->tex0H));
  } else {
    std::snprintf(text, sizeof(text), "%s\n%s", r->matName ? r->matName : "?", kNoTexture);
  }
  const ImGuiIO& io = ImGui::GetIO();
  const ImVec2 size = ImGui::CalcTextSize(text);
  // The box is padded by 12 by 8 pixels around the text, which `at` below centres at 6 and 4.
  const TooltipBox box = PlaceTooltipBox(io.MousePos.x, io.MousePos.y, size.x + 12.0f, size.y + 8.0f,
                                         io.DisplaySize.x, io.DisplaySize.y);
  const ImVec2 boxMin(box.x, box.y);
  const ImVec2 boxMax(box.x + size.x + 12.0f, box.y + size.y + 8.0f);
  const ImVec2 at(box.x + 6.0f, box.y + 4.0f);
  draw->AddRectFilled(boxMin, boxMax, IM_COL32(10, 20, 10, 220), 4.0f);
  draw->AddRect(boxMin, boxMax, IM_COL32(80, 200, 80, 180), 4.0f, 0, 1.0f);
  draw->AddText(at, IM_COL32(200, 255, 200, 255), text);
}
