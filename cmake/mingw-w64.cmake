# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix thread
# model, g++-mingw-w64-x86-64-posix).  The programs are linked statically, so
# kolven.exe runs without MinGW's DLLs beside it, and tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KOLVEN_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KOLVEN_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KOLVEN_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KOLVEN_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KOLVEN_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Under Wine, through a script that starts a process again when Wine could
# not start it at all.
find_program(KOLVEN_WINE NAMES wine64 wine)
if(KOLVEN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${KOLVEN_WINE})
endif()
