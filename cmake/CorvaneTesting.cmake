# Test and benchmark plumbing, included by tests/CMakeLists.txt.
#
#   corvane_add_test(name source...)
#     A GoogleTest executable linked with corvane_core, the test support
#     library (tests/support/test_support.h), gtest_main and gmock.
#     Each test case becomes a ctest test (discovered when ctest starts, so
#     the target build lists its tests through qemu as well) and runs
#     headless (SDL dummy drivers) in a scratch directory of its own,
#     <build>/tests/scratch/<name>/<Suite.Test>, emptied at every ctest start:
#     whatever a test writes into its working directory (debug.txt, memory
#     cards, ...) never meets another test's files.
#
#   corvane_add_benchmark(name source...)
#     A Google Benchmark executable linked with corvane_core, built only in
#     the host build with -DCORVANE_BENCHMARKS=ON; never run by ctest.

include(GoogleTest)

set(CORVANE_TEST_ENVIRONMENT
  SDL_VIDEODRIVER=dummy
  SDL_AUDIODRIVER=dummy
  UBSAN_OPTIONS=print_stacktrace=1
  CACHE STRING "Environment of every test")
# Long enough for a slow test under qemu, short enough that a hang does not
# eat a CI run.
set(CORVANE_TEST_TIMEOUT 300 CACHE STRING "Time limit of one test case in seconds")
set(CORVANE_TEST_SCRATCH ${CMAKE_BINARY_DIR}/tests/scratch)

function(corvane_add_test name)
  if(NOT ARGN)
    message(FATAL_ERROR "corvane_add_test(${name}): no sources")
  endif()
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE corvane_core corvane_test_support GTest::gtest_main GTest::gmock)

  # Listing runs the program (through the emulator when cross-compiling);
  # qemu is slow to start, so give it time.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    TEST_LIST ${name}_TESTS)

  # Runs in ctest after the discovery above has defined ${name}_TESTS: one
  # fresh working directory, the environment and the time limit per test.
  set(scratch ${CORVANE_TEST_SCRATCH}/${name})
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_scratch.cmake)
  file(WRITE ${include_file}
    "set(scratch [==[${scratch}]==])\n"
    "file(REMOVE_RECURSE \"\${scratch}\")\n"
    "foreach(t IN LISTS ${name}_TESTS)\n"
    "  string(REGEX REPLACE [=[[^A-Za-z0-9._-]]=] _ dir \"\${t}\")\n"
    "  file(MAKE_DIRECTORY \"\${scratch}/\${dir}\")\n"
    "  set_tests_properties(\"\${t}\" PROPERTIES\n"
    "    WORKING_DIRECTORY \"\${scratch}/\${dir}\"\n"
    "    ENVIRONMENT [==[${CORVANE_TEST_ENVIRONMENT}]==]\n"
    "    TIMEOUT ${CORVANE_TEST_TIMEOUT})\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

if(CORVANE_BENCHMARKS AND NOT CMAKE_CROSSCOMPILING)
  find_package(benchmark REQUIRED)
endif()

function(corvane_add_benchmark name)
  if(NOT CORVANE_BENCHMARKS OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE corvane_core benchmark::benchmark_main)
endfunction()
