cmake_minimum_required(VERSION 3.25)
# Fails unless every DLL that EXE imports is one of Windows' own. A DLL of the
# compiler's runtime here would make the program fail on a clean Windows.
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${EXE}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" names "${dump}")
# Known DLLs (mapped from the system directory only) and bcrypt.dll, a system
# DLL outside that list.
set(allowed kernel32.dll user32.dll gdi32.dll shell32.dll advapi32.dll ole32.dll msvcrt.dll
    bcrypt.dll)
set(seen)
foreach(entry ${names})
  string(REPLACE "DLL Name: " "" dll "${entry}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" dll)
  list(APPEND seen ${dll})
  if(NOT dll IN_LIST allowed)
    message(FATAL_ERROR "${EXE} imports ${dll}, which is not a Windows system DLL")
  endif()
endforeach()
message(STATUS "imports: ${seen}")
