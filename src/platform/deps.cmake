# Windows, input, pointers and display modes go through SDL2; the screen grab reads the
# X server's frame buffer through Xlib, and shaped windows use its shape extension.
find_package(SDL2 REQUIRED)
find_package(X11 REQUIRED)
target_link_libraries(vxcore PUBLIC SDL2::SDL2 X11::X11 X11::Xext)
# The font requester lists the system's font families through fontconfig.
pkg_check_modules(VX_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
target_link_libraries(vxcore PUBLIC PkgConfig::VX_FONTCONFIG)
# Native sound files decode through FFmpeg's demuxers, decoders and sample converter.
pkg_check_modules(VX_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
target_link_libraries(vxcore PUBLIC PkgConfig::VX_FFMPEG)
