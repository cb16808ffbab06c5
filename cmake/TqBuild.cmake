# Shared build helpers: warning and sanitizer flags, the installation tree,
# test and fuzzer registration.

set(TQ_WARNINGS -Wall -Wextra)
if(TQ_WERROR)
  list(APPEND TQ_WARNINGS -Werror)
endif()
add_compile_options("$<$<COMPILE_LANGUAGE:CXX,C>:${TQ_WARNINGS}>")

# Sanitizer and fuzz builds carry line tables only by default: enough for
# the sanitizers' stack traces, and a fraction of the disk that full debug
# information takes (every test binary links most of the libraries).
# -DTQ_DEBUG_INFO=-g gives full debug information for a debugger.
set(TQ_DEBUG_INFO "-g1" CACHE STRING "Debug information flag of the sanitizer and fuzz builds")

# The sanitizers' metadata is full of pointers; packed relative relocations
# shrink every instrumented executable by about a third.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" TQ_HAVE_PACKED_RELOCS)
if(TQ_HAVE_PACKED_RELOCS)
  add_link_options("-Wl,-z,pack-relative-relocs")
endif()

if(TQ_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-omit-frame-pointer ${TQ_DEBUG_INFO})
  add_link_options(-fsanitize=address,undefined)
elseif(TQ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer ${TQ_DEBUG_INFO})
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
endif()

file(MAKE_DIRECTORY "${TQ_DIST_DIR}/bin" "${TQ_DIST_DIR}/etc")

# Every executable a user runs lands in the installation tree's bin/.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
set(TQ_DIST_BIN "${TQ_DIST_DIR}/bin")

# tq_add_tool(NAME SOURCES ... LIBS ...): a program of the installation tree.
# Tools export their symbols by name so the locale API and the registry
# configuration API are reachable from loaded modules.
function(tq_add_tool name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  set_target_properties(${name} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY "${TQ_DIST_BIN}"
      ENABLE_EXPORTS ON)
  set_property(GLOBAL APPEND PROPERTY TQ_DIST_TARGETS ${name})
endfunction()

# tq_link_exported_apis(TARGET): every database tool exports the locale API
# and the registry configuration API by name, so both libraries are linked
# whole (unreferenced API functions would otherwise never reach the
# program).  The archives are named to the linker whole ahead of the
# ordinary libraries: CMake refuses a LINK_LIBRARY feature on a library that
# other targets also bring in the ordinary way.
function(tq_link_exported_apis target)
  add_dependencies(${target} tq_locale tq_net)
  target_link_options(${target} PRIVATE
      "LINKER:--whole-archive" "$<TARGET_FILE:tq_locale>" "$<TARGET_FILE:tq_net>"
      "LINKER:--no-whole-archive")
endfunction()

# tq_add_dist_target(TARGET): generated data that must exist before the
# installation tree counts as assembled.
function(tq_add_dist_target target)
  set_property(GLOBAL APPEND PROPERTY TQ_DIST_TARGETS ${target})
endfunction()

# tq_add_test(NAME SOURCES ... LIBS ... [LABELS unit|integration]
#             [ENVIRONMENT VAR=VALUE ...] [DEFINITIONS NAME=VALUE ...]
#             [DEPENDS target ...])
# A GoogleTest binary; every test case becomes its own CTest test, so cases
# run in separate processes and in parallel, and the binary runs once whole
# as well (whole.NAME).  DEFINITIONS are compile definitions of the test's
# sources (generator expressions such as $<TARGET_FILE:...> allowed);
# DEPENDS names targets (modules, programs) built before the test.  Outside
# the test builds nothing is made, so callers need no guard of their own.
function(tq_add_test name)
  if(NOT TQ_TESTS OR TQ_FUZZ)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT;DEFINITIONS;DEPENDS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tq_test_support
                        GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
      TQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      TQ_BINARY_DIR="${CMAKE_BINARY_DIR}"
      TQ_DIST_DIR="${TQ_DIST_DIR}"
      ${T_DEFINITIONS})
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  set(env
      "QUELMARADIR=${TQ_DIST_DIR}"
      "QUELMARA_REGISTRY=${CMAKE_BINARY_DIR}/test-registry"
      "TQ_DIST_BIN=${TQ_DIST_BIN}"
      ${T_ENVIRONMENT})
  # The environment goes in through `cmake -E env`, used as the launcher for
  # discovery and for every case: a list-valued ENVIRONMENT property does not
  # survive gtest_discover_tests (only its first entry would be set).
  set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${env}")
  gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300)
  # The binary once more as one process: cases must not lean on state that
  # an earlier case of the same process left behind.
  add_test(NAME whole.${name}
           COMMAND ${CMAKE_COMMAND} -E env ${env} $<TARGET_FILE:${name}>)
  set_tests_properties(whole.${name} PROPERTIES LABELS "${T_LABELS};whole" TIMEOUT 900)
  add_dependencies(${name} tq_dist)
endfunction()

# tq_add_fuzzer(NAME SOURCES ... LIBS ... CORPUS dir)
# In the fuzz build (clang, TQ_FUZZ) a libFuzzer binary.  In the ordinary
# builds the same entry point is linked with a replay driver and run over
# its seed corpus as a CTest test, so the target always compiles and its
# seeds never crash.
function(tq_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_CORPUS)
    message(FATAL_ERROR "fuzzer ${name} needs a CORPUS directory")
  endif()
  get_filename_component(corpus "${F_CORPUS}" ABSOLUTE)
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS} tq_fuzz_support)
  set_target_properties(${name} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzzers")
  if(TQ_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    file(APPEND "${CMAKE_BINARY_DIR}/fuzzers.list" "${name} ${corpus}\n")
    add_dependencies(tq_fuzzers ${name})
  else()
    target_link_libraries(${name} PRIVATE tq_fuzz_replay)
    if(TQ_TESTS)
      add_test(NAME fuzz_replay.${name}
               COMMAND ${name} "${corpus}")
      set_tests_properties(fuzz_replay.${name} PROPERTIES
          LABELS unit
          ENVIRONMENT "QUELMARADIR=${TQ_DIST_DIR};QUELMARA_REGISTRY=${CMAKE_BINARY_DIR}/test-registry")
    endif()
  endif()
endfunction()

# Called once at the end of the top-level file: the tq_dist target depends on
# every tool and data target, and writes the configuration file skeleton.
function(tq_finish_dist)
  get_property(targets GLOBAL PROPERTY TQ_DIST_TARGETS)
  add_custom_target(tq_dist ALL)
  if(targets)
    add_dependencies(tq_dist ${targets})
  endif()
  configure_file("${PROJECT_SOURCE_DIR}/etc/quelmara.rc"
                 "${TQ_DIST_DIR}/etc/quelmara.rc" COPYONLY)
endfunction()

if(TQ_FUZZ)
  file(WRITE "${CMAKE_BINARY_DIR}/fuzzers.list" "")
  add_custom_target(tq_fuzzers)
endif()

if(TQ_TESTS AND NOT TQ_FUZZ)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  enable_testing()
endif()
