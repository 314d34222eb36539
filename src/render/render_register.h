// The render layer's node classes and the hooks it installs for the layers below it. Call it
// after Script_Register (see script/script_register.h).
#pragma once

void Render_Register();
