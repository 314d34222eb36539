/*
 * Gives test programs the two entry points over the engine's layers: registration runs the
 * application's registration, then pulls in both sets of test node classes; reset runs every
 * layer's reset from the application down to the platform.
 */
#include "support/engine_registration.h"

#include "app/main_loop.h"
#include "archive/archive_register.h"
#include "base/base_reset.h"
#include "host/host_register.h"
#include "platform/platform_reset.h"
#include "render/render_register.h"
#include "scene/scene_register.h"
#include "script/script_register.h"
#include "support/scene_nodes.h"
#include "support/test_nodes.h"
#include "tools/tools_reset.h"

namespace support {

void RegisterEngine() {
  App_Register();
  testnodes::Require();
  scenenodes::Require();
}

void ResetEngine() {
  App_Reset();
  Tools_Reset();
  Host_Reset();
  Scene_Reset();
  Archive_Reset();
  Render_Reset();
  Script_Reset();
  Base_Reset();
  Platform_Reset();
}

}  // namespace support
