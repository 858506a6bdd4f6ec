// Characters and lines from files: UTF-8 characters past byte-order marks, and lines with
// every CR dropped, read in whole runs while the I/O mode is buffered.
#include "io/dos/reading.h"

#include "io/dos/raw_io.h"
#include "kernel/errors/error_codes.h"
#include "kernel/vfs/vfs.h"
#include "common/text_encoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{

// Drops every CR of the bytes appended from start on.
void DropCarriageReturns(std::string *line, size_t start)
{
    if (line->find('\r', start) == std::string::npos) return;
    line->erase(std::remove(line->begin() + static_cast<ptrdiff_t>(start), line->end(), '\r'), line->end());
}

} // namespace

int ReadUtf8Char(VfsFile *file, char buffer[5], int *length)
{
    for (;;) {
        int lead = DosReadChar(file);
        if (lead < 0) return ERR_READ;
        int count = lead >= 0xF0 && lead <= 0xF7 ? 4
                    : lead >= 0xE0               ? (lead <= 0xEF ? 3 : 1)
                    : lead >= 0xC0               ? 2
                                                 : 1;
        buffer[0] = static_cast<char>(lead);
        for (int i = 1; i < count; ++i) {
            int c = DosReadChar(file);
            if (c < 0) return ERR_READ;
            buffer[i] = static_cast<char>(c);
        }
        buffer[count] = 0;
        if (count == 3 && std::memcmp(buffer, "\xEF\xBB\xBF", 3) == 0) continue; // a byte-order mark
        size_t chars = 0;
        if (!Utf8Validate(buffer, static_cast<size_t>(count), &chars) || chars != 1) return ERR_INVALIDUTF8;
        *length = count;
        return 0;
    }
}

int ReadLinePiece(VfsFile *file, size_t maxBytes, std::string *line, int *any)
{
    line->clear();
    *any = 0;
    if (DosIOMode == IO_UNBUFFERED) {
        for (size_t n = 0; n < maxBytes; ++n) {
            int c = DosReadChar(file);
            if (c < 0) break;
            *any = 1;
            if (c == '\n') return 0;
            if (c != '\r') line->push_back(static_cast<char>(c));
        }
        return 0;
    }
    // Buffered: whole runs up to the next LF at a time.
    char piece[4096];
    size_t left = maxBytes;
    while (left > 0) {
        int complete = 0;
        size_t want = std::min(left, sizeof piece);
        size_t got = VfsReadLine(file, piece, want, &complete);
        if (got || complete) *any = 1;
        size_t start = line->size();
        line->append(piece, got);
        DropCarriageReturns(line, start);
        left -= got;
        if (complete) return 0;
        if (got < want) return VfsEof(file) ? 0 : ERR_READ;
    }
    return 0;
}

int ReadLineText(VfsFile *file, std::string *line, int *any)
{
    return ReadLinePiece(file, SIZE_MAX, line, any);
}
