# The shipped game data, made at build time by our own tools.
#
#   mkgamedata  -> zzzz.saf (the main archive, in the program's folder)
#   mkmodels    -> models.saf (the models and their skins, beside it)
#   mktrack     -> rabbithill/ (the default track's folder, loose files beside it)
#   safdigest   -> generated/game_data_digest.h (the RIPEMD-160 of its first MiB)
#                  and generated/models_data_digest.h (of all of models.saf)
#   shapedigest -> generated/generic_shapes_digest.h (the RIPEMD-160 of the
#                  seven generic bike shapes packed into models.saf)
#
# The digest headers are compiled only into the small library
# brakmoor_data_digest. The core library leaves the digest as an outside
# symbol, and its link interface adds brakmoor_data_digest to everything that
# links it except the programs built from tools/*.cpp. So the tools that make
# the data never wait for the data, and the game, the tests and the
# benchmarks always link the values that match the archives beside them.

set(BRAKMOOR_DATA_ARCHIVE ${CMAKE_BINARY_DIR}/zzzz.saf)
set(BRAKMOOR_DATA_DIGEST_HEADER ${CMAKE_BINARY_DIR}/generated/game_data_digest.h)

add_custom_command(
  OUTPUT ${BRAKMOOR_DATA_ARCHIVE}
  COMMAND mkgamedata ${BRAKMOOR_DATA_ARCHIVE}
  DEPENDS mkgamedata
  COMMENT "Packing the main archive zzzz.saf"
  VERBATIM)

set(BRAKMOOR_MODELS_ARCHIVE ${CMAKE_BINARY_DIR}/models.saf)
add_custom_command(
  OUTPUT ${BRAKMOOR_MODELS_ARCHIVE}
  COMMAND mkmodels ${BRAKMOOR_MODELS_ARCHIVE}
  DEPENDS mkmodels
  COMMENT "Packing the models archive models.saf"
  VERBATIM)

add_custom_command(
  OUTPUT ${BRAKMOOR_DATA_DIGEST_HEADER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND safdigest ${BRAKMOOR_DATA_ARCHIVE} ${BRAKMOOR_DATA_DIGEST_HEADER}
  DEPENDS safdigest ${BRAKMOOR_DATA_ARCHIVE}
  COMMENT "Taking the digest of zzzz.saf"
  VERBATIM)

set(BRAKMOOR_MODELS_DIGEST_HEADER ${CMAKE_BINARY_DIR}/generated/models_data_digest.h)
add_custom_command(
  OUTPUT ${BRAKMOOR_MODELS_DIGEST_HEADER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND safdigest ${BRAKMOOR_MODELS_ARCHIVE} ${BRAKMOOR_MODELS_DIGEST_HEADER} models
  DEPENDS safdigest ${BRAKMOOR_MODELS_ARCHIVE}
  COMMENT "Taking the digest of models.saf"
  VERBATIM)

set(BRAKMOOR_SHAPES_DIGEST_HEADER ${CMAKE_BINARY_DIR}/generated/generic_shapes_digest.h)
add_custom_command(
  OUTPUT ${BRAKMOOR_SHAPES_DIGEST_HEADER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND shapedigest ${BRAKMOOR_MODELS_ARCHIVE} ${BRAKMOOR_SHAPES_DIGEST_HEADER}
  DEPENDS shapedigest ${BRAKMOOR_MODELS_ARCHIVE}
  COMMENT "Taking the digest of the generic bike shapes"
  VERBATIM)

set(BRAKMOOR_DEFAULT_TRACK ${CMAKE_BINARY_DIR}/rabbithill)
set(BRAKMOOR_DEFAULT_TRACK_FILES desc lighting terrain.hf shadingx2.ppm tileinfo tilemap decals
  timing_gates flaggers billboards statues cameras map.png)
list(TRANSFORM BRAKMOOR_DEFAULT_TRACK_FILES PREPEND ${BRAKMOOR_DEFAULT_TRACK}/)
# The points series run on the default track, beside its folder.
set(BRAKMOOR_DEFAULT_SERIES ${CMAKE_BINARY_DIR}/rabbithill-club.series ${CMAKE_BINARY_DIR}/rabbithill-masters.series)
add_custom_command(
  OUTPUT ${BRAKMOOR_DEFAULT_TRACK_FILES} ${BRAKMOOR_DEFAULT_SERIES}
  COMMAND mktrack ${BRAKMOOR_DEFAULT_TRACK} ${CMAKE_BINARY_DIR}
  DEPENDS mktrack
  COMMENT "Making the default track rabbithill"
  VERBATIM)

add_custom_target(brakmoor_data ALL DEPENDS ${BRAKMOOR_DATA_ARCHIVE} ${BRAKMOOR_DATA_DIGEST_HEADER}
  ${BRAKMOOR_MODELS_ARCHIVE} ${BRAKMOOR_MODELS_DIGEST_HEADER} ${BRAKMOOR_SHAPES_DIGEST_HEADER} ${BRAKMOOR_DEFAULT_TRACK_FILES}
  ${BRAKMOOR_DEFAULT_SERIES})

add_library(brakmoor_data_digest STATIC ${CMAKE_SOURCE_DIR}/tools/data/game_data_digest.cpp
  ${CMAKE_SOURCE_DIR}/tools/data/generic_shapes_digest.cpp)
target_include_directories(brakmoor_data_digest PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
add_dependencies(brakmoor_data_digest brakmoor_data)

# The data tools must not link the digest of the data they make.
foreach(src ${BRAKMOOR_TOOL_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  set_property(TARGET ${name} PROPERTY BRAKMOOR_DATA_TOOL ON)
endforeach()
target_link_libraries(brakmoor_core INTERFACE
  "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:BRAKMOOR_DATA_TOOL>>>:brakmoor_data_digest>")

add_dependencies(brakmoor brakmoor_data)

# The default track's lines files, learned by riding the track made above
# and rated by auto pilot races on them (mklines: one file per robot skill,
# so that they are made side by side).
# Each is made again whenever the track or either archive changes.
set(BRAKMOOR_DEFAULT_TRACK_LINES)
set(BRAKMOOR_LINES_SKILL 0)
foreach(name lines_novice lines_amateur lines_expert)
  add_custom_command(
    OUTPUT ${BRAKMOOR_DEFAULT_TRACK}/${name}
    COMMAND mklines ${CMAKE_BINARY_DIR} rabbithill ${BRAKMOOR_LINES_SKILL}
    DEPENDS mklines ${BRAKMOOR_DEFAULT_TRACK_FILES} ${BRAKMOOR_DATA_ARCHIVE} ${BRAKMOOR_MODELS_ARCHIVE}
    COMMENT "Learning the lines of rabbithill: ${name}"
    VERBATIM)
  list(APPEND BRAKMOOR_DEFAULT_TRACK_LINES ${BRAKMOOR_DEFAULT_TRACK}/${name})
  math(EXPR BRAKMOOR_LINES_SKILL "${BRAKMOOR_LINES_SKILL} + 1")
endforeach()
# As sources of brakmoor_data, so that one target makes them and everything
# they are learned from.
target_sources(brakmoor_data PRIVATE ${BRAKMOOR_DEFAULT_TRACK_LINES})

# The demo shipped with the game: the shipped field racing three laps of the
# default track, recorded by the game's own recording (mkdemo), with the
# race's results beside the build's generated files for the tests that
# replay it. Made again whenever the track, its lines or the archives change.
set(BRAKMOOR_SHIPPED_DEMO "${CMAKE_BINARY_DIR}/demos/Rabbit Hill 3 laps.qzdemo")
set(BRAKMOOR_SHIPPED_DEMO_RESULTS ${CMAKE_BINARY_DIR}/generated/shipped_demo_results.txt)
add_custom_command(
  OUTPUT ${BRAKMOOR_SHIPPED_DEMO} ${BRAKMOOR_SHIPPED_DEMO_RESULTS}
  COMMAND mkdemo ${CMAKE_BINARY_DIR} ${BRAKMOOR_SHIPPED_DEMO} ${BRAKMOOR_SHIPPED_DEMO_RESULTS}
  DEPENDS mkdemo ${BRAKMOOR_DEFAULT_TRACK_FILES} ${BRAKMOOR_DEFAULT_TRACK_LINES} ${BRAKMOOR_DATA_ARCHIVE}
    ${BRAKMOOR_MODELS_ARCHIVE}
  COMMENT "Recording the shipped demo on rabbithill"
  VERBATIM)
target_sources(brakmoor_data PRIVATE ${BRAKMOOR_SHIPPED_DEMO} ${BRAKMOOR_SHIPPED_DEMO_RESULTS})
