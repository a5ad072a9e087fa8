# Shared helpers for the targets of the tree.

# Qt headers every library uses; precompiled once per target.
set(SKERRY_PCH_HEADERS
  <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QVariant>
  <QtCore/QList> <QtCore/QMap> <QtCore/QVector> <QtCore/QSettings>)
set(SKERRY_GUI_PCH_HEADERS ${SKERRY_PCH_HEADERS}
  <QtGui/QPainter> <QtGui/QImage> <QtGui/QColor> <QtWidgets/QWidget>)

function(skerry_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# skerry_add_qtest(NAME <name> SOURCES <files...> LIBS <libs...> [TIMEOUT <s>] [SHARDS <n>])
# A Qt Test executable run by CTest, offscreen, with its own settings directory.
# TIMEOUT (seconds, 300 when not given) bounds the whole test and each of its test functions.
# SHARDS n runs the program as n CTest tests, <name>_1 to <name>_n, each with every n-th of its
# test functions (SKERRY_TEST_SHARD, see SkrTestUtils::shardArguments()): a large table stays
# well under its time limit, and its parts run side by side.
function(skerry_add_qtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;SHARDS" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE skerry_testutils Qt5::Test ${T_LIBS})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  target_precompile_headers(${T_NAME} REUSE_FROM skerry_testutils)
  set(environment "QT_QPA_PLATFORM=offscreen;SKERRY_PREFIX_PATH=${SKERRY_OUTPUT_DIR};SKERRY_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/testdata;QTEST_FUNCTION_TIMEOUT=${T_TIMEOUT}000")
  if(NOT T_SHARDS OR T_SHARDS LESS_EQUAL 1)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT ${T_TIMEOUT})
    return()
  endif()
  foreach(shard RANGE 1 ${T_SHARDS})
    add_test(NAME ${T_NAME}_${shard} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME}_${shard} PROPERTIES
      ENVIRONMENT "${environment};SKERRY_TEST_SHARD=${shard}/${T_SHARDS}" TIMEOUT ${T_TIMEOUT})
  endforeach()
endfunction()

# Large libraries compile in batches of sources (one compiler run per batch): the shared
# headers are parsed once per batch instead of once per file.
# A batch size of 0 puts every source of a target in one batch: a quick way to find file-local
# names that would clash once new sources shift the batches.
# The batch files name their sources relative to the top of the tree (found through an include
# directory), not by absolute path as CMake's own unity builds do: their text is then the same in
# every checkout, so the compiler cache serves a clone in another folder what an earlier build
# stored. A batch file is rewritten only when its list of sources changes.
option(SKERRY_UNITY_BUILD "Compile the large targets in batches of sources" ON)
set(SKERRY_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per compile batch (0: one batch per target)")
function(skerry_unity target)
  if(NOT SKERRY_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(batched)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.(cpp|cxx|cc)$")
      continue()
    endif()
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
    file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${path}")
    # only the tree's own sources: generated ones compile on their own
    string(FIND "${path}" "${CMAKE_BINARY_DIR}/" in_binary_dir)
    if(relative MATCHES "^\\.\\./" OR in_binary_dir EQUAL 0)
      continue()
    endif()
    list(APPEND batched "${relative}")
  endforeach()
  list(LENGTH batched count)
  if(count EQUAL 0)
    return()
  endif()
  set(size ${SKERRY_UNITY_BATCH_SIZE})
  if(size LESS_EQUAL 0)
    set(size ${count})
  endif()

  # one batch file per run of `size` sources
  set(batch_files)
  math(EXPR last "${count} - 1")
  foreach(first RANGE 0 ${last} ${size})
    list(SUBLIST batched ${first} ${size} batch)
    math(EXPR index "${first} / ${size}")
    set(text "/* generated: sources compiled together */\n")
    foreach(relative IN LISTS batch)
      string(APPEND text "#include \"${relative}\"\n")
      set_source_files_properties("${CMAKE_SOURCE_DIR}/${relative}" PROPERTIES HEADER_FILE_ONLY ON)
    endforeach()
    set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_batches/batch_${index}.cpp")
    file(GENERATE OUTPUT "${file}" CONTENT "${text}")
    list(APPEND batch_files "${file}")
  endforeach()
  target_sources(${target} PRIVATE ${batch_files})
  target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}")
endfunction()
