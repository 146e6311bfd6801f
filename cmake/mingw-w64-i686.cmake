# Cross-compiles the Windows build with Debian's MinGW-w64 (the posix thread model, for
# std::thread and std::mutex): 32-bit executables that need no DLL beyond Windows' own.
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(qm74_mingw i686-w64-mingw32)
set(CMAKE_C_COMPILER /usr/bin/${qm74_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/${qm74_mingw}-g++-posix)
set(CMAKE_RC_COMPILER /usr/bin/${qm74_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${qm74_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime linked in: libgcc, libstdc++ and winpthread, so that no MinGW
# DLL has to travel with the program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs (and anything else CMake runs for the target) run under wine, through the
# runner that keeps them away from this machine's serial ports.
get_filename_component(qm74_source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${qm74_source_dir}/tests/support/wine/winerun.sh")
