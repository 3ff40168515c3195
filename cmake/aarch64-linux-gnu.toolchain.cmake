# Cross build for 64-bit Arm Linux with Debian's cross toolchain (g++-aarch64-linux-gnu).
# It checks on x86_64 what the Android build cannot: the code compiled for
# aarch64 (unsigned char, 16 KB-aligned segments) and run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Unpacked arm64 Debian packages (C library, GoogleTest); see
# scripts/test-arm64.sh. Empty: build only, with the cross toolchain's own libraries.
set(NATIVE_DSV_ARM64_SYSROOT "" CACHE PATH "Folder with unpacked arm64 Debian packages")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NATIVE_DSV_ARM64_SYSROOT)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
if(NATIVE_DSV_ARM64_SYSROOT)
  list(APPEND CMAKE_FIND_ROOT_PATH "${NATIVE_DSV_ARM64_SYSROOT}")
  find_program(NATIVE_DSV_QEMU NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${NATIVE_DSV_QEMU};-L;${NATIVE_DSV_ARM64_SYSROOT}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
