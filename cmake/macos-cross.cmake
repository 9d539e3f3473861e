# Cross-builds the addons for macOS on Linux with clang and ld64.lld against a macOS SDK, to
# prove that every Apple-only line compiles and links. What it builds is never run or shipped.
#
#   cmake -S . -B build-macos/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/macos-cross.cmake \
#     -DTESSORIN_MACOS_SDK=/path/to/MacOSX.sdk -DTESSORIN_MACOS_ARCH=arm64
#
# TESSORIN_MACOS_CLANG and TESSORIN_MACOS_LD name the compiler and linker (default clang-19 and
# ld64.lld-19). `npm run cross-macos -- <sdk>` drives it for both architectures.

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TESSORIN_MACOS_SDK TESSORIN_MACOS_ARCH TESSORIN_MACOS_CLANG
     TESSORIN_MACOS_LD TESSORIN_MACOS_HOST_ARCH)

if(NOT TESSORIN_MACOS_SDK OR NOT EXISTS "${TESSORIN_MACOS_SDK}/System/Library/Frameworks")
  message(FATAL_ERROR "TESSORIN_MACOS_SDK must name a MacOSX.sdk folder (got '${TESSORIN_MACOS_SDK}')")
endif()
if(NOT TESSORIN_MACOS_ARCH MATCHES "^(arm64|x86_64)$")
  message(FATAL_ERROR "TESSORIN_MACOS_ARCH must be arm64 or x86_64 (got '${TESSORIN_MACOS_ARCH}')")
endif()
if(NOT TESSORIN_MACOS_CLANG)
  set(TESSORIN_MACOS_CLANG clang-19)
endif()
if(NOT TESSORIN_MACOS_LD)
  set(TESSORIN_MACOS_LD ld64.lld-19)
endif()
find_program(TESSORIN_MACOS_CLANG_PATH NAMES ${TESSORIN_MACOS_CLANG} REQUIRED)
find_program(TESSORIN_MACOS_LD_PATH NAMES ${TESSORIN_MACOS_LD} REQUIRED)
# Mach-O archives and load commands need LLVM's tools, not the host's binutils.
find_program(CMAKE_AR NAMES llvm-ar-19 llvm-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib-19 llvm-ranlib REQUIRED)
find_program(CMAKE_INSTALL_NAME_TOOL NAMES llvm-install-name-tool-19 llvm-install-name-tool REQUIRED)

set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${TESSORIN_MACOS_ARCH})
set(CMAKE_OSX_SYSROOT "${TESSORIN_MACOS_SDK}")
# With TESSORIN_MACOS_HOST_ARCH the configure plays a build on a Mac of that architecture, and the
# project's own rule (cmake/macos-architectures.cmake) picks the architectures; only the compiler
# checks use TESSORIN_MACOS_ARCH then.
if(NOT TESSORIN_MACOS_HOST_ARCH)
  set(CMAKE_OSX_ARCHITECTURES ${TESSORIN_MACOS_ARCH})
endif()
set(CMAKE_OSX_DEPLOYMENT_TARGET 13.0)

foreach(language C CXX OBJCXX)
  set(CMAKE_${language}_COMPILER "${TESSORIN_MACOS_CLANG_PATH}")
  set(CMAKE_${language}_COMPILER_TARGET ${TESSORIN_MACOS_ARCH}-apple-macos13.0)
endforeach()

# A subset of the SDK may lack the link stubs of libSystem, libc++ or CoreMedia. Without
# libSystem nothing is linked by default, and what those libraries provide is left to dyld, as
# Node-API is in every addon; symbols of the frameworks that do have stubs are still bound to
# them, and the cross-build driver checks that none is left unresolved. No executable can be
# linked then, so configure checks only compile.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(tessorin_link_flags "-fuse-ld=lld --ld-path=${TESSORIN_MACOS_LD_PATH}")
if(NOT EXISTS "${TESSORIN_MACOS_SDK}/usr/lib/libSystem.tbd")
  string(APPEND tessorin_link_flags " -nostdlib")
endif()
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${tessorin_link_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${tessorin_link_flags}")
if(NOT EXISTS "${TESSORIN_MACOS_SDK}/System/Library/Frameworks/CoreMedia.framework/CoreMedia.tbd")
  set(TESSORIN_LINK_COREMEDIA OFF CACHE BOOL "The SDK has no CoreMedia link stub" FORCE)
endif()

set(CMAKE_FIND_ROOT_PATH "${TESSORIN_MACOS_SDK}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
