# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads); CTest runs the
# test programs under Wine. The libraries without a Debian mingw package come from
# scripts/windows-deps, whose folder is TINDOR_WINDOWS_DEPS (its default is the script's).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw}-g++-posix)
set(CMAKE_ASM_COMPILER ${mingw}-gcc-posix)
set(CMAKE_RC_COMPILER ${mingw}-windres)

if(NOT TINDOR_WINDOWS_DEPS)
    if(DEFINED ENV{TINDOR_WINDOWS_DEPS})
        set(TINDOR_WINDOWS_DEPS $ENV{TINDOR_WINDOWS_DEPS})
    elseif(DEFINED ENV{XDG_CACHE_HOME})
        set(TINDOR_WINDOWS_DEPS $ENV{XDG_CACHE_HOME}/tindor/windows-deps)
    else()
        set(TINDOR_WINDOWS_DEPS $ENV{HOME}/.cache/tindor/windows-deps)
    endif()
endif()
set(TINDOR_WINDOWS_DEPS ${TINDOR_WINDOWS_DEPS} CACHE PATH "Prefix of the Windows dependencies")
# try_compile projects read the toolchain file again: hand them the folder.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TINDOR_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw} ${TINDOR_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the Windows libraries, which are static: their own dependencies come
# with them.
set(ENV{PKG_CONFIG_LIBDIR} "${TINDOR_WINDOWS_DEPS}/lib/pkgconfig:/usr/${mingw}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN --static)

# The C and C++ runtimes go into every image, so each DLL and test needs only Windows.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

find_program(TINDOR_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TINDOR_WINE)
    # Wine keeps its prefix (and so its background server) in the build folder; its own
    # messages stay quiet, so that a test's output is the test's.
    set(CMAKE_CROSSCOMPILING_EMULATOR
        env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all ${TINDOR_WINE})
endif()
