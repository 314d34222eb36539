# Everything comes from Debian's packages (see README.md).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SDL2 CONFIG REQUIRED)
find_package(SDL2_mixer CONFIG REQUIRED)
find_package(OpenGL REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
# FreeType and the GLU tessellator (OpenGL::GLU) make the sample's fonts at build time.
find_package(Freetype REQUIRED)

add_library(qor_deps INTERFACE)
target_link_libraries(qor_deps INTERFACE PkgConfig::IMGUI Threads::Threads ${CMAKE_DL_LIBS})
# SDL2, SDL_mixer, libcurl and OpenGL, with the score of libraries each brings, are loaded when
# they are first needed (platform/sdl_library.cpp, host/audio_sdl.cpp,
# platform/http_download.cpp, platform/gl_library.cpp), so that a process which opens no window,
# plays no sound and downloads nothing does not pay for loading them: only their headers here.
target_include_directories(qor_deps INTERFACE /usr/include/imgui/backends ${CURL_INCLUDE_DIRS}
  $<TARGET_PROPERTY:SDL2::SDL2,INTERFACE_INCLUDE_DIRECTORIES>
  $<TARGET_PROPERTY:SDL2_mixer::SDL2_mixer,INTERFACE_INCLUDE_DIRECTORIES>)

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
