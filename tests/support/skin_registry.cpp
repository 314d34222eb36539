/*
 * Holds a parsed skin settings file for a test, publishes it through g_pSkinSettings and rebuilds
 * the material registry from it.
 */
#include "support/skin_registry.h"

#include "base/engine_links.h"
#include "content/settingsfile.h"
#include "scene/maxmat.h"

#include <cstring>

namespace support {

SkinRegistry::SkinRegistry(const char* skinText) {
  if (skinText) Reskin(skinText);
  Material_Reset();
  Material_Init(false);
}

SkinRegistry::~SkinRegistry() {
  Material_Reset();
  g_pSkinSettings = nullptr;
}

void SkinRegistry::Reskin(const char* skinText) {
  auto settings = std::make_unique<CSettingsFile>();
  settings->Parse(skinText, std::strlen(skinText));
  // The global points at the new settings before ownership moves, and only then are the previous
  // settings freed.
  g_pSkinSettings = settings.get();
  m_settings = std::move(settings);
}

}  // namespace support
