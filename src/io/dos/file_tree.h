// The file-tree engine of the dos library: copying, moving and deleting single files and
// whole trees with wildcard filters and a caller's question callback. Trees are walked
// through directory descriptors (openat, unlinkat), never by changing the current folder,
// and symbolic links are copied or deleted as links, never followed. No VM here: the
// command files turn the questions into script callbacks.
#pragma once

#include <cstdint>
#include <string>

// The questions of the engine and the action values they carry.
enum TreeStepKind : int {
    TREE_DELETE_UNPROTECT, // file; action 1 (DeleteFile) or 0 (move)
    TREE_DELETE,           // file; action 0 (DeleteFile) or 2 (move)
    TREE_COPY_OVERWRITE,   // source, destination; action 1
    TREE_COPY_UNPROTECT,   // destination; action 2
    TREE_COPY_PROGRESS,    // source, destination, copied, filesize; action 0 or 1 (move)
};

struct TreeStep {
    TreeStepKind kind;
    int action;
    const char *file;        // TREE_DELETE_*
    const char *source;      // TREE_COPY_OVERWRITE, TREE_COPY_PROGRESS
    const char *destination; // TREE_COPY_*
    int64_t copied;
    int64_t fileSize; // -1 when unknown
};

// Asks the caller; 0 with the answer, kTreeQuit when the user asked to quit (the operation
// ends without error), or an error that ends it (a failed callback, 1190 for a progress
// answer that is no number).
constexpr int kTreeQuit = -1;
using TreeAskFunction = int (*)(void *context, const TreeStep &step, double *answer);

struct TreeOptions {
    const char *patterns = nullptr; // ";"-separated wildcards, or nullptr
    int filterDirectories = 1;      // the patterns also decide which directories are entered
    TreeAskFunction ask = nullptr;  // nullptr: no callback
    void *context = nullptr;
};

// The outcome of an operation: 0, or an error code with the path that the message names in
// errorPath (empty when the message has no slot). An abort by the callback ends the work and
// counts as success.
struct TreeResult {
    int error = 0;
    std::string errorPath;
};

// DeleteFile: a file, a directory with its contents, or (with a trailing separator or a
// pattern list) only a directory's contents. Roots and paths that strip to nothing are
// refused (1055); a path that does not exist is no error.
TreeResult DeleteTree(const char *path, const TreeOptions &options);

// CopyFile: a file into the destination directory (under newName when given), or a
// directory's contents into it. The destination directory is created when missing. A file
// copied onto itself or a directory copied into its own subtree is refused (1055).
// A directory served by a directory adapter is walked through the file layer (entries are
// its path plus the entry name); an entry name that is empty, ".", ".." or holds "/" ends
// the copy with 1055.
TreeResult CopyTree(const char *source, const char *destinationDirectory, const char *newName,
                    const TreeOptions &options);

// MoveFile: renames within one file system, else copies and deletes what was copied. An
// existing destination is refused (1055).
TreeResult MoveTree(const char *source, const char *destination, const TreeOptions &options);

// Copy pieces as the progress callback sees them.
constexpr size_t kTreeCopyPiece = 16384;
