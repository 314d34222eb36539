// The camera, viewpoints, camera paths, navigation infos and backgrounds: binding, moves on a
// stepped clock, and the view they give. Expected views come from the scene's right-handed
// convention (a viewpoint looks down its own -z, turned by its axis-angle orientation) and
// from a left-handed view looking down +z, not from the matrices the code builds.
#include "scene/background.h"
#include "scene/camera.h"
#include "scene/navinfo.h"
#include "scene/viewpoint.h"
#include "script/class.h"
#include "script/instance.h"
#include "support/script_run.h"
#include "support/shared_device_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Angles in the expectations are built from this, such as a quarter turn of kPi / 2 and one degree
// of kPi / 180.
constexpr float kPi = 3.14159265f;

// Each test starts from a reset camera with the sway off, and the sway flag the test found is put
// back afterwards.
class CameraTest : public qortest::StateOnlyDeviceTest {
 protected:
  // The camera is reset so a position or move left by an earlier test cannot leak in. The sway is
  // turned off so views come out exact, and the dirty flag is cleared so a test can see binding
  // set it.
  void SetUp() override {
    StateOnlyDeviceTest::SetUp();
    theCamera.Reset();
    m_savedSway = g_bMovingScreen;
    g_bMovingScreen = false;
    g_bProjectionDirty = false;
  }
  // The projection is marked dirty on the way out so whatever runs next rebuilds it rather than
  // trusting a projection a test left behind.
  void TearDown() override {
    theCamera.Reset();
    g_bMovingScreen = m_savedSway;
    g_bProjectionDirty = true;
    StateOnlyDeviceTest::TearDown();
  }
  // One frame of the camera and the scene at the clock, as the application core runs them.
  static void Frame(ScriptRun& run, double now) {
    // The clock is set before anything advances, so glides and paths timed against g_now see the
    // new time. Both the camera and the scene root then advance by a fixed 1/60 step, however far
    // the clock jumped.
    g_now = now;
    theCamera.Advance(1.0f / 60);
    static_cast<CCorvaneNode*>(run.root())->Advance(1.0f / 60);
  }
  // The node a DEF name of the class names in the root instance.
  template <typename T>
  static T* Def(ScriptRun& run, const char* name) {
    // Looks the name up in the root's node class, which must give a member of kind objMember, then
    // takes the node stored at that member's index in the root's variables. A missing or wrong
    // member records a failure and yields nullptr.
    CInstance* root = static_cast<CInstance*>(run.root());
    CObject* member = FindMember(root->GetNodeClass(), name, static_cast<int>(std::strlen(name)));
    EXPECT_TRUE(member && member->m_obj == objMember) << name;
    if (!member || member->m_obj != objMember) return nullptr;
    return static_cast<T*>(root->m_vars.GetNode(static_cast<CMember*>(member)->m_nMember));
  }
  // Overwritten by SetUp before any test reads it.
  bool m_savedSway = true;
};

// v turned about a unit axis by angle, right-handed (Rodrigues).
D3DXVECTOR3 Turn(const D3DXVECTOR3& v, const D3DXVECTOR3& axis, float angle) {
  // Computes v cos + (axis × v) sin + axis (axis · v)(1 − cos). Example: (0, 0, −1) about (0, 1,
  // 0) by π/2 gives c 0, s 1, dot 0 and cross (−1, 0, 0), so the result is (−1, 0, 0), a look to
  // the left.
  const float c = std::cos(angle), s = std::sin(angle);
  const float dot = v.x * axis.x + v.y * axis.y + v.z * axis.z;
  const D3DXVECTOR3 cross(axis.y * v.z - axis.z * v.y, axis.z * v.x - axis.x * v.z, axis.x * v.y - axis.y * v.x);
  return v * c + cross * s + axis * (dot * (1 - c));
}

// Multiplies p as a row vector by g_matView, adding the translation row _41 to _43, with no divide
// by w.
D3DXVECTOR3 ThroughView(const D3DXVECTOR3& p) {
  const D3DXMATRIX& m = g_matView;
  return D3DXVECTOR3(p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41, p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
                     p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43);
}

// A tolerance of 0 demands exact equality in each component.
void ExpectNear(const D3DXVECTOR3& got, const D3DXVECTOR3& want, float tolerance, const std::string& why) {
  EXPECT_NEAR(got.x, want.x, tolerance) << why;
  EXPECT_NEAR(got.y, want.y, tolerance) << why;
  EXPECT_NEAR(got.z, want.z, tolerance) << why;
}

// What a viewer at `position` facing `orientation` (axis-angle, right-handed) must see: its
// own position at the view origin, the point 5 ahead at (0, 0, 5), its right at +x, its up at +y.
void ExpectViewOf(const D3DXVECTOR3& position, const D3DXVECTOR3& axis, float angle, const std::string& why) {
  // The axis is normalized because the Rodrigues formula in Turn holds only for a unit axis.
  D3DXVECTOR3 unit;
  D3DXVec3Normalize(&unit, &axis);
  const D3DXVECTOR3 ahead = Turn({0, 0, -1}, unit, angle), right = Turn({1, 0, 0}, unit, angle),
                    up = Turn({0, 1, 0}, unit, angle);
  ExpectNear(ThroughView(position), {0, 0, 0}, 1e-4f, why + ": position");
  ExpectNear(ThroughView(position + ahead * 5), {0, 0, 5}, 1e-4f, why + ": ahead");
  ExpectNear(ThroughView(position + right), {1, 0, 0}, 1e-4f, why + ": right");
  ExpectNear(ThroughView(position + up), {0, 1, 0}, 1e-4f, why + ": up");
}

// The first viewpoint in the scene is bound on load without any script call, and the second stays
// unbound.
TEST_F(CameraTest, FirstViewpointBindsAtOnceAndTheViewLooksWhereItFaces) {
  ScriptRun run(
      "DEF V1 Viewpoint { position 1 2 3 orientation 0 1 0 1.5707963 fieldOfView 0.5 }\n"
      "DEF V2 Viewpoint { position 0 0 10 }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  CViewpoint* v1 = Def<CViewpoint>(run, "V1");
  CViewpoint* v2 = Def<CViewpoint>(run, "V2");
  EXPECT_EQ(g_pViewpoint, v1);
  EXPECT_TRUE(v1->m_isBound);
  EXPECT_FALSE(v2->m_isBound);
  EXPECT_TRUE(g_bProjectionDirty);
  // The camera stores the scene position with z negated, so scene (1, 2, 3) becomes (1, 2, −3).
  ExpectNear(theCamera.m_position, {1, 2, -3}, 0, "the camera keeps the position with z turned round");
  // ExpectViewOf reads g_matView, so a frame runs first.
  Frame(run, 0.0);
  ExpectViewOf({1, 2, 3}, {0, 1, 0}, kPi / 2, "a quarter turn to the left");
  // g_matPosition is where the camera stands.
  EXPECT_FLOAT_EQ(g_matPosition._41, 1.0f);
  EXPECT_FLOAT_EQ(g_matPosition._43, -3.0f);
  D3DMATRIX onDevice;
  dev->GetTransform(D3DTS_VIEW, &onDevice);
  // The view transform on the device must equal g_matView byte for byte.
  EXPECT_EQ(std::memcmp(&onDevice, &g_matView, sizeof(onDevice)), 0);
}

TEST_F(CameraTest, ViewpointsThatDoNotJumpGlideForOneSecond) {
  ScriptRun run(
      "DEF V1 Viewpoint { position 0 0 10 }\n"
      "DEF V2 Viewpoint { position 4 0 -10 orientation 1 0 0 0.5 jump false }\n"
      "function go() { V2.isBound = true; }\n"
      "function again() { V1.isBound = true; }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  // The clock stands at 10.0 when V2 binds, so the one-second glide runs from 10.0 to 11.0.
  Frame(run, 10.0);
  ASSERT_TRUE(run.Call("go"));
  EXPECT_EQ(g_pViewpoint, Def<CViewpoint>(run, "V2"));
  EXPECT_FALSE(Def<CViewpoint>(run, "V1")->m_isBound);
  Frame(run, 10.5);
  // The glide starts at V1's (0, 0, −10), which is scene z 10 negated, and ends at V2's (4, 0,
  // 10). At 10.5 it is halfway, which gives (2, 0, 0).
  ExpectNear(theCamera.m_position, {2, 0, 0}, 1e-5f, "halfway between (0, 0, -10) and (4, 0, 10)");
  Frame(run, 11.0);
  ExpectViewOf({4, 0, -10}, {1, 0, 0}, 0.5f, "arrived");
  // An m_nDeltaTime of zero is how the camera shows that no move is running.
  EXPECT_EQ(theCamera.m_nDeltaTime, 0.0f) << "the move has ended";

  // Binding the bound viewpoint again starts nothing.
  theCamera.Set(D3DXVECTOR3(7, 7, 7), theCamera.m_orientation, 0);
  g_bProjectionDirty = false;
  Def<CViewpoint>(run, "V2")->Bind();
  EXPECT_EQ(theCamera.m_nDeltaTime, 0.0f);
  ExpectNear(theCamera.m_position, {7, 7, 7}, 0, "not moved");
  EXPECT_FALSE(g_bProjectionDirty);
  // V1 keeps the default jump, so binding it puts the camera at (0, 0, −10) at once, without a
  // frame.
  ASSERT_TRUE(run.Call("again"));
  ExpectNear(theCamera.m_position, {0, 0, -10}, 0, "V1 jumps");
}

TEST_F(CameraTest, BindViewpointIgnoresOtherNodesAndDestroyingTheBoundOneUnbindsIt) {
  {
    ScriptRun run("DEF V Viewpoint { }\nDEF N NavigationInfo { }\nDEF B Background { }\n");
    ASSERT_TRUE(run.ok()) << run.Output();
    // BindViewpoint is given a node of another kind and then null, and neither changes the bound
    // viewpoint.
    BindViewpoint(Def<CObject>(run, "N"));
    BindViewpoint(nullptr);
    EXPECT_EQ(g_pViewpoint, Def<CViewpoint>(run, "V"));
    EXPECT_EQ(g_pNavigationInfo, Def<CNavigationInfo>(run, "N"));
    EXPECT_EQ(g_pBackground, Def<CBackground>(run, "B"));
  }
  // Leaving the scope destroys the run and its nodes, and each global binding is cleared with
  // them.
  EXPECT_EQ(g_pViewpoint, nullptr);
  EXPECT_EQ(g_pNavigationInfo, nullptr);
  EXPECT_EQ(g_pBackground, nullptr);
}

// Writes to fieldOfView, visibilityLimit and avatarSize mark the projection dirty, and a write to
// headlight does not.
TEST_F(CameraTest, FieldOfViewAndNavigationLimitsMarkTheProjectionDirty) {
  ScriptRun run(
      "DEF V Viewpoint { }\nDEF N NavigationInfo { }\n"
      "function fov() { V.fieldOfView = 1; }\n"
      "function limit() { N.visibilityLimit = 50; }\n"
      "function avatar() { var v = new Vector3(); v.x = 0.5; N.avatarSize = v; }\n"
      "function headlight() { N.headlight = false; }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  // The flag is cleared before each call, so each setter is checked on its own.
  for (const char* f : {"fov", "limit", "avatar"}) {
    g_bProjectionDirty = false;
    ASSERT_TRUE(run.Call(f));
    EXPECT_TRUE(g_bProjectionDirty) << f;
  }
  g_bProjectionDirty = false;
  ASSERT_TRUE(run.Call("headlight"));
  EXPECT_FALSE(g_bProjectionDirty);
  EXPECT_FLOAT_EQ(g_pNavigationInfo->m_avatarSize.x, 0.5f);
}

TEST_F(CameraTest, TheFirstNavigationInfoStaysInUseWhenAnotherBinds) {
  ScriptRun run(
      "DEF N1 NavigationInfo { avatarSize 0.5 1.6 0.75 }\nDEF N2 NavigationInfo { type \"walk\" }\n"
      "function bind() { N2.isBound = true; }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  EXPECT_EQ(g_pNavigationInfo, Def<CNavigationInfo>(run, "N1"));
  EXPECT_TRUE(Def<CNavigationInfo>(run, "N1")->m_isBound);
  EXPECT_FALSE(Def<CNavigationInfo>(run, "N2")->m_isBound);
  // Binding N2 sets its isBound flag, yet g_pNavigationInfo still points at N1.
  ASSERT_TRUE(run.Call("bind"));
  EXPECT_TRUE(Def<CNavigationInfo>(run, "N2")->m_isBound);
  EXPECT_EQ(g_pNavigationInfo, Def<CNavigationInfo>(run, "N1"));
  EXPECT_EQ(g_pNavigator, nullptr) << "no navigation type names a navigator";
}

TEST_F(CameraTest, CameraPathRunsItsIntervalAndEndsOnItsLastKeys) {
  // Over a 2-second interval the keys 0 and 1 carry scene z from 10 to 20 and the turn about y
  // from 0 to 1.
  const std::string path =
      "DEF P CameraPath { interval 2\n"
      "  position PositionInterpolator { key [0 1] keyValue [0 0 10, 0 0 20] }\n"
      "  orientation OrientationInterpolator { key [0 1] keyValue [0 1 0 0, 0 1 0 1] } }\n"
      "function start() { P.isActive = true; }\n"
      "function back() { P.backward = true; P.isActive = true; }\n";
  struct Row {
    const char* starter;
    float atHalf, atEnd;  // scene z of the camera
    float endAngle;
  };
  // Forward ends at z 20 turned by 1, backward ends at z 10 turned by 0, and both pass z 15
  // halfway.
  const Row rows[] = {{"start", 15, 20, 1.0f}, {"back", 15, 10, 0.0f}};
  for (const Row& r : rows) {
    ScriptRun run(path);
    ASSERT_TRUE(run.ok()) << run.Output();
    // The frame and g_now both stand at 1.0 when the path starts, so at 2.0 it is 1 s into 2,
    // which puts it at scene z 15 and camera z −15.
    Frame(run, 1.0);
    g_now = 1.0;
    ASSERT_TRUE(run.Call(r.starter));
    Frame(run, 2.0);
    ExpectNear(theCamera.m_position, {0, 0, -r.atHalf}, 1e-5f, std::string(r.starter) + " halfway");
    // Output is cleared so that only the end trace counts. The path ends by 3.0, and the frame at
    // 4.0 shows the trace is not repeated.
    run.Clear();
    Frame(run, 3.0);
    Frame(run, 4.0);
    EXPECT_FALSE(Def<CCameraPath>(run, "P")->m_isActive);
    EXPECT_EQ(run.DebugOutput(), "End of camera path\n") << "traced once";
    EXPECT_EQ(run.Output(), "");
    ExpectViewOf({0, 0, r.atEnd}, {0, 1, 0}, r.endAngle, r.starter);
  }
}

TEST_F(CameraTest, CameraPathWithoutInterpolatorsOrKeysHoldsTheCamera) {
  for (const char* interpolators :
       {"", "position PositionInterpolator { } orientation OrientationInterpolator { }",
        "position PositionInterpolator { key [0 1] } orientation OrientationInterpolator { key [0 1] }"}) {
    ScriptRun run("DEF P CameraPath { interval 2 " + std::string(interpolators) +
                  " }\nfunction start() { P.isActive = true; }\n");
    ASSERT_TRUE(run.ok()) << run.Output();
    // This unit quaternion (0.36 + 0.64 = 1) turns about y. The exact comparison below shows that
    // a path without keys never rewrites the orientation.
    const D3DXQUATERNION turned(0, 0.6f, 0, 0.8f);
    theCamera.Set(D3DXVECTOR3(1, 2, 3), turned, 0);
    g_now = 0;
    ASSERT_TRUE(run.Call("start"));
    run.Clear();
    // The frames at 0, 1 and 2 span the whole 2-second interval.
    for (double now : {0.0, 1.0, 2.0}) Frame(run, now);
    EXPECT_FALSE(Def<CCameraPath>(run, "P")->m_isActive) << interpolators;
    EXPECT_EQ(run.DebugOutput(), "End of camera path\n") << interpolators;
    EXPECT_EQ(run.Output(), "") << "no assertion: " << interpolators;
    ExpectNear(theCamera.m_position, {1, 2, 3}, 0, std::string("held: ") + interpolators);
    const D3DXQUATERNION& q = theCamera.m_orientation;
    EXPECT_TRUE(q.x == turned.x && q.y == turned.y && q.z == turned.z && q.w == turned.w) << interpolators;
  }
  // An interval of 0 ends at once instead of dividing by it.
  ScriptRun run("DEF P CameraPath { interval 0 }\nfunction start() { P.isActive = true; }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  theCamera.Set(D3DXVECTOR3(1, 2, 3), D3DXQUATERNION(0, 0, 0, 1), 0);
  g_now = 0;
  ASSERT_TRUE(run.Call("start"));
  Frame(run, 0.0);
  EXPECT_FALSE(Def<CCameraPath>(run, "P")->m_isActive);
  ExpectNear(theCamera.m_position, {1, 2, 3}, 0, "held");
}

TEST_F(CameraTest, ScreenSwayTurnsTheViewByAtMostOneDegreeEachWay) {
  // The viewpoint is 10 units from the origin and looks at it, so the origin's direction in view
  // space gives the sway's yaw and pitch.
  ScriptRun run("Viewpoint { position 0 0 10 }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  g_bMovingScreen = true;
  float yaw = 0, pitch = 0;
  // The sway is sampled every 1/8 s over 16 s, which is 128 frames.
  for (double now = 0; now < 16; now += 0.125) {
    Frame(run, now);
    EXPECT_TRUE(theCamera.m_bNoisy);
    // The direction of the point straight ahead, seen through the swaying view.
    const D3DXVECTOR3 ahead = ThroughView({0, 0, 0});
    yaw = std::max(yaw, std::fabs(std::atan2(ahead.x, ahead.z)));
    pitch = std::max(pitch, std::fabs(std::atan2(ahead.y, ahead.z)));
  }
  const float degree = kPi / 180;
  // Each angle must stay within 1% above one degree and reach at least 90% of it, so the sway
  // neither overshoots nor stays small.
  EXPECT_LE(yaw, degree * 1.01f);
  EXPECT_GE(yaw, degree * 0.9f);
  EXPECT_LE(pitch, degree * 1.01f);
  EXPECT_GE(pitch, degree * 0.9f);
}

TEST_F(CameraTest, ScriptsReachTheCameraAsCameraAndNoNavigator) {
  // These run without a scene, against the global camera.
  EXPECT_EQ(EvalText("camera"), "Camera");
  EXPECT_EQ(EvalText("navigator == null"), "1");
  ScriptRun run("function set() { camera.mode = \"c\"; log(\"> \" + camera.mode); }\n");
  ASSERT_TRUE(run.Call("set"));
  EXPECT_EQ(run.Logs(), std::vector<std::string>{"c"});
  // The count is expected to be far above any count real references would give.
  EXPECT_GT(theCamera.m_nRefCount, 1000) << "scripts never free the global camera";
}

TEST_F(CameraTest, FirstBackgroundBindsAndIsBoundMovesTheBinding) {
  ScriptRun run(
      "DEF B1 Background { skyColor 0 0 0.3 }\nDEF B2 Background { }\n"
      "function bind() { B2.isBound = true; }\nfunction unbind() { B2.isBound = false; }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  CBackground* b1 = Def<CBackground>(run, "B1");
  CBackground* b2 = Def<CBackground>(run, "B2");
  EXPECT_EQ(g_pBackground, b1);
  EXPECT_TRUE(b1->m_isBound);
  ASSERT_TRUE(run.Call("bind"));
  EXPECT_EQ(g_pBackground, b2);
  EXPECT_FALSE(b1->m_isBound);
  EXPECT_TRUE(b2->m_isBound);
  ASSERT_TRUE(run.Call("unbind"));
  // Writing false clears B2's flag but leaves g_pBackground on B2.
  EXPECT_EQ(g_pBackground, b2) << "writing false unbinds nothing";
  EXPECT_FALSE(b2->m_isBound);
}

TEST_F(CameraTest, BackdropWithoutASurfaceDrawsNothingAndLeavesTheStates) {
  ScriptRun run("DEF B Background { backdrop Texture { } }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  // The first frame after the load builds the backdrop's vertex buffer.
  Frame(run, 0.1);  // makes the quad
  CBackground* background = Def<CBackground>(run, "B");
  ASSERT_NE(background->m_pVB, nullptr);
  // Lighting on, culling off, a texture on stage 0 and a known projection are set first, so any
  // state the backdrop draw changed and left behind would show below.
  dev->SetRenderState(D3DRS_LIGHTING, 1);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetTexture(0, texture);
  D3DXMATRIX projection;
  D3DXMatrixPerspectiveFovLH(&projection, 1, 1, 1, 10);
  dev->SetTransform(D3DTS_PROJECTION, &projection);
  background->RenderBackdrop();
  DWORD lighting = 0, cull = 0;
  dev->GetRenderState(D3DRS_LIGHTING, &lighting);
  dev->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(lighting, 1u);
  EXPECT_EQ(cull, D3DCULL_NONE);
  EXPECT_EQ(dev->m_textures[0], texture);
  D3DMATRIX after;
  dev->GetTransform(D3DTS_PROJECTION, &after);
  EXPECT_EQ(std::memcmp(&after, &projection, sizeof(after)), 0);
}

}  // namespace
