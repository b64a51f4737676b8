# tarvena_module(<name> [LIBS ...] [WINDOWS_LIBS ...] [POSIX_LIBS ...]
#                [TEST_LIBS ...] [SOURCES ...] [EXCLUDE ...])
#
# Builds the folder's library `tarvena_<name>` from its sources. A file's
# last suffix names what it is for, and the build picks it:
#
#   foo.cpp                      every build
#   foo_windows.cpp, foo_webview2.cpp   the Windows build (Win32, WebView2)
#   foo_posix.cpp, foo_gtk.cpp   the Linux build (POSIX, GTK and WebKitGTK)
#   foo_fake.cpp                 library `tarvena_<name>_fake`: recording
#                                fakes for other modules' unit tests
#   foo_test.cpp, foo_windows_test.cpp, ...   the test binary `<name>_test`,
#                                with the same platform rule
#
# SOURCES adds generated files; EXCLUDE keeps files (an entry point) out.
function(tarvena_module name)
  cmake_parse_arguments(M "" "" "LIBS;WINDOWS_LIBS;POSIX_LIBS;TEST_LIBS;SOURCES;EXCLUDE" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(lib_sources ${M_SOURCES})
  set(fake_sources)
  set(test_sources)
  foreach(f ${all})
    get_filename_component(file ${f} NAME)
    if(file IN_LIST M_EXCLUDE)
      continue()
    endif()
    get_filename_component(base ${f} NAME_WE)
    set(kind lib)
    if(base MATCHES "_test$")
      set(kind test)
      string(REGEX REPLACE "_test$" "" base "${base}")
    elseif(base MATCHES "_fake$")
      set(kind fake)
      string(REGEX REPLACE "_fake$" "" base "${base}")
    endif()
    if(base MATCHES "_(windows|webview2)$")
      if(NOT WIN32)
        continue()
      endif()
    elseif(base MATCHES "_(posix|gtk)$")
      if(WIN32)
        continue()
      endif()
    endif()
    list(APPEND ${kind}_sources ${f})
  endforeach()

  set(libs ${M_LIBS})
  if(WIN32)
    list(APPEND libs ${M_WINDOWS_LIBS})
  else()
    list(APPEND libs ${M_POSIX_LIBS})
  endif()
  add_library(tarvena_${name} STATIC ${lib_sources})
  target_link_libraries(tarvena_${name} PUBLIC ${libs})

  # The fakes serve the fuzz targets as well as the tests.
  set(test_libs tarvena_${name} ${M_TEST_LIBS})
  if(fake_sources)
    add_library(tarvena_${name}_fake STATIC ${fake_sources})
    target_link_libraries(tarvena_${name}_fake PUBLIC tarvena_${name})
    list(APPEND test_libs tarvena_${name}_fake)
  endif()
  if(NOT TARVENA_TESTS)
    return()
  endif()
  if(test_sources)
    tarvena_test(NAME ${name}_test SOURCES ${test_sources} LIBS ${test_libs})
  endif()
endfunction()
