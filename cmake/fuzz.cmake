# Fuzz targets for the readers of outside data.
#
#   nvo_fuzz_target(NAME name SRCS ... CORPUS dir [DEPS ...])
#
# SRCS define `extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)` (and may
# leave `LLVMFuzzerInitialize` to the frame, which starts the process up with `InitVorpex`);
# CORPUS is the seed corpus directory, relative to the current source directory. The target links
# nvotranslate like a test.
#
# Ordinary build: the target is linked with a replay driver (fuzz_replay_main.cc) that feeds it
# every file of its corpus directory, and is registered with CTest under its own name, so the
# committed seeds and every crash input kept there are regression tests. Under AddressSanitizer
# the replay passes LeakSanitizer tools/lsan-fuzz-suppressions.txt, as tools/run-fuzzers.sh does.
#
# Fuzz build (-DNVO_FUZZ=ON, with clang; `make fuzz`): the whole project is compiled with the
# fuzzer's coverage instrumentation and AddressSanitizer and UndefinedBehaviorSanitizer, and each
# target is linked with libFuzzer. The target `nvo_fuzzers` builds them all, and
# `fuzz_targets.txt` in the build directory lists "name binary corpus" per line for
# tools/run-fuzzers.sh.

option(NVO_FUZZ "Build the fuzz targets with libFuzzer (needs clang)" OFF)

set(NVO_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

if(NVO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "NVO_FUZZ needs clang (configure with CMAKE_CXX_COMPILER=clang++-14)")
  endif()
  # Every sanitizer report is fatal, so the fuzzer sees it as a crash.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=undefined -g)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(nvo_fuzzers)
  file(WRITE ${PROJECT_BINARY_DIR}/fuzz_targets.txt "")
endif()

# Logging quieted and the same start-up in both modes. An object library, so that its set-up is
# linked into every target although nothing refers to it by name.
add_library(nvo_fuzz_support OBJECT ${NVO_FUZZ_DIR}/fuzz_support.cc)
target_link_libraries(nvo_fuzz_support PUBLIC nvotranslate nvo_deps)
add_dependencies(nvo_fuzz_support nvotranslate)

# The replay driver of the ordinary build, compiled once for every target.
if(NOT NVO_FUZZ)
  add_library(nvo_fuzz_replay_main OBJECT ${NVO_FUZZ_DIR}/fuzz_replay_main.cc)
endif()

function(nvo_fuzz_target)
  cmake_parse_arguments(ARG "" "NAME;CORPUS" "SRCS;DEPS" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_SRCS OR NOT ARG_CORPUS)
    message(FATAL_ERROR "nvo_fuzz_target needs NAME, SRCS and CORPUS")
  endif()
  get_filename_component(corpus ${ARG_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "nvo_fuzz_target ${ARG_NAME}: no corpus directory ${corpus}")
  endif()
  add_executable(${ARG_NAME} ${ARG_SRCS})
  target_link_libraries(${ARG_NAME} PRIVATE nvo_fuzz_support nvotranslate nvo_deps ${ARG_DEPS})
  add_dependencies(${ARG_NAME} nvotranslate)
  if(NVO_FUZZ)
    target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
    add_dependencies(nvo_fuzzers ${ARG_NAME})
    file(APPEND ${PROJECT_BINARY_DIR}/fuzz_targets.txt
         "${ARG_NAME} ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME} ${corpus}\n")
  else()
    target_link_libraries(${ARG_NAME} PRIVATE nvo_fuzz_replay_main)
    # Built and replayed like a test, so compiled like one.
    target_compile_options(${ARG_NAME} PRIVATE ${NVO_TEST_COMPILE_OPTIONS})
    nvo_reuse_precompiled_header(${ARG_NAME} nvo_fuzz_pch)
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME} ${corpus})
    set(environment "TEST_SRCDIR=${PROJECT_SOURCE_DIR}")
    # Under AddressSanitizer the replay leaves out the same third-party leaks as the fuzz runs.
    if(NVO_SANITIZE MATCHES "address")
      list(APPEND environment
           "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tools/lsan-fuzz-suppressions.txt")
    endif()
    set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT "${environment}")
  endif()
endfunction()
