// The CRT post-process on a real GL context: the captured frame drawn through the effect into
// the frame buffer that was bound, read back.
#include "render/crt.h"

#include "platform/diag_sink.h"
#include "platform/gl.h"
#include "support/gl_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kW = 64;
constexpr int kH = 48;

// Opens a GL context of kW x kH for each test and resets g_crt to a default CRTState both before
// and after it. That way parameters or GL object names left by one test never reach the next.
// Tests still call InitCRTShader themselves.
class CrtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gl.Open(kW, kH)) << gl.error() << " (run under xvfb-run)";
    g_crt = CRTState();
  }
  void TearDown() override {
    g_crt = CRTState();
    gl.Close();
  }
  // Zeroes every parameter, then sets brightness to 1, so that ExpectedPixel reduces to plain
  // bilinear sampling of the frame. The first test relies on this giving back the captured frame
  // within one step per channel.
  void SetNeutral() {
    for (int p = 0; p < kCRTParameterCount; ++p) CRT_SetParameter(static_cast<CRTParameter>(p), 0.0f);
    CRT_SetParameter(kCRT_Brightness, 1.0f);
  }
  // Captures a frame of random colours (rows top to bottom, as read back) and blits it.
  std::vector<uint8_t> CaptureAndBlit(float time = 1.0f) {
    // The fixed seed makes every call produce the same frame. The all-effects test compares each
    // parameter's picture with a `plain` picture from an earlier call, which needs identical
    // input.
    std::mt19937 random(3);
    // Sized from the capture texture rather than from kW and kH. After InitCRTShader(kW, kH) the
    // two agree, which the first test checks through texW.
    std::vector<uint8_t> frame(static_cast<size_t>(g_crt.texW) * g_crt.texH * 4);
    // Every fourth byte is alpha and is held at 255, so the opaque readback can be compared byte
    // for byte, alpha included.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(random());
    Blit(frame, time);
    return frame;
  }
  // Captures the given frame (rows top to bottom, 4 bytes a pixel) and blits it.
  void Blit(const std::vector<uint8_t>& frame, float time) {
    // The frame is written straight into the capture texture between CRT_BeginCapture and
    // CRT_EndAndBlit. The second call then draws that texture through the effect at the given
    // time.
    CRT_BeginCapture();
    // The capture texture's row 0 is the bottom row of the picture.
    std::vector<uint8_t> bottomUp(frame.size());
    // Bytes per row. Frame row y lands in texture row texH - 1 - y; with texH 48, the top row 0
    // goes to texture row 47.
    const size_t row = static_cast<size_t>(g_crt.texW) * 4;
    for (int y = 0; y < g_crt.texH; ++y)
      std::copy(frame.begin() + row * y, frame.begin() + row * (y + 1), bottomUp.begin() + row * (g_crt.texH - 1 - y));
    // Saves the 2D binding and puts it back after the upload. The blit's state test then sees only
    // what CRT_EndAndBlit itself changes.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, g_crt.colorTex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, g_crt.texW, g_crt.texH, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    CRT_EndAndBlit(time);
  }

  qortest::GLContext gl;
};

}  // namespace

// With every effect off, the window shows the uploaded frame unchanged. Alpha counts in the
// worst-case difference too.
TEST_F(CrtTest, EveryEffectOffAndBrightnessOneReproducesTheFrame) {
  ASSERT_TRUE(InitCRTShader(kW, kH));
  EXPECT_NE(g_crt.fbo, 0u);
  EXPECT_EQ(g_crt.texW, kW);
  SetNeutral();
  const std::vector<uint8_t> frame = CaptureAndBlit();
  // ReadAll returns rows top to bottom, the same order as `frame`, so the two compare index for
  // index.
  const std::vector<uint8_t> shown = gl.ReadAll();
  ASSERT_EQ(shown.size(), frame.size());
  int worst = 0;
  for (size_t i = 0; i < frame.size(); ++i) worst = std::max(worst, std::abs(int(shown[i]) - int(frame[i])));
  EXPECT_LE(worst, 1);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(CrtTest, StrongCurvatureLeavesTheCornersBlack) {
  ASSERT_TRUE(InitCRTShader(kW, kH));
  SetNeutral();
  // With curvature 2, pixel (0, 0) has u = 0.0078 and v = 0.9896, giving cu = -0.492, cv = 0.490
  // and k = 0.482 x 0.6 = 0.289. Then u becomes 0.0078 - 0.492 x 0.289 = -0.135, outside the
  // picture, so the pixel is black.
  CRT_SetParameter(kCRT_Curvature, 2.0f);
  const std::vector<uint8_t> frame = CaptureAndBlit();
  const qortest::Rgba black{0, 0, 0, 255};
  for (auto [x, y] : {std::pair{0, 0}, {kW - 1, 0}, {0, kH - 1}, {kW - 1, kH - 1}})
    EXPECT_EQ(gl.Pixel(x, y), black) << x << "," << y;
  // The middle stays where it was.
  const size_t centre = (static_cast<size_t>(kH / 2) * kW + kW / 2) * 4;
  const qortest::Rgba middle = gl.Pixel(kW / 2, kH / 2);
  EXPECT_NEAR(middle.r, frame[centre], 1);
  EXPECT_NEAR(middle.g, frame[centre + 1], 1);
}

// Each parameter other than brightness is turned on alone; colour bleed is set to 3, the others to
// 1. Each must change more than a twentieth of the bytes: 64 x 48 x 4 / 20 = 614.
TEST_F(CrtTest, EveryEffectChangesThePictureAndTheDefaultsDarkenTheEdges) {
  ASSERT_TRUE(InitCRTShader(kW, kH));
  SetNeutral();
  // Taken with the default time 1.0. With flicker at 0 the time has no effect, so this matches the
  // later neutral-but-one frames except for the one effect.
  const std::vector<uint8_t> plain = CaptureAndBlit();
  for (int p = 0; p < kCRTParameterCount; ++p) {
    if (p == kCRT_Brightness) continue;
    SetNeutral();
    CRT_SetParameter(static_cast<CRTParameter>(p), p == kCRT_ColorBleed ? 3.0f : 1.0f);
    // Time 0.1 gives sin(1.5) = 0.997 in the flicker term, so the flicker case really darkens the
    // picture.
    CaptureAndBlit(0.1f);
    const std::vector<uint8_t> shown = gl.ReadAll();
    size_t differ = 0;
    for (size_t i = 0; i < shown.size(); ++i) differ += shown[i] != plain[i];
    EXPECT_GT(differ, shown.size() / 20) << kCRTParameters[p].settingsKey;
  }
}

namespace {

struct Rgb {
  double r, g, b;
};

// The frame (rows top to bottom) sampled as the capture texture is: linear filtering between
// texel centres, clamped at the edges; u and v count from the bottom-left corner.
Rgb SampleFrame(const std::vector<uint8_t>& frame, int w, int h, double u, double v) {
  // Moves to texel-centre coordinates. For example, u = 0.5 / 64 gives tx = 0, exactly on texel 0
  // with fx = 0.
  const double tx = u * w - 0.5, ty = v * h - 0.5;
  const int x0 = static_cast<int>(std::floor(tx)), y0 = static_cast<int>(std::floor(ty));
  const double fx = tx - x0, fy = ty - y0;
  auto texel = [&](int x, int y, int c) {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    // y counts from the bottom, but frame rows run top to bottom, hence row h - 1 - y. Clamping
    // repeats the edge texels beyond the border.
    return frame[(static_cast<size_t>(h - 1 - y) * w + x) * 4 + c] / 255.0;
  };
  double out[3];
  for (int c = 0; c < 3; ++c) {
    const double bottom = texel(x0, y0, c) * (1 - fx) + texel(x0 + 1, y0, c) * fx;
    const double top = texel(x0, y0 + 1, c) * (1 - fx) + texel(x0 + 1, y0 + 1, c) * fx;
    out[c] = bottom * (1 - fy) + top * fy;
  }
  return {out[0], out[1], out[2]};
}

// The effect at window pixel (x, y) (counted from the top-left corner) worked out step by step
// as the effect's description gives it; false where the curvature leaves the pixel so close to
// the picture's edge that rounding decides whether it is black.
bool ExpectedPixel(const std::vector<uint8_t>& frame, int w, int h, int x, int y, float time, Rgb* out) {
  // Takes the pixel centre, flipping y so that v counts from the bottom like the texture.
  double u = (x + 0.5) / w, v = (h - 1 - y + 0.5) / h;
  // Reads the live g_crt, so it must run after the case's parameters are set.
  const CRTState& p = g_crt;
  if (p.curvature > 0) {
    // Pushes the point outward from the centre by k times its offset, with k growing with the
    // squared distance and with curvature x 0.3.
    const double cu = u - 0.5, cv = v - 0.5, k = (cu * cu + cv * cv) * (p.curvature * 0.3);
    u += cu * k;
    v += cv * k;
    const double margin = std::min({u, 1 - u, v, 1 - v});
    // Points within 1e-3 of an edge are skipped, not checked. The caller's `checked` count
    // excludes them.
    if (std::abs(margin) < 1e-3) return false;
    if (margin < 0) {
      *out = {0, 0, 0};
      return true;
    }
  }
  Rgb c = SampleFrame(frame, w, h, u, v);
  if (p.colorBleed > 0) {
    // Red is taken colorBleed texels to the right and blue the same distance to the left; green
    // stays. For colorBleed 2.5, o = 2.5 / 64.
    const double o = p.colorBleed / w;
    c.r = SampleFrame(frame, w, h, u + o, v).r;
    c.b = SampleFrame(frame, w, h, u - o, v).b;
  }
  if (p.bloom > 0) {
    // Four diagonal taps 1.5 texels away are averaged.
    const double dx = 1.5 / w, dy = 1.5 / h;
    Rgb sum{0, 0, 0};
    for (auto [sx, sy] : {std::pair{1, 1}, {-1, 1}, {1, -1}, {-1, -1}}) {
      const Rgb s = SampleFrame(frame, w, h, u + sx * dx, v + sy * dy);
      sum = {sum.r + s.r / 4, sum.g + s.g / 4, sum.b + s.b / 4};
    }
    // A channel moves toward the average only when the average is brighter, by the fraction bloom.
    // For example, a = 0.4, avg = 0.6 and bloom 0.15 give 0.43.
    auto bloom = [&](double a, double avg) { return a + (std::max(a, avg) - a) * p.bloom; };
    c = {bloom(c.r, sum.r), bloom(c.g, sum.g), bloom(c.b, sum.b)};
  }
  double factor[3] = {1, 1, 1};
  if (p.scanlineIntensity > 0) {
    // Without curvature, v x h is always a whole number plus 0.5, so the sine is +1 or -1 and s
    // alternates between 1 and 0 from row to row. At intensity 1 the factor then alternates
    // between 1 and 0.5.
    const double s = std::pow(std::sin(v * h * 3.14159) * 0.5 + 0.5, 1.5);
    for (double& f : factor) f *= 1 + (s - 1) * p.scanlineIntensity * 0.5;
  }
  if (p.phosphorMask > 0) {
    const double m = p.phosphorMask * 0.5;
    // Pixel column x % 3 picks the channel kept at full strength; the other two are scaled by 1 -
    // m, which is 0.5 at phosphor 1.
    for (int i = 0; i < 3; ++i) factor[i] *= (x % 3 == i) ? 1 : 1 - m;
  }
  if (p.flickerAmount > 0)
    for (double& f : factor) f *= 1 - p.flickerAmount * 0.03 * std::sin(time * 15.0);
  if (p.vignette > 0)
    for (double& f : factor) f *= std::pow(u * (1 - u) * v * (1 - v) * 16, p.vignette * 0.3);
  for (double& f : factor) f *= p.brightness;
  *out = {c.r * factor[0], c.g * factor[1], c.b * factor[2]};
  return true;
}

}  // namespace

TEST_F(CrtTest, EachEffectAndAllTogetherGiveWhatTheirFormulasSay) {
  ASSERT_TRUE(InitCRTShader(kW, kH));
  // Sized with kW and kH, which match the capture texture because InitCRTShader was given the same
  // size.
  std::vector<uint8_t> frame(static_cast<size_t>(kW) * kH * 4);
  std::mt19937 random(11);
  // Smooth colour ramps with a sharp edge down the middle: bleed, bloom and curvature all
  // show on them.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &frame[(static_cast<size_t>(y) * kW + x) * 4];
      // Red ramps 0..252 across, green steps from 40 to 230 at column 32, and blue climbs down the
      // rows with up to 7 of noise.
      p[0] = static_cast<uint8_t>(x * 4);
      p[1] = static_cast<uint8_t>(x < kW / 2 ? 40 : 230);
      p[2] = static_cast<uint8_t>(120 + y + static_cast<int>(random() % 8));
      p[3] = 255;
    }
  // A parameter of kCRTParameterCount marks the case that applies every default at once, at time
  // 2.3.
  const struct {
    CRTParameter parameter;
    float value;
    float time;
  } cases[] = {
      {kCRT_Curvature, 1.0f, 0}, {kCRT_ColorBleed, 1.0f, 0}, {kCRT_ColorBleed, 2.5f, 0}, {kCRT_Bloom, 1.0f, 0},
      {kCRT_Scanlines, 1.0f, 0}, {kCRT_Phosphor, 1.0f, 0},  {kCRT_Flicker, 10.0f, 1.0f}, {kCRT_Vignette, 1.0f, 0},
      {kCRT_Brightness, 0.6f, 0}, {kCRTParameterCount, 0, 2.3f},  // the defaults, all at once
  };
  for (const auto& c : cases) {
    const std::string what =
        c.parameter == kCRTParameterCount ? "the defaults" : std::string(kCRTParameters[c.parameter].settingsKey);
    if (c.parameter == kCRTParameterCount) {
      // The defaults are written one parameter at a time, not by assigning a CRTState. A default
      // CRTState has no frame buffer, so assigning it would drop the GL objects InitCRTShader
      // made. `enabled` is saved and put back around the loop.
      const bool enabled = g_crt.enabled;
      const CRTState defaults;
      for (int p = 0; p < kCRTParameterCount; ++p)
        CRT_SetParameter(static_cast<CRTParameter>(p), defaults.*kCRTParameters[p].field);
      g_crt.enabled = enabled;
    } else {
      SetNeutral();
      CRT_SetParameter(c.parameter, c.value);
    }
    Blit(frame, c.time);
    const std::vector<uint8_t> shown = gl.ReadAll();
    int worst = 0, checked = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        Rgb want;
        // Pixels too close to a curved edge to predict are left out.
        if (!ExpectedPixel(frame, kW, kH, x, y, c.time, &want)) continue;
        ++checked;
        const uint8_t* got = &shown[(static_cast<size_t>(y) * kW + x) * 4];
        const double channels[3] = {want.r, want.g, want.b};
        for (int i = 0; i < 3; ++i) {
          // Rounds the clamped formula value to 0..255. Up to 3 steps of difference is accepted.
          const int expected = static_cast<int>(std::lround(std::clamp(channels[i], 0.0, 1.0) * 255));
          const int off = std::abs(expected - got[i]);
          if (off > worst) worst = off;
          if (off > 3) ADD_FAILURE() << what << ": pixel " << x << "," << y << " channel " << i << " is "
                                     << int(got[i]) << ", the formula gives " << expected;
          // Stops after the first channel that fails, so each pixel reports at most one failure.
          if (off > 3) break;
        }
      }
    // More than half the pixels must be checked, so the edge-skipping can never pass a case by
    // leaving most of the picture out.
    EXPECT_GT(checked, kW * kH / 2) << what;
    EXPECT_LE(worst, 3) << what;
  }
}

// Sets state the blit might disturb before it runs. That is a texture on unit 0 with unit 1
// active, depth test and culling on, blending off, and line polygon mode.
TEST_F(CrtTest, TheBlitPutsBackWhatItChangedAndDrawsFilled) {
  ASSERT_TRUE(InitCRTShader(kW, kH));
  SetNeutral();
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glActiveTexture(GL_TEXTURE1);
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);  // a wireframe switch is on

  const std::vector<uint8_t> frame = CaptureAndBlit();
  const std::vector<uint8_t> shown = gl.ReadAll();
  size_t off = 0;
  // Counts bytes more than 1 off. With line mode still in force during the blit, most pixels would
  // keep the cleared colour and fail.
  for (size_t i = 0; i < frame.size(); ++i) off += std::abs(int(shown[i]) - int(frame[i])) > 1;
  EXPECT_EQ(off, 0u) << "drawn filled, not as lines";

  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  GLint mode[2] = {0, 0};
  glGetIntegerv(GL_POLYGON_MODE, mode);
  EXPECT_EQ(mode[0], GL_LINE);
  GLint active = 0, bound = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  EXPECT_EQ(active, GL_TEXTURE1);
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  // The capture texture is bound only for the draw; unit 0 must get back the test's texture.
  EXPECT_EQ(static_cast<GLuint>(bound), texture) << "the capture texture does not stay on unit 0";
  GLint program = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  EXPECT_EQ(program, 0);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDeleteTextures(1, &texture);
}

// The shader is set up at 1280 x 720 and then resized to 800 x 600. The texture, the depth
// renderbuffer and the resolution uniform must all follow.
TEST_F(CrtTest, TheCaptureFollowsTheWindowSize) {
  ASSERT_TRUE(InitCRTShader(1280, 720));
  SetNeutral();
  CRT_ResizeFBO(800, 600);
  EXPECT_EQ(g_crt.texW, 800);
  EXPECT_EQ(g_crt.texH, 600);
  GLint w = 0, h = 0;
  glBindTexture(GL_TEXTURE_2D, g_crt.colorTex);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  glBindRenderbuffer(GL_RENDERBUFFER, g_crt.depthBuffer);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  EXPECT_EQ(w, 800) << "the depth buffer follows the texture";
  EXPECT_EQ(h, 600);
  CRT_BeginCapture();
  CRT_EndAndBlit(0.5f);
  float resolution[2] = {0, 0};
  // Read after a blit, so this checks that the blit loads texW and texH into u_Resolution.
  glGetUniformfv(g_crt.program, g_crt.u_Resolution, resolution);
  EXPECT_EQ(resolution[0], 800.0f);
  EXPECT_EQ(resolution[1], 600.0f);

  // A size of zero keeps the previous capture size and raises no GL error.
  CRT_ResizeFBO(0, 0);  // a minimised window
  EXPECT_EQ(g_crt.texW, 800);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(CrtTest, ANewContextGetsTheEffectAgainWithTheSameSettings) {
  // What the main loop does after a multisampling change: a new context, InitCRTShader again.
  ASSERT_TRUE(InitCRTShader(kW, kH));
  SetNeutral();
  CRT_SetParameter(kCRT_Curvature, 2.0f);
  // The parameters live in g_crt apart from the GL objects, so a second InitCRTShader on the new
  // context finds curvature still at 2.
  ASSERT_TRUE(gl.Recreate()) << gl.error();
  ASSERT_TRUE(InitCRTShader(kW, kH));
  EXPECT_FLOAT_EQ(CRT_GetParameter(kCRT_Curvature), 2.0f) << "the settings survive";
  CaptureAndBlit();
  // At curvature 2 the corner maps outside the picture, as in the curvature test, while the centre
  // does not.
  EXPECT_EQ(gl.Pixel(0, 0), (qortest::Rgba{0, 0, 0, 255}));
  EXPECT_NE(gl.Pixel(kW / 2, kH / 2), (qortest::Rgba{0, 0, 0, 255}));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(CrtTest, AnIncompleteFrameBufferLeavesTheEffectOff) {
  // Collects the diagnostic output so the error text can be searched.
  diag::Capture capture;
  CRT_SetEnabled(true);
  // A 0 x 0 capture cannot make a complete frame buffer, so initialisation fails and leaves no fbo
  // or texture behind.
  EXPECT_FALSE(InitCRTShader(0, 0));
  EXPECT_NE(capture.error().find("[CRT] FBO not complete!\n"), std::string::npos) << capture.error();
  EXPECT_EQ(g_crt.fbo, 0u);
  EXPECT_EQ(g_crt.colorTex, 0u);
  EXPECT_FALSE(CRT_IsActive());
  EXPECT_TRUE(CRT_IsEnabled()) << "the setting itself is kept";
  GLint bound = -1;
  // The context's own draw frame buffer stays bound, non-zero, through the failed initialisation
  // and through the no-op capture calls below.
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  EXPECT_NE(bound, 0) << "the test's own frame buffer stays bound";
  CRT_BeginCapture();  // nothing to capture into: no-ops
  CRT_EndAndBlit(0);
  GLint still = -1;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &still);
  EXPECT_EQ(still, bound);
}

// Uses no fixture, so it saves g_crt and restores it at the end by hand.
TEST(CrtSettings, TheParametersAreReadAndWrittenByNumber) {
  const CRTState saved = g_crt;
  g_crt = CRTState();
  EXPECT_FLOAT_EQ(CRT_GetParameter(kCRT_Scanlines), 0.5f);
  EXPECT_FLOAT_EQ(CRT_GetParameter(kCRT_Brightness), 1.05f);
  CRT_SetParameter(kCRT_Vignette, 1.75f);
  EXPECT_FLOAT_EQ(g_crt.vignette, 1.75f);
  EXPECT_EQ(CRT_ParameterField(kCRT_Bloom), &g_crt.bloom);
  // A NaN is rejected, so bloom keeps its default of 0.15.
  CRT_SetParameter(kCRT_Bloom, std::nanf(""));
  EXPECT_FLOAT_EQ(g_crt.bloom, 0.15f) << "not a number: ignored";
  // An index equal to the count is out of range and has no field.
  EXPECT_EQ(CRT_ParameterField(static_cast<CRTParameter>(kCRTParameterCount)), nullptr);
  EXPECT_FALSE(CRT_IsEnabled());
  CRT_SetEnabled(true);
  EXPECT_TRUE(g_crt.enabled);
  // Enabled alone is not enough; the effect is active only once it has a frame buffer.
  EXPECT_FALSE(CRT_IsActive()) << "no frame buffer yet";
  g_crt = saved;
}

namespace {

// A full-window triangle at depth z (normalised device coordinates) in one colour.
class FlatTriangle {
 public:
  FlatTriangle() {
    // Vertex IDs 0, 1 and 2 give (-1, -1), (3, -1) and (-1, 3). That triangle covers the whole
    // [-1, 1] square, so every pixel gets the colour.
    const char* vs = "#version 150\nuniform float u_z;\nvoid main() {\n"
                     "  gl_Position = vec4(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0, u_z, 1.0);\n}\n";
    const char* fs = "#version 150\nuniform vec3 u_color;\nout vec4 o;\nvoid main() { o = vec4(u_color, 1.0); }\n";
    program_ = glCreateProgram();
    for (auto [type, source] : {std::pair{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
      const GLuint shader = glCreateShader(type);
      glShaderSource(shader, 1, &source, nullptr);
      glCompileShader(shader);
      glAttachShader(program_, shader);
      // A shader deleted after attaching stays alive until the program that holds it is deleted.
      glDeleteShader(shader);
    }
    glLinkProgram(program_);
    // An empty vertex array object: the shader reads no attributes, but a core context needs one
    // bound to draw.
    glGenVertexArrays(1, &vao_);
  }
  ~FlatTriangle() {
    glDeleteVertexArrays(1, &vao_);
    glDeleteProgram(program_);
  }
  void Draw(float z, float r, float g, float b) {
    glUseProgram(program_);
    // Uniform locations are looked up on every draw, so nothing is cached between GL contexts.
    glUniform1f(glGetUniformLocation(program_, "u_z"), z);
    glUniform3f(glGetUniformLocation(program_, "u_color"), r, g, b);
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glUseProgram(0);
  }

 private:
  GLuint program_ = 0, vao_ = 0;
};

}  // namespace

TEST_F(CrtTest, TheCapturedSceneKeepsItsDepthTest) {
  // A scene drawn into the capture hides what lies behind, as it does on the window: a near red
  // triangle drawn before a far green one stays in front.
  ASSERT_TRUE(InitCRTShader(kW, kH));
  SetNeutral();
  FlatTriangle triangle;
  CRT_BeginCapture();
  // The viewport is set to the capture size, since drawing goes into the capture at kW x kH.
  glViewport(0, 0, kW, kH);
  glClearColor(0, 0, 1, 1);
  glClearDepth(1.0);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  // With GL_LESS and depth cleared to 1, red at z = 0 is drawn first. Green at z = 0.5 is farther,
  // fails the test and is discarded. This holds only if the capture has a working depth buffer.
  glDepthFunc(GL_LESS);
  triangle.Draw(0.0f, 1, 0, 0);
  triangle.Draw(0.5f, 0, 1, 0);
  // Depth testing is switched off before the blit draws its picture.
  glDisable(GL_DEPTH_TEST);
  CRT_EndAndBlit(1.0f);
  EXPECT_EQ(gl.Pixel(kW / 2, kH / 2), (qortest::Rgba{255, 0, 0, 255}));
  // Pixel (1, 1) is checked too, since both triangles cover the whole window.
  EXPECT_EQ(gl.Pixel(1, 1), (qortest::Rgba{255, 0, 0, 255}));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
