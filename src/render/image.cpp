/*
 * Turns URLs and files into device textures and keeps a fixed table of cached ones. LoadTexture
 * tries four sources in turn; bytes fetched from a file reach either ParseTexture, which picks a
 * decoder by extension, or TextureFromFileA, which reopens the file and tries XBX before
 * stb_image. FindImage sits above LoadTexture: it hands out cache slots by case-insensitive URL
 * and evicts the least recently used slot when all are taken. pImgLock marks the slot being
 * filled, so a nested FindImage during a load gets null instead of a second slot.
 */
#include "render/image.h"

#include "base/debug.h"
#include "base/engine_links.h"
#include "content/activefile.h"
#include "content/file_util.h"
#include "content/xboxfs.h"
#include "platform/diag_sink.h"
#include "platform/win32file.h"
#include "render/corvane.h"
#include "render/texture.h"
#include "render/xbx_texture.h"

#include <stb/stb_image.h>

#include <cstdlib>
#include <cstring>
#include <new>

IDirect3DTexture8* (*g_pfnFindTextureInXIP)(const char* url, const char* fileName) = nullptr;
IMGCACHE imageCache[IMAGE_CACHE_SLOTS];
// Non-null only between claiming a slot in FindImage and the end of that slot's load.
IMGCACHE* pImgLock = nullptr;

namespace {

// ASCII-only case folding: "PNG" equals "png", but letters outside A–Z must match exactly. The
// terminator check comes after the comparison, so strings of different lengths differ at the
// shorter one's end.
bool EqualNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca += 32;
    if (cb >= 'A' && cb <= 'Z') cb += 32;
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

// The text after the last "." ("" when there is none).
const char* Extension(const char* url) {
  const char* dot = std::strrchr(url, '.');
  return dot ? dot + 1 : nullptr;
}

bool ExtensionIsOneOf(const char* url, std::initializer_list<const char*> list) {
  const char* ext = Extension(url);
  // A URL without any "." matches no extension list.
  if (!ext) return false;
  for (const char* candidate : list)
    if (EqualNoCase(ext, candidate)) return true;
  return false;
}

// The URL with everything after its last "." replaced by "xbx"; unchanged without a ".".
std::string WithXbxExtension(const char* url) {
  std::string s = url;
  const size_t dot = s.rfind('.');
  if (dot != std::string::npos) s.replace(dot + 1, std::string::npos, "xbx");
  return s;
}

char* CopyString(const char* s) {
  const size_t n = std::strlen(s) + 1;
  // On allocation failure this returns null, and the slot then stays marked free.
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy) std::memcpy(copy, s, n);
  return copy;
}

IDirect3DTexture8* TextureFromRGBA(int width, int height, const BYTE* rgba) {
  IDirect3DTexture8* texture = new (std::nothrow) IDirect3DTexture8();
  if (!texture) return nullptr;
  // On failure the fresh object is released rather than deleted, so it is freed through its
  // reference count.
  if (!texture->CreateFromRGBA(static_cast<UINT>(width), static_cast<UINT>(height), rgba)) {
    texture->Release();
    return nullptr;
  }
  return texture;
}

IDirect3DTexture8* DecodeWithStb(const BYTE* pbContent, int cbContent) {
  std::vector<BYTE> rgba;
  int w = 0, h = 0;
  if (!DecodeImageRGBA(pbContent, cbContent, &rgba, &w, &h)) return nullptr;
  return TextureFromRGBA(w, h, rgba.data());
}

void EmptySlot(IMGCACHE& slot) {
  std::free(slot.m_szURL);
  if (slot.m_hImage) slot.m_hImage->Release();
  slot = IMGCACHE{};
}

}  // namespace

bool DecodeImageRGBA(const BYTE* pbContent, int cbContent, std::vector<BYTE>* rgba, int* width, int* height) {
  if (!pbContent || cbContent <= 0) return false;
  int w = 0, h = 0, channels = 0;
  // Asking for 4 channels makes stb_image return RGBA whatever the source has. `channels` receives
  // the original count and is not used.
  stbi_uc* pixels = stbi_load_from_memory(pbContent, cbContent, &w, &h, &channels, 4);
  if (!pixels) return false;
  const bool ok = w >= 1 && h >= 1;
  if (ok) {
    // The size is computed in size_t, so w * h * 4 cannot overflow int for large images.
    rgba->assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    *width = w;
    *height = h;
  }
  stbi_image_free(pixels);
  return ok;
}

IDirect3DTexture8* ParseTexture(const char* szURL, const BYTE* pbContent, int cbContent, int /*width*/,
                                int /*height*/) {
  const char* ext = szURL ? Extension(szURL) : nullptr;
  if (!ext) return nullptr;
  // XBX failures are traced here. Stb decode failures return null silently.
  if (EqualNoCase(ext, "xbx") || EqualNoCase(ext, "xt")) {
    IDirect3DTexture8* texture = XBX_ParseTexture(pbContent, cbContent);
    if (!texture) Trace("[XBX] ParseTexture failed for '%s'\n", szURL);
    return texture;
  }
  // Ordinary images keep a CPU copy like every other texture, so a new GL context gets them
  // back.
  if (EqualNoCase(ext, "jpg") || EqualNoCase(ext, "jpeg") || EqualNoCase(ext, "png") || EqualNoCase(ext, "bmp"))
    return DecodeWithStb(pbContent, cbContent);
  return nullptr;
}

IDirect3DTexture8* TextureFromFileA(const char* szPath) {
  if (!szPath) return nullptr;
  HANDLE h = CorvaneCreateFile(szPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                               nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  DWORD high = 0;
  const DWORD size = GetFileSize(h, &high);
  std::vector<BYTE> bytes;
  // high == 0 rejects files of 4 GiB or more, and the bound below 0x7FFFFFFF keeps the size valid
  // for the int cast below. An empty file skips ReadFile and leaves both decoders an empty buffer.
  bool ok = high == 0 && size < 0x7FFFFFFFu;
  if (ok) {
    bytes.resize(size);
    DWORD got = 0;
    ok = size == 0 || (ReadFile(h, bytes.data(), size, &got, nullptr) && got == size);
  }
  CloseHandle(h);
  if (!ok) return nullptr;
  const int cb = static_cast<int>(bytes.size());
  // The extension is not consulted here: XBX is tried on every file first, and stb_image gets the
  // bytes only when that fails.
  if (IDirect3DTexture8* texture = XBX_ParseTexture(bytes.data(), cb)) return texture;
  return DecodeWithStb(bytes.data(), cb);
}

IDirect3DTexture8* LoadTexture(const char* szURL, int width, int height) {
  if (!szURL) szURL = "";
  // 1. An open archive (a skin file of the same name wins inside that lookup).
  std::string absolute;
  // The archive lookup is skipped when the URL cannot be made absolute or the result has no ".".
  if (MakeAbsoluteURL(&absolute, szURL) && absolute.find('.') != std::string::npos) {
    const std::string xbx = WithXbxExtension(absolute.c_str());
    if (IDirect3DTexture8* found = g_pfnFindTextureInXIP ? g_pfnFindTextureInXIP(xbx.c_str(), szURL) : nullptr)
      return found;
  }

  // One CActiveFile is reused for each Fetch below, so GetContent always refers to the most recent
  // successful fetch.
  CActiveFile file;
  const char* skin = EngineSkinDir();
  // 2. The skin folder's XBX file of that name.
  if (skin) {
    // The skin directory string is prepended as is. For example, skin "skins\blue\" and URL
    // "a.png" give "skins\blue\a.xbx".
    const std::string path = std::string(skin) + WithXbxExtension(szURL);
    if (file.Fetch(path.c_str(), true, false)) {
      IDirect3DTexture8* texture =
          ExtensionIsOneOf(path.c_str(), {"tga", "bmp", "dds"})
              ? TextureFromFileA(path.c_str())
              : ParseTexture(path.c_str(), file.GetContent(), static_cast<int>(file.GetContentLength()), width, height);
      if (texture) return texture;
    }
  }

  // 3. The file the URL names. Ordinary image files are opened again by their URL as given.
  if (file.Fetch(szURL, true, false)) {
    IDirect3DTexture8* texture =
        ExtensionIsOneOf(szURL, {"tga", "bmp", "dds", "jpg", "png", "jpeg"})
            ? TextureFromFileA(szURL)
            : ParseTexture(szURL, file.GetContent(), static_cast<int>(file.GetContentLength()), width, height);
    if (texture) return texture;
  }

  // 4. The skin's fallback texture.
  if (skin) {
    const std::string path = std::string(skin) + "menu_hilight.xbx";
    if (file.Fetch(path.c_str(), true, false)) {
      if (IDirect3DTexture8* texture =
              ParseTexture(path.c_str(), file.GetContent(), static_cast<int>(file.GetContentLength()), width, height)) {
        Alert("Fallback texture loaded: menu_hilite.xbx");
        return texture;
      }
    }
  }
  Alert("Unable to load texture file (%s) and fallback failed", szURL);
  return nullptr;
}

IDirect3DTexture8* MyLoadImage(const char* szURL) { return LoadTexture(szURL, 0, 0); }

IMGCACHE* FindImage(const char* szURL) {
  if (!szURL) return nullptr;
  const XTIME now = CorvaneGetNow();
  IMGCACHE* free = nullptr;
  IMGCACHE* oldest = nullptr;
  // Every slot is checked for a match, but once a free slot is seen the oldest-slot search stops.
  // A free slot is therefore preferred over eviction, and the first free slot found is taken.
  for (IMGCACHE& slot : imageCache) {
    if (slot.m_szURL && EqualNoCase(slot.m_szURL, szURL)) {
      slot.m_usage = now;
      return &slot;
    }
    if (free) continue;
    if (!slot.m_szURL)
      free = &slot;
    else if (!oldest || slot.m_usage < oldest->m_usage)
      oldest = &slot;
  }
  IMGCACHE* slot = free;
  if (!slot) {
    slot = oldest;
    // For example, if all slots are taken with usage times 5, 3 and 8, the slot at 3 is emptied
    // and its texture released.
    if (slot) EmptySlot(*slot);
  }
  CORVANE_ASSERT(slot != nullptr);
  CORVANE_ASSERT(pImgLock == nullptr);
  // A load that re-enters the cache for another image must not take the slot being filled.
  if (!slot || pImgLock) return nullptr;
  pImgLock = slot;
  slot->m_szURL = CopyString(szURL);
  slot->m_usage = now;
  // The URL is recorded before loading, so a failed load leaves a slot that later lookups hit with
  // m_hImage null.
  slot->m_hImage = MyLoadImage(szURL);
  if (slot->m_hImage) {
    D3DSURFACE_DESC desc{};
    const HRESULT hr = slot->m_hImage->GetLevelDesc(0, &desc);
    CORVANE_ASSERT_HR(hr);
    if (SUCCEEDED(hr)) {
      // The size comes from mip level 0. It stays zero when the load or the level query fails.
      slot->m_size.cx = static_cast<LONG>(desc.Width);
      slot->m_size.cy = static_cast<LONG>(desc.Height);
    }
  }
  pImgLock = nullptr;
  return slot;
}

void ResetImageCache() {
  for (IMGCACHE& slot : imageCache) EmptySlot(slot);
  // The lock is cleared along with the slots, so a reset during a load leaves no slot claimed.
  pImgLock = nullptr;
}

void PreloadSkinTextures() {
  const char* skin = EngineSkinDir();
  if (!skin || !*skin) return;
  // Only the first 260 characters of the skin path are used.
  std::string folder(skin, std::min<size_t>(std::strlen(skin), 260));
  // The skin's own settings file is named after its folder: "<name>.xbx".
  std::string trimmed = folder;
  while (!trimmed.empty() && (trimmed.back() == '\\' || trimmed.back() == '/')) trimmed.pop_back();
  std::string settingsName;
  size_t sep = trimmed.rfind('\\');
  if (sep == std::string::npos) sep = trimmed.rfind('/');
  // For example, "skins\blue\" is trimmed to "skins\blue" and gives "blue.xbx". With no separator
  // at all, no settings file is skipped.
  if (sep != std::string::npos) settingsName = trimmed.substr(sep + 1) + ".xbx";

  // The folder is listed through the virtual drive, so a console path finds its host folder
  // under "xboxfs/" in any letter case and cannot leave it.
  const std::string pattern = trimmed + "\\*.xbx";
  WIN32_FIND_DATAA found;
  HANDLE h = XboxFS_FindFirstFileA(pattern.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    diag::WriteDebugger("[Preload] Could not open skin directory\n");
    return;
  }
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const char* name = found.cFileName;
    const char* ext = std::strrchr(name, '.');
    // Only names ending in ".xbx" in any letter case are loaded.
    if (!ext || !EqualNoCase(ext, ".xbx")) continue;
    if (!settingsName.empty() && EqualNoCase(name, settingsName.c_str())) continue;
    char bare[260];
    // The bare file name (truncated to 259 characters) is the cache key. LoadTexture resolves it
    // through the skin folder step.
    std::snprintf(bare, sizeof(bare), "%s", name);
    FindImage(bare);
  } while (XboxFS_FindNextFileA(h, &found));
  XboxFS_FindClose(h);
}
