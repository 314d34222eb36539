// Test fixture bases for the graphics device.
//
// Base of test suites that share one device on one GL context (contexts are slow to make): the
// device opens once per suite at Width x Height, each test starts with it installed as the
// engine's device and a content tree of its own, and ends with no device installed.
// A suite that adds set-up calls this SetUp first and stops when it failed.
#pragma once

#include "render/corvane.h"
#include "support/content_tree.h"
#include "support/device_harness.h"
#include "support/xbx_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qortest {

template <int Width, int Height>
class SharedDeviceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_device = new DeviceHarness;
    if (!s_device->Open(Width, Height)) {
      delete s_device;
      s_device = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete s_device;
    s_device = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(s_device, nullptr) << "no GL context (run under xvfb-run)";
    g_pD3DDev = s_device->dev();
  }
  void TearDown() override { g_pD3DDev = nullptr; }

  // Writes bytes at a path relative to the content tree's root.
  void Put(const std::string& relative, const support::Bytes& bytes) {
    support::WriteBinaryFile(tree.Path(relative), bytes);
  }

  support::ScopedContentTree tree;
  static inline DeviceHarness* s_device = nullptr;
};

// Base of test suites that drive the graphics facade without GL: a device that only records
// state, a fresh world stack, identity view and projection and one texture object, installed as
// the engine's own for the length of a test.
class StateOnlyDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dev = new IDirect3DDevice8();
    g_pD3DDev = dev;
    ASSERT_EQ(D3DXCreateMatrixStack(0, &g_worldStack), S_OK);
    D3DXMatrixIdentity(&g_matView);
    D3DXMatrixIdentity(&g_matProjection);
    texture = new IDirect3DTexture8();
  }
  void TearDown() override {
    texture->Release();
    g_worldStack->Release();
    g_worldStack = nullptr;
    g_pD3DDev = nullptr;
    dev->Release();
    g_matView = D3DXMATRIX();
    g_matProjection = D3DXMATRIX();
  }

  IDirect3DDevice8* dev = nullptr;
  IDirect3DTexture8* texture = nullptr;
};

}  // namespace qortest
