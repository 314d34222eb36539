# What both checks start with: the arguments SRC_DIR and LAYERS made absolute, the layer file's
# name as messages show it (layers_shown, relative to the folder above SRC_DIR) and the
# `problem` macro that collects the problems to print.
if(NOT SRC_DIR OR NOT LAYERS)
  get_filename_component(script "${CMAKE_SCRIPT_MODE_FILE}" NAME)
  message(FATAL_ERROR "usage: cmake -DSRC_DIR=<src> -DLAYERS=<layer file> -P ${script}")
endif()
get_filename_component(SRC_DIR "${SRC_DIR}" ABSOLUTE)
get_filename_component(LAYERS "${LAYERS}" ABSOLUTE)
get_filename_component(ROOT_DIR "${SRC_DIR}/.." ABSOLUTE)
file(RELATIVE_PATH layers_shown "${ROOT_DIR}" "${LAYERS}")

set(problems "")
macro(problem text)
  list(APPEND problems "${text}")
endmacro()
