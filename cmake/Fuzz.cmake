# The fuzz build: a separate build folder configured with clang and
# -DQUILLON_FUZZ=ON (scripts/fuzz.sh does it). Every target is instrumented
# for libFuzzer's coverage feedback and checked by AddressSanitizer and
# UndefinedBehaviorSanitizer; the programs under fuzz/ then link libFuzzer's
# own main. Without the option those programs replay their corpora once, as
# ordinary tests.
option(QUILLON_FUZZ "Build the fuzz/ programs as libFuzzer targets (clang only)" OFF)
if(QUILLON_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_C_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUILLON_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
