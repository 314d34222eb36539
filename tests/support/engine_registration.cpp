#include "support/engine_registration.h"

#include "app/main_loop.h"
#include "support/scene_nodes.h"
#include "support/test_nodes.h"

namespace support {

void RegisterEngine() {
  App_Register();
  testnodes::Require();
  scenenodes::Require();
}

}  // namespace support
