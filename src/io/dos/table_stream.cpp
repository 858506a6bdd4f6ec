// The record codec of serialized tables, shared by the dos commands and the preferences.
#include "io/dos/table_stream.h"

#include "common/error_codes.h"
#include "io/dos/base64.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Converts StreamValue trees to tagged records and back, and reads the binary and Base64 streams
// that carry them. A table is a run of key and value records closed by a zero byte; encoding
// recurses into nested tables, while decoding alternates between reading a value and reading the
// table inside it. Stream readers choose the form by four leading bytes, and Base64 text is
// decoded to memory first, where a table is read again through a MemorySource. The first error
// ends the work and may leave partial output behind.
size_t MemorySource::Read(void *buffer, size_t count)
{
    size_t n = std::min(count, static_cast<size_t>(end_ - p_));
    // memcpy must not be given a null pointer even for zero bytes, so an empty read skips it.
    if (n) std::memcpy(buffer, p_, n);
    p_ += n;
    return n;
}

namespace
{

// A read that came back short: at the end of the input a record runs past it (the stream
// was cut short), elsewhere the input could not be read.
ErrorCode ShortRead(const StreamSource &source)
{
    // A source that cannot tell what is left reports a negative number, which ends up as ERR_READ.
    return source.Left() == 0 ? ERR_UNEXPECTEDEOF : ERR_READ;
}

void PutU32(std::string *out, uint32_t value)
{
    // Highest byte first, whatever the machine's order: 0x01020304 goes out as 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(static_cast<char>((value >> shift) & 0xFF));
}

void PutDouble(std::string *out, double value)
{
    uint64_t bits;
    // Copies the bit pattern, so the number comes back exactly, a negative zero included.
    std::memcpy(&bits, &value, sizeof bits);
    for (int shift = 56; shift >= 0; shift -= 8)
        out->push_back(static_cast<char>((bits >> shift) & 0xFF));
}

ErrorCode PutBytes(std::string *out, int tag, const std::string &bytes)
{
    // The length field has 32 bits, so longer data cannot be described.
    if (bytes.size() > UINT32_MAX) return ERR_WRONGUSAGE;
    out->push_back(static_cast<char>(tag));
    PutU32(out, static_cast<uint32_t>(bytes.size()));
    out->append(bytes);
    return 0;
}

ErrorCode Encode(const StreamValue &table, int depth, size_t keyLimit, std::string *out)
{
    // A table that holds itself would never end.
    if (depth > kStreamMaxDepth) return ERR_STACK;
    // Pairs go out in the order they are held. A number key with the string value "hi" takes 1 + 8
    // bytes for the key and 1 + 4 + 2 for the value; with the closing zero, a table of this one
    // pair has 17 bytes.
    for (const StreamPair &pair : table.pairs) {
        const StreamValue &key = pair.key;
        if (key.kind == StreamValue::Number) {
            out->push_back(StreamValue::Number);
            PutDouble(out, key.number);
        } else if (key.kind == StreamValue::String && key.bytes.size() <= keyLimit) {
            PutBytes(out, StreamValue::String, key.bytes);
        } else {
            return ERR_WRONGUSAGE;
        }
        const StreamValue &value = pair.value;
        switch (value.kind) {
        case StreamValue::Number:
            out->push_back(StreamValue::Number);
            PutDouble(out, value.number);
            break;
        case StreamValue::String:
        case StreamValue::Function:
            // The kind itself is the tag byte, so the numeric values of StreamValue::Kind are part
            // of the stored format and must not change.
            if (ErrorCode error = PutBytes(out, value.kind, value.bytes)) return error;
            break;
        case StreamValue::Table:
            out->push_back(StreamValue::Table);
            if (ErrorCode error = Encode(value, depth + 1, keyLimit, out)) return error;
            break;
        }
    }
    // Stands where the tag of the next key would be, which is how Decode recognizes the end. An
    // empty table is this byte alone.
    out->push_back(0);
    return 0;
}

ErrorCode Byte(StreamSource &source, int *out)
{
    uint8_t b;
    if (source.Read(&b, 1) != 1) return ShortRead(source);
    *out = b;
    return 0;
}

ErrorCode U32(StreamSource &source, uint32_t *out)
{
    uint8_t b[4];
    if (source.Read(b, 4) != 4) return ShortRead(source);
    *out = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | b[3];
    return 0;
}

ErrorCode Double(StreamSource &source, double *out)
{
    uint8_t b[8];
    if (source.Read(b, 8) != 8) return ShortRead(source);
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = bits << 8 | b[i];
    std::memcpy(out, &bits, sizeof bits);
    return 0;
}

// Declared ahead because Value and Decode call each other.
ErrorCode Decode(StreamSource &source, StreamValue *table, int depth);

ErrorCode Value(StreamSource &source, StreamValue *value, int depth)
{
    int tag;
    if (ErrorCode error = Byte(source, &tag)) return error;
    switch (tag) {
    case StreamValue::Number:
        value->kind = StreamValue::Number;
        return Double(source, &value->number);
    case StreamValue::String:
    case StreamValue::Function: {
        value->kind = static_cast<StreamValue::Kind>(tag);
        uint32_t length;
        if (ErrorCode error = U32(source, &length)) return error;
        return ReadStreamBytes(source, length, &value->bytes);
    }
    case StreamValue::Table:
        return Decode(source, value, depth + 1);
    default:
        return ERR_FILEFORMAT;
    }
}

ErrorCode Decode(StreamSource &source, StreamValue *table, int depth)
{
    // Bounds the recursion by the input, so a long run of nested table tags ends in an error
    // instead of using up the stack.
    if (depth > kStreamMaxDepth) return ERR_FILEFORMAT;
    table->kind = StreamValue::Table;
    for (;;) {
        int tag;
        if (ErrorCode error = Byte(source, &tag)) return error;
        if (tag == 0) return 0;
        StreamPair pair;
        if (tag == StreamValue::Number) {
            if (ErrorCode error = Double(source, &pair.key.number)) return error;
            // Such a key cannot index a table.
            if (std::isnan(pair.key.number)) return ERR_FILEFORMAT;
        } else if (tag == StreamValue::String) {
            pair.key.kind = StreamValue::String;
            uint32_t length;
            if (ErrorCode error = U32(source, &length)) return error;
            // Checked before any key byte is read, so an oversized length costs no memory.
            if (length > kStreamMaxKeyLength) return ERR_WRONGUSAGE;
            if (ErrorCode error = ReadStreamBytes(source, length, &pair.key.bytes)) return error;
        } else {
            return ERR_FILEFORMAT;
        }
        // Passes this table's own depth; Value adds one when it enters a nested table.
        if (ErrorCode error = Value(source, &pair.value, depth)) return error;
        // Pairs keep the order of the stream, and a repeated key is stored again rather than
        // merged.
        table->pairs.push_back(std::move(pair));
    }
}

} // namespace

ErrorCode ReadStreamBytes(StreamSource &source, uint32_t length, std::string *out)
{
    out->clear();
    int64_t left = source.Left();
    // When the source knows what is left, a length beyond it is refused before anything is
    // allocated.
    if (left >= 0 && length > left) return ERR_UNEXPECTEDEOF;
    constexpr size_t kPiece = 65536;
    // Grows piece by piece, so a false length from a source of unknown size costs at most one
    // piece more than the data that came. A length of 70,000 is read as 65,536 and then 4,464
    // bytes.
    while (out->size() < length) {
        size_t want = std::min<size_t>(kPiece, length - out->size());
        size_t at = out->size();
        out->resize(at + want);
        size_t got = source.Read(out->data() + at, want);
        if (got != want) {
            // Cuts off the part of the piece that was not filled.
            out->resize(at + got);
            return ShortRead(source);
        }
    }
    return 0;
}

ErrorCode EncodeTableRecords(const StreamValue &table, std::string *out, size_t keyLimit)
{
    return Encode(table, 0, keyLimit, out);
}

ErrorCode DecodeTableRecords(StreamSource &source, StreamValue *table)
{
    *table = StreamValue{};
    return Decode(source, table, 0);
}

void FormatStreamCount(uint32_t count, char out[9])
{
    // Eight digits and the NUL fill the nine bytes exactly; 300 becomes "0000012c".
    std::snprintf(out, 9, "%.8x", count);
}

ErrorCode ParseStreamCount(const char digits[8], uint32_t *count)
{
    uint32_t value = 0;
    for (int i = 0; i < 8; ++i) {
        char c = digits[i];
        int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (v < 0) return ERR_FILEFORMAT;
        // Each digit moves the value up four bits, and eight digits fill the 32 bits without
        // losing any: "0000012c" gives 300. The digits need no NUL behind them.
        value = value << 4 | static_cast<uint32_t>(v);
    }
    *count = value;
    return 0;
}

std::string Base64FileText(const std::string &bytes, int crlf, int noLineBreaks)
{
    std::string text;
    Base64Encode(Base64Output{nullptr, &text, nullptr, 0}, bytes.data(), bytes.size(), nullptr, 1);
    if (noLineBreaks) return text;
    std::string out;
    // Reserves two bytes per full line, enough for CR LF.
    out.reserve(text.size() + text.size() / 72 * 2);
    for (size_t at = 0; at < text.size(); at += 72) {
        // Breaks go between lines only, with none at the end: 200 characters become lines of 72,
        // 72 and 56 with two breaks.
        if (at) out.append(crlf ? "\r\n" : "\n");
        out.append(text, at, 72);
    }
    return out;
}

namespace
{

// The count and text of a Base64 form, decoded.
ErrorCode ReadBase64Body(StreamSource &source, std::string *bytes)
{
    char digits[8];
    if (source.Read(digits, 8) != 8) return ShortRead(source);
    uint32_t count;
    if (ErrorCode error = ParseStreamCount(digits, &count)) return error;
    std::string text;
    // The count is the length of the Base64 text as stored, line breaks included, not of the
    // decoded bytes.
    if (ErrorCode error = ReadStreamBytes(source, count, &text)) return error;
    bytes->clear();
    return Base64Decode(text.data(), text.size(), nullptr, 0, bytes, nullptr);
}

} // namespace

ErrorCode ReadTableStream(StreamSource &source, StreamValue *table)
{
    *table = StreamValue{};
    // Set before anything is read, so the caller holds an empty table even when the magic is
    // refused.
    table->kind = StreamValue::Table;
    char magic[4];
    if (source.Read(magic, 4) != 4) return ERR_READTABLE;
    // Decoding stops at the closing zero of the outer table, which leaves the source right behind
    // it.
    if (std::memcmp(magic, "VXT0", 4) == 0) return DecodeTableRecords(source, table);
    if (std::memcmp(magic, "VXT1", 4) != 0) return ERR_READTABLE;
    std::string bytes;
    if (ErrorCode error = ReadBase64Body(source, &bytes)) return error;
    // The text holds a binary stream; a second Base64 layer is not a stream we write.
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "VXT0", 4) != 0) return ERR_READTABLE;
    // Only points into bytes, which therefore has to live until decoding is done. The four magic
    // bytes are skipped because DecodeTableRecords expects the records alone.
    MemorySource inner(bytes.data() + 4, bytes.size() - 4);
    return DecodeTableRecords(inner, table);
}

ErrorCode ReadFunctionStream(StreamSource &source, std::string *chunk)
{
    chunk->clear();
    char magic[4];
    if (source.Read(magic, 4) != 4) return ERR_READFUNC;
    // Unlike a table, the decoded text is the chunk itself, with no second magic to check or
    // remove.
    if (std::memcmp(magic, "VXF1", 4) == 0) return ReadBase64Body(source, chunk);
    if (std::memcmp(magic, "VXF0", 4) != 0) return ERR_READFUNC;
    uint32_t length;
    // The binary form has a big-endian 32-bit length before its bytes, where the Base64 form has
    // eight hexadecimal digits.
    if (ErrorCode error = U32(source, &length)) return error;
    return ReadStreamBytes(source, length, chunk);
}
