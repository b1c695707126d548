# Target build: MIPS32 release 1, little-endian Linux, with Debian's cross
# toolchain (g++-mipsel-linux-gnu) and a sysroot of Debian's mipsel SDL 1.2 and
# zlib made by scripts/make-sysroot.sh. Tests run under qemu-mipsel.
#
#   scripts/make-sysroot.sh
#   cmake -S . -B build/mipsel -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mipsel-linux-gnu.cmake
#
# The cross C library is the toolchain's own (/usr/mipsel-linux-gnu); the
# sysroot adds the libraries on top, so it is a find root rather than a
# --sysroot for the compiler.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CMAKE_LIBRARY_ARCHITECTURE mipsel-linux-gnu)

set(CORVANE_CROSS_PREFIX mipsel-linux-gnu-)
set(CMAKE_C_COMPILER ${CORVANE_CROSS_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${CORVANE_CROSS_PREFIX}g++)

# Try-compile projects read this file again without our cache, so the
# default is derived here and an override travels through the environment.
if(NOT CORVANE_SYSROOT)
  if(DEFINED ENV{CORVANE_SYSROOT})
    set(CORVANE_SYSROOT $ENV{CORVANE_SYSROOT})
  else()
    get_filename_component(CORVANE_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../sysroot ABSOLUTE)
  endif()
endif()
set(CORVANE_SYSROOT ${CORVANE_SYSROOT} CACHE PATH "Sysroot of the target's libraries (scripts/make-sysroot.sh)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CORVANE_SYSROOT)
if(NOT EXISTS ${CORVANE_SYSROOT}/usr/include/SDL/SDL.h)
  message(FATAL_ERROR "No target sysroot in ${CORVANE_SYSROOT}: run scripts/make-sysroot.sh first")
endif()

# The handheld's processor: MIPS32 release 1. Debian's cross gcc defaults
# to release 2 and to PIE; the recompiler's absolute jumps need a fixed
# address, so everything for the target (GoogleTest and try-compiles too) is
# built without PIE.
set(CMAKE_C_FLAGS_INIT "-march=mips32 -fno-pie")
set(CMAKE_CXX_FLAGS_INIT "-march=mips32 -fno-pie")

# Libraries, headers and packages (the cross-built GoogleTest in
# <sysroot>/usr/local) come from the sysroot and the cross libc, programs
# from the host.
set(CMAKE_FIND_ROOT_PATH ${CORVANE_SYSROOT} /usr/mipsel-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# SDL's own dependencies (X11, PulseAudio, ALSA, ...) are only linked
# against, never called by us: let the linker find them in the sysroot.
set(_corvane_libdirs
  ${CORVANE_SYSROOT}/lib/mipsel-linux-gnu
  ${CORVANE_SYSROOT}/usr/lib/mipsel-linux-gnu
  ${CORVANE_SYSROOT}/usr/lib/mipsel-linux-gnu/pulseaudio)
string(REPLACE ";" ":" _corvane_libdirs "${_corvane_libdirs}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-no-pie -Wl,-rpath-link,${_corvane_libdirs}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath-link,${_corvane_libdirs}")

# ctest and gtest discovery run target programs through qemu; the wrapper
# points qemu's loader at the sysroot.
get_filename_component(_corvane_qemu_run ${CMAKE_CURRENT_LIST_DIR}/../scripts/qemu-mipsel-run ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${_corvane_qemu_run};${CORVANE_SYSROOT})
