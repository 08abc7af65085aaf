# Finds the Debian packages the project builds on and gathers them in one interface target,
# `nvo_deps`, that every library of the project links.

find_package(Threads REQUIRED)
find_package(absl CONFIG REQUIRED)
find_package(Protobuf REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(GTest CONFIG REQUIRED)
find_package(benchmark CONFIG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)

find_program(NVO_PROTOC protoc REQUIRED)
find_program(NVO_FLATC flatc REQUIRED)

# BoringSSL as Debian ships it for Android tools: headers under /usr/include/android, the library
# in its own directory (CMake records that directory in the build rpath).
set(NVO_BORINGSSL_INCLUDE_DIR /usr/include/android)
find_library(NVO_BORINGSSL_CRYPTO crypto PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android
             NO_DEFAULT_PATH REQUIRED)

# OpenFst has no pkg-config file. Include it only through compat/nlp_fst/openfst.h.
find_library(NVO_FST fst REQUIRED)
# libfstngram holds the rank index (`BitmapIndex`) of the compact FST's arc types.
find_library(NVO_FSTNGRAM fstngram REQUIRED)

add_library(nvo_deps INTERFACE)
target_include_directories(nvo_deps INTERFACE
  ${PROJECT_SOURCE_DIR}
  ${PROJECT_BINARY_DIR}
  ${PROJECT_SOURCE_DIR}/compat)
target_include_directories(nvo_deps SYSTEM BEFORE INTERFACE ${NVO_BORINGSSL_INCLUDE_DIR})
target_compile_options(nvo_deps INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra>)
target_link_libraries(nvo_deps INTERFACE
  absl::base absl::core_headers absl::strings absl::str_format absl::status absl::statusor
  absl::synchronization absl::time absl::flags absl::flags_parse absl::hash absl::flat_hash_map
  absl::flat_hash_set absl::node_hash_map absl::node_hash_set absl::btree absl::cord absl::span
  absl::optional absl::variant absl::any absl::random_random absl::stacktrace absl::symbolize
  absl::debugging_internal absl::inlined_vector absl::fixed_array absl::memory absl::numeric
  absl::function_ref absl::cleanup absl::bits absl::endian absl::int128
  protobuf::libprotobuf
  ICU::uc ICU::i18n ICU::data
  PkgConfig::RE2 PkgConfig::MINIZIP ZLIB::ZLIB
  ${NVO_BORINGSSL_CRYPTO}
  ${NVO_FST} ${NVO_FSTNGRAM}
  Threads::Threads ${CMAKE_DL_LIBS})
