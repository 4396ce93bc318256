# The libFuzzer harnesses: one program fuzz_<name> per fuzz/<name>.cpp, and
# their seed inputs, written at build time into fuzz-seeds/<name>/ by
# make_seeds from the game data this build made.
file(GLOB BRAKMOOR_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
foreach(src ${BRAKMOOR_FUZZ_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(fuzz_${name} ${src})
  target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
  target_link_libraries(fuzz_${name} PRIVATE brakmoor_core)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endforeach()

add_executable(make_seeds ${CMAKE_SOURCE_DIR}/fuzz/seeds/make_seeds.cpp)
target_include_directories(make_seeds PRIVATE ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(make_seeds PRIVATE brakmoor_core)

set(BRAKMOOR_FUZZ_SEEDS ${CMAKE_BINARY_DIR}/fuzz-seeds)
add_custom_command(
  OUTPUT ${BRAKMOOR_FUZZ_SEEDS}/made
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${BRAKMOOR_FUZZ_SEEDS}
  COMMAND make_seeds ${BRAKMOOR_FUZZ_SEEDS} ${CMAKE_BINARY_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${BRAKMOOR_FUZZ_SEEDS}/made
  DEPENDS make_seeds ${BRAKMOOR_DATA_ARCHIVE} ${BRAKMOOR_DEFAULT_TRACK_FILES}
  COMMENT "Writing the fuzzing seeds"
  VERBATIM)
add_custom_target(brakmoor_fuzz_seeds ALL DEPENDS ${BRAKMOOR_FUZZ_SEEDS}/made)
