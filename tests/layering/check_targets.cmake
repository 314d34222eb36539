# Checks that the build's libraries link in the layer order of the layer file and in no other
# way: the library of each layer links exactly the library of the layer above it in the file
# (the first layer links none), and there is a library for every layer and for nothing else.
#
#   cmake -DLINKS=<build>/layer_links.txt -DLAYERS=<src/layers.txt> -P check_targets.cmake
#
# LINKS holds one line per library, "qor_<layer>: <the qor_ libraries it links>", as the build
# configured it. Each difference is printed on its own line and the script fails when there is any.
cmake_minimum_required(VERSION 3.16)

if(NOT EXISTS "${LINKS}")
  message(FATAL_ERROR "${LINKS} is missing: configure the build first")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/QorLayers.cmake)
qor_layer_names("${LAYERS}" layers)

set(problems 0)
set(configured "")
file(STRINGS "${LINKS}" link_lines)
foreach(line IN LISTS link_lines)
  if(NOT line MATCHES "^qor_([a-z]+):(.*)$")
    message("${LINKS}: not a library line: ${line}")
    math(EXPR problems "${problems} + 1")
    continue()
  endif()
  set(lib ${CMAKE_MATCH_1})
  string(STRIP "${CMAKE_MATCH_2}" links)
  list(APPEND configured ${lib})
  set(links_of_${lib} "${links}")
endforeach()

set(previous "")
foreach(layer IN LISTS layers)
  if(NOT layer IN_LIST configured)
    message("layer ${layer}: the build has no library qor_${layer}")
    math(EXPR problems "${problems} + 1")
  else()
    set(expected "")
    if(previous)
      set(expected "qor_${previous}")
    endif()
    if(NOT "${links_of_${layer}}" STREQUAL "${expected}")
      message("qor_${layer} links \"${links_of_${layer}}\"; the layer order asks for \"${expected}\"")
      math(EXPR problems "${problems} + 1")
    endif()
  endif()
  set(previous ${layer})
endforeach()
foreach(lib IN LISTS configured)
  if(NOT lib IN_LIST layers)
    message("qor_${lib} is a library of no layer in ${LAYERS}")
    math(EXPR problems "${problems} + 1")
  endif()
endforeach()

if(problems GREATER 0)
  message(FATAL_ERROR "${problems} difference(s) between the libraries and the layer order")
endif()
message(STATUS "${LINKS}: the libraries link in the layer order")
