# Builds for aarch64 Linux on an x86-64 Debian machine with its cross compiler
# (crossbuild-essential-arm64); the programs run under qemu-user, which CTest calls for each test.
# `npm run test-arm64` drives it. Apple-silicon Macs run the same ARM code paths (NEON, a weaker
# memory order than x86), which this build is the only way to run here.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;/usr/aarch64-linux-gnu)

# Libraries, headers and packages come from the aarch64 sysroot, never from the x86-64 host. The
# Linux backends need a few headers only (their libraries are opened at run time), and those are
# the same on every architecture: TESSORIN_AARCH64_HEADER_ROOT may name a folder whose include/
# holds just them (pulse, xcb, xkbcommon), searched as a second root. GoogleTest built for aarch64
# is found through GTest_DIR.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TESSORIN_AARCH64_HEADER_ROOT)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu ${TESSORIN_AARCH64_HEADER_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
