# Playback: FFmpeg decoding and scaling; PulseAudio for sound output.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEMBRA_PLAY_AV REQUIRED IMPORTED_TARGET libavcodec libavutil libswscale)
pkg_check_modules(VEMBRA_PULSE REQUIRED IMPORTED_TARGET libpulse-simple)
target_link_libraries(vembra_core PUBLIC PkgConfig::VEMBRA_PLAY_AV PkgConfig::VEMBRA_PULSE)
