# Cross-compiling the Windows console program (x86-64) with Debian's
# MinGW-w64 (g++-mingw-w64-x86-64):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DQUILLCOUNT_TESTS=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUILLCOUNT_MINGW_PREFIX x86_64-w64-mingw32)
# The POSIX thread model's compiler: its runtime gives std::thread and
# nanosleep; linked statically, the .exe needs no MinGW DLL.
find_program(CMAKE_CXX_COMPILER NAMES ${QUILLCOUNT_MINGW_PREFIX}-g++-posix ${QUILLCOUNT_MINGW_PREFIX}-g++ REQUIRED)
# C only for GoogleTest's own project (the Windows unit tests).
find_program(CMAKE_C_COMPILER NAMES ${QUILLCOUNT_MINGW_PREFIX}-gcc-posix ${QUILLCOUNT_MINGW_PREFIX}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${QUILLCOUNT_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QUILLCOUNT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
