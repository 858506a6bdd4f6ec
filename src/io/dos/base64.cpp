// Base64 encoding into files, strings or memory, and decoding.
#include "io/dos/base64.h"

#include "common/error_codes.h"
#include "io/dos/raw_io.h"
#include "kernel/vfs/vfs.h"

#include <cstring>

namespace
{

// Turns bytes into Base64 text and back, with this one string serving both directions: the encoder
// indexes it and the decoder uses a table inverted from it at compile time. Base64Encode takes
// three bytes at a time and sends the characters to a file, a string or memory, gathering file
// output in pieces. Base64Decode takes four characters at a time and fills a buffer or a string.
// Both deliver output as they go, so a failure can leave part of it behind.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kLineLength = 72;

// -1 outside the alphabet.
struct DecodeTable {
    // One entry for each byte value, so an unsigned character can index it without a range check.
    int8_t value[256];
    constexpr DecodeTable() : value()
    {
        for (int i = 0; i < 256; i++)
            value[i] = -1;
        for (int i = 0; i < 64; i++)
            value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    }
};

} // namespace

size_t Base64EncodedSize(size_t length)
{
    // Rounds up to whole groups: 1 to 3 bytes give 4 characters, 4 bytes give 8.
    return (length + 2) / 3 * 4;
}

int Base64Encode(const Base64Output &output, const void *data, size_t length, uint64_t *count,
                 int noLineBreaks)
{
    const auto *p = static_cast<const uint8_t *>(data);
    uint64_t written = 0;
    int column = 0;
    char group[4];
    size_t memoryUsed = 0;
    if (output.text) output.text->reserve(output.text->size() + Base64EncodedSize(length));
    bool breaks = output.file && !noLineBreaks;
    // Files get the characters in pieces through the raw writer, so that a full disk is
    // noticed at the piece where it happens.
    char piece[4096];
    size_t pieceUsed = 0;
    auto flushPiece = [&]() -> int {
        if (pieceUsed == 0) return 0;
        int error = WriteRawBytes(output.file, piece, 1, pieceUsed, 0, nullptr);
        pieceUsed = 0;
        return error;
    };
    for (size_t i = 0; i < length; i += 3) {
        size_t left = length - i;
        // Three bytes form a 24-bit number cut into four 6-bit indexes: "Man" is 0x4D616E and
        // gives "TWFu". Missing bytes count as zero, so "M" alone gives "TQ==".
        uint32_t v = static_cast<uint32_t>(p[i]) << 16;
        if (left > 1) v |= static_cast<uint32_t>(p[i + 1]) << 8;
        if (left > 2) v |= p[i + 2];
        group[0] = kAlphabet[v >> 18];
        group[1] = kAlphabet[(v >> 12) & 63];
        group[2] = left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        group[3] = left > 2 ? kAlphabet[v & 63] : '=';
        for (char c : group) {
            if (output.file) {
                // One pass can add three bytes, CR, LF and the character, so that much room must
                // be free.
                if (pieceUsed + 3 > sizeof piece)
                    if (int error = flushPiece()) return error;
                // The break is written before the next character, not after the 72nd, so the text
                // never ends in one: 54 bytes fill a line without a break, 55 bytes cause one.
                if (breaks && column == kLineLength) {
                    if (DosCarriageReturn) {
                        piece[pieceUsed++] = '\r';
                        ++written;
                    }
                    piece[pieceUsed++] = '\n';
                    ++written;
                    column = 0;
                }
                piece[pieceUsed++] = c;
            } else if (output.text) {
                output.text->push_back(c);
            } else {
                if (memoryUsed >= output.memorySize) {
                    if (count) *count = written;
                    return ERR_MEM;
                }
                output.memory[memoryUsed++] = static_cast<uint8_t>(c);
            }
            ++column;
            ++written;
        }
    }
    if (count) *count = written;
    // Sends the rest of the last piece, whose write error becomes the result.
    return output.file ? flushPiece() : 0;
}

int Base64Decode(const char *text, size_t length, uint8_t *out, size_t outSize, std::string *bytes,
                 size_t *count)
{
    static constexpr DecodeTable kTable;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    size_t produced = 0;
    // Refuses a byte before storing it, so produced never exceeds outSize. Without out, bytes must
    // not be null.
    auto put = [&](uint8_t byte) {
        if (out) {
            if (produced >= outSize) return false;
            out[produced] = byte;
        } else {
            bytes->push_back(static_cast<char>(byte));
        }
        ++produced;
        return true;
    };
    auto finish = [&](int code) {
        if (count) *count = produced;
        return code;
    };
    size_t i = 0;
    for (;;) {
        unsigned char group[4];
        int n = 0;
        while (n < 4 && i < length) {
            unsigned char c = p[i++];
            // Skips spaces and line breaks, so text wrapped by the encoder decodes again; they do
            // not count towards a group.
            if (c < '!') continue;
            group[n++] = c;
        }
        // Ending between groups is the normal finish, and empty text succeeds with no bytes.
        if (n == 0) return finish(0);
        if (n < 4) return finish(ERR_BADBASE64);
        int v[4];
        for (int k = 0; k < 4; k++) {
            v[k] = kTable.value[group[k]];
            // "=" stands only in the last two places.
            if (v[k] < 0) {
                if (group[k] != '=' || k < 2) return finish(ERR_BADBASE64);
                v[k] = 0;
            }
        }
        if (!put(static_cast<uint8_t>(v[0] << 2 | v[1] >> 4))) return finish(ERR_MEM);
        // Padding ends the decoding, and later text is not read. "TWE=" yields 0x4D and 0x61, then
        // stops at the last place.
        if (group[2] == '=') return finish(0);
        if (!put(static_cast<uint8_t>((v[1] & 15) << 4 | v[2] >> 2))) return finish(ERR_MEM);
        if (group[3] == '=') return finish(0);
        if (!put(static_cast<uint8_t>((v[2] & 3) << 6 | v[3]))) return finish(ERR_MEM);
    }
}
