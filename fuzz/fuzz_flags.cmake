# Compiler flags of the fuzzing build: every source (the core library, the
# tools and the harnesses) gets the fuzzer's coverage instrumentation and the
# address and undefined-behaviour sanitizers; only the harnesses link the
# fuzzer's own main (fuzz/fuzz.cmake).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "BRAKMOOR_FUZZ needs clang (CC=clang CXX=clang++)")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
  -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
add_compile_options(-fsanitize-coverage-ignorelist=${CMAKE_SOURCE_DIR}/fuzz/coverage_ignore.txt)
# The AES tables are computed at compile time, in more steps than clang
# allows by default.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fconstexpr-steps=100000000>)
