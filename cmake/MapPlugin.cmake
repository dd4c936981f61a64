# The QuellorinMap plugin: built from map-plugin/ by javac and jar on every build where its
# sources changed, and embedded in quellorin_lib as a generated array (no download).
find_program(JAVAC javac REQUIRED)
find_program(JAR_TOOL jar REQUIRED)

set(MAP_PLUGIN_DIR ${CMAKE_SOURCE_DIR}/map-plugin)
set(MAP_PLUGIN_JAR ${CMAKE_BINARY_DIR}/map-plugin/QuellorinMap.jar)
set(MAP_PLUGIN_CPP ${CMAKE_BINARY_DIR}/generated/map_plugin_archive.cpp)
file(GLOB_RECURSE MAP_PLUGIN_INPUTS CONFIGURE_DEPENDS ${MAP_PLUGIN_DIR}/*)
set(MAP_PLUGIN_BUILD_ARGS
  -DSOURCE=${MAP_PLUGIN_DIR} -DJAVAC=${JAVAC} -DJAR=${JAR_TOOL} -DPRODUCT_URL=${QUELLORIN_PRODUCT_URL}
  -DPAGE_SCHEME=${QUELLORIN_PAGE_SCHEME})

add_custom_command(
  OUTPUT ${MAP_PLUGIN_JAR} ${MAP_PLUGIN_CPP}
  COMMAND ${CMAKE_COMMAND} ${MAP_PLUGIN_BUILD_ARGS} -DWORK=${CMAKE_BINARY_DIR}/map-plugin/work -DOUTPUT=${MAP_PLUGIN_JAR}
          -P ${CMAKE_SOURCE_DIR}/cmake/BuildMapPlugin.cmake
  COMMAND ${CMAKE_COMMAND} -DINPUT=${MAP_PLUGIN_JAR} -DOUTPUT=${MAP_PLUGIN_CPP}
          -DHEADER=commands/plugins/map_plugin_archive.h -DNAMESPACE=plugins -DFUNCTION=map_plugin_archive
          -P ${CMAKE_SOURCE_DIR}/cmake/EmbedBytes.cmake
  DEPENDS ${MAP_PLUGIN_INPUTS} ${CMAKE_SOURCE_DIR}/cmake/BuildMapPlugin.cmake ${CMAKE_SOURCE_DIR}/cmake/EmbedBytes.cmake
  COMMENT "Building the QuellorinMap plugin and embedding it"
  VERBATIM)
target_sources(quellorin_lib PRIVATE ${MAP_PLUGIN_CPP})

# The same build into another folder, for the test that a clean rebuild gives the embedded bytes:
#   map-plugin/rebuild.sh OUTPUT.jar
string(REPLACE ";" "' '" MAP_PLUGIN_REBUILD_ARGS "${MAP_PLUGIN_BUILD_ARGS}")
file(WRITE ${CMAKE_BINARY_DIR}/map-plugin/rebuild.sh
  "#!/bin/sh\nset -e\nexec '${CMAKE_COMMAND}' '${MAP_PLUGIN_REBUILD_ARGS}' \"-DWORK=$1.work\" \"-DOUTPUT=$1\" -P '${CMAKE_SOURCE_DIR}/cmake/BuildMapPlugin.cmake'\n")
file(CHMOD ${CMAKE_BINARY_DIR}/map-plugin/rebuild.sh PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
