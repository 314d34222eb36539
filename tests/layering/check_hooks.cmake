# Checks that every hook under a source tree is listed with its reason in the layer file: a
# hook is a global function pointer, or a global interface of function pointers (a struct whose
# type name ends in "Hooks"), declared extern in a header, through which a lower layer calls up
# into the layer that installs it.
#
#   cmake -DSRC_DIR=<src> -DLAYERS=<src/layers.txt> -P check_hooks.cmake
#
# The layer file lists each hook as "hook <name> <reason>". A hook declared but not listed, a
# listed hook without a reason and a listed hook that no header declares are problems; each is
# printed on its own line and the script fails when there is any.
cmake_minimum_required(VERSION 3.16)

include(${CMAKE_CURRENT_LIST_DIR}/check_common.cmake)

# ---- The listed hooks ----
set(listed "")
file(STRINGS "${LAYERS}" layer_lines)
set(line_no 0)
foreach(line IN LISTS layer_lines)
  math(EXPR line_no "${line_no} + 1")
  string(STRIP "${line}" line)
  if(NOT line MATCHES "^hook[ \t]")
    continue()
  endif()
  if(line MATCHES "^hook[ \t]+([A-Za-z_][A-Za-z_0-9]*)[ \t]+[^ \t]")
    list(APPEND listed "${CMAKE_MATCH_1}")
    set(hook_line_${CMAKE_MATCH_1} ${line_no})
  else()
    problem("${layers_shown}:${line_no}: hook without a name and a reason: ${line}")
  endif()
endforeach()

# ---- The declared hooks ----
set(declared "")
file(GLOB_RECURSE headers RELATIVE "${SRC_DIR}" LIST_DIRECTORIES false "${SRC_DIR}/*.h" "${SRC_DIR}/*.hpp")
list(SORT headers)
foreach(rel IN LISTS headers)
  file(RELATIVE_PATH shown "${ROOT_DIR}" "${SRC_DIR}/${rel}")
  file(STRINGS "${SRC_DIR}/${rel}" externs REGEX "^[ \t]*extern[ \t]")
  foreach(decl IN LISTS externs)
    set(name "")
    if(decl MATCHES "\\([ \t]*\\*[ \t]*([A-Za-z_][A-Za-z_0-9]*)[ \t]*\\)[ \t]*\\(")
      set(name "${CMAKE_MATCH_1}")
    elseif(decl MATCHES "^[ \t]*extern[ \t]+(const[ \t]+)?[A-Za-z_][A-Za-z_0-9]*Hooks[ \t]*\\*?[ \t]*([A-Za-z_][A-Za-z_0-9]*)[ \t]*;")
      set(name "${CMAKE_MATCH_2}")
    endif()
    if(NOT name)
      continue()
    endif()
    list(APPEND declared "${name}")
    if(NOT name IN_LIST listed)
      problem("${shown}: hook ${name} is not listed in ${layers_shown} (add \"hook ${name} <why a lower layer must call up through it>\")")
    endif()
  endforeach()
endforeach()

foreach(name IN LISTS listed)
  if(NOT name IN_LIST declared)
    problem("${layers_shown}:${hook_line_${name}}: hook ${name} is declared in no header: remove it")
  endif()
endforeach()

list(LENGTH declared hook_count)
if(problems)
  list(LENGTH problems count)
  foreach(p IN LISTS problems)
    message("${p}")
  endforeach()
  message(FATAL_ERROR "${count} hook problem(s); ${hook_count} hook(s) declared")
endif()
message("${hook_count} hooks, each listed with its reason in ${layers_shown}")
