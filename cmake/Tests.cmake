# tarvena_test(NAME name SOURCES ... LIBS ...)
#
# One GoogleTest binary per module, run by ctest as one process. When
# cross-compiling, ctest starts it through CMAKE_CROSSCOMPILING_EMULATOR
# (Wine), which costs seconds per process, so cases are never split into
# separate ctest entries.
if(TARVENA_TESTS)
  enable_testing()
  if(CMAKE_CROSSCOMPILING)
    # Debian ships the sources; they build with MinGW as well.
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    set(TARVENA_GTEST GTest::gtest GTest::gmock)
    set(TARVENA_GTEST_MAIN GTest::gtest_main)
    if(NOT TARGET GTest::gtest)
      set(TARVENA_GTEST gtest gmock)
      set(TARVENA_GTEST_MAIN gtest_main)
    endif()
  else()
    find_package(GTest REQUIRED)
    set(TARVENA_GTEST GTest::gtest GTest::gmock)
    set(TARVENA_GTEST_MAIN GTest::gtest_main)
  endif()
endif()

function(tarvena_test)
  if(NOT TARVENA_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} ${TARVENA_GTEST} ${TARVENA_GTEST_MAIN})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_color=no)
  # Tests that need files of their own get a private scratch folder.
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "TARVENA_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}.tmp")
  # A test process that vanishes half-way (under Wine, with its server gone)
  # may still end with code 0: only GoogleTest's own verdict counts.
  set_tests_properties(${T_NAME} PROPERTIES
    PASS_REGULAR_EXPRESSION "\\[  PASSED  \\]"
    FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
endfunction()
