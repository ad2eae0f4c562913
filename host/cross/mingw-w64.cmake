# Cross toolchain: 64-bit Windows programs built with Debian's MinGW-w64 compilers.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TESVO_MINGW x86_64-w64-mingw32)
# The POSIX thread model: std::thread and std::mutex need it with this compiler version.
set(CMAKE_C_COMPILER ${TESVO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESVO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TESVO_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TESVO_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The host's pkg-config files describe Linux libraries; none of them applies here.
set(ENV{PKG_CONFIG_LIBDIR} "${CMAKE_FIND_ROOT_PATH}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# One self-contained executable per program: wine then needs no compiler runtime DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
