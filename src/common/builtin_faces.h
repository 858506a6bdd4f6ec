// The three built-in TrueType faces, embedded from the packaged Bitstream Vera files at build
// time (src/plugins/embed_fonts.cmake); the font engine, the platform's own text and the
// plug-in services share them.
#pragma once

#include <cstddef>

extern const unsigned char VeraSansData[];
extern const size_t VeraSansSize;
extern const unsigned char VeraSerifData[];
extern const size_t VeraSerifSize;
extern const unsigned char VeraSansMonoData[];
extern const size_t VeraSansMonoSize;
