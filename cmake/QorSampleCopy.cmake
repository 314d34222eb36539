# Brings the sample tree (SOURCE, sample/xboxfs) into the tree beside the program (DESTINATION),
# file by file, without ever throwing away what a developer changed there (the XAP editor saves
# its files into that tree). Run by the build as a script:
#
#   cmake -DSOURCE=... -DDESTINATION=... -DMANIFEST=... -P QorSampleCopy.cmake
#
# MANIFEST remembers, for every file it copied, the SHA-256 of what it copied. A file of the tree
# beside the program is then:
#   - copied when it is missing;
#   - left alone when it equals the sample's copy;
#   - replaced by the sample's new copy when it is still exactly what an earlier build copied
#     (the sample changed, nobody touched the file);
#   - kept, with a line saying so, when it was changed beside the program;
#   - for a file no build has recorded (a tree made before the manifest existed): replaced when it
#     is older than the sample's copy, kept with a line saying so when it is not.
# Generated content (the fonts made by mkxtf) is not in the sample tree and is left to its own
# build rules.
foreach(var SOURCE DESTINATION MANIFEST)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "QorSampleCopy.cmake needs -D${var}=...")
  endif()
endforeach()

# The manifest: one line per file, "<sha256> <path below the tree>" ("changed" in place of the
# hash for a file found changed before any build recorded it).
if(EXISTS "${MANIFEST}")
  file(STRINGS "${MANIFEST}" lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([0-9a-z]+) (.+)$")
      string(MD5 key "${CMAKE_MATCH_2}")
      set("copied_${key}" "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${SOURCE}" "${SOURCE}/*")
list(SORT files)
set(manifest "")
foreach(rel IN LISTS files)
  set(from "${SOURCE}/${rel}")
  set(to "${DESTINATION}/${rel}")
  string(MD5 key "${rel}")
  file(SHA256 "${from}" sample_hash)
  set(recorded "${copied_${key}}")
  set(copy FALSE)
  if(NOT EXISTS "${to}")
    set(copy TRUE)
  else()
    file(SHA256 "${to}" beside_hash)
    if(beside_hash STREQUAL sample_hash)
      set(recorded "${sample_hash}")
    elseif(recorded STREQUAL beside_hash OR (recorded STREQUAL "" AND NOT "${to}" IS_NEWER_THAN "${from}"))
      set(copy TRUE)
    else()
      message(STATUS "Kept xboxfs/${rel}: it was changed beside the program and differs from sample/xboxfs/${rel} (delete it to take the sample's copy)")
      # Remembered as changed, so a newer sample later does not replace it either.
      if(recorded STREQUAL "")
        set(recorded "changed")
      endif()
    endif()
  endif()
  if(copy)
    get_filename_component(folder "${to}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(COPY_FILE "${from}" "${to}")
    set(recorded "${sample_hash}")
  endif()
  if(NOT recorded STREQUAL "")
    string(APPEND manifest "${recorded} ${rel}\n")
  endif()
endforeach()
file(WRITE "${MANIFEST}" "${manifest}")
