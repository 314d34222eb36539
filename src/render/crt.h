// The optional CRT look: the scene is drawn into an off-screen colour texture and that texture
// is then drawn over the whole window through a fragment shader that adds barrel curvature,
// horizontal colour bleed, bloom, scanlines, an RGB phosphor mask, a slight flicker, a vignette
// and a brightness factor. The main loop uses it while `enabled` is set and the capture frame
// buffer exists; the tools' overlay is drawn after the blit and keeps its own look.
//
// For the Settings window and the menu bar: the switch and the eight parameters are read and
// written with CRT_IsEnabled / CRT_SetEnabled and CRT_GetParameter / CRT_SetParameter (or bound
// directly through CRT_ParameterField, e.g. to a slider); every change shows from the next
// frame. SaveDesktopSettings (host/desktop_settings.h) writes them to the [CRT] section of the
// desktop settings file, which is read once at start-up.
//
// Main thread only; every GL call needs the current context.
#pragma once

// The effect's parameters, each once: its enumerator, its field in CRTState, its key in the
// desktop settings file, its uniform in the shader (with the field holding its location) and
// the range the Settings window's slider offers, which is also what the settings file may set.
#define QOR_CRT_PARAMETERS(X)                                                            \
  X(Scanlines, scanlineIntensity, "CRT_Scanlines=", u_ScanlineIntensity, 0.0f, 1.0f)     \
  X(Curvature, curvature, "CRT_Curvature=", u_Curvature, 0.0f, 2.0f)                     \
  X(Phosphor, phosphorMask, "CRT_Phosphor=", u_PhosphorMask, 0.0f, 1.0f)                 \
  X(Vignette, vignette, "CRT_Vignette=", u_Vignette, 0.0f, 2.0f)                         \
  X(Bloom, bloom, "CRT_Bloom=", u_Bloom, 0.0f, 1.0f)                                     \
  X(Flicker, flickerAmount, "CRT_Flicker=", u_Flicker, 0.0f, 1.0f)                       \
  X(ColorBleed, colorBleed, "CRT_ColorBleed=", u_ColorBleed, 0.0f, 4.0f)                 \
  X(Brightness, brightness, "CRT_Brightness=", u_Brightness, 0.8f, 1.3f)

// Settings and GL objects of the effect. The settings survive a new GL context; the GL objects
// are made by InitCRTShader on every context.
struct CRTState {
  bool enabled = false;
  bool settingsOpen = false;  // not used: the Settings window has its own open flag
  float scanlineIntensity = 0.5f;
  float curvature = 0.4f;
  float phosphorMask = 0.3f;
  float vignette = 0.3f;
  float bloom = 0.15f;
  float flickerAmount = 0.2f;
  float colorBleed = 1.0f;  // horizontal red/blue offset in pixels
  float brightness = 1.05f;
  // GL names (GLuint) and uniform locations (GLint).
  unsigned int fbo = 0;
  unsigned int colorTex = 0;
  unsigned int program = 0;
  unsigned int quadVAO = 0;
  unsigned int quadVBO = 0;  // not used: the full-screen triangle needs no vertices
  int u_SceneTex = -1, u_Resolution = -1, u_Time = -1, u_ScanlineIntensity = -1, u_Curvature = -1,
      u_PhosphorMask = -1, u_Vignette = -1, u_Bloom = -1, u_Flicker = -1, u_ColorBleed = -1,
      u_Brightness = -1;
  int texW = 0, texH = 0;  // the capture texture's size
  // The capture's depth buffer (a render buffer of the texture's size): the scene hides what
  // lies behind as it does on the window.
  unsigned int depthBuffer = 0;
};
extern CRTState g_crt;

enum CRTParameter : int {
#define QOR_CRT_ENUM(name, field, key, uniform, low, high) kCRT_##name,
  QOR_CRT_PARAMETERS(QOR_CRT_ENUM)
#undef QOR_CRT_ENUM
  kCRTParameterCount
};

struct CRTParameterInfo {
  const char* settingsKey;  // with its "="
  float CRTState::*field;
  const char* uniform;
  int CRTState::*location;
  float minValue, maxValue;  // the slider's range
};
extern const CRTParameterInfo kCRTParameters[kCRTParameterCount];

bool CRT_IsEnabled();
void CRT_SetEnabled(bool enabled);
// A parameter's value; 0 for a number outside the table.
float CRT_GetParameter(CRTParameter parameter);
// Stores a parameter; numbers outside the table and values that are not finite are ignored.
void CRT_SetParameter(CRTParameter parameter, float value);
// The field of g_crt that holds the parameter (null outside the table).
float* CRT_ParameterField(CRTParameter parameter);
// The main loop's test: enabled, and the capture frame buffer exists on this context.
bool CRT_IsActive();

// Builds the program, the vertex array and the capture frame buffer with a width x height
// colour texture and a depth buffer of the same size on the current context. A compile or link error is printed ("[CRT] ... error:
// %s") and gives false. A frame buffer that is not complete is printed ("[CRT] FBO not
// complete!"), deleted with its texture (fbo 0: the effect stays off on this context) and
// gives false. Whatever frame buffer and texture were bound before stay bound.
bool InitCRTShader(int width, int height);
// Gives the capture texture (and its depth buffer) a new size when it differs from (texW, texH). A size below 1 (a
// minimised window) or beyond the driver's texture limit keeps the texture as it is.
void CRT_ResizeFBO(int width, int height);
// Binds the capture frame buffer; the frame buffer bound until now is where the blit goes.
void CRT_BeginCapture();
// Draws the captured frame through the effect into the frame buffer that CRT_BeginCapture
// found bound (the window's), filled whatever the polygon mode is; time in seconds drives the
// flicker. Every GL state it touches is as before afterwards, and the device's cache of program
// state is cleared.
void CRT_EndAndBlit(float time);
