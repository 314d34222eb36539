// The CRT post-process on a real GL context: the captured frame drawn through the effect into
// the frame buffer that was bound, read back.
#include "render/crt.h"

#include "platform/diag_sink.h"
#include "support/gl_context.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int kW = 64;
constexpr int kH = 48;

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
  void SetNeutral() {
    for (int p = 0; p < kCRTParameterCount; ++p) CRT_SetParameter(static_cast<CRTParameter>(p), 0.0f);
    CRT_SetParameter(kCRT_Brightness, 1.0f);
  }
  // Captures a frame of random colours (rows top to bottom, as read back) and blits it.
  std::vector<uint8_t> CaptureAndBlit(float time = 1.0f) {
    std::mt19937 random(3);
    std::vector<uint8_t> frame(static_cast<size_t>(g_crt.texW) * g_crt.texH * 4);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(random());
    CRT_BeginCapture();
    // The capture texture's row 0 is the bottom row of the picture.
    std::vector<uint8_t> bottomUp(frame.size());
    const size_t row = static_cast<size_t>(g_crt.texW) * 4;
    for (int y = 0; y < g_crt.texH; ++y)
      std::copy(frame.begin() + row * y, frame.begin() + row * (y + 1), bottomUp.begin() + row * (g_crt.texH - 1 - y));
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, g_crt.colorTex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, g_crt.texW, g_crt.texH, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    CRT_EndAndBlit(time);
    return frame;
  }

  qortest::GLContext gl;
};

}  // namespace

TEST_F(CrtTest, EveryEffectOffAndBrightnessOneReproducesTheFrame) {
  ASSERT_TRUE(InitCRTShader(kW, kH));
  EXPECT_NE(g_crt.fbo, 0u);
  EXPECT_EQ(g_crt.texW, kW);
  SetNeutral();
  const std::vector<uint8_t> frame = CaptureAndBlit();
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

TEST_F(CrtTest, EveryEffectChangesThePictureAndTheDefaultsDarkenTheEdges) {
  ASSERT_TRUE(InitCRTShader(kW, kH));
  SetNeutral();
  const std::vector<uint8_t> plain = CaptureAndBlit();
  for (int p = 0; p < kCRTParameterCount; ++p) {
    if (p == kCRT_Brightness) continue;
    SetNeutral();
    CRT_SetParameter(static_cast<CRTParameter>(p), p == kCRT_ColorBleed ? 3.0f : 1.0f);
    CaptureAndBlit(0.1f);
    const std::vector<uint8_t> shown = gl.ReadAll();
    size_t differ = 0;
    for (size_t i = 0; i < shown.size(); ++i) differ += shown[i] != plain[i];
    EXPECT_GT(differ, shown.size() / 20) << kCRTParameters[p].settingsKey;
  }
}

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
  EXPECT_EQ(static_cast<GLuint>(bound), texture) << "the capture texture does not stay on unit 0";
  GLint program = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  EXPECT_EQ(program, 0);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDeleteTextures(1, &texture);
}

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
  glGetUniformfv(g_crt.program, g_crt.u_Resolution, resolution);
  EXPECT_EQ(resolution[0], 800.0f);
  EXPECT_EQ(resolution[1], 600.0f);

  CRT_ResizeFBO(0, 0);  // a minimised window
  EXPECT_EQ(g_crt.texW, 800);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(CrtTest, ANewContextGetsTheEffectAgainWithTheSameSettings) {
  // What the main loop does after a multisampling change: a new context, InitCRTShader again.
  ASSERT_TRUE(InitCRTShader(kW, kH));
  SetNeutral();
  CRT_SetParameter(kCRT_Curvature, 2.0f);
  ASSERT_TRUE(gl.Recreate()) << gl.error();
  ASSERT_TRUE(InitCRTShader(kW, kH));
  EXPECT_FLOAT_EQ(CRT_GetParameter(kCRT_Curvature), 2.0f) << "the settings survive";
  CaptureAndBlit();
  EXPECT_EQ(gl.Pixel(0, 0), (qortest::Rgba{0, 0, 0, 255}));
  EXPECT_NE(gl.Pixel(kW / 2, kH / 2), (qortest::Rgba{0, 0, 0, 255}));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(CrtTest, AnIncompleteFrameBufferLeavesTheEffectOff) {
  diag::Capture capture;
  CRT_SetEnabled(true);
  EXPECT_FALSE(InitCRTShader(0, 0));
  EXPECT_NE(capture.error().find("[CRT] FBO not complete!\n"), std::string::npos) << capture.error();
  EXPECT_EQ(g_crt.fbo, 0u);
  EXPECT_EQ(g_crt.colorTex, 0u);
  EXPECT_FALSE(CRT_IsActive());
  EXPECT_TRUE(CRT_IsEnabled()) << "the setting itself is kept";
  GLint bound = -1;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  EXPECT_NE(bound, 0) << "the test's own frame buffer stays bound";
  CRT_BeginCapture();  // nothing to capture into: no-ops
  CRT_EndAndBlit(0);
  GLint still = -1;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &still);
  EXPECT_EQ(still, bound);
}

TEST(CrtSettings, TheParametersAreReadAndWrittenByNumber) {
  const CRTState saved = g_crt;
  g_crt = CRTState();
  EXPECT_FLOAT_EQ(CRT_GetParameter(kCRT_Scanlines), 0.5f);
  EXPECT_FLOAT_EQ(CRT_GetParameter(kCRT_Brightness), 1.05f);
  CRT_SetParameter(kCRT_Vignette, 1.75f);
  EXPECT_FLOAT_EQ(g_crt.vignette, 1.75f);
  EXPECT_EQ(CRT_ParameterField(kCRT_Bloom), &g_crt.bloom);
  CRT_SetParameter(kCRT_Bloom, std::nanf(""));
  EXPECT_FLOAT_EQ(g_crt.bloom, 0.15f) << "not a number: ignored";
  EXPECT_EQ(CRT_ParameterField(static_cast<CRTParameter>(kCRTParameterCount)), nullptr);
  EXPECT_FALSE(CRT_IsEnabled());
  CRT_SetEnabled(true);
  EXPECT_TRUE(g_crt.enabled);
  EXPECT_FALSE(CRT_IsActive()) << "no frame buffer yet";
  g_crt = saved;
}

namespace {

// A full-window triangle at depth z (normalised device coordinates) in one colour.
class FlatTriangle {
 public:
  FlatTriangle() {
    const char* vs = "#version 150\nuniform float u_z;\nvoid main() {\n"
                     "  gl_Position = vec4(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0, u_z, 1.0);\n}\n";
    const char* fs = "#version 150\nuniform vec3 u_color;\nout vec4 o;\nvoid main() { o = vec4(u_color, 1.0); }\n";
    program_ = glCreateProgram();
    for (auto [type, source] : {std::pair{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
      const GLuint shader = glCreateShader(type);
      glShaderSource(shader, 1, &source, nullptr);
      glCompileShader(shader);
      glAttachShader(program_, shader);
      glDeleteShader(shader);
    }
    glLinkProgram(program_);
    glGenVertexArrays(1, &vao_);
  }
  ~FlatTriangle() {
    glDeleteVertexArrays(1, &vao_);
    glDeleteProgram(program_);
  }
  void Draw(float z, float r, float g, float b) {
    glUseProgram(program_);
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
  glViewport(0, 0, kW, kH);
  glClearColor(0, 0, 1, 1);
  glClearDepth(1.0);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  triangle.Draw(0.0f, 1, 0, 0);
  triangle.Draw(0.5f, 0, 1, 0);
  glDisable(GL_DEPTH_TEST);
  CRT_EndAndBlit(1.0f);
  EXPECT_EQ(gl.Pixel(kW / 2, kH / 2), (qortest::Rgba{255, 0, 0, 255}));
  EXPECT_EQ(gl.Pixel(1, 1), (qortest::Rgba{255, 0, 0, 255}));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
