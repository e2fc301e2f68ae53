# The unit tests that need neither a POSIX shell nor fork, built for
# Windows and run under wine by tools/wine_check.sh: the Win32 file system's
# own tests and the tests of the code above it that touch no POSIX call.
# GoogleTest is built from Debian's source package (googletest), for the
# same target, linked statically like the program.
set(QUILLCOUNT_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest's source tree")
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# GoogleTest is built without link-time optimisation (its symbols' visibility
# attributes mean nothing on Windows and would warn at every link).
set(CMAKE_POLICY_DEFAULT_CMP0069 NEW)
add_subdirectory(${QUILLCOUNT_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(target gtest gtest_main)
  set_target_properties(${target} PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF
    INTERPROCEDURAL_OPTIMIZATION_RELEASE OFF INTERPROCEDURAL_OPTIMIZATION_RELWITHDEBINFO OFF
    INTERPROCEDURAL_OPTIMIZATION_MINSIZEREL OFF)
  target_compile_options(${target} PRIVATE -Wno-attributes)
endforeach()

add_executable(quillcount_win32_tests
  ${CMAKE_CURRENT_LIST_DIR}/platform/win32_file_system_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/platform/failure_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/assess/day_number_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/report/bar_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/report/bulletin_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/report/console_line_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/report/cp437_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/report/format_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/report/lines_printf_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/report/outcome_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/run/options_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/run/usage_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/support/lines.cc)
target_include_directories(quillcount_win32_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quillcount_win32_tests PRIVATE quillcore gtest gtest_main)
target_compile_options(quillcount_win32_tests PRIVATE ${QUILLCOUNT_SHADOW_WARNINGS})
target_link_options(quillcount_win32_tests PRIVATE -static)
