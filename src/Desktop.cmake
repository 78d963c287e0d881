# The desktop program: the Qt controls and windows (vembra_ui) and vembra2-player.
# Fuzzing builds instrument the core only (a fuzzing build with the tests, as scripts/test makes
# one, keeps the desktop for the tests that refer to it, and builds only what it asks for).
if(VEMBRA_FUZZ AND NOT VEMBRA_TESTS)
  return()
endif()
find_package(Qt6 REQUIRED COMPONENTS Widgets Svg WebEngineWidgets)

file(GLOB VEMBRA_UI_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/controls/*.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/platform/qt/*.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/map/*.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp)
add_library(vembra_ui STATIC ${VEMBRA_UI_SOURCES} ${PROJECT_SOURCE_DIR}/resources/skin/skin.qrc)
set_target_properties(vembra_ui PROPERTIES AUTOMOC ON AUTORCC ON)
target_include_directories(vembra_ui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vembra_ui PUBLIC vembra_core Qt6::Widgets Qt6::Svg Qt6::WebEngineWidgets)
# The backup panel writes evidence reports (their plots and PDF are drawn there).
target_link_libraries(vembra_ui PUBLIC vembra_qttext)
vembra_warnings(vembra_ui)

add_executable(vembra2-player ${CMAKE_CURRENT_SOURCE_DIR}/player/main.cpp)
target_link_libraries(vembra2-player PRIVATE vembra_ui vembra_qttext)
vembra_warnings(vembra2-player)
install(TARGETS vembra2-player RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
