# Files compiled into the library as a table of contents (file/memfile/file_toc.h).
#
#   nvo_embedded_files(NAME table DIR dir [PREFIX prefix] [SRCS_VAR var] [FILES name...])
#
# Every file below `dir` (recursively; names with a component beginning with '.' are skipped)
# becomes one entry named by its path relative to `dir`, in byte-wise name order. FILES lists the
# entries (paths relative to `dir`) instead, for files that the build itself generates there. The
# generated source defines `const FileToc* <table>_create()` and `size_t <table>_size()`; the
# generated header `<table>.h` declares them and is included as "<this directory relative to the root>/<table>.h".
#
# With PREFIX, the source also defines the module initialiser "builtin_file__<table>", run after
# "mem" at start-up, which registers every entry as "/memfile/<prefix>/<name>".
#
# Without SRCS_VAR the source becomes the library `<table>` (linked whole into nvotranslate, so
# the initialiser is kept); with SRCS_VAR its path is stored in that variable of the caller, for
# a test or another library to compile. Adding or removing a file re-runs CMake; changing one
# regenerates the table.
function(nvo_embedded_files)
  cmake_parse_arguments(ARG "" "NAME;DIR;PREFIX;SRCS_VAR" "FILES" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_DIR)
    message(FATAL_ERROR "nvo_embedded_files: NAME and DIR are required")
  endif()
  get_filename_component(dir ${ARG_DIR} ABSOLUTE)
  if(ARG_FILES)
    set(files ${ARG_FILES})
  else()
    file(GLOB_RECURSE files LIST_DIRECTORIES false CONFIGURE_DEPENDS RELATIVE ${dir} ${dir}/*)
    list(FILTER files EXCLUDE REGEX "(^|/)\\.")
  endif()
  list(SORT files)
  set(inputs)
  foreach(name IN LISTS files)
    list(APPEND inputs ${dir}/${name})
  endforeach()

  set(cc ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.cc)
  set(h ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.h)
  set(prefix_arg)
  if(DEFINED ARG_PREFIX)
    set(prefix_arg "--prefix=${ARG_PREFIX}")
  endif()
  add_custom_command(
    OUTPUT ${cc} ${h}
    COMMAND gen_file_toc --name=${ARG_NAME} --dir=${dir} ${prefix_arg} --cc=${cc} --h=${h}
            ${files}
    DEPENDS gen_file_toc ${inputs}
    COMMENT "File table ${ARG_NAME} from ${ARG_DIR}"
    VERBATIM)

  if(ARG_SRCS_VAR)
    set(${ARG_SRCS_VAR} ${cc} ${h} PARENT_SCOPE)
  else()
    nvo_library(NAME ${ARG_NAME} SRCS ${cc} ${h})
  endif()
endfunction()
