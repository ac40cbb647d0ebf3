# What makes two builds of one commit give the same bytes, wherever and
# whenever they run (included by the top-level CMakeLists.txt).
#
# CRV_SOURCE_DATE_EPOCH is the one time stamp the outputs may carry: the
# SOURCE_DATE_EPOCH of the environment when set, else the time of the
# checked-out commit, else the date of the newest entry of NEWS.md (a source
# tree without its history). The packages' file times and the changelog's
# date come from it; nothing else reads the clock.

if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(CRV_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE CRV_SOURCE_DATE_EPOCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE crv_git_status ERROR_QUIET)
    if(crv_git_status EQUAL 0)
      # A new commit configures the build again, so the time stays current.
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
                      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                      OUTPUT_VARIABLE crv_git_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(EXISTS "${crv_git_dir}/logs/HEAD")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${crv_git_dir}/logs/HEAD")
      endif()
    else()
      set(CRV_SOURCE_DATE_EPOCH "")
    endif()
  endif()
  if(NOT CRV_SOURCE_DATE_EPOCH)
    file(STRINGS ${PROJECT_SOURCE_DIR}/NEWS.md crv_news_dates
         REGEX "^## [0-9.]+ \\([0-9]+-[0-9]+-[0-9]+\\)$" LIMIT_COUNT 1)
    string(REGEX REPLACE ".*\\((.*)\\)" "\\1" crv_news_date "${crv_news_dates}")
    execute_process(COMMAND date -u -d "${crv_news_date}" +%s
                    OUTPUT_VARIABLE CRV_SOURCE_DATE_EPOCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
endif()
if(NOT CRV_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "no time stamp for the build's outputs: set SOURCE_DATE_EPOCH")
endif()

# No build folder's path reaches what a release ships (__FILE__, debug
# information): the source folder is named ".", the build folder "build".
# Where one holds the other, the later, longer map wins for the files beneath
# it. Builds for debugging (Debug, RelWithDebInfo: the sanitizer and fuzz
# builds) keep the real paths, so that a debugger finds the sources.
add_compile_options(
  "$<$<CONFIG:Release,MinSizeRel>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
  "$<$<CONFIG:Release,MinSizeRel>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>")
