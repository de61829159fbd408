# Cross-compiling for 64-bit Windows with Debian's mingw-w64 GCC (the posix
# threading variant, g++-mingw-w64-x86-64-posix), as scripts/build-windows.sh
# does:
#   cmake -S . -B out/windows/lib -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Programs link libstdc++, libgcc and winpthread statically, so that they
# need no DLL of the toolchain's next to them; tests run through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(OSKELT_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${OSKELT_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OSKELT_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${OSKELT_MINGW_TRIPLET}-windres)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${OSKELT_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

# ctest and gtest_discover_tests run the test programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
