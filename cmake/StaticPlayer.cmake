# The release player links the libraries it depends on statically (libc stays shared, so
# plug-ins load as before). A whole run of a small applet otherwise spends most of its
# start-up in the dynamic loader: mapping a dozen shared libraries and resolving their
# symbols took longer than everything the player itself does before the script runs.
# Sanitizer and fuzz builds keep the shared libraries; so does any system without the
# static archives.
if(VX_SANITIZE OR VX_TSAN OR VX_FUZZ OR NOT CMAKE_BUILD_TYPE STREQUAL "Release")
  return()
endif()
# The functions a start and a shutdown run sit side by side at the head of the code (the list
# comes from tools/startup/gen_startup_order.py): spread over the libraries, they touched some
# 36 separate stretches of the program, each a page fault of its own at every start.
target_compile_options(vxcore PRIVATE -ffunction-sections)
# Paired into vector stores, the upcall addresses would be loaded from the GOT: eight more
# entries for the loader to relocate at every start. Stored one by one they are plain leas.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/player/upcalls.cpp PROPERTIES
  COMPILE_OPTIONS -fno-tree-slp-vectorize)
target_compile_options(veltrixon PRIVATE -ffunction-sections)
target_link_options(veltrixon PRIVATE "LINKER:-T,${CMAKE_SOURCE_DIR}/cmake/startup_order.ld")
set_property(TARGET veltrixon APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/startup_order.ld)
# In dependency order: an archive's members may only need archives further down.
# ICU is not among them: only collation, localized dates and non-ASCII paths need it, and the
# player opens it on first use (src/platform/linux/lazy).
set(vx_static_names freetype png16 brotlidec brotlicommon bz2 jpeg z)
set(vx_static_archives)
foreach(name IN LISTS vx_static_names)
  find_library(VX_STATIC_LIB_${name} NAMES lib${name}.a)
  if(NOT VX_STATIC_LIB_${name})
    message(STATUS "lib${name}.a not found: the player links its libraries dynamically")
    return()
  endif()
  list(APPEND vx_static_archives ${VX_STATIC_LIB_${name}})
endforeach()
# The archives come before the shared libraries that vxcore names, which --as-needed then
# leaves out of the executable.
target_link_libraries(veltrixon PRIVATE ${vx_static_archives} Threads::Threads ${CMAKE_DL_LIBS} m)
target_link_options(veltrixon PRIVATE -static-libstdc++ -static-libgcc LINKER:--as-needed)
# The linked-in libraries bring some 15,000 relative relocations (the executable stays
# position independent); packed, the loader reads a few kilobytes of them instead of 360.
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" VX_LINKER_PACKS_RELOCS)
if(VX_LINKER_PACKS_RELOCS)
  target_link_options(veltrixon PRIVATE LINKER:-z,pack-relative-relocs)
endif()
