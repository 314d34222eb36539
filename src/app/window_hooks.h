// What the program's window gives the layers below, which link no SDL: SDL's controller and
// keyboard for the Joystick node, and the window's hide, show and event drain for the title
// launcher. App_Register installs them after the host's registration.
#pragma once

void App_InstallWindowHooks();
