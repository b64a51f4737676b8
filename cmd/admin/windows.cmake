# TarvenaAdmin.exe with its resources; for the tests also a twin of it with
# test-only failure hooks and a stand-in for the programs it starts, which
# the black-box tests in admin_test run under Wine.

# The icon, drawn from the program's mark at every size Windows asks for.
find_program(ICOTOOL icotool REQUIRED)
set(icon_sizes 16 20 24 32 40 48 64 96 128 256)
set(icon_pngs)
foreach(size ${icon_sizes})
  mark_png(${size} png)
  list(APPEND icon_pngs ${png})
endforeach()
# 256 pixels is stored as PNG, as Windows Vista and later expect; the rest
# as 32-bit bitmaps with alpha.
list(POP_BACK icon_pngs icon_png_256)
set(admin_ico ${CMAKE_CURRENT_BINARY_DIR}/res/TarvenaAdmin.ico)
add_custom_command(
  OUTPUT ${admin_ico}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/res
  COMMAND ${ICOTOOL} -c -b 32 -o ${admin_ico} ${icon_pngs} --raw=${icon_png_256}
  DEPENDS ${icon_pngs} ${icon_png_256}
  VERBATIM)

set(admin_res ${CMAKE_CURRENT_BINARY_DIR}/res/TarvenaAdmin.res.o)
add_custom_command(
  OUTPUT ${admin_res}
  COMMAND ${CMAKE_RC_COMPILER} -I ${CMAKE_CURRENT_BINARY_DIR}/res -I ${admin_dir}/res
          -i ${admin_dir}/res/TarvenaAdmin.rc -o ${admin_res}
  DEPENDS ${admin_dir}/res/TarvenaAdmin.rc ${admin_dir}/res/TarvenaAdmin.manifest ${admin_ico}
  VERBATIM)

function(tarvena_admin_exe target)
  add_executable(${target} WIN32 ${admin_dir}/main_windows.cpp ${admin_res})
  target_link_libraries(${target} PRIVATE tarvena_admin ole32)
  # wmain takes the command line as UTF-16; unused code of the static C++
  # runtime stays out.
  target_link_options(${target} PRIVATE -municode -Wl,--gc-sections)
  # The debug information of the runtime libraries and every symbol but the
  # function names (which the crash log shows) leave the file.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/keep-function-symbols.sh ${CMAKE_NM} ${CMAKE_OBJCOPY}
            $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()

tarvena_admin_exe(TarvenaAdmin)
set_target_properties(TarvenaAdmin PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

if(NOT TARVENA_TESTS)
  return()
endif()

# Never shipped: the same program with failures that tests switch on.
tarvena_admin_exe(TarvenaAdminFaults)
target_compile_definitions(TarvenaAdminFaults PRIVATE TARVENA_TEST_HOOKS)

# Stands in for a browser or Edge: writes its command line to a file.
add_executable(command_recorder ${admin_dir}/testdata/command_recorder.cpp)
target_link_options(command_recorder PRIVATE -municode)

# Saves the settings in a loop until a test kills it.
add_executable(settings_writer ${admin_dir}/testdata/settings_writer.cpp)
target_link_libraries(settings_writer PRIVATE tarvena_conf tarvena_text)
target_link_options(settings_writer PRIVATE -municode)

target_link_libraries(admin_test PRIVATE version)
# The end-to-end cases install the WebView2 runtime's test double (built in
# internal/browser) as the program's runtime and drive it through files.
add_dependencies(admin_test TarvenaAdmin TarvenaAdminFaults command_recorder settings_writer
                 webview2_double)
set_property(TEST admin_test APPEND PROPERTY ENVIRONMENT
  "TARVENA_ADMIN_EXE=$<TARGET_FILE:TarvenaAdmin>"
  "TARVENA_FAULTS_EXE=$<TARGET_FILE:TarvenaAdminFaults>"
  "TARVENA_RECORDER_EXE=$<TARGET_FILE:command_recorder>"
  "TARVENA_SETTINGS_WRITER_EXE=$<TARGET_FILE:settings_writer>"
  "TARVENA_BROWSER_DOUBLE=$<TARGET_FILE:webview2_double>")
