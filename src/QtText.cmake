# vembra_qttext: the Qt text painter that draws the overlay and snapshot texts onto the
# pictures (QPainter on the back buffer). Qt GUI only; not part of vembra_core, which never
# includes Qt. The command line and the desktop program link it.
find_package(Qt6 REQUIRED COMPONENTS Gui)
add_library(vembra_qttext STATIC ${CMAKE_CURRENT_SOURCE_DIR}/platform/qt/QtTextPainter.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/qt/GsensorPlot.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/qt/TimelinePlot.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/qt/ReportGraphics.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/backup/qt/EvidenceReportFiles.cpp)
target_include_directories(vembra_qttext PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vembra_qttext PUBLIC vembra_core PRIVATE Qt6::Gui)
vembra_warnings(vembra_qttext)
target_link_libraries(vembra2 PRIVATE vembra_qttext)
