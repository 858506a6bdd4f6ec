# Sources are collected by directory so that adding a file needs no CMake edit.
set(VX_SUBSYSTEMS common vm kernel libs io gfx platform display text objects fx media plugins player)

function(vx_collect_sources out)
  set(all)
  foreach(sub IN LISTS VX_SUBSYSTEMS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/src/${sub}/*.cpp ${CMAKE_SOURCE_DIR}/src/${sub}/*.c)
    list(APPEND all ${found})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()
