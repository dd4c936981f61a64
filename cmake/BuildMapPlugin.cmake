# Builds the QuellorinMap plugin archive reproducibly (run with cmake -P):
#   -DSOURCE=map-plugin folder -DWORK=scratch folder -DOUTPUT=the .jar -DJAVAC=... -DJAR=...
#   -DPRODUCT_URL=the plugin's website -DPAGE_SCHEME=the scheme of the program's window page
# Only the plugin's own classes and files go in, in sorted order, every entry with one fixed
# time and the manifest fixed too, so the same sources always give the same bytes.
foreach(var SOURCE WORK OUTPUT JAVAC JAR PRODUCT_URL PAGE_SCHEME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "BuildMapPlugin: ${var} is not set")
  endif()
endforeach()

set(ENTRY_DATE "2024-01-01T00:00:00Z")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/stage ${WORK}/stage/web)

file(GLOB_RECURSE PLUGIN_SOURCES ${SOURCE}/src/*.java)
set(QUELLORIN_PAGE_SCHEME ${PAGE_SCHEME})
configure_file(${SOURCE}/resources/WindowPage.java.in ${WORK}/generated/kr/quellorin/map/web/WindowPage.java @ONLY)
list(APPEND PLUGIN_SOURCES ${WORK}/generated/kr/quellorin/map/web/WindowPage.java)
list(SORT PLUGIN_SOURCES)
# The API declarations are read for compiling only (-implicit:none): none of them is packaged.
execute_process(
  COMMAND ${JAVAC} --release 17 -encoding UTF-8 -implicit:none -Xlint:all -Werror -sourcepath ${SOURCE}/api
          -d ${WORK}/stage ${PLUGIN_SOURCES}
  RESULT_VARIABLE compiled)
if(NOT compiled EQUAL 0)
  message(FATAL_ERROR "BuildMapPlugin: javac failed")
endif()

set(QUELLORIN_PRODUCT_URL ${PRODUCT_URL})
configure_file(${SOURCE}/resources/plugin.yml.in ${WORK}/stage/plugin.yml @ONLY)
configure_file(${SOURCE}/resources/config.yml ${WORK}/stage/config.yml COPYONLY)
configure_file(${SOURCE}/resources/web/map.html ${WORK}/stage/web/map.html COPYONLY)
file(WRITE ${WORK}/MANIFEST.MF
  "Manifest-Version: 1.0\nImplementation-Title: QuellorinMap\nImplementation-Version: 2.1.0\nCreated-By: Quellorin\n")

file(GLOB_RECURSE ENTRIES RELATIVE ${WORK}/stage ${WORK}/stage/*)
list(SORT ENTRIES)
set(ENTRY_ARGS)
foreach(entry ${ENTRIES})
  list(APPEND ENTRY_ARGS -C ${WORK}/stage ${entry})
endforeach()
file(REMOVE ${OUTPUT})
execute_process(
  COMMAND ${JAR} --create --file ${OUTPUT} --date=${ENTRY_DATE} --manifest=${WORK}/MANIFEST.MF ${ENTRY_ARGS}
  RESULT_VARIABLE packed)
if(NOT packed EQUAL 0)
  message(FATAL_ERROR "BuildMapPlugin: jar failed")
endif()
