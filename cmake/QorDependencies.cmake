# Everything comes from Debian's packages (see README.md).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SDL2 CONFIG REQUIRED)
find_package(SDL2_mixer CONFIG REQUIRED)
find_package(OpenGL REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
# OpenGL through a glad loader generated at build time (src/CMakeLists.txt) from the
# GL registry file Debian's python3-glad carries: entry points are pointers of our own, filled from
# the driver once a window has a context, so a tool that never draws binds no GL library.
find_program(GLAD_EXECUTABLE glad REQUIRED)
# FreeType and the GLU tessellator (OpenGL::GLU) make the sample's fonts at build time.
find_package(Freetype REQUIRED)
# Which library each layer links: src/CMakeLists.txt.

if(QOR_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QOR_BENCH)
  find_package(benchmark REQUIRED)
endif()
# libsquish is an independent DXT decoder used only as a peer by tests and benchmarks.
find_library(SQUISH_LIBRARY squish)
# FFTW (single precision) is an independent FFT used only as a peer by tests and benchmarks.
find_library(FFTW3F_LIBRARY fftw3f)
