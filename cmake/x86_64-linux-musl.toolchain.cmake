# Build for x86-64 Linux with musl (Alpine and other musl systems), from
# Debian's g++-12 and musl: scripts/musl-toolchain.sh makes the C++ runtime
# for musl once per machine (or finds it made) and names its folder. The add-on
# links that runtime and GCC's unwinder in, so it needs musl's libc.so alone.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER g++-12)

# Set by the first read of this file, and handed to CMake's own test projects.
if(NOT NATIVE_DSV_MUSL_ROOT)
  execute_process(
    COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../scripts/musl-toolchain.sh"
    OUTPUT_VARIABLE NATIVE_DSV_MUSL_ROOT
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NATIVE_DSV_MUSL_ROOT)

# Forced, not only the first value: the folder is new when gcc-12, musl or the
# recipe changes, and a build folder kept from before must follow it.
set(CMAKE_CXX_FLAGS "-specs=${NATIVE_DSV_MUSL_ROOT}/musl-g++.specs" CACHE STRING "The musl specs" FORCE)
# The weak reference that libstdc++ leaves to __cxa_pure_virtual would stay
# unresolved on musl: link in its definition.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc -Wl,--undefined=__cxa_pure_virtual")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")

set(CMAKE_FIND_ROOT_PATH "${NATIVE_DSV_MUSL_ROOT}" /usr/lib/x86_64-linux-musl)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
