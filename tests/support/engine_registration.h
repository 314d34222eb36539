// What every test program, benchmark and fuzz target registers before it runs: each layer's
// registration in layer order with the program's own (App_Register), then the test node
// classes of tests/support. A second call does nothing.
//
// And the one reset of the engine's state between tests: each layer's reset, from the top
// layer down (a layer lets go of what it holds of the layers below before they are reset).
// Every test program calls it after each test (support/test_main.cc); a fixture that must let
// go of the engine's state at a moment of its own (before its GL context or its content tree
// goes) calls it there. The registrations stay.
#pragma once

namespace support {

void RegisterEngine();
void ResetEngine();

}  // namespace support
