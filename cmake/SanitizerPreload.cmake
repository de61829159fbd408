# OSKELT_SANITIZER_PRELOAD: in a sanitizer build, the sanitizer runtimes as a
# colon-separated LD_PRELOAD list. The instrumented library and the loader
# module need them in programs that are not instrumented themselves
# (Debian's gdk-pixbuf tools, the Python interpreter); empty otherwise.
set(OSKELT_SANITIZER_PRELOAD "")
if(OSKELT_SANITIZE)
  if(CMAKE_C_COMPILER_ID MATCHES "Clang")
    set(runtimes libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so) # UBSan's handlers included
  else()
    set(runtimes libasan.so libubsan.so)
  endif()
  foreach(runtime ${runtimes})
    execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=${runtime}
      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND OSKELT_SANITIZER_PRELOAD ${path})
  endforeach()
  string(REPLACE ";" ":" OSKELT_SANITIZER_PRELOAD "${OSKELT_SANITIZER_PRELOAD}")
endif()
