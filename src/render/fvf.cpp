/*
 * Derives vertex sizes and component offsets from an FVF mask, and turns indexed triangle strips
 * and fans into plain triangle lists. The layout follows the component order of
 * QOR_FVF_COMPONENTS, while the stride sums the same table directly, so both must stay in step
 * with it. The vertex and index counts are 0 for unsupported types and for counts that would
 * overflow 32 bits. ExpandIndices wraps ExpandIndicesInto and returns a heap array.
 */
#include "render/fvf.h"

#include <new>

FVFLayout GetFVFLayoutOf(DWORD fvf) {
  FVFLayout l;
  l.hasRHW = (fvf & D3DFVF_XYZRHW) != 0;
  l.posSize = l.hasRHW ? 16 : 12;
  l.hasNormal = (fvf & D3DFVF_NORMAL) != 0;
  l.hasPackedNormal = (fvf & D3DFVF_NORMPACKED) != 0;
  l.hasDiffuse = (fvf & D3DFVF_DIFFUSE) != 0;
  l.hasSpecular = (fvf & D3DFVF_SPECULAR) != 0;
  l.texCount = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  l.normalOff = l.posSize;
  // Example: XYZ | NORMAL | DIFFUSE | TEX1 puts the normal at 12, the colour at 24, specular and
  // texture both at 28, for a stride of 36.
  l.colorOff = l.normalOff + (l.hasNormal ? 12 : l.hasPackedNormal ? 4 : 0);
  l.specOff = l.colorOff + (l.hasDiffuse ? 4 : 0);
  l.texOff = l.specOff + (l.hasSpecular ? 4 : 0);
  return l;
}

UINT ComputeFVFStride(DWORD fvf) {
  UINT stride = 0;
#define QOR_FVF_SUM(name, bit, size, what) \
  if (fvf & (bit)) stride += (size);
  QOR_FVF_COMPONENTS(QOR_FVF_SUM)
#undef QOR_FVF_SUM
  stride += kFVFTexCoordSetSize * ((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  return stride;
}

UINT VerticesForPrimitives(D3DPRIMITIVETYPE type, UINT n) {
  if (n == 0) return 0;
  switch (type) {
    // Each case returns 0 where its count would overflow: a strip or fan of n triangles reads n +
    // 2 vertices.
    case D3DPT_TRIANGLELIST: return n > 0xFFFFFFFFu / 3 ? 0 : 3 * n;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return n > 0xFFFFFFFFu - 2 ? 0 : n + 2;
    case D3DPT_QUADLIST: return n > 0xFFFFFFFFu / 4 ? 0 : 4 * n;
    default: return 0;
  }
}

UINT IndicesForPrimitives(D3DPRIMITIVETYPE type, UINT n) {
  if (type == D3DPT_QUADLIST) return 0;  // quads are never given with indices
  return VerticesForPrimitives(type, n);
}

bool ExpandIndicesInto(D3DPRIMITIVETYPE type, UINT n, const WORD* s, UINT minIndex, std::vector<UINT>& out) {
  if (type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLESTRIP && type != D3DPT_TRIANGLEFAN) return false;
  if (n > 0xFFFFFFFFu / 3) return false;
  out.resize(static_cast<size_t>(n) * 3);
  UINT* o = out.data();
  // Unsigned arithmetic: an index below minIndex wraps, as the caller's range check expects.
  switch (type) {
    case D3DPT_TRIANGLELIST:
      for (size_t i = 0; i < static_cast<size_t>(n) * 3; ++i) o[i] = UINT(s[i]) - minIndex;
      break;
    case D3DPT_TRIANGLESTRIP:
      // Example: strip indices 0 1 2 3 give the triangles (0, 1, 2) and, for the odd one, (2, 1,
      // 3).
      for (size_t i = 0; i < n; ++i) {
        const bool odd = (i & 1) != 0;
        o[3 * i + 0] = UINT(s[odd ? i + 1 : i]) - minIndex;
        o[3 * i + 1] = UINT(s[odd ? i : i + 1]) - minIndex;
        o[3 * i + 2] = UINT(s[i + 2]) - minIndex;
      }
      break;
    default:  // fan
      for (size_t i = 0; i < n; ++i) {
        o[3 * i + 0] = UINT(s[0]) - minIndex;
        o[3 * i + 1] = UINT(s[i + 1]) - minIndex;
        o[3 * i + 2] = UINT(s[i + 2]) - minIndex;
      }
      break;
  }
  return true;
}

UINT* ExpandIndices(D3DPRIMITIVETYPE type, UINT n, const WORD* indices, UINT minIndex, UINT& outCount) {
  outCount = 0;
  std::vector<UINT> tmp;
  if (!indices || !ExpandIndicesInto(type, n, indices, minIndex, tmp)) return nullptr;
  // At least one element is allocated, so zero primitives give a non-null array with a count of 0.
  UINT* result = new (std::nothrow) UINT[tmp.empty() ? 1 : tmp.size()];
  if (!result) return nullptr;
  for (size_t i = 0; i < tmp.size(); ++i) result[i] = tmp[i];
  outCount = static_cast<UINT>(tmp.size());
  return result;
}
