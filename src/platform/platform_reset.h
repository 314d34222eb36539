// The platform layer's state back to its start: the real figure of available memory (tests pin
// it). The lowest of the layer resets: the tests' engine reset calls each layer's reset from the
// top layer down (app/main_loop.h has the top one), so a layer lets go of what it holds of the
// layers below before they are reset.
#pragma once

void Platform_Reset();
