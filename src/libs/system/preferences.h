// The preferences file of an applet: "PRFS" and the records of one table, all numbers
// big-endian. This engine builds the file's path, encodes and decodes the records of a
// table held as plain values, and reads and writes the file; the commands convert between
// these values and script tables.
#pragma once

#include "io/dos/table_stream.h"

#include <cstddef>
#include <string>
#include <vector>

// A key (number or string) or a value (number, string, table, or a function as its
// compiled chunk): the records of the dos library's serialized tables.
using PrefsValue = StreamValue;
using PrefsPair = StreamPair;

// The reader's limits; the writer refuses what the reader would, so a saved file reads back.
constexpr size_t kPrefsMaxKeyLength = kStreamMaxKeyLength;
constexpr int kPrefsMaxDepth = kStreamMaxDepth;

// "PRFS", the records and the end byte. 1055 for a key that is not a number or string or
// is longer than the reader accepts, 1135 for tables nested deeper than kPrefsMaxDepth.
ErrorCode EncodePrefs(const PrefsValue &table, std::string *out);
// The table of a whole file. 1009 for a file shorter than the magic or cut short, 1577 for
// another magic, an unknown tag, a key that is no valid table key or nesting too deep, 1055
// for a key longer than kPrefsMaxKeyLength.
ErrorCode DecodePrefs(const void *data, size_t size, PrefsValue *table);

// The file of the applet's identifier in the folder. The identifier must be a plain file
// name: empty, ".", ".." or one holding "/" or "\" gives 1055; a path that does not fit
// gives 1055 too.
ErrorCode BuildPrefsPath(const char *folder, const char *identifier, char *buffer, size_t size);

// The whole file; 1045 when it cannot be opened or read (the caller names the path).
ErrorCode ReadPrefsBytes(const char *path, std::string *out);
// Writes a new file beside the old one and renames it over the old one only when all of it
// was written, so that a failed write never loses the old preferences. 1052 on failure
// (the caller names the path).
ErrorCode WritePrefsBytes(const char *path, const std::string &bytes);
// Deletes the file; the result is not reported.
void DeletePrefsFile(const char *path);
