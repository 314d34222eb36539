# The sample's two fonts, made at build time (they are not kept in the repository): mkxtf turns
# DejaVu Sans Bold into the face "Xbox" ("xbox.xtf", the font table's built-in entry) and DejaVu
# Sans into "XBox Book", each with the printable Latin-1 characters, and writes them into the
# font folder of the content tree beside the program (Q:\Fonts\). The program needs them to show
# any text, so they belong to qor_runtime, and mkxtf is built whether or not the tests are: its
# source stays with the other test tools (tests/tools), its target is defined here.
if(NOT TARGET OpenGL::GLU)
  message(FATAL_ERROR "The GLU tessellator is missing (Debian package libglu1-mesa-dev; scripts/install-deps.sh program installs it)")
endif()
set(QOR_DEJAVU_DIR /usr/share/fonts/truetype/dejavu CACHE PATH "Folder of the DejaVu fonts the sample's fonts are made from")
foreach(file DejaVuSans.ttf DejaVuSans-Bold.ttf)
  if(NOT EXISTS ${QOR_DEJAVU_DIR}/${file})
    message(FATAL_ERROR "${QOR_DEJAVU_DIR}/${file} is missing (Debian package fonts-dejavu-core; scripts/install-deps.sh program installs it)")
  endif()
endforeach()

add_executable(mkxtf ${PROJECT_SOURCE_DIR}/tests/tools/mkxtf.cpp ${PROJECT_SOURCE_DIR}/src/scene/xtf_file.cpp)
target_include_directories(mkxtf PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(mkxtf PRIVATE Freetype::Freetype OpenGL::GLU)
set_target_properties(mkxtf PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(QOR_SAMPLE_FONT_DIR ${CMAKE_BINARY_DIR}/xboxfs/Q/Fonts)
set(QOR_SAMPLE_FONTS)
foreach(font "DejaVuSans-Bold.ttf|Xbox|xbox.xtf" "DejaVuSans.ttf|XBox Book|xboxbook.xtf")
  string(REPLACE "|" ";" parts "${font}")
  list(GET parts 0 source)
  list(GET parts 1 face)
  list(GET parts 2 output)
  add_custom_command(OUTPUT ${QOR_SAMPLE_FONT_DIR}/${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QOR_SAMPLE_FONT_DIR}
    COMMAND mkxtf ${QOR_DEJAVU_DIR}/${source} ${face} ${QOR_SAMPLE_FONT_DIR}/${output}
    DEPENDS mkxtf ${QOR_DEJAVU_DIR}/${source}
    COMMENT "Making the font '${face}' (${output}) from ${source}"
    VERBATIM)
  list(APPEND QOR_SAMPLE_FONTS ${QOR_SAMPLE_FONT_DIR}/${output})
endforeach()
add_custom_target(qor_sample_fonts ALL DEPENDS ${QOR_SAMPLE_FONTS})
add_dependencies(qor_runtime qor_sample_fonts)
