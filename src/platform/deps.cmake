# Windows, input, pointers and display modes go through SDL2; the screen grab reads the
# X server's frame buffer through Xlib, and shaped windows use its shape extension.
find_package(SDL2 REQUIRED)
find_package(X11 REQUIRED)
target_link_libraries(vxcore PUBLIC SDL2::SDL2 X11::X11 X11::Xext)
# The font requester lists the system's font families through fontconfig.
pkg_check_modules(VX_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
target_link_libraries(vxcore PUBLIC PkgConfig::VX_FONTCONFIG)
# Native sound files and movies decode through FFmpeg's demuxers, decoders and converters.
pkg_check_modules(VX_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libswscale libavutil)
target_link_libraries(vxcore PUBLIC PkgConfig::VX_FFMPEG)
# The trampoline tests: a library of their own, opened by its path on the first call.
if(VX_TESTS)
  add_library(vxlazyfixture SHARED ${CMAKE_SOURCE_DIR}/tests/platform/lazy/fixture_library.c)
  function(vx_lazy_fixture_test)
    if(TARGET test_platform)
      target_sources(test_platform PRIVATE ${CMAKE_SOURCE_DIR}/tests/platform/lazy/fixture_trampolines.S)
      target_compile_definitions(test_platform PRIVATE VX_LAZY_FIXTURE_PATH="$<TARGET_FILE:vxlazyfixture>")
      add_dependencies(test_platform vxlazyfixture veltrixon)
    endif()
  endfunction()
  cmake_language(DEFER CALL vx_lazy_fixture_test)
endif()
