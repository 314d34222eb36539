/*
 * Paints 8-bit palette indices into dynamic-texture surfaces. StarField keeps star positions in a
 * vector sized through ActiveStars, which caps the count at kMaxStars for both Advance and
 * RenderDynamicTexture. Advance moves stars toward depth 0 and respawns them. Rendering projects
 * each star onto the surface and sets the depth of any off-surface star to 0 so the next Advance
 * respawns it. DotField keeps a fractional grid offset and a velocity updated in Advance;
 * rendering turns the offset into a starting pixel and steps by the spacing. Both check indices
 * against the surface size and InClip before writing a pixel.
 */
#include "scene/starfield.h"

#include "base/debug.h"
#include "render/surfx.h"

#include <cmath>

namespace {

// v truncated to an int when it lies in (-1, limit), which is exactly when the truncation lands
// in [0, limit); -1 otherwise (far-off and non-finite values included).
int PixelIndex(float v, int limit) {
  // The negated test also rejects NaN, for which both comparisons are false. v = -0.5 truncates to
  // 0 and is kept; v = -1 gives -1.
  if (!(v > -1.0f && v < static_cast<float>(limit))) return -1;
  return static_cast<int>(v);
}

// An offset of the grid back inside [0, 1); anything that is not a number there becomes 0.
float WrapOffset(float v) {
  // Any result outside [0, 1), NaN included, resets the offset to 0, so the grid start stays
  // within one cell.
  const float w = wrap(v);
  return (w >= 0.0f && w < 1.0f) ? w : 0.0f;
}

}  // namespace

// ---- StarField --------------------------------------------------------------------------------

const PRD CStarField::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "StarField"),
    PRD_ENTRY(CStarField, m_stars, pt_integer, "stars"),
    PRD_ENTRY(CStarField, m_speed, pt_number, "speed"),
    PRD_END,
};

CNodeClass CStarField::classCStarField("StarField", sizeof(CStarField), &CStarField::CreateNode,
                                       &CCorvaneNode::classCCorvaneNode, CStarField::m_rgprd);

CObject* CStarField::CreateNode() { return new CStarField; }

// Returns 0 for a zero or negative `stars`, otherwise min(stars, kMaxStars). It grows the vector
// to that count first, so callers may index [0, count). The over-limit message is traced once per
// field.
int CStarField::ActiveStars() {
  if (m_stars <= 0) return 0;
  int count = m_stars;
  if (count > kMaxStars) {
    if (!m_bReportedTooMany) {
      Trace("[StarField] %d stars are more than a field keeps; it moves and draws the first %d\n", count, kMaxStars);
      m_bReportedTooMany = true;
    }
    count = kMaxStars;
  }
  if (m_rgstar.size() < static_cast<size_t>(count)) m_rgstar.resize(static_cast<size_t>(count), D3DXVECTOR3(0, 0, 0));
  return count;
}

void CStarField::Advance(float nSeconds) {
  CCorvaneNode::Advance(nSeconds);
  const int n = ActiveStars();
  for (int i = 0; i < n; ++i) {
    D3DXVECTOR3& star = m_rgstar[static_cast<size_t>(i)];
    star.z -= m_speed * nSeconds;
    // A star that reaches depth 0 or below is respawned in the same step, so after an Advance no
    // active star sits at depth 0 or less.
    if (star.z <= 0) {
      star.x = rnd(2) - 1;
      star.y = rnd(2) - 1;
      star.z = 1.5f + rnd(1);
    }
  }
}

// Projects x / z onto half the width around the centre. On a 64×64 surface, a star at (0.5, 0,
// 1.5) gives x = 0.5 / 1.5 × 32 + 32 ≈ 42.7, so pixel 42, and y = 32, with brightness 255 × 0.5 =
// 127.
void CStarField::RenderDynamicTexture(CSurfx* pSurface) {
  if (!pSurface) return;
  const int n = ActiveStars();
  const float w = static_cast<float>(pSurface->m_nWidth);
  const float h = static_cast<float>(pSurface->m_nHeight);
  for (int i = 0; i < n; ++i) {
    D3DXVECTOR3& star = m_rgstar[static_cast<size_t>(i)];
    // Skips stars at depth 0 (new, or pushed off the surface) and NaN depths.
    if (!(star.z > 0)) continue;
    const int x = PixelIndex(star.x / star.z * w / 2 + w / 2, pSurface->m_nWidth);
    const int y = PixelIndex(star.y / star.z * h / 2 + h / 2, pSurface->m_nHeight);
    if (x < 0 || y < 0 || !pSurface->InClip(x, y)) {
      // Depth 0 makes the next Advance respawn this star.
      star.z = 0;
      continue;
    }
    // Depths beyond 2 wrap round to bright values: the index is the low 8 bits. (Depths so far
    // off that the value leaves int give 0.)
    const float brightness = 255.0f * (2.0f - star.z);
    // Depth 1.5 gives 127; depth 2.5 gives -127, whose low 8 bits are 129.
    const int value = brightness > -2.0e9f ? static_cast<int>(brightness) : 0;
    *pSurface->Pixel(x, y) = static_cast<uint8_t>(value & 0xFF);
  }
}

// ---- DotField ---------------------------------------------------------------------------------

const PRD CDotField::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "DotField"),
    PRD_ENTRY(CDotField, m_spacing, pt_number, "spacing"),
    PRD_ENTRY(CDotField, m_hSpeed, pt_number, "hSpeed"),
    PRD_ENTRY(CDotField, m_vSpeed, pt_number, "vSpeed"),
    PRD_END,
};

CNodeClass CDotField::classCDotField("DotField", sizeof(CDotField), &CDotField::CreateNode,
                                     &CCorvaneNode::classCCorvaneNode, CDotField::m_rgprd);

CObject* CDotField::CreateNode() { return new CDotField; }

// A spacing of 0 or -3 gives kMinDotSpacing, 0.01.
float CDotField::EffectiveSpacing() const { return m_spacing > kMinDotSpacing ? m_spacing : kMinDotSpacing; }

// Explicit speeds are copied into the velocity every frame. Otherwise a new random velocity,
// within ±4 spacings per second, and a new target spacing are drawn once m_nextChange is reached.
// Because m_nextChange starts at 0, that happens at the first Advance.
void CDotField::Advance(float nSeconds) {
  CCorvaneNode::Advance(nSeconds);
  const XTIME now = CorvaneGetNow();
  if (m_hSpeed != 0 || m_vSpeed != 0) {
    m_xVel = m_hSpeed;
    m_yVel = m_vSpeed;
  } else if (now >= m_nextChange) {
    m_xVel = (rnd(2) - 1) * m_spacing * 4;
    m_yVel = (rnd(2) - 1) * m_spacing * 4;
    m_prevSpacing = m_spacing;
    m_targetSpacing = 8 + rnd(24);
    m_lastChange = now;
    m_nextChange = now + 10 + rnd(5);
  }
  // A non-zero m_lastChange marks an easing in progress. The spacing moves linearly from the
  // previous value to the target over one unit of XTIME: from 8 to 20 it is 14 halfway. Setting it
  // to 0 ends the easing.
  if (m_lastChange > 0) {
    const XTIME passed = now - m_lastChange;
    if (passed < 1) {
      m_spacing = m_prevSpacing + (m_targetSpacing - m_prevSpacing) * static_cast<float>(passed);
    } else {
      m_lastChange = 0;
    }
  }
  const float spacing = EffectiveSpacing();
  // Offsets are in cells: pixels per second divided by the spacing. 16 px/s for 0.5 s with spacing
  // 8 adds exactly one cell, which wraps back to the same fraction.
  m_xOff = WrapOffset(m_xOff + m_xVel * nSeconds / spacing);
  m_yOff = WrapOffset(m_yOff + m_yVel * nSeconds / spacing);
}

void CDotField::RenderDynamicTexture(CSurfx* pSurface) {
  if (!pSurface) return;
  const float spacing = EffectiveSpacing();
  // The step is at least 1 pixel, and fmin caps the value before the int conversion; a spacing of
  // 8.7 steps 8 pixels.
  const int step = spacing < 1 ? 1 : static_cast<int>(std::fmin(spacing, 1.0e6f));
  // The first dot column is spacing × offset: spacing 8 with offset 0.5 starts at column 4.
  const int x0 = static_cast<int>(std::fmin(spacing * WrapOffset(m_xOff), 1.0e6f));
  const int y0 = static_cast<int>(std::fmin(spacing * WrapOffset(m_yOff), 1.0e6f));
  for (long y = y0; y < pSurface->m_nHeight; y += step)
    for (long x = x0; x < pSurface->m_nWidth; x += step)
      if (pSurface->InClip(static_cast<int>(x), static_cast<int>(y))) *pSurface->Pixel(static_cast<int>(x), static_cast<int>(y)) = 255;
}
