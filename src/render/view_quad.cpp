/*
 * Writes one quad of a single colour, centred on the origin and covering the whole view, into a
 * vertex buffer that is created on the first call and rewritten in place after that.
 */
#include "render/view_quad.h"

#include "render/corvane.h"

#include <cstring>

bool WriteViewQuad(IDirect3DVertexBuffer8** ppVB, float w, float h, D3DCOLOR color) {
  if (!*ppVB) {
    CorvaneCreateVertexBuffer(4 * sizeof(ColorVertex), D3DUSAGE_WRITEONLY, kColorVertexFVF, D3DPOOL_MANAGED, ppVB);
    if (!*ppVB) return false;
  }
  BYTE* bytes = nullptr;
  HRESULT hr = (*ppVB)->Lock(0, 4 * sizeof(ColorVertex), &bytes, 0);
  CORVANE_ASSERT_HR(hr);
  // A failed lock leaves the buffer as it was.
  if (FAILED(hr) || !bytes) return false;
  const ColorVertex v[4] = {
      {w / 2, -h / 2, 0, color}, {-w / 2, -h / 2, 0, color}, {w / 2, h / 2, 0, color}, {-w / 2, h / 2, 0, color}};
  std::memcpy(bytes, v, sizeof(v));
  CORVANE_ASSERT_HR((*ppVB)->Unlock());
  return true;
}
