# Generates the C++ of the skerry.core module with sip-build, or takes it from the cache of
# generated sources that every build folder of the machine shares (run with cmake -P).
#
# The cache key is the SHA-256 of everything the generated sources depend on: each .sip file
# (its path in the module and its content), the sip-build settings, the versions of
# sip-build, PyQt5 (whose .sip files the module imports) and its sip runtime, and the number
# of parts. An entry is written under a temporary name and renamed into place once it is
# complete, so a build never reads half an entry; the newest CACHE_KEEP entries are kept.
#
# Variables: SIP_BUILD, PYTHON, SIPGEN_DIR (holds pyproject.toml), SIPGEN_OUT, SIP_SOURCE_DIR,
# SIP_FILE_LIST (a file naming the .sip files, one a line, relative to SIP_SOURCE_DIR),
# PARTS, CACHE_DIR (empty: no cache), CACHE_KEEP.

cmake_minimum_required(VERSION 3.21)

set(_outputs "${SIPGEN_OUT}/sip.h" "${SIPGEN_OUT}/core/sipAPIcore.h")
math(EXPR _last "${PARTS} - 1")
foreach(i RANGE ${_last})
  list(APPEND _outputs "${SIPGEN_OUT}/core/sipcorepart${i}.cpp")
endforeach()

# The cache key; empty when a version cannot be read (the sources are then generated).
function(skr_sip_key out_key out_text)
  set(${out_key} "" PARENT_SCOPE)
  execute_process(COMMAND "${SIP_BUILD}" -V OUTPUT_VARIABLE sip_version
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE r1 ERROR_QUIET)
  execute_process(COMMAND "${PYTHON}" -c
                  "import sys; from PyQt5.QtCore import PYQT_VERSION_STR; from PyQt5 import sip; print(PYQT_VERSION_STR, sip.SIP_VERSION_STR, '%d.%d' % sys.version_info[:2])"
                  OUTPUT_VARIABLE pyqt_version OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE r2 ERROR_QUIET)
  if(NOT r1 EQUAL 0 OR NOT r2 EQUAL 0 OR sip_version STREQUAL "" OR pyqt_version STREQUAL "")
    return()
  endif()
  # the settings without the paths of this build folder and source tree
  file(READ "${SIPGEN_DIR}/pyproject.toml" settings)
  string(REPLACE "${SIP_SOURCE_DIR}" "<sip files>" settings "${settings}")
  string(REPLACE "${SIPGEN_OUT}" "<output>" settings "${settings}")
  set(text "skerry.core generated sources, layout 1\nsip-build ${sip_version}\nPyQt5, sip, Python ${pyqt_version}\nparts ${PARTS}\n${settings}\n")
  file(STRINGS "${SIP_FILE_LIST}" files)
  list(SORT files)
  foreach(f IN LISTS files)
    file(SHA256 "${SIP_SOURCE_DIR}/${f}" h)
    string(APPEND text "${f} ${h}\n")
  endforeach()
  string(SHA256 key "${text}")
  set(${out_key} "${key}" PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

# Copies the tree \a from to \a to, replacing the text \a a by \a b and \c by \d in every file:
# the generated sources name the .sip files and themselves by absolute paths (#line), which
# the cache keeps as placeholders. False in \a out when a file could not be written.
function(skr_sip_copy from to a b c d out)
  set(${out} TRUE PARENT_SCOPE)
  file(GLOB_RECURSE files RELATIVE "${from}" "${from}/*")
  foreach(f IN LISTS files)
    file(READ "${from}/${f}" content)
    string(REPLACE "${a}" "${b}" content "${content}")
    string(REPLACE "${c}" "${d}" content "${content}")
    get_filename_component(dir "${to}/${f}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    file(WRITE "${to}/${f}" "${content}")
    if(NOT EXISTS "${to}/${f}")
      set(${out} FALSE PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

set(_source_mark "@SKERRY_SIP_SOURCE_DIR@")
set(_output_mark "@SKERRY_SIPGEN_OUT@")

function(skr_sip_outputs_complete out)
  set(${out} TRUE PARENT_SCOPE)
  foreach(f IN LISTS _outputs)
    if(NOT EXISTS "${f}")
      set(${out} FALSE PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

set(key "")
if(NOT CACHE_DIR STREQUAL "")
  skr_sip_key(key key_text)
endif()
set(entry "${CACHE_DIR}/${key}")

# A hit: the entry's sources, with this build's paths, replace this folder's; their times are
# fresh (newer than the .sip files that made the build ask for them).
if(NOT key STREQUAL "" AND EXISTS "${entry}/complete")
  # marks the entry as used (a cache that cannot be written is still read)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E touch "${entry}/complete" RESULT_VARIABLE ignored ERROR_QUIET)
  file(REMOVE_RECURSE "${SIPGEN_OUT}")
  file(MAKE_DIRECTORY "${SIPGEN_OUT}")
  skr_sip_copy("${entry}/out" "${SIPGEN_OUT}" "${_source_mark}" "${SIP_SOURCE_DIR}" "${_output_mark}" "${SIPGEN_OUT}" copied)
  skr_sip_outputs_complete(complete)
  if(copied AND complete)
    file(TOUCH ${_outputs})
    message(STATUS "skerry.core: generated sources taken from the cache (${key})")
    return()
  endif()
  message(STATUS "skerry.core: the cache entry ${key} could not be read; generating")
endif()

# the longest single step of a first build, and a silent one: said before it starts
if(CACHE_DIR STREQUAL "" OR key STREQUAL "")
  set(_kept "")
else()
  set(_kept "; the result is kept in ${CACHE_DIR}, where later builds and fresh clones take it from")
endif()
message(STATUS "skerry.core: sip-build is generating the Python module's C++ from its .sip files. "
               "The first time this takes minutes (about 5 on two busy cores), with little to show until it ends${_kept}.")
file(REMOVE_RECURSE "${SIPGEN_OUT}")
execute_process(COMMAND "${SIP_BUILD}" --no-compile --concatenate ${PARTS}
                WORKING_DIRECTORY "${SIPGEN_DIR}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${SIPGEN_OUT}/core/sipAPIcore.h")
  message(FATAL_ERROR "sip-build failed for skerry.core")
endif()
# parts sip-build does not need come out missing: empty ones keep the list of outputs fixed
foreach(i RANGE ${_last})
  if(NOT EXISTS "${SIPGEN_OUT}/core/sipcorepart${i}.cpp")
    file(WRITE "${SIPGEN_OUT}/core/sipcorepart${i}.cpp" "// empty part of skerry.core\n")
  endif()
endforeach()

if(key STREQUAL "")
  return()
endif()

# Store: a private temporary entry, renamed into place whole. Another build that stored the
# same key first wins; a cache that cannot be written only costs the next build the time.
string(RANDOM LENGTH 12 tag)
set(temporary "${CACHE_DIR}/.${key}.${tag}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E make_directory "${temporary}" RESULT_VARIABLE made ERROR_QUIET)
if(NOT made EQUAL 0 OR NOT IS_DIRECTORY "${temporary}")
  message(STATUS "skerry.core: the cache ${CACHE_DIR} cannot be written; the generated sources are not kept")
  return()
endif()
skr_sip_copy("${SIPGEN_OUT}" "${temporary}/out" "${SIP_SOURCE_DIR}" "${_source_mark}" "${SIPGEN_OUT}" "${_output_mark}" copied)
if(copied)
  file(WRITE "${temporary}/complete" "${key_text}")
  # a directory is not renamed onto an existing entry (that one is not empty): the first wins
  file(RENAME "${temporary}" "${entry}" RESULT renamed)
endif()
file(REMOVE_RECURSE "${temporary}")

# Keep the newest entries only (by the time of their last use).
if(NOT CACHE_KEEP)
  set(CACHE_KEEP 16)
endif()
file(GLOB markers "${CACHE_DIR}/*/complete")
set(dated)
foreach(m IN LISTS markers)
  file(TIMESTAMP "${m}" t "%Y%m%d%H%M%S" UTC)
  list(APPEND dated "${t}|${m}")
endforeach()
list(SORT dated ORDER DESCENDING)
list(LENGTH dated n)
if(n GREATER CACHE_KEEP)
  list(SUBLIST dated ${CACHE_KEEP} -1 old)
  foreach(d IN LISTS old)
    string(REGEX REPLACE "^[0-9]+\\|" "" m "${d}")
    get_filename_component(stale "${m}" DIRECTORY)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E rm -rf "${stale}" RESULT_VARIABLE ignored ERROR_QUIET)
  endforeach()
endif()
