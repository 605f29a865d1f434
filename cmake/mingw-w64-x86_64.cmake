# Cross-building the Windows programs (BYTELOG.exe, TALLYMAN.exe, SIZESRV.exe)
# with MinGW-w64 on Debian (package g++-mingw-w64-x86-64):
#   cmake --preset mingw && cmake --build --preset mingw
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TRAFFIC_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TRAFFIC_MINGW_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TRAFFIC_MINGW_TRIPLE}-g++)
set(CMAKE_RC_COMPILER ${TRAFFIC_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TRAFFIC_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Each program is one file that runs on a board without the compiler's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
