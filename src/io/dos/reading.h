// Characters and lines from files for the read commands and the line iterator. No VM here.
#pragma once

#include <cstddef>
#include <string>

struct VfsFile;

// One UTF-8 character into buffer (at least 5 bytes, NUL-terminated); byte-order marks
// are skipped wherever they stand. 0 with *length set; 1009 at the end or on a failed
// read, 1585 for a malformed sequence.
int ReadUtf8Char(VfsFile *file, char buffer[5], int *length);

// The longest line ReadLine hands out: a file without line ends cannot grow memory
// without bound.
constexpr size_t kReadLineCap = size_t{64} << 20;

// One line without its LF, every CR dropped; the end of the file ends it too. 0; 1009
// when a read fails before the end; 1000 for a line of more than cap bytes (CRs counted),
// whose first cap + 1 bytes are then consumed. *any tells whether any byte was read.
int ReadLineText(VfsFile *file, std::string *line, int *any, size_t cap = kReadLineCap);
// ReadLineText with the line handed back as bytes: straight from the file's read-ahead when
// the whole line lies there, else from *line; valid until the file or *line is used again.
int ReadLineView(VfsFile *file, std::string *line, const char **bytes, size_t *length,
                 size_t cap = kReadLineCap);
// A piece of a line of at most maxBytes bytes read, as the line iterator reads it.
int ReadLinePiece(VfsFile *file, size_t maxBytes, std::string *line, int *any);
