# Cross-building for 64-bit Windows with Debian's mingw-w64, posix thread model (the win32 one
# lacks std::thread and std::mutex). The libraries come from the prefix scripts/windows/deps
# builds; programs are linked statically, so an .exe imports only Windows' own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw}-windres)
# Kept for try_compile and the configure steps of the dependencies' own CMake builds.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOOLCATALOG_WINDOWS_PREFIX)
if(NOT TOOLCATALOG_WINDOWS_PREFIX AND DEFINED ENV{TOOLCATALOG_WINDOWS_PREFIX})
  set(TOOLCATALOG_WINDOWS_PREFIX $ENV{TOOLCATALOG_WINDOWS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${mingw} ${TOOLCATALOG_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Test programs (gtest_discover_tests lists them) run under Wine.
find_program(TOOLCATALOG_WINE NAMES wine wine64)
if(TOOLCATALOG_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TOOLCATALOG_WINE})
endif()
