// The abstract drawable mesh: meshes read from mesh files and the meshes held in XIP archives
// (CMeshRef) are drawn through the same two operations.
#pragma once

#include "platform/win32types.h"

class CMeshCore {
 public:
  // Draws the mesh; with bSetFVF, first selects the mesh's own vertex format on the device.
  virtual void Render(bool bSetFVF) = 0;
  // The vertex format, 0 when there is none.
  virtual DWORD GetFVF() = 0;
  virtual ~CMeshCore() = default;
};
