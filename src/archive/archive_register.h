// The archive layer's hooks for the layers below it (files, textures and meshes found in the
// loaded XIP archives). Call it after Render_Register.
#pragma once

void Archive_Register();
