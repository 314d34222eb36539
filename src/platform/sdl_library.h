// SDL2 is loaded at the first call of one of its functions (platform/sdl_library.cpp), so a
// process that opens no window, reads no input and plays no sound does not load it.
#pragma once

namespace platform {

// Whether this process has called SDL yet (and so loaded it).
bool SdlLoaded();

}  // namespace platform
