# The layers' names in their order, read from src/layers.txt: each line that starts with a
# lower-case name is a layer; comments and the "allow" and "hook" lines are not.
function(qor_layer_names layers_file out_var)
  file(STRINGS "${layers_file}" lines)
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#" OR line MATCHES "^(allow|hook)[ \t]" OR NOT line MATCHES "^([a-z]+)[ \t]")
      continue()
    endif()
    list(APPEND names ${CMAKE_MATCH_1})
  endforeach()
  set(${out_var} ${names} PARENT_SCOPE)
endfunction()
