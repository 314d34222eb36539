// What every test program, benchmark and fuzz target registers before it runs: each layer's
// registration in layer order with the program's own (App_Register), then the test node
// classes of tests/support. A second call does nothing.
#pragma once

namespace support {

void RegisterEngine();

}  // namespace support
