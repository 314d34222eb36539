// Base of test suites that run scene scripts on the shared device: the test node classes linked
// in, a world stack, the archive hooks with no archive loaded, the clock at 0, and the current
// folder that of a start-up class in Q:\Xips. A suite's own SetUp calls this one first and
// returns on a fatal failure; its TearDown frees what it made, then calls this one.
#pragma once

#include "archive/xip_table.h"
#include "base/engine_globals.h"
#include "content/file_util.h"
#include "render/corvane.h"
#include "support/engine_registration.h"
#include "support/scene_nodes.h"
#include "support/shared_device_test.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qortest {

template <int Width, int Height>
class SceneScriptTest : public SharedDeviceTest<Width, Height> {
 protected:
  void SetUp() override {
    SharedDeviceTest<Width, Height>::SetUp();
    if (this->HasFatalFailure()) return;
    scenenodes::Require();
    ASSERT_EQ(D3DXCreateMatrixStack(0, &g_worldStack), S_OK);
    XIP_InstallHooks();
    g_now = 0;
    std::strcpy(g_szCurDir, "Q:/Xips/default.xap");
  }
  void TearDown() override {
    support::ResetEngine();
    if (g_worldStack) g_worldStack->Release();
    g_worldStack = nullptr;
    g_now = 0;
    SharedDeviceTest<Width, Height>::TearDown();
  }
};

}  // namespace qortest
