# The pixel kernels and the transform maths must give the same bits on every build: no
# fused multiply-adds unless the code asks for std::fma.
file(GLOB_RECURSE vx_gfx_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/gfx/*.cpp)
set_source_files_properties(${vx_gfx_sources} TARGET_DIRECTORY vxcore PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")
# The image codecs: libpng and libjpeg for the built-in readers and writers, SDL2_image for
# the native decoder (the release player links SDL2_image dynamically: its static archive
# would need every format library it was built with).
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
pkg_check_modules(VX_SDL2_IMAGE REQUIRED IMPORTED_TARGET SDL2_image)
target_link_libraries(vxcore PUBLIC PNG::PNG JPEG::JPEG PkgConfig::VX_SDL2_IMAGE)
