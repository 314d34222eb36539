// The material registry built from a skin given as settings text, for the length of a test.
#pragma once

#include <memory>

class CSettingsFile;

namespace support {

class SkinRegistry {
 public:
  // Installs the skin (null: no skin settings file at all) and builds the registry from it.
  explicit SkinRegistry(const char* skinText);
  // Forgets every recipe and the skin.
  ~SkinRegistry();
  SkinRegistry(const SkinRegistry&) = delete;
  SkinRegistry& operator=(const SkinRegistry&) = delete;

  // Replaces the skin's text; a reload (Material_Init(true)) reads the new one.
  void Reskin(const char* skinText);

 private:
  std::unique_ptr<CSettingsFile> m_settings;
};

}  // namespace support
