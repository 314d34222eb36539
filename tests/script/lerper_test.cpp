// Lerpers: timed linear fades of a float field, advanced once per frame from one global list.
#include "render/corvane.h"
#include "script/lerper.h"
#include "support/test_nodes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

int CountLerpers() {
  int n = 0;
  for (CLerper* p = CLerper::c_pHead; p; p = p->m_next) ++n;
  return n;
}

class LerperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testnodes::Require();
    CLerper::RemoveAll();
    g_now = 0;
  }
  void TearDown() override {
    CLerper::RemoveAll();
    g_now = 0;
  }
  // One frame: the clock moves, then the lerpers advance.
  static void Frame(double now) {
    g_now = now;
    CLerper::AdvanceAll();
  }
};

TEST_F(LerperTest, FadesLinearlyAndEndsExactlyOnItsValue) {
  float value = 0;
  g_now = 10;
  new CLerper(nullptr, &value, 1.0f, 2.0f);
  EXPECT_EQ(value, 0.0f);  // nothing is written before the first frame
  const struct {
    double now;
    float value;
  } frames[] = {{10, 0}, {10.5, 0.25f}, {11, 0.5f}, {11.5, 0.75f}, {12, 1}};
  for (const auto& f : frames) {
    Frame(f.now);
    EXPECT_EQ(value, f.value) << f.now;
  }
  EXPECT_EQ(CountLerpers(), 0);
  value = 7;
  Frame(13);
  EXPECT_EQ(value, 7.0f);  // gone: it writes no more
}

TEST_F(LerperTest, AFrameLateWritesTheEndValue) {
  float value = 4;
  new CLerper(nullptr, &value, -4.0f, 0.5f);
  Frame(0.25);
  EXPECT_EQ(value, 0.0f);
  Frame(3);
  EXPECT_EQ(value, -4.0f);
  EXPECT_EQ(CountLerpers(), 0);
}

TEST_F(LerperTest, OfTwoFadesOfOneFieldTheOlderWritesLast) {
  float value = 0;
  new CLerper(nullptr, &value, 1.0f, 2.0f);   // older
  new CLerper(nullptr, &value, 10.0f, 1.0f);  // newer: at the head
  EXPECT_EQ(CLerper::c_pHead->m_endValue, 10.0f);
  Frame(0.5);
  EXPECT_EQ(value, 0.25f);
  Frame(1);  // the newer one ends (writing 10) and the older writes over it
  EXPECT_EQ(value, 0.5f);
  EXPECT_EQ(CountLerpers(), 1);
}

TEST_F(LerperTest, AnIntervalOfNoLengthEndsAtOnceWithoutNaN) {
  for (float interval : {0.0f, -1.0f, NAN}) {
    float value = 3;
    new CLerper(nullptr, &value, 8.0f, interval);
    EXPECT_EQ(value, 8.0f) << interval;
    value = 5;  // whatever the owner does next stays
    Frame(g_now);
    EXPECT_EQ(value, 5.0f) << interval;
    EXPECT_EQ(CountLerpers(), 0) << interval;
  }
}

TEST_F(LerperTest, RemovingAnOwnerLeavesItsFieldsAndSparesOthers) {
  CTestBase* pA = static_cast<CTestBase*>(CTestBase::CreateNode());
  CTestBase* pB = static_cast<CTestBase*>(CTestBase::CreateNode());
  new CLerper(pA, &pA->m_size, 2.0f, 2.0f);
  new CLerper(pB, &pB->m_size, 4.0f, 2.0f);
  float other = 0;
  new CLerper(pA, &other, 1.0f, 2.0f);
  Frame(1);
  EXPECT_EQ(pA->m_size, 1.0f);
  EXPECT_EQ(other, 0.5f);
  CLerper::RemoveObject(pA);
  EXPECT_EQ(CountLerpers(), 1);
  Frame(1.5);
  EXPECT_EQ(pA->m_size, 1.0f);
  EXPECT_EQ(pB->m_size, 3.0f);
  EXPECT_EQ(other, 0.5f);
  pA->Release();
  pB->Release();
}

TEST_F(LerperTest, AnObjectsFadesEndWithTheObject) {
  CTestBase* pNode = static_cast<CTestBase*>(CTestBase::CreateNode());
  new CLerper(pNode, &pNode->m_size, 1.0f, 2.0f);
  Frame(0.5);
  pNode->Release();
  EXPECT_EQ(CountLerpers(), 0);
  Frame(1);  // would write into the freed node
}

}  // namespace
