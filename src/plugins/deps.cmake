# The plug-in services hand out FreeType, libjpeg and zlib, and the three Bitstream Vera
# fonts of the ttf-bitstream-vera package, embedded at build time.
find_package(Freetype REQUIRED)
find_package(JPEG REQUIRED)
target_link_libraries(vxcore PUBLIC Freetype::Freetype JPEG::JPEG)

set(VX_VERA_DIR /usr/share/fonts/truetype/ttf-bitstream-vera CACHE PATH "Folder of the Bitstream Vera fonts")
set(vx_vera_files ${VX_VERA_DIR}/Vera.ttf ${VX_VERA_DIR}/VeraSe.ttf ${VX_VERA_DIR}/VeraMono.ttf)
foreach(font IN LISTS vx_vera_files)
  if(NOT EXISTS ${font})
    message(FATAL_ERROR "${font} is missing: run ./setup (package ttf-bitstream-vera)")
  endif()
endforeach()
set(vx_fonts_cpp ${CMAKE_BINARY_DIR}/generated/plugins/builtin_fonts.cpp)
add_custom_command(
  OUTPUT ${vx_fonts_cpp}
  COMMAND ${CMAKE_COMMAND} -DVERA_DIR=${VX_VERA_DIR} -DOUTPUT=${vx_fonts_cpp}
          -P ${CMAKE_SOURCE_DIR}/src/plugins/embed_fonts.cmake
  DEPENDS ${vx_vera_files} ${CMAKE_SOURCE_DIR}/src/plugins/embed_fonts.cmake
  COMMENT "Embedding the built-in TrueType fonts"
  VERBATIM)
target_sources(vxcore PRIVATE ${vx_fonts_cpp})

# Test plug-ins: built with everything, found by the tests in plugin-fixtures/.
if(VX_TESTS)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/plugins/fixtures ${CMAKE_BINARY_DIR}/plugin-fixtures)
  function(vx_plugin_fixture_dependencies)
    if(TARGET test_plugins)
      add_dependencies(test_plugins vx_plugin_fixtures)
    endif()
    # The display routing tests load the recording display adapter.
    if(TARGET test_display)
      add_dependencies(test_display vx_plugin_fixtures)
    endif()
  endfunction()
  cmake_language(DEFER CALL vx_plugin_fixture_dependencies)
endif()
