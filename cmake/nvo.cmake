# Build helpers shared by every directory.
#
#   nvo_library(NAME name SRCS ... [DEPS ...] [LINKS ...])  static library, linked whole into
#                                                    nvotranslate (DEPS: project libraries built
#                                                    first; LINKS: outside libraries; unity
#                                                    batches and the precompiled library header
#                                                    unless -DNVO_UNITY=OFF, -DNVO_PCH=OFF)
#   nvo_proto_library(NAME name PROTOS ... [DEPS ...]) .proto files compiled into a library
#   nvo_fbs_library(NAME name SCHEMAS ... )          .fbs schemas compiled to headers
#   nvo_test(NAME name SRCS ... [DEPS ...])          GoogleTest binary linked against nvotranslate
#                                                    (unity batches and the precompiled test
#                                                    header, unless -DNVO_UNITY=OFF, -DNVO_PCH=OFF)
#   nvo_benchmark(NAME name SRCS ...)                Google Benchmark program (built, not run by
#                                                    ctest; the precompiled header unless
#                                                    -DNVO_PCH=OFF)
#   nvo_add_subdirectories()                         adds every subdirectory with a CMakeLists.txt
#
# Every library registered by nvo_library ends up whole inside libnvotranslate.so, so code that
# registers itself in a static initialiser survives linking even when nothing references it.

include(GoogleTest)

define_property(GLOBAL PROPERTY NVO_LIBRARIES BRIEF_DOCS "libraries linked into nvotranslate"
                FULL_DOCS "Static libraries linked whole into the umbrella shared library.")

function(nvo_add_subdirectories)
  # CONFIGURE_DEPENDS re-runs the glob at build time, so a new subdirectory triggers a reconfigure.
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(child MATCHES "^(build.*|cmake|\\..*)$")
      continue()
    endif()
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# DEPS names other libraries of this project: they are built first (their generated headers
# exist before this library compiles) but not linked here, since every project library is linked
# exactly once, whole, into nvotranslate. LINKS names outside libraries to link.
function(nvo_library)
  cmake_parse_arguments(ARG "" "NAME" "SRCS;DEPS;LINKS" ${ARGN})
  add_library(${ARG_NAME} STATIC ${ARG_SRCS})
  target_link_libraries(${ARG_NAME} PUBLIC nvo_deps ${ARG_LINKS})
  nvo_unity_batches(${ARG_NAME} ${ARG_SRCS})
  nvo_reuse_precompiled_header(${ARG_NAME} nvo_library_pch)
  if(ARG_DEPS)
    add_dependencies(${ARG_NAME} ${ARG_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY NVO_LIBRARIES ${ARG_NAME})
endfunction()

function(nvo_proto_library)
  cmake_parse_arguments(ARG "" "NAME" "PROTOS;DEPS" ${ARGN})
  set(generated)
  foreach(proto IN LISTS ARG_PROTOS)
    get_filename_component(abs ${proto} ABSOLUTE)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    string(REGEX REPLACE "\\.proto$" "" stem ${rel})
    set(cc ${PROJECT_BINARY_DIR}/${stem}.pb.cc)
    set(h ${PROJECT_BINARY_DIR}/${stem}.pb.h)
    add_custom_command(
      OUTPUT ${cc} ${h}
      COMMAND ${NVO_PROTOC} --proto_path=${PROJECT_SOURCE_DIR} --cpp_out=${PROJECT_BINARY_DIR} ${rel}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      DEPENDS ${abs} ${NVO_PROTOC}
      COMMENT "protoc ${rel}")
    list(APPEND generated ${cc} ${h})
  endforeach()
  nvo_library(NAME ${ARG_NAME} SRCS ${generated} DEPS ${ARG_DEPS})
  # Generated code is not ours to keep warning-free; each generated file defines file-local
  # tables of the same names, so none shares a unity batch.
  target_compile_options(${ARG_NAME} PRIVATE -w)
  set_target_properties(${ARG_NAME} PROPERTIES NVO_UNITY_BATCHES OFF)
endfunction()

function(nvo_fbs_library)
  cmake_parse_arguments(ARG "" "NAME" "SCHEMAS;DEPS" ${ARGN})
  set(generated)
  foreach(schema IN LISTS ARG_SCHEMAS)
    get_filename_component(abs ${schema} ABSOLUTE)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    get_filename_component(dir ${rel} DIRECTORY)
    get_filename_component(name ${rel} NAME_WE)
    set(h ${PROJECT_BINARY_DIR}/${dir}/${name}_generated.h)
    add_custom_command(
      OUTPUT ${h}
      COMMAND ${NVO_FLATC} --cpp --scoped-enums -I ${PROJECT_SOURCE_DIR}
              -o ${PROJECT_BINARY_DIR}/${dir} ${abs}
      DEPENDS ${abs} ${NVO_FLATC}
      COMMENT "flatc ${rel}")
    list(APPEND generated ${h})
  endforeach()
  add_custom_target(${ARG_NAME}_gen DEPENDS ${generated})
  add_library(${ARG_NAME} INTERFACE)
  add_dependencies(${ARG_NAME} ${ARG_NAME}_gen ${ARG_DEPS})
  target_link_libraries(${ARG_NAME} INTERFACE nvo_deps)
endfunction()

# Test code compiles at -Og (the library under test stays at the project's level): measured on a
# cold build, a quarter less compile time for test files than -O1 (itself a sixth less than -O2),
# as little as -O0 costs, and no slower a test run.
set(NVO_TEST_COMPILE_OPTIONS -Og)

# Two ways to compile more cheaply, both on by default: unity batches (the files of one library or
# test program compiled as one translation unit, so their common headers are parsed once;
# generated protobuf code is never batched) and precompiled headers (one for the tests, one for
# the rest of the code; the README gives the measured cost of a cold build). Both hide a missing
# include from the file that lacks it, so `-DNVO_UNITY=OFF -DNVO_PCH=OFF` builds every file on its
# own, as a change is built once before it lands.

option(NVO_UNITY "Compile the files of each library and test program in batches (unity build)" ON)
set(NVO_UNITY_BATCH_SIZE 8 CACHE STRING "Source files compiled together in one unity batch")

# Source files that cannot share a unity batch (their file-local names clash with another file's)
# are listed, relative to the source root, in cmake/unity_exclusions.cmake and compiled alone.
include(${CMAKE_CURRENT_LIST_DIR}/unity_exclusions.cmake)

# Batches are written here rather than by CMake's own unity build, which includes each file by its
# absolute path: a batch then names the clone it was written in, and the compiler cache misses
# every batch in another clone of the tree. These batches include their files relative to the
# source or build root, which are on every include path. The batches are laid out at the end of
# the directory, so per-file properties set after the target (compile options, no precompiled
# header) keep such a file out of them, as do the listed exclusions.
function(nvo_unity_batches target)
  if(NOT NVO_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES NVO_UNITY_BATCHES ON)
  # A deferred call expands its arguments when it runs: the target's name is written in now.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL nvo_write_unity_batches [[${target}]])")
endfunction()

function(nvo_write_unity_batches target)
  get_target_property(enabled ${target} NVO_UNITY_BATCHES)
  if(NOT enabled)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(kept)
  set(batchable)
  foreach(src IN LISTS sources)
    get_filename_component(abs ${src} ABSOLUTE)
    set(batch_it OFF)
    if(abs MATCHES "\\.(cc|cpp|cxx)$")
      set(batch_it ON)
      foreach(property SKIP_UNITY_BUILD_INCLUSION SKIP_PRECOMPILE_HEADERS COMPILE_OPTIONS
                       COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES HEADER_FILE_ONLY)
        get_source_file_property(value ${src} ${property})
        if(value)
          set(batch_it OFF)
        endif()
      endforeach()
      file(RELATIVE_PATH from_source ${PROJECT_SOURCE_DIR} ${abs})
      if(from_source IN_LIST NVO_UNITY_EXCLUDED_SOURCES)
        set(batch_it OFF)
      endif()
    endif()
    if(batch_it)
      list(APPEND batchable ${abs})
    else()
      list(APPEND kept ${src})
    endif()
  endforeach()
  list(LENGTH batchable count)
  set(index 0)
  set(first 0)
  while(first LESS count)
    list(SUBLIST batchable ${first} ${NVO_UNITY_BATCH_SIZE} files)
    math(EXPR first "${first} + ${NVO_UNITY_BATCH_SIZE}")
    list(LENGTH files length)
    if(length EQUAL 1)
      list(APPEND kept ${files})  # a file alone is compiled as itself
      continue()
    endif()
    set(text "// Generated: one unity batch of ${target}.\n")
    foreach(file IN LISTS files)
      # Generated files live under the build root, which may itself lie under the source root.
      file(RELATIVE_PATH from_build ${PROJECT_BINARY_DIR} ${file})
      file(RELATIVE_PATH from_source ${PROJECT_SOURCE_DIR} ${file})
      if(from_build MATCHES "^\\.\\./")
        string(APPEND text "#include \"${from_source}\"\n")
      else()
        string(APPEND text "#include \"${from_build}\"\n")
      endif()
    endforeach()
    set(unity ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${index}.cc)
    # Written only when it changes, so a reconfigure does not rebuild the batch.
    file(CONFIGURE OUTPUT ${unity} CONTENT "${text}" @ONLY)
    list(APPEND kept ${unity})
    math(EXPR index "${index} + 1")
  endwhile()
  set_target_properties(${target} PROPERTIES SOURCES "${kept}")
endfunction()

option(NVO_PCH "Compile with precompiled headers (testing/test_pch.h, base/library_pch.h)" ON)

# The precompiled headers, one per way of compiling: GCC accepts a precompiled header only in a
# compilation with the same code-generation options (optimisation level, position-independent code
# of a library or of a program), so each is built by a target compiled exactly like the code that
# reuses it. Objects wait only for the header, not for the link of that target.
#   nvo_test_pch     tests: GoogleTest and gMock besides the rest, at the tests' options
#   nvo_library_pch  libraries, generated protobuf code included, at the project's level
#   nvo_program_pch  benchmarks, at the project's level
#   nvo_fuzz_pch     fuzz targets, at the tests' options (GoogleTest is not worth loading there)
# Each header is named as an include, not a path: the header CMake writes around it then reads the
# same in every clone of the tree, so the compiler cache hits objects built in another clone.
function(nvo_precompiled_headers)
  if(NOT NVO_PCH)
    return()
  endif()
  set(anchor ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cc)
  add_executable(nvo_test_pch ${anchor})
  target_link_libraries(nvo_test_pch PRIVATE nvo_deps GTest::gmock)
  target_compile_options(nvo_test_pch PRIVATE ${NVO_TEST_COMPILE_OPTIONS})
  target_precompile_headers(nvo_test_pch PRIVATE [["testing/test_pch.h"]])

  add_library(nvo_library_pch STATIC ${anchor})
  target_link_libraries(nvo_library_pch PRIVATE nvo_deps)
  target_precompile_headers(nvo_library_pch PRIVATE [["base/library_pch.h"]])

  add_executable(nvo_program_pch ${anchor})
  target_link_libraries(nvo_program_pch PRIVATE nvo_deps)
  target_precompile_headers(nvo_program_pch PRIVATE [["base/library_pch.h"]])

  add_executable(nvo_fuzz_pch ${anchor})
  target_link_libraries(nvo_fuzz_pch PRIVATE nvo_deps)
  target_compile_options(nvo_fuzz_pch PRIVATE ${NVO_TEST_COMPILE_OPTIONS})
  target_precompile_headers(nvo_fuzz_pch PRIVATE [["base/library_pch.h"]])
endfunction()

# Compiles TARGET with the precompiled header built by PCH_TARGET (when NVO_PCH is on). Loading a
# precompiled header also restores the optimisation options it was built with, silently replacing a
# file's own (-ffp-contract=off, say), and one built for the baseline instructions is refused where
# a file adds some: a file with compile options of its own is compiled without it.
function(nvo_reuse_precompiled_header target pch_target)
  if(NOT NVO_PCH)
    return()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${pch_target})
  set(skip "nvo_skip_precompiled_header_for_own_options")
  cmake_language(EVAL CODE "cmake_language(DEFER CALL ${skip} [[${target}]])")
endfunction()

function(nvo_skip_precompiled_header_for_own_options target)
  get_target_property(sources ${target} SOURCES)
  foreach(src IN LISTS sources)
    get_source_file_property(options ${src} COMPILE_OPTIONS)
    get_source_file_property(flags ${src} COMPILE_FLAGS)
    if(options OR flags)
      set_source_files_properties(${src} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# CTest runs every test case as a process of its own, which loads the library each time; with
# NVO_TEST_BATCH the cases of one program are answered from one run of the whole program (split
# into shards over the usable processors) by a launcher CTest starts in front of it. The test names
# and count stay those of one test per case.
option(NVO_TEST_BATCH "Answer a program's test cases from one run of the whole program" ON)
if(NVO_TEST_BATCH AND NOT NVO_SANITIZE)
  add_executable(nvo_test_case_launcher ${CMAKE_CURRENT_LIST_DIR}/test_case_launcher.cc)
endif()

function(nvo_test)
  cmake_parse_arguments(ARG "NO_INIT_VORPEX" "NAME" "SRCS;DEPS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SRCS})
  # Tests run after process start-up (testing/test_main.cc); NO_INIT_VORPEX keeps GoogleTest's
  # plain main for binaries that test the process before start-up.
  if(ARG_NO_INIT_VORPEX)
    set(test_main GTest::gtest_main)
  else()
    set(test_main nvo_test_main)
  endif()
  target_link_libraries(${ARG_NAME} PRIVATE nvotranslate nvo_deps GTest::gmock ${test_main}
                        ${ARG_DEPS})
  target_compile_options(${ARG_NAME} PRIVATE ${NVO_TEST_COMPILE_OPTIONS})
  nvo_unity_batches(${ARG_NAME} ${ARG_SRCS})
  nvo_reuse_precompiled_header(${ARG_NAME} nvo_test_pch)
  # Under the sanitizers each test program is one CTest test that runs all its cases: starting an
  # instrumented program relocates a library of about twelve million relocations, seconds of work,
  # which one process per case would repeat some six thousand times.
  if(NVO_SANITIZE)
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
    set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT "TEST_SRCDIR=${PROJECT_SOURCE_DIR}"
                         TIMEOUT 3600)
    return()
  endif()
  # Each case is answered from one run of the whole program (see cmake/test_case_launcher.cc).
  if(NVO_TEST_BATCH)
    set_target_properties(${ARG_NAME} PROPERTIES
                          CROSSCOMPILING_EMULATOR $<TARGET_FILE:nvo_test_case_launcher>)
    add_dependencies(${ARG_NAME} nvo_test_case_launcher)
  endif()
  # Listing the tests starts the program; on a busy machine that can take far longer than the
  # default five seconds.
  gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
                       PROPERTIES ENVIRONMENT "TEST_SRCDIR=${PROJECT_SOURCE_DIR}")
endfunction()

function(nvo_benchmark)
  cmake_parse_arguments(ARG "" "NAME" "SRCS;DEPS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SRCS})
  target_link_libraries(${ARG_NAME} PRIVATE nvotranslate nvo_deps benchmark::benchmark_main
                        ${ARG_DEPS})
  nvo_reuse_precompiled_header(${ARG_NAME} nvo_program_pch)
endfunction()

# Called once at the end of the top-level CMakeLists.txt, after every library is known.
function(nvo_finish_umbrella_library)
  get_property(libs GLOBAL PROPERTY NVO_LIBRARIES)
  add_library(nvotranslate SHARED ${PROJECT_SOURCE_DIR}/cmake/umbrella.cc)
  target_link_libraries(nvotranslate
    PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${libs}>"
    PUBLIC nvo_deps)
  # Calls from the library to its own functions bind inside it when it is linked, not through the
  # dynamic linker at every start: a process using it (each test case is one) starts a fifth
  # faster, and such calls skip the procedure linkage table. Data keeps one address in the process;
  # the hooks a program may define in the library's place are listed in the preemptible list.
  target_link_options(nvotranslate PRIVATE -Wl,-Bsymbolic-functions
                      -Wl,--dynamic-list=${PROJECT_SOURCE_DIR}/cmake/umbrella_preemptible.list)
  set_property(TARGET nvotranslate APPEND PROPERTY LINK_DEPENDS
               ${PROJECT_SOURCE_DIR}/cmake/umbrella_preemptible.list)
  # Generated headers (protos, schemas) are needed by anything that includes the library's
  # headers, so building the umbrella builds every library first.
  foreach(lib IN LISTS libs)
    add_dependencies(nvotranslate ${lib})
  endforeach()
endfunction()

# nvo_embedded_files: data files compiled into the library as a table of contents.
include(${CMAKE_CURRENT_LIST_DIR}/embedded_files.cmake)

# nvo_fuzz_target: a fuzz target for a reader of outside data; its corpus replays under CTest.
include(${CMAKE_CURRENT_LIST_DIR}/fuzz.cmake)
