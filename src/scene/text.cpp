/*
 * Implements the "Text" node, which turns its string into a font mesh and draws it, and a cache of
 * text nodes keyed by string and width. Render first takes any keyboard hand-over text and expands
 * a "<clock>" prefix into the local time. When `translate` is set it translates through the locale
 * hooks. The mesh and its bounds are kept until a property change, new text, a changed clock
 * string or a language change drops them. Advance scrolls a mesh taller than `height`, and Render
 * draws it with a vertical fade plus, near the end, a second copy of the start. GetTextNode evicts
 * the least recently used of ten cached nodes.
 */
#include "scene/text.h"

#include "base/debug.h"
#include "base/memutil.h"
#include "platform/win32time.h"
#include "render/buffers.h"
#include "render/corvane.h"
#include "render/d3dx_mesh.h"
#include "scene/font.h"
#include "scene/text_handover.h"
#include "scene/text_layout.h"
#include "script/date_node.h"

#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

constexpr char kClockPrefix[] = "<clock>";
// The length of kClockPrefix without its terminator; the two must agree.
constexpr int kClockPrefixLength = 7;
// The clock's text: at most 32 characters.
constexpr int kClockTextSize = 33;
// The cache holds ten nodes; an eleventh distinct request evicts one.
constexpr int kTextCacheSize = 10;

// The text in the current language, through the language tables when they are installed.
std::string Translated(const char* szText) {
  // Without the hook, the text is returned unchanged.
  if (!g_localeHooks.translate) return szText;
  // The translation may be longer than the text: a buffer that came back full is grown and the
  // lookup made again.
  std::vector<char> buffer(std::max<size_t>(256, 2 * std::strlen(szText) + 1));
  for (;;) {
    g_localeHooks.translate(szText, buffer.data(), static_cast<int>(buffer.size()), -1);
    const size_t cch = strnlen(buffer.data(), buffer.size());
    // Stops when the result leaves room for more, or when the buffer has reached 1 << 24 bytes,
    // where a possibly truncated result is returned. A 10-character text starts with 256 bytes; a
    // 300-character translation fills it, so the buffer doubles to 512 and the lookup runs again.
    if (cch + 1 < buffer.size() || buffer.size() >= (1u << 24)) return std::string(buffer.data(), cch);
    buffer.resize(buffer.size() * 2);
  }
}

// The local time as the current language writes it ("" when it cannot be formatted).
std::string ClockText() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  SYSTEMTIME local{};
  char sz[kClockTextSize];
  // A failed local-time conversion, a missing hook or a failed format each leave an empty string.
  if (!platform::FileTimeToLocalSystemTime(now, &local) || !g_localeHooks.formatTime ||
      !g_localeHooks.formatTime(sz, sizeof(sz), &local, -1))
    sz[0] = 0;
  return sz;
}

// m_usage is the XTIME of the entry's last hand-out; the smallest value marks the least recently
// used entry.
struct CTextCacheEntry {
  CTextNode* m_pTextNode = nullptr;
  XTIME m_usage = 0;
};
CTextCacheEntry textCache[kTextCacheSize];

}  // namespace

// ---- Text node ----------------------------------------------------------------------------------

const PRD CTextNode::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "Text"),
    PRD_ENTRY(CTextNode, m_text, pt_string, "text"),
    PRD_ENTRY(CTextNode, m_font, pt_string, "font"),
    PRD_ENTRY(CTextNode, m_justify, pt_string, "justify"),
    PRD_ENTRY(CTextNode, m_deviation, pt_number, "deviation"),
    PRD_ENTRY(CTextNode, m_extrusion, pt_number, "extrusion"),
    PRD_ENTRY(CTextNode, m_width, pt_number, "width"),
    PRD_ENTRY(CTextNode, m_translate, pt_boolean, "translate"),
    PRD_ENTRY(CTextNode, m_height, pt_number, "height"),
    PRD_ENTRY(CTextNode, m_scroll, pt_number, "scroll"),
    PRD_ENTRY(CTextNode, m_scrollRate, pt_number, "scrollRate"),
    PRD_ENTRY(CTextNode, m_scrollDelay, pt_number, "scrollDelay"),
    PRD_END,
};
namespace {
// Index 9 counts the header as 0 and lands on "scroll"; adding or moving an entry before it in
// m_rgprd changes which property this points to.
const PRD* const kScrollProperty = &CTextNode::m_rgprd[9];
}  // namespace

CNodeClass CTextNode::classCTextNode("Text", sizeof(CTextNode), &CTextNode::CreateNode, &CCorvaneNode::classCCorvaneNode,
                                     CTextNode::m_rgprd);

CObject* CTextNode::CreateNode() { return new CTextNode; }

// The string properties are freed with delete[], so they must come from new[].
CTextNode::~CTextNode() {
  DropMesh();
  delete[] m_text;
  delete[] m_font;
  delete[] m_justify;
}

// Releases the mesh and its device copies and nulls them, so the next Render rebuilds; a second
// call does nothing.
void CTextNode::DropMesh() {
  if (m_pMesh) m_pMesh->Release();
  m_pMesh = nullptr;
  if (m_pVB) m_pVB->Release();
  m_pVB = nullptr;
  if (m_pIB) m_pIB->Release();
  m_pIB = nullptr;
}

void CTextNode::ReplaceText(const char* szText) { ::ReplaceText(m_text, szText); }

// Setting `scroll` is handled here without the base class and without a rebuild. Any other
// property drops the mesh and restarts scrolling from the top, with the delay counted anew.
bool CTextNode::OnSetProperty(const PRD* pprd, const void* pvValue) {
  if (pprd == kScrollProperty) return true;
  DropMesh();
  m_scroll = 0;
  m_timeToScroll = 0;
  return CCorvaneNode::OnSetProperty(pprd, pvValue);
}

void CTextNode::Advance(float nSeconds) {
  CCorvaneNode::Advance(nSeconds);
  // Scrolls only with a positive rate and a built mesh; the negated test also excludes NaN.
  if (!(m_scrollRate > 0) || !m_pMesh) return;
  const XTIME now = CorvaneGetNow();
  // The delay is counted from the first Advance that finds a mesh.
  if (m_timeToScroll == 0) m_timeToScroll = now + m_scrollDelay;
  const float contentHeight = m_bboxMax.y - m_bboxMin.y;
  if (now >= m_timeToScroll && contentHeight > m_height) {
    // The rate is in box heights per second: rate 0.5, height 2 and 0.1 s move 0.1 units. After
    // content height plus nScrollSpace, the scroll wraps back.
    m_scroll += m_scrollRate * m_height * nSeconds;
    if (m_scroll >= contentHeight + nScrollSpace) m_scroll -= contentHeight + nScrollSpace;
  }
}

void CTextNode::Render() {
  // The keyboard's hand-over: its text (and cursor) replace this node's until it hands over
  // something else.
  if (g_szText) {
    // The text is replaced when it differs or when the cursor counter moved. g_szText is nulled
    // either way, so each hand-over is applied once.
    if (!m_text || std::strcmp(m_text, g_szText) != 0 || g_nTextChar != g_nTextCharLast) {
      ReplaceText(g_szText);
      g_nTextCharLast = g_nTextChar;
      DropMesh();
    }
    g_szText = nullptr;
  }
  if (!m_text || !m_text[0]) return;

  const char* szShown = m_text;
  if (std::strncmp(m_text, kClockPrefix, kClockPrefixLength) == 0) {
    const std::string time = ClockText();
    // Only a change in the formatted time replaces the text and rebuilds the mesh.
    if (time != m_text + kClockPrefixLength) {
      ReplaceText((kClockPrefix + time).c_str());
      DropMesh();
    }
    // Clock text is never translated.
    m_translate = false;
    szShown = m_text + kClockPrefixLength;
  }

  // A new language serial rebuilds only translated text.
  if (m_translate && m_pMesh && m_nLanguage != g_nLanguageSerial) DropMesh();

  if (!m_pMesh) {
    const std::string text = m_translate ? Translated(szShown) : std::string(szShown);
    m_nLanguage = g_nLanguageSerial;
    CFont* pFont = GetFont(FaceFromFont(m_font));
    if (!pFont || !pFont->IsOpen()) return;
    // The wrap width is |width|, and the sign of width is passed as a separate flag.
    pFont->CreateTextMesh(text.c_str(), -1, &m_pMesh, &m_bboxMin, &m_bboxMax, std::fabs(m_width), m_width < 0, 1.0f);
    if (!m_pMesh) return;
    // Device copies are fetched only when a device exists. If either lookup fails, m_pVB is
    // cleared, which alone sends the draw to DrawSubset.
    if (CorvaneGetD3DDev() && (FAILED(m_pMesh->GetVertexBuffer(&m_pVB)) || FAILED(m_pMesh->GetIndexBuffer(&m_pIB)))) {
      // Without device copies the mesh is drawn from memory.
      if (m_pVB) m_pVB->Release();
      m_pVB = nullptr;
    }
  }

  float justifyWidth = m_bboxMax.x - m_bboxMin.x;
  // With content 10 wide and width -6, the justify width is 6, so "middle" shifts the text by -3.
  if (m_width != 0) justifyWidth = std::min(justifyWidth, std::fabs(m_width));
  float xOffset = 0;
  if (m_justify && strcasecmp(m_justify, "middle") == 0) xOffset = -justifyWidth / 2;
  else if (m_justify && strcasecmp(m_justify, "end") == 0) xOffset = -justifyWidth;

  const float contentHeight = m_bboxMax.y - m_bboxMin.y;
  // The text counts as clipped only when a height is set and is smaller than the content.
  const bool clipped = m_height != 0 && m_height < contentHeight;
  for (int copy = 0; copy < 2; ++copy) {
    // The repeated start follows only while the end of the text is inside the box.
    if (copy == 1 && (!clipped || contentHeight > m_scroll + m_height)) break;
    // The second copy sits a content height plus the gap below the first, so it scrolls in just
    // after the end.
    const float copyOffset = copy == 0 ? 0.0f : -(nScrollSpace + contentHeight);
    if (clipped) {
      // No top fade before scrolling starts; the bottom stays where scrolling will keep it.
      const float top = 1 - m_scroll;
      const float bottom = top - m_height - 2;
      BYTE* pbVertices = nullptr;
      // The fade is reapplied to the mesh's vertices before each copy, with that copy's offset.
      m_pMesh->LockVertexBuffer(0, &pbVertices);
      VerticalFade(reinterpret_cast<TEXTVERTEX*>(pbVertices), static_cast<int>(m_pMesh->GetNumVertices()),
                   m_scroll == 0 ? top + 1 : top, bottom, copyOffset);
      m_pMesh->UnlockVertexBuffer();
    }
    CorvanePushWorld();
    CorvaneTranslateWorld(xOffset, copyOffset + m_scroll, 0);
    CorvaneUpdateWorld();
    // Culling is off for the text and is then restored to CCW, the baseline CAppearance sets.
    CorvaneSetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    if (!clipped && m_pVB && m_pIB) {
      CorvaneSetVertexShader(kTextVertexFVF);
      CorvaneSetStreamSource(0, m_pVB, sizeof(TEXTVERTEX));
      CorvaneSetIndices(m_pIB, 0);
      CorvaneDrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, m_pMesh->GetNumVertices(), 0, m_pMesh->GetNumFaces());
    } else {
      m_pMesh->DrawSubset(0);
    }
    CorvaneSetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    CorvanePopWorld();
  }
}

// ---- Text cache ---------------------------------------------------------------------------------

CTextNode* GetTextNode(const char* szText, float nWidth) {
  // A null text is looked up as "".
  if (!szText) szText = "";
  for (CTextCacheEntry& entry : textCache) {
    CTextNode* pNode = entry.m_pTextNode;
    // A hit needs the same string and exactly the same width.
    if (pNode && pNode->m_text && std::strcmp(pNode->m_text, szText) == 0 && pNode->m_width == nWidth) {
      entry.m_usage = CorvaneGetNow();
      return pNode;
    }
  }
  CTextCacheEntry* pSlot = nullptr;
  for (CTextCacheEntry& entry : textCache) {
    if (!entry.m_pTextNode) {
      pSlot = &entry;
      break;
    }
  }
  // With no empty slot, the entry with the smallest m_usage is released and reused; ties go to the
  // earliest slot.
  if (!pSlot) {
    pSlot = &textCache[0];
    for (CTextCacheEntry& entry : textCache)
      if (entry.m_usage < pSlot->m_usage) pSlot = &entry;
    pSlot->m_pTextNode->Release();
    pSlot->m_pTextNode = nullptr;
  }
  // The new node is never translated; the cache keeps it until eviction or ClearTextCache.
  CTextNode* pNode = static_cast<CTextNode*>(CTextNode::CreateNode());
  pNode->ReplaceText(szText);
  pNode->m_width = nWidth;
  pNode->m_translate = false;
  pSlot->m_pTextNode = pNode;
  pSlot->m_usage = CorvaneGetNow();
  return pNode;
}

// Releases every cached node and zeroes each entry, so the next GetTextNode starts from empty
// slots.
void ClearTextCache() {
  for (CTextCacheEntry& entry : textCache) {
    if (entry.m_pTextNode) entry.m_pTextNode->Release();
    entry = CTextCacheEntry();
  }
}

// Closes the font table, then empties the cache.
void Text_Exit() {
  CloseFontTable();
  ClearTextCache();
}
