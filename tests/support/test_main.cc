// The main of every GoogleTest program: the engine's registrations, then the tests, each
// followed by the engine's reset, so no test finds what the one before it left behind.
#include "support/engine_registration.h"

#include <gtest/gtest.h>

namespace {

class ResetEngineAfterEachTest : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override { support::ResetEngine(); }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  support::RegisterEngine();
  testing::UnitTest::GetInstance()->listeners().Append(new ResetEngineAfterEachTest);
  return RUN_ALL_TESTS();
}
