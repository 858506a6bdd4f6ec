// The dos library's directory handles: script objects of type DIRECTORY that scan a
// directory of the file layer or walk a tree of directories linked into the applet, their
// list and lookup, and the entry walk behind the directory commands. No VM here.
#pragma once

#include "kernel/objects.h"

#include <cstddef>
#include <cstdint>

struct LinkedDirNode;
struct VfsDir;

// Kinds of CountDirectoryEntries.
enum : int { COUNTFILES = 0, COUNTDIRECTORIES = 1, COUNTBOTH = 2 };

struct DirectoryHandle {
    ObjectHeader header; // type OBJ_DIRECTORY
    int32_t atEnd;
    int32_t includeDirectories; // the recursive option: 0 skips directory entries of a scan
    int32_t fixedDates;         // entries report flags 15 and the current date
    VfsDir *scan;
    int32_t scanToken;
    void *watcher;
    LinkedDirNode *tree;
    LinkedDirNode *walk; // the next node to report
    int32_t walkStarted;
    int32_t treeShared; // the tree belongs to someone else
    int32_t userData;   // registry reference of the watcher's user data, -1 when none
};

// Every handle, new ones appended.
extern ObjectHeader *DirectoryHandleList;

// 0; 1041 for an unknown object handle, 1318 (number as "%d") for an unknown number.
int FindDirectoryHandle(ObjectId id, DirectoryHandle **out);
// Takes the handle out of the list.
void UnlinkDirectoryHandle(DirectoryHandle *handle);
// Stops the watcher, closes the scan, frees an owned tree (not the user data or object data).
void ReleaseDirectoryHandle(DirectoryHandle *handle);

struct DirectoryEntryInfo {
    const char *name; // valid until the next entry
    int isDirectory;
    int64_t size;
    uint32_t flags;
    char time[64];
    char lastAccessTime[64];
};

// The next entry: 1 with info filled, 0 at the end (the handle is then at its end).
int NextDirectoryHandleEntry(DirectoryHandle *handle, DirectoryEntryInfo *info, int skipDirectories);
// Back to the first entry. 0, or the scan's rewind error.
int RewindDirectoryHandle(DirectoryHandle *handle);
// Counts the entries of the kind, rewinding before and after.
int CountDirectoryHandleEntries(DirectoryHandle *handle, int what, int *count);
// The path or virtual name that opens the entry. 0; 1045 (name as text) for a name the
// linked tree lacks, 1373 when the result does not fit.
int GetDirectoryHandleEntry(DirectoryHandle *handle, const char *name, char *out, size_t size);
