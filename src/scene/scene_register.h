// The scene layer's node classes and its fixed objects "camera" and "navigator". Call it after
// Archive_Register.
#pragma once

void Scene_Register();
