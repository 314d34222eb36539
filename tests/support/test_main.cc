// The main of every GoogleTest program: the engine's registrations, then the tests.
#include "support/engine_registration.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  support::RegisterEngine();
  return RUN_ALL_TESTS();
}
