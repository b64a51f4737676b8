# The built-in pages, the bridge script and the message rules: library
# tarvena_pages, its unit tests, and render_page, which prints the filled
# texts for the page tests in tests/pages.

# The texts are compiled in from their own files, so they can also be
# tested as pages in a browser.
set(pages_texts
  setup.html kSetupPage
  offline.html kOfflinePage
  bridge.js kBridgeScript
  unsaved.js kUnsavedScript)
set(pages_generated)
while(pages_texts)
  list(POP_FRONT pages_texts file symbol)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/pages_text_${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_CURRENT_SOURCE_DIR}/${file} -DOUT=${out}
            -DNAME=${symbol} -P ${CMAKE_CURRENT_SOURCE_DIR}/embed.cmake
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${file} ${CMAKE_CURRENT_SOURCE_DIR}/embed.cmake
    COMMENT "Embedding ${file}"
    VERBATIM)
  list(APPEND pages_generated ${out})
endwhile()

add_library(tarvena_pages STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/pages.cpp
  ${pages_generated})
target_link_libraries(tarvena_pages PUBLIC tarvena_conf tarvena_url tarvena_json tarvena_text tarvena_sys)

tarvena_test(NAME pages_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pages_test.cpp LIBS tarvena_pages)

if(NOT CMAKE_CROSSCOMPILING)
  add_executable(render_page ${PROJECT_SOURCE_DIR}/tests/pages/render_page.cpp)
  target_link_libraries(render_page PRIVATE tarvena_pages)
endif()
