# Cross-builds for 64-bit Windows with Debian's mingw-w64 (posix threads, for
# std::thread) and runs what it builds under Wine.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DORVANDEL_WINDOWS_PREFIX=<prefix> -DORVANDEL_QT=OFF
#
# or `cmake --preset windows`, whose prefix is build-windows/prefix. <prefix>
# holds what the build finds besides mingw's own sysroot: GoogleTest built
# for mingw, and links to the header-only libraries in /usr/include.
# tools/dev.sh makes it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# The prefix reaches the compiler checks, which read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVANDEL_WINDOWS_PREFIX)

# Never /usr/include itself: glibc's headers there would hide mingw's.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${ORVANDEL_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Linked statically, an executable needs only KERNEL32.dll and msvcrt.dll;
# Wine has no path to mingw's runtime DLLs and would end with status 53 and
# no message.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# ctest and gtest_discover_tests run the executables through Wine. Its prefix
# and quiet output come from the environment (WINEPREFIX, WINEDEBUG=-all).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
