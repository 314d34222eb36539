// The scene layer's node classes and its fixed objects "camera" and "navigator". Call it after
// Archive_Register.
#pragma once

void Scene_Register();

// The scene layer's state back to its start: no current level, tunnel or transition, the
// material masks released and the pulse forgotten, no material recipes (Material_Init builds
// them again from the skin).
void Scene_Reset();
