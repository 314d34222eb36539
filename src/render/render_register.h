// The render layer's node classes and the hooks it installs for the layers below it. Call it
// after Script_Register (see script/script_register.h).
#pragma once

void Render_Register();

// The render layer's state back to its start: the texture cache emptied and its pending loaders
// gone, the image cache emptied, the default palette as at start, and what tests swap back as it
// was (CPU copies allocated, the surface effects' vector paths where the processor has them). Cached textures made in a GL
// context are let go while it is current (their GL names go with it) or after it is gone.
void Render_Reset();
