# Libraries of the core subsystems. Each subsystem appends its own lines.

# recorder/: AES-192 for "code.dat" (never a home-made cipher); eventlog/: the event log database.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEMBRA_LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(VEMBRA_SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
target_link_libraries(vembra_core PUBLIC PkgConfig::VEMBRA_LIBCRYPTO PkgConfig::VEMBRA_SQLITE3)

# backup/: the MP4 and Matroska exports remux the exported H.264 and sound with libavformat.
pkg_check_modules(VEMBRA_EXPORT_AV REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
target_link_libraries(vembra_core PUBLIC PkgConfig::VEMBRA_EXPORT_AV)
# backup/: the decoding export decodes H.264, builds the mosaic with libswscale and encodes
# MPEG-4 with xvidcore (no pkg-config file: found by name).
pkg_check_modules(VEMBRA_EXPORT_SWS REQUIRED IMPORTED_TARGET libswscale)
find_library(VEMBRA_XVIDCORE xvidcore REQUIRED)
target_link_libraries(vembra_core PUBLIC PkgConfig::VEMBRA_EXPORT_SWS ${VEMBRA_XVIDCORE})

# pipeline/: FFmpeg decoding and scaling; platform/: PulseAudio for sound output.
pkg_check_modules(VEMBRA_PLAY_AV REQUIRED IMPORTED_TARGET libavcodec libavutil libswscale)
pkg_check_modules(VEMBRA_PULSE REQUIRED IMPORTED_TARGET libpulse-simple)
target_link_libraries(vembra_core PUBLIC PkgConfig::VEMBRA_PLAY_AV PkgConfig::VEMBRA_PULSE)

# platform/: card insertion and removal through the udev monitor.
pkg_check_modules(VEMBRA_UDEV REQUIRED IMPORTED_TARGET libudev)
target_link_libraries(vembra_core PUBLIC PkgConfig::VEMBRA_UDEV)

# platform/: the desktop's disk service (UDisks2) over D-Bus through sd-bus, for reading and
# writing cards without root.
pkg_check_modules(VEMBRA_SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
target_link_libraries(vembra_core PUBLIC PkgConfig::VEMBRA_SYSTEMD)

# vehicle/: the map page is built into the program from resources/map/mapdlg.htm (as bytes,
# so that no character of the page needs escaping).
set(VEMBRA_MAP_PAGE ${PROJECT_SOURCE_DIR}/resources/map/mapdlg.htm)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VEMBRA_MAP_PAGE})
file(READ ${VEMBRA_MAP_PAGE} VEMBRA_MAP_PAGE_HEX HEX)
string(LENGTH "${VEMBRA_MAP_PAGE_HEX}" VEMBRA_MAP_PAGE_HEX_LENGTH)
math(EXPR VEMBRA_MAP_PAGE_SIZE "${VEMBRA_MAP_PAGE_HEX_LENGTH} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," VEMBRA_MAP_PAGE_BYTES "${VEMBRA_MAP_PAGE_HEX}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/generated/MapPageText.cpp.new
     "// Generated from resources/map/mapdlg.htm; do not edit.\n#include <cstddef>\nnamespace vembra {\n"
     "extern const char kMapPageText[];\nextern const std::size_t kMapPageSize;\n"
     "const char kMapPageText[] = {${VEMBRA_MAP_PAGE_BYTES} 0};\n"
     "const std::size_t kMapPageSize = ${VEMBRA_MAP_PAGE_SIZE};\n}\n")
configure_file(${CMAKE_CURRENT_BINARY_DIR}/generated/MapPageText.cpp.new
               ${CMAKE_CURRENT_BINARY_DIR}/generated/MapPageText.cpp COPYONLY)
target_sources(vembra_core PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated/MapPageText.cpp)
