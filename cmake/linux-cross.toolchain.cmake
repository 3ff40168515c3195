# Cross build for a Linux architecture with Debian's cross toolchain
# (g++-<triple>): NATIVE_DSV_TRIPLE names it, e.g. s390x-linux-gnu. Tests run
# through NATIVE_DSV_RUNNER (qemu-user, or the target's own loader where the
# machine runs its code natively); empty: build only.
set(NATIVE_DSV_TRIPLE "" CACHE STRING "The GNU triple of the target, e.g. s390x-linux-gnu")
set(NATIVE_DSV_PROCESSOR "" CACHE STRING "CMAKE_SYSTEM_PROCESSOR of the target")
set(NATIVE_DSV_RUNNER "" CACHE STRING "The command that runs the target's programs (a list)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NATIVE_DSV_TRIPLE NATIVE_DSV_PROCESSOR
     NATIVE_DSV_RUNNER)
if(NOT NATIVE_DSV_TRIPLE)
  message(FATAL_ERROR "linux-cross.toolchain.cmake needs NATIVE_DSV_TRIPLE")
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${NATIVE_DSV_PROCESSOR})
set(CMAKE_CXX_COMPILER ${NATIVE_DSV_TRIPLE}-g++)
if(NATIVE_DSV_RUNNER)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${NATIVE_DSV_RUNNER}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${NATIVE_DSV_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
