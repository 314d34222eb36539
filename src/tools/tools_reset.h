// The developer tools' state back to their start: a fresh XAP editor, title maker and HDD
// browser (its image closed) and the menu bar's windows closed. The title maker's preview
// textures are deleted while a GL context is current, as a window's shut-down does.
#pragma once

void Tools_Reset();
