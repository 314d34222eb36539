// The archive layer's hooks for the layers below it (files, textures and meshes found in the
// loaded XIP archives). Call it after Render_Register.
#pragma once

void Archive_Register();

// The archive layer's state back to its start: every archive closed and the table empty.
void Archive_Reset();
