# vembra_sim: the recorder simulator. It writes cards, backup and index files with real
# H.264 (libx264 through libavcodec), PCM sound and vehicle data for tests, benchmarks
# and the demo. It is not part of the player's core.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEMBRA_SIM_AV REQUIRED IMPORTED_TARGET libavcodec libavutil)
file(GLOB VEMBRA_SIM_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/sim/*.cpp)
add_library(vembra_sim STATIC ${VEMBRA_SIM_SOURCES})
target_include_directories(vembra_sim PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vembra_sim PUBLIC vembra_core PRIVATE PkgConfig::VEMBRA_SIM_AV)
vembra_warnings(vembra_sim)
