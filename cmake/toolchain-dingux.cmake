# The handheld's own SDK: a mipsel uClibc toolchain with SDL 1.2 and zlib in
# its sysroot (Dingux). Same code generation as the Debian target build
# (MIPS32 release 1, no PIE), with soft float. Not exercised here; set the two paths to your SDK
# (or use the "dingux" preset and give the two paths with -D):
#
#   cmake -S . -B build/dingux -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-dingux.cmake \
#     -DDINGUX_TOOLCHAIN_PREFIX=/opt/mipsel-linux-uclibc/usr/bin/mipsel-linux- \
#     -DDINGUX_SYSROOT=/opt/mipsel-linux-uclibc/usr/mipsel-linux-uclibc/sysroot \
#     -DCORVANE_TESTS=OFF
#
# The tests need GoogleTest built with the same toolchain; usually only the
# program is built and copied to the device. The demo disc is made by the disc
# tools built for the build machine; -DCORVANE_GUEST_PROGRAMS=OFF skips it
# where Debian's mipsel cross compiler (its guest program's compiler) is absent.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)

set(DINGUX_TOOLCHAIN_PREFIX /opt/mipsel-linux-uclibc/usr/bin/mipsel-linux-
  CACHE STRING "Path and prefix of the SDK's tools (prefix + gcc, g++, ...)")
set(DINGUX_SYSROOT /opt/mipsel-linux-uclibc/usr/mipsel-linux-uclibc/sysroot
  CACHE PATH "The SDK's sysroot (uClibc, SDL 1.2, zlib)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DINGUX_TOOLCHAIN_PREFIX DINGUX_SYSROOT)

set(CMAKE_C_COMPILER ${DINGUX_TOOLCHAIN_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${DINGUX_TOOLCHAIN_PREFIX}g++)
set(CMAKE_SYSROOT ${DINGUX_SYSROOT})

# MIPS32 release 1, the handheld's processor. It has no FPU: soft float, so
# no floating-point instruction can reach the program (our emulation uses no
# floating point; libraries of the SDK are built the same way). The
# recompiler's absolute jumps need a non-PIE program.
set(CMAKE_C_FLAGS_INIT "-march=mips32 -msoft-float -fno-pie")
set(CMAKE_CXX_FLAGS_INIT "-march=mips32 -msoft-float -fno-pie")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-no-pie")

set(CMAKE_FIND_ROOT_PATH ${DINGUX_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
