# The desktop program's parts: the front end's build embedded as an asset table, and the GTK shell.

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
find_program(NPM_PROGRAM npm REQUIRED)

# The front end is built by its own tooling into the build folder; the generator then stores each
# output file brotli-compressed in a generated source.
add_executable(embed_assets ${CMAKE_SOURCE_DIR}/scripts/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLI)

set(FRONTEND_DIR ${CMAKE_SOURCE_DIR}/frontend)
set(FRONTEND_DIST ${CMAKE_BINARY_DIR}/frontend-dist)
set(FRONTEND_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/frontend_assets.cpp)
file(GLOB_RECURSE FRONTEND_INPUTS CONFIGURE_DEPENDS ${FRONTEND_DIR}/src/* ${FRONTEND_DIR}/public/*)
list(APPEND FRONTEND_INPUTS ${CMAKE_SOURCE_DIR}/CMakeLists.txt ${FRONTEND_DIR}/index.html ${FRONTEND_DIR}/package.json ${FRONTEND_DIR}/package-lock.json
  ${FRONTEND_DIR}/vite.config.ts ${FRONTEND_DIR}/tsconfig.json ${FRONTEND_DIR}/tsconfig.app.json
  ${FRONTEND_DIR}/tsconfig.node.json)
# The front end's packages exactly as locked, with the same stamp as scripts/setup, so a build in a
# fresh checkout installs them once and a set-up run before it makes this a no-op.
set(FRONTEND_PACKAGES_STAMP ${FRONTEND_DIR}/node_modules/.quellorin-lock)
add_custom_command(
  OUTPUT ${FRONTEND_PACKAGES_STAMP}
  COMMAND ${NPM_PROGRAM} ci --no-audit --no-fund --loglevel error
  COMMAND ${CMAKE_COMMAND} -E copy package-lock.json ${FRONTEND_PACKAGES_STAMP}
  WORKING_DIRECTORY ${FRONTEND_DIR}
  DEPENDS ${FRONTEND_DIR}/package-lock.json
  COMMENT "Installing the front end's packages"
  VERBATIM)
add_custom_command(
  OUTPUT ${FRONTEND_ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -E env
    QUELLORIN_VERSION=${PROJECT_VERSION}
    QUELLORIN_PRODUCT_URL=${QUELLORIN_PRODUCT_URL}
    QUELLORIN_UPDATE_HOST=${QUELLORIN_UPDATE_HOST}
    QUELLORIN_DISCORD_URL=${QUELLORIN_DISCORD_URL}
    ${NPM_PROGRAM} run --silent build -- --outDir ${FRONTEND_DIST} --emptyOutDir --logLevel warn
  COMMAND embed_assets ${FRONTEND_DIST} ${FRONTEND_ASSETS_CPP}
  WORKING_DIRECTORY ${FRONTEND_DIR}
  DEPENDS ${FRONTEND_INPUTS} ${FRONTEND_PACKAGES_STAMP} embed_assets
  COMMENT "Building the front end and embedding it"
  VERBATIM)
add_library(quellorin_assets STATIC ${FRONTEND_ASSETS_CPP})
target_link_libraries(quellorin_assets PUBLIC quellorin_lib)

# The GTK shell: window, web view, page bridge and tray.
file(GLOB QUELLORIN_GTK_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/gtk/*.cpp)
add_library(quellorin_gtk STATIC ${QUELLORIN_GTK_SOURCES})
target_link_libraries(quellorin_gtk PUBLIC quellorin_lib PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::APPINDICATOR)
