# The pixel kernels and the transform maths must give the same bits on every build: no
# fused multiply-adds unless the code asks for std::fma.
file(GLOB_RECURSE vx_gfx_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/gfx/*.cpp)
set_source_files_properties(${vx_gfx_sources} TARGET_DIRECTORY vxcore PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")
