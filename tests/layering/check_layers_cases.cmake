# Runs the layering check (or, with -DCASE_SET=hooks, the hook check) on a small fixture tree
# against several layer files and compares its verdict and its messages with what each case must
# give. With -DCASE_SET=targets it runs the library check on several link graphs against the
# fixture's two layers (upward.txt: low < high).
#
#   cmake -DCHECK=<check_layers.cmake> -DFIXTURE=<fixture folder> -P check_layers_cases.cmake
#   cmake -DCHECK=<check_hooks.cmake> -DCASE_SET=hooks -DFIXTURE=<fixture folder> -P check_layers_cases.cmake
#   cmake -DCHECK=<check_targets.cmake> -DCASE_SET=targets -DFIXTURE=<fixture folder> -P check_layers_cases.cmake

# case | exits with failure | message that must appear | message that must not appear
set(cases
  "upward|1|src/low/b.cpp: #include \"high/c.h\" reaches up from layer low to layer high|src/low/d.cpp"
  "no_reason|1|no_reason.txt:3: exception without a file, an include and a reason|src/low/d.cpp"
  "stale|1|stale.txt:5: exception \"high/c.h low/a.h\" matches no upward include|reaches up"
  "allowed|0|5 files include only down the layers: low < high|problem"
  "missing_folder|1|src/high/c.h: its folder is not a layer|reaches up")
if(CASE_SET STREQUAL "hooks")
  set(cases
    "hooks_listed|0|2 hooks, each listed with its reason|g_notAHook"
    "hooks_unlisted|1|src/low/e.h: hook g_pfnAskHigh is not listed in hooks_unlisted.txt|g_lowHooks is not listed"
    "hooks_stale|1|hooks_stale.txt:5: hook g_pfnGone is declared in no header|is not listed"
    "hooks_no_reason|1|hooks_no_reason.txt:3: hook without a name and a reason|g_pfnAskHigh is")
elseif(CASE_SET STREQUAL "targets")
  set(cases
    "links_ordered|0|the libraries link in the layer order|difference"
    "links_upward|1|the layer order asks for \"\"|no library"
    "links_extra|1|qor_window is a library of no layer|qor_high links"
    "links_missing|1|layer high: the build has no library qor_high|qor_low links")
endif()

set(failures 0)
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" fields "${c}")
  list(GET fields 0 name)
  list(GET fields 1 want_fail)
  list(GET fields 2 want_text)
  list(GET fields 3 unwanted_text)
  if(CASE_SET STREQUAL "targets")
    set(inputs -DLINKS=${FIXTURE}/${name}.txt -DLAYERS=${FIXTURE}/upward.txt)
  else()
    set(inputs -DSRC_DIR=${FIXTURE}/src -DLAYERS=${FIXTURE}/${name}.txt)
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} ${inputs} -P ${CHECK}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(all "${out}${err}")
  set(failed 0)
  if(NOT rc EQUAL 0)
    set(failed 1)
  endif()
  string(FIND "${all}" "${want_text}" at)
  string(FIND "${all}" "${unwanted_text}" unwanted_at)
  if(NOT failed EQUAL want_fail OR at EQUAL -1 OR NOT unwanted_at EQUAL -1)
    message("case ${name}: exit ${rc}, expected failure=${want_fail}, wanted \"${want_text}\", not \"${unwanted_text}\"; output:\n${all}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
