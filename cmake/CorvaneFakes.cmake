# The tests' fakes of the core's functions (tests/fakes.h).
#
#   corvane_fakes(target function...)
#     Links the test executable with the linker's --wrap for each function,
#     so that every call from the core to it reaches the test's fake_<function>,
#     and adds a source that ties each wrap to its row of tests/fakes.h
#     (CORVANE_FAKE_LINKED): a row whose linker name is not the function's,
#     or a named fake the test does not define, fails the link.
#
# The linker names are read from the rows of tests/fakes.h, the one place
# they are written.

set(CORVANE_FAKES_HEADER ${CMAKE_SOURCE_DIR}/tests/fakes.h)
file(STRINGS ${CORVANE_FAKES_HEADER} corvane_fake_rows REGEX "^CORVANE_FAKE\\(")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CORVANE_FAKES_HEADER})
foreach(row IN LISTS corvane_fake_rows)
  if(NOT row MATCHES "^CORVANE_FAKE\\(([A-Za-z0-9_]+), ([A-Za-z0-9_]+)\\);$")
    message(FATAL_ERROR "tests/fakes.h: a row not of the form CORVANE_FAKE(function, symbol); ${row}")
  endif()
  set(CORVANE_FAKE_SYMBOL_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()

function(corvane_fakes target)
  set(source "// Made by corvane_fakes (cmake/CorvaneFakes.cmake).\n#include \"fakes.h\"\n")
  foreach(function IN LISTS ARGN)
    if(NOT DEFINED CORVANE_FAKE_SYMBOL_${function})
      message(FATAL_ERROR "corvane_fakes(${target}): ${function} has no row in tests/fakes.h")
    endif()
    target_link_options(${target} PRIVATE "LINKER:--wrap=${CORVANE_FAKE_SYMBOL_${function}}")
    string(APPEND source "CORVANE_FAKE_LINKED(${function});\n")
  endforeach()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_fakes.cpp)
  file(CONFIGURE OUTPUT ${file} CONTENT "${source}")
  target_sources(${target} PRIVATE ${file})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endfunction()
