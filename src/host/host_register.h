// The host layer's node classes (the console services and the desktop service nodes) and the
// hooks it installs for the layers below it. Call it after Scene_Register. The title launcher
// (InstallDesktopLauncher) is left to the program: a tool that runs scripts starts no titles.
#pragma once

void Host_Register();

// The host layer's state back to its start: the saved-game catalogue empty and its image
// closed, Draw's state kept from frame to frame as at the first frame, and what tests swap back
// as it was (the host's address lookup, the spawn of a new run after a title).
void Host_Reset();
