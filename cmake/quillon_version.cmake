# Writes the version header from the VERSION file and the git checkout the
# source is in. Run at every build (see the root CMakeLists.txt); the header
# is rewritten only when its text changes, so an unchanged commit rebuilds
# nothing.
#   -DSOURCE_DIR=<source root> -DOUTPUT=<header to write>
#   [-DVERSION_OVERRIDE=<release number>]: in place of the VERSION file's (the
#   release script's tests build a second release number from one checkout)
if(VERSION_OVERRIDE)
  set(version "${VERSION_OVERRIDE}")
else()
  file(STRINGS "${SOURCE_DIR}/VERSION" version_lines LIMIT_COUNT 1)
  string(STRIP "${version_lines}" version)
endif()
if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "VERSION must hold MAJOR.MINOR.PATCH, not '${version}'")
endif()
set(major ${CMAKE_MATCH_1})
set(minor ${CMAKE_MATCH_2})
set(patch ${CMAKE_MATCH_3})

# The build id: the short commit with -dirty when the tree has changes; a
# tree that is not a git checkout (an exported source) builds as unknown.
set(build_id unknown)
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --short=7 HEAD
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE commit_result ERROR_QUIET)
  if(commit_result EQUAL 0 AND commit MATCHES "^[0-9a-f]+$")
    set(build_id "g${commit}")
    # Changes as the release script counts them: modified, staged or
    # untracked files (an untracked source file is built too).
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" status --porcelain --untracked-files=normal
                    OUTPUT_VARIABLE changes RESULT_VARIABLE status_result ERROR_QUIET)
    if(NOT status_result EQUAL 0 OR NOT changes STREQUAL "")
      set(build_id "${build_id}-dirty")
    endif()
  endif()
endif()

set(text "// Written by cmake/quillon_version.cmake at build time; do not edit.
#pragma once
#define QUILLON_VERSION \"${version}\"
#define QUILLON_BUILD_ID \"${build_id}\"
#define QUILLON_VERSION_MAJOR ${major}
#define QUILLON_VERSION_MINOR ${minor}
#define QUILLON_VERSION_PATCH ${patch}
#define QUILLON_VERSION_DOTTED \"${version}.0\"
#define QUILLON_VERSION_WITH_BUILD \"${version} (${build_id})\"
")
set(old_text "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old_text)
endif()
if(NOT old_text STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
