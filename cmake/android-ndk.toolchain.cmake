# Hands over to the NDK's own toolchain file, found through ANDROID_NDK or,
# when that is unset, ANDROID_NDK_HOME (the name Android Studio and many CI
# images set). Presets cannot express that fallback, so it lives here.
set(_native_dsv_ndk "$ENV{ANDROID_NDK}")
if(NOT _native_dsv_ndk)
  set(_native_dsv_ndk "$ENV{ANDROID_NDK_HOME}")
endif()
if(NOT EXISTS "${_native_dsv_ndk}/build/cmake/android.toolchain.cmake")
  message(FATAL_ERROR "Set ANDROID_NDK (or ANDROID_NDK_HOME) to the root folder of an Android NDK "
                      "(r24 or newer); found: '${_native_dsv_ndk}'")
endif()
include("${_native_dsv_ndk}/build/cmake/android.toolchain.cmake")
