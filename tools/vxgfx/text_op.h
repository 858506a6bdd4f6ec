// vxgfx's text operation: one run drawn by the font engine into a plane written as PGM
// (coverage) or PBM (bits), with the run's measure printed.
#pragma once

#include <string>

// vxgfx text FONT SIZE STYLE TEXT OUT [ENGINE [ENCODING]]; returns the exit status.
int RunTextOp(int argc, char **argv);
std::string TextOpUsage();
