# The interpreter dispatches with one indirect jump per instruction handler; keep GCC from
# merging them into a single shared jump, which the branch predictor cannot learn. No
# if-conversion: operand decoding stays a well-predicted branch instead of longer cmov code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(${CMAKE_SOURCE_DIR}/src/vm/execute.cpp
    PROPERTIES COMPILE_OPTIONS "-fno-crossjumping;-fno-gcse;-fno-if-conversion;-fno-if-conversion2")
endif()
