// Characters and lines from files: UTF-8 characters past byte-order marks, and lines with
// every CR dropped, read in whole runs while the I/O mode is buffered.
#include "io/dos/reading.h"

#include "common/error_codes.h"
#include "common/text_encoding.h"
#include "io/dos/raw_io.h"
#include "kernel/vfs/vfs.h"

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

// Reads up to maxBytes bytes of a line, appending them to *line with every CR dropped.
// *read counts the bytes taken from the file besides the LF; *complete tells whether the
// LF was read.
int ReadLineBytes(VfsFile *file, size_t maxBytes, std::string *line, int *any, size_t *read, int *complete)
{
    *any = 0;
    *read = 0;
    *complete = 0;
    if (DosIOMode == IO_UNBUFFERED) {
        for (; *read < maxBytes; ++*read) {
            int c = DosReadChar(file);
            if (c < 0) break;
            *any = 1;
            if (c == '\n') {
                *complete = 1;
                return 0;
            }
            if (c != '\r') line->push_back(static_cast<char>(c));
        }
        return 0;
    }
    // Buffered: whole runs up to the next LF at a time.
    char piece[4096];
    while (*read < maxBytes) {
        size_t want = std::min(maxBytes - *read, sizeof piece);
        size_t got = VfsReadLine(file, piece, want, complete);
        if (got || *complete) *any = 1;
        size_t start = line->size();
        line->append(piece, got);
        DropCarriageReturns(line, start);
        *read += got;
        if (*complete) return 0;
        if (got < want) return VfsEof(file) ? 0 : ERR_READ;
    }
    return 0;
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
    size_t read = 0;
    int complete = 0;
    return ReadLineBytes(file, maxBytes, line, any, &read, &complete);
}

int ReadLineText(VfsFile *file, std::string *line, int *any, size_t cap)
{
    line->clear();
    size_t read = 0;
    int complete = 0;
    // One byte beyond the cap tells a line of exactly cap bytes from a longer one.
    const size_t limit = cap == SIZE_MAX ? cap : cap + 1;
    if (int error = ReadLineBytes(file, limit, line, any, &read, &complete)) return error;
    if (!complete && read > cap) return ERR_MEM;
    return 0;
}

int ReadLineView(VfsFile *file, std::string *line, const char **bytes, size_t *length, size_t cap)
{
    size_t whole = 0;
    bool carriageReturn = false;
    if (const char *taken =
            DosIOMode == IO_UNBUFFERED ? nullptr : VfsTakeBufferedLine(file, cap, &whole, &carriageReturn)) {
        if (!carriageReturn) {
            *bytes = taken;
            *length = whole;
            return 0;
        }
        line->assign(taken, whole);
        DropCarriageReturns(line, 0);
    } else {
        int any = 0;
        if (int error = ReadLineText(file, line, &any, cap)) return error;
    }
    *bytes = line->data();
    *length = line->size();
    return 0;
}
