// Texture loading: the one way a URL becomes a device texture (`LoadTexture`, looking in the
// open archives, the skin folder, the file itself and finally the skin's fallback texture),
// decoding fetched bytes by extension (`ParseTexture`: XBX, or JPEG/PNG/BMP through
// stb_image), and the image cache of 100 slots that holds the skin's own textures for the
// run (`FindImage`, filled by `PreloadSkinTextures`).
#pragma once

#include "platform/win32types.h"

#include <cstdint>
#include <string>
#include <vector>

class IDirect3DTexture8;
typedef double XTIME;

struct SIZE {
  LONG cx;
  LONG cy;
};

// One image-cache slot.
struct IMGCACHE {
  char* m_szURL;               // private copy; null when the slot is free
  IDirect3DTexture8* m_hImage;  // owned; null when loading failed
  SIZE m_size;
  XTIME m_usage;                // engine clock of the last lookup
};

constexpr int IMAGE_CACHE_SLOTS = 100;
extern IMGCACHE imageCache[IMAGE_CACHE_SLOTS];
extern IMGCACHE* pImgLock;

// A texture from the open archives for the URL (see FindObjectInXIP: a skin file named
// fileName wins), with a reference the caller owns, or null. The archive table installs it.
extern IDirect3DTexture8* (*g_pfnFindTextureInXIP)(const char* url, const char* fileName);

// Decodes bytes by the URL's extension: "xbx"/"xt" through the XBX decoder (printing
// "[XBX] ParseTexture failed for '%s'" when that fails), "jpg"/"jpeg"/"png"/"bmp" through
// stb_image; any other extension (or none) gives null. width/height are not used.
IDirect3DTexture8* ParseTexture(const char* szURL, const BYTE* pbContent, int cbContent, int width = 0, int height = 0);

// A new texture for the URL (owned by the caller), or null after the alert "Unable to load
// texture file (%s) and fallback failed". Looks in the open archives (by the absolute URL with
// the extension "xbx"; a skin file of the same name wins), then the skin folder's XBX file,
// then the file the URL names, then the skin's "menu_hilight.xbx" (with the alert "Fallback
// texture loaded: menu_hilite.xbx").
IDirect3DTexture8* LoadTexture(const char* szURL, int width = 0, int height = 0);
IDirect3DTexture8* MyLoadImage(const char* szURL);

// The image-cache slot for the URL (letter case ignored), loading it on a miss; the least
// recently used slot makes room when all are taken. A failed load keeps its slot, without a
// texture, and is not retried.
IMGCACHE* FindImage(const char* szURL);
// Loads every XBX texture of the skin folder (but the skin's own settings file) into the
// image cache.
void PreloadSkinTextures();
// Empties the image cache (part of Render_Reset).
void ResetImageCache();

// Opens a console path through the virtual drive and decodes the file as XBX or, failing
// that, through stb_image (the file-based texture creation of the device helpers).
IDirect3DTexture8* TextureFromFileA(const char* szPath);

// stb_image's decode of JPEG, PNG or BMP bytes to RGBA rows, top row first; false when the
// bytes do not decode or an image side is below 1.
bool DecodeImageRGBA(const BYTE* pbContent, int cbContent, std::vector<BYTE>* rgba, int* width, int* height);
