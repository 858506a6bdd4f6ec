// The dos library's file handles: script objects of type FILE that wrap one open file of
// the file layer, their list and lookup, and the character and line readers behind the
// read commands. No VM here.
#pragma once

#include "kernel/objects.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct VfsFile;

// Mode constants of OpenFile.
enum : int { MODE_READWRITE = 1004, MODE_READ = 1005, MODE_WRITE = 1006 };
// Access bits: also the mode bits given to VfsOpenFile.
enum : int { FILE_ACCESS_READ = 1, FILE_ACCESS_WRITE = 2, FILE_ACCESS_READWRITE = 4 };

struct FileHandle {
    ObjectHeader header; // type OBJ_FILE
    int32_t mode;        // MODE_READ, MODE_WRITE or MODE_READWRITE
    int32_t access;      // FILE_ACCESS_*
    VfsFile *file;
};

// Every handle, new ones appended.
extern ObjectHeader *FileHandleList;

// 0 with the handle; 1041 for an unknown object handle, 1179 (number as "%d") for an
// unknown number.
int FindFileHandle(ObjectId id, FileHandle **out);
// As FindFileHandle, then refuses reading from a write-only handle (1142) or writing to a
// read-only one (1141).
int FindFileHandleFor(ObjectId id, int forWriting, FileHandle **out);
// Takes the handle out of the list and closes its file; the record is the caller's to free.
// 1, or 0 when the final write-out failed.
int UnlinkFileHandle(FileHandle *handle);

// One UTF-8 character into buffer (at least 5 bytes, NUL-terminated); byte-order marks
// are skipped wherever they stand. 0 with *length set; 1009 at the end or on a failed
// read, 1585 for a malformed sequence.
int ReadUtf8Char(VfsFile *file, char buffer[5], int *length);

// One line without its LF, every CR dropped; the end of the file ends it too. 0; 1009
// when a read fails before the end. *any tells whether any byte was read.
int ReadLineText(VfsFile *file, std::string *line, int *any);
// A piece of a line of at most maxBytes bytes read, as the line iterator reads it.
int ReadLinePiece(VfsFile *file, size_t maxBytes, std::string *line, int *any);
