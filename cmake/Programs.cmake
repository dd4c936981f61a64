# The headless driver: the same dispatcher without GTK.
add_executable(quellorin-headless ${CMAKE_SOURCE_DIR}/src/main/headless.cpp)
target_link_libraries(quellorin-headless PRIVATE quellorin_lib)

# The desktop program.
include(${CMAKE_SOURCE_DIR}/cmake/Desktop.cmake)
add_executable(quellorin ${CMAKE_SOURCE_DIR}/src/main/quellorin.cpp)
target_link_libraries(quellorin PRIVATE quellorin_gtk quellorin_assets)
