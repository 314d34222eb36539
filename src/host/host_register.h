// The host layer's node classes (the console services and the desktop service nodes) and the
// hooks it installs for the layers below it. Call it after Scene_Register. The title launcher
// (InstallDesktopLauncher) is left to the program: a tool that runs scripts starts no titles.
#pragma once

void Host_Register();
