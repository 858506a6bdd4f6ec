// The records of serialized tables ("VXT0" streams, preferences files): tag 2 number
// (8-byte double), 3 string (u32 length, bytes), 4 nested table (records, end byte 0),
// 5 function (u32 length, compiled chunk); all numbers big-endian. Values are held as a
// plain tree here; the commands convert between the tree and script tables. Function
// chunks are only carried: the VM's loader and verifier check them when they are pushed.
#pragma once

#include "common/error_code.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct StreamPair;

// A key (number or string) or a value (number, string, table, function as its chunk).
struct StreamValue {
    enum Kind : int { Number = 2, String = 3, Table = 4, Function = 5 };
    Kind kind = Number;
    double number = 0;
    std::string bytes;             // the string, or the compiled chunk of a function
    std::vector<StreamPair> pairs; // the records of a table, in order
};

struct StreamPair {
    StreamValue key;
    StreamValue value;
};

// The reader's limits; the writer refuses what the reader would.
constexpr size_t kStreamMaxKeyLength = 256;
constexpr int kStreamMaxDepth = 200;

// Where the reader takes its bytes from.
class StreamSource
{
  public:
    virtual ~StreamSource() = default;
    // Up to count bytes; fewer only at the end or on failure.
    virtual size_t Read(void *buffer, size_t count) = 0;
    // The bytes known to be left, or -1 when the source cannot tell.
    virtual int64_t Left() const { return -1; }
};

class MemorySource : public StreamSource
{
  public:
    MemorySource(const void *data, size_t size) : p_(static_cast<const uint8_t *>(data)), end_(p_ + size) {}
    size_t Read(void *buffer, size_t count) override;
    int64_t Left() const override { return end_ - p_; }

  private:
    const uint8_t *p_;
    const uint8_t *end_;
};

// Appends the records of the table and its end byte. 1055 for a key that is no number or
// string or is longer than keyLimit, 1135 for nesting deeper than kStreamMaxDepth.
ErrorCode EncodeTableRecords(const StreamValue &table, std::string *out, size_t keyLimit = SIZE_MAX);
// Reads records up to the end byte into a new table. 1198 when the input ends early or a
// length reaches past what is left (1009 when it could not be read), 1577 for an unknown
// tag, a NaN key or nesting deeper than kStreamMaxDepth, 1055 for a key longer than
// kStreamMaxKeyLength.
ErrorCode DecodeTableRecords(StreamSource &source, StreamValue *table);
// length bytes of the source: bounded by what is left, collected in pieces so that a false
// length never allocates more than the input holds. 1198 when the input ends first, 1009
// when it could not be read.
ErrorCode ReadStreamBytes(StreamSource &source, uint32_t length, std::string *out);

// A whole table stream from its magic on: "VXT0" and the records, or "VXT1", the count
// and the Base64 text of a "VXT0" stream. 1328 for another magic (also inside the text),
// 1323 for damaged Base64, 1577 for a count that is not hexadecimal, else as
// DecodeTableRecords.
ErrorCode ReadTableStream(StreamSource &source, StreamValue *table);
// A whole function stream from its magic on: "VXF0", u32 length and the chunk, or "VXF1",
// the count and the Base64 text of the chunk. The chunk is not checked here. 1322 for
// another magic, 1323 for damaged Base64, 1198 when short.
ErrorCode ReadFunctionStream(StreamSource &source, std::string *chunk);

// The header count of the Base64 forms: eight lower-case hexadecimal digits.
void FormatStreamCount(uint32_t count, char out[9]);
// 1577 unless all eight are hexadecimal digits.
ErrorCode ParseStreamCount(const char digits[8], uint32_t *count);
// Base64 text of the bytes as written to a file: lines of 72 characters separated by LF
// (CR LF with crlf), no break after the last line, none at all with noLineBreaks.
std::string Base64FileText(const std::string &bytes, int crlf, int noLineBreaks);
