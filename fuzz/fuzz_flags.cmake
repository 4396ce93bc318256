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
# The list's digest goes on every command line too, so that a changed list
# rebuilds everything. No compiler cache here: objects that ccache (4.7)
# compiles keep the instrumentation the list takes out.
set(CMAKE_C_COMPILER_LAUNCHER "")
set(CMAKE_CXX_COMPILER_LAUNCHER "")
set(BRAKMOOR_COVERAGE_IGNORE ${CMAKE_SOURCE_DIR}/fuzz/coverage_ignore.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${BRAKMOOR_COVERAGE_IGNORE})
file(MD5 ${BRAKMOOR_COVERAGE_IGNORE} BRAKMOOR_COVERAGE_IGNORE_DIGEST)
add_compile_options(-fsanitize-coverage-ignorelist=${BRAKMOOR_COVERAGE_IGNORE}
  -DBRAKMOOR_COVERAGE_IGNORE_DIGEST=${BRAKMOOR_COVERAGE_IGNORE_DIGEST})
# The AES tables are computed at compile time, in more steps than clang
# allows by default.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fconstexpr-steps=100000000>)
