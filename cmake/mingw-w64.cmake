# Cross build of the host for 64-bit Windows with Debian's MinGW-w64 (GCC, posix threads). Programs
# built here run under wine for the tests: CTest starts each test executable through scripts/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(IBIS_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${IBIS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${IBIS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${IBIS_MINGW_TRIPLE}-windres)

# Only the target's own headers and libraries; never the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${IBIS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)

# Optimised without debug information: MinGW's assembler spends most of a build on it. -O2, not
# CMake's -O3, which builds slower for no gain here. Set as the cached flags themselves: CMake
# appends its own -O3 to any *_INIT value.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of a Release build")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of a Release build")
