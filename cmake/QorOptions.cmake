# Compiler flags shared by every target of the project.
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# Property tables name fields of classes with virtual functions by their offsetof position.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-invalid-offsetof>)
# g++ and clang keep the build free of warnings; CI holds it to that.
if(QOR_WERROR)
  add_compile_options(-Werror)
endif()

# Debug and sanitizer builds count live script objects, so tests can see that nothing leaks,
# and end the program where a GL call is made without a GL context.
if(QOR_SANITIZE OR QOR_FUZZ OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_definitions(QOR_COUNT_OBJECTS=1 QOR_CHECK_GL_CONTEXT=1)
endif()

if(QOR_SANITIZE OR QOR_FUZZ)
  # g++ leaves float-to-integer conversions out of "undefined": a value out of the integer's
  # range (content can write any number) is named on its own.
  set(QOR_SAN_FLAGS -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
  add_compile_options(${QOR_SAN_FLAGS})
  add_link_options(${QOR_SAN_FLAGS})
  # Line tables are all a sanitizer report needs; full debug info made the test build several
  # gigabytes, more than a small build machine has free. -pipe keeps assembler files out of /tmp.
  add_compile_options(-g1 -pipe)
endif()

if(QOR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QOR_FUZZ needs clang (configure with CXX=clang++ CC=clang)")
  endif()
  # Instrument everything for coverage; only the fuzz targets link the fuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Exported symbols let the crash reporter name frames through dladdr.
add_link_options(-rdynamic)

# Called once every target exists: in sanitizer builds each executable carries the leak
# checker's suppressions for the system libraries we do not build (cmake/lsan.supp), so the
# program, a tool or a test ends the same whether it is run by hand or by ctest.
function(qor_carry_lsan_suppressions)
  if(NOT (QOR_SANITIZE OR QOR_FUZZ))
    return()
  endif()
  file(READ ${PROJECT_SOURCE_DIR}/cmake/lsan.supp QOR_LSAN_SUPPRESSIONS)
  set(source ${PROJECT_BINARY_DIR}/lsan_suppressions.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/lsan_suppressions.cpp.in ${source} @ONLY)
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        target_sources(${target} PRIVATE ${source})
      endif()
    endforeach()
  endwhile()
endfunction()
