# The add-on for gyp-based tools: node-gyp, electron-rebuild and the
# nodejs-mobile plugin (nodejs-mobile-gyp). CMakeLists.txt stays the main
# build; test/js/build-files.test.js keeps the two in step.
{
  'targets': [{
    'target_name': 'native_dsv',
    'sources': [
      'src/boundary/internal_failure.cpp',
      'src/boundary/module_entry.cpp',
      'src/boundary/native_callback.cpp',
      'src/boundary/row_source_callbacks.cpp',
      'src/boundary/status.cpp',
      'src/boundary/text_fetch.cpp',
      'src/boundary/utf8_validation.cpp',
      'src/parsing/block_index.cpp',
      'src/parsing/field_splitter.cpp',
      'src/parsing/header_keys.cpp',
      'src/parsing/line_reader.cpp',
      'src/parsing/options_reader.cpp',
      'src/parsing/os_error.cpp',
      'src/parsing/quoted_records.cpp',
      'src/parsing/row_builder.cpp',
      'src/parsing/row_source.cpp',
    ],
    'include_dirs': ['src', '<!(node -p "require(\'node-api-headers\').include_dir")'],
    # 64-bit file offsets on 32-bit C libraries, or files over 2 GiB fail to open.
    'defines': ['NAPI_VERSION=8', '_FILE_OFFSET_BITS=64'],
    # The host's common.gypi asks for C++17 without exceptions or RTTI; the
    # add-on needs C++20 and catches a failed allocation as std::bad_alloc.
    'cflags!': ['-fno-exceptions'],
    'cflags_cc!': ['-fno-exceptions', '-fno-rtti', '-std=gnu++17'],
    'cflags': ['-Wall', '-Wextra', '-Wpedantic', '-Wshadow', '-Wconversion',
               '-Wno-sign-conversion', '-fvisibility=hidden'],
    'cflags_cc': ['-std=c++20', '-fexceptions', '-fvisibility-inlines-hidden'],
    'xcode_settings': {
      'CLANG_CXX_LANGUAGE_STANDARD': 'c++20',
      'GCC_ENABLE_CPP_EXCEPTIONS': 'YES',
      'GCC_SYMBOLS_PRIVATE_EXTERN': 'YES',
    },
    'conditions': [
      # The file calls: one file per platform. For MSVC (not built here, the
      # README says so) node-gyp links node.lib and the C++ runtime itself,
      # and only what is marked dllexport is exported.
      ['OS=="win"', {
        'sources': ['src/parsing/file_ops_windows.cpp'],
        'msvs_settings': {
          'VCCLCompilerTool': {'ExceptionHandling': 1, 'AdditionalOptions': ['/std:c++20']},
        },
      }, {
        'sources': ['src/parsing/file_ops_posix.cpp'],
      }],
      # Only napi_register_module_v1 is exported, each linker told its own way.
      ['OS=="mac"', {
        'xcode_settings': {'OTHER_LDFLAGS': ['-Wl,-exported_symbol,_napi_register_module_v1']},
      }],
      ['OS!="win" and OS!="mac"', {
        'ldflags': ['-Wl,--version-script=<(module_root_dir)/exports.map',
                    '-Wl,-z,max-page-size=16384'],
      }],
      # Android's loader resolves napi_* only through the add-on's own
      # NEEDED libraries: the host's common.gypi links libnode.so, so the
      # link can insist that nothing stays unresolved. The C++ runtime goes
      # in whole, as the app may ship none.
      ['OS=="android"', {'ldflags': ['-Wl,--no-undefined', '-static-libstdc++']}],
    ],
  }],
}
