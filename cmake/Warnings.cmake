# One warning policy for every target of the project.
add_compile_options(-Wall -Wextra)
if(WIN32)
  # Windows binaries must need nothing but system DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
endif()
