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

# skerry_add_qtest(NAME <name> SOURCES <files...> LIBS <libs...>)
# A Qt Test executable run by CTest, offscreen, with its own settings directory.
function(skerry_add_qtest)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE skerry_testutils Qt5::Test ${T_LIBS})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  target_precompile_headers(${T_NAME} REUSE_FROM skerry_testutils)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SKERRY_PREFIX_PATH=${SKERRY_OUTPUT_DIR};SKERRY_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/testdata"
    TIMEOUT 300)
endfunction()

# Large libraries compile in batches of sources (one compiler run per batch): the shared
# headers are parsed once per batch instead of once per file.
# A batch size of 0 puts every source of a target in one batch: a quick way to find file-local
# names that would clash once new sources shift the batches.
option(SKERRY_UNITY_BUILD "Compile the large targets in batches of sources" ON)
set(SKERRY_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per compile batch (0: one batch per target)")
function(skerry_unity target)
  if(SKERRY_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE ${SKERRY_UNITY_BATCH_SIZE})
  endif()
endfunction()
