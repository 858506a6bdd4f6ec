// The dos library's file and directory handles (script objects in the object registry), its
// commands, spread over the dos_commands*.cpp files by topic and gathered into one table in
// dos_commands.cpp, and the helpers the command files share.
#pragma once

#include "kernel/registry/objects.h"
#include "vm/vm.h"

#include <cstddef>
#include <cstdint>

struct LinkedDirNode;
struct VfsDir;
struct VfsFile;

// ---- File handles: script objects of type FILE over one open file of the file layer ----

// Mode constants of OpenFile.
enum : int { MODE_READWRITE = 1004, MODE_READ = 1005, MODE_WRITE = 1006 };
// Access bits: also the mode bits given to VfsOpenFile.
enum : int { FILE_ACCESS_READ = 1, FILE_ACCESS_WRITE = 2, FILE_ACCESS_READWRITE = 4 };

struct FileHandle {
    ObjectHeader header; // type OBJ_FILE
    int32_t mode;        // MODE_READ, MODE_WRITE or MODE_READWRITE
    int32_t access;      // FILE_ACCESS_*
    VfsFile *file;
    char name[256]; // the file part of the name it was opened with (cut), for messages
};

// Every handle, new ones appended.
extern ObjectHeader *FileHandleList;
extern const ObjectKind<FileHandle> FileHandles;

// 0 with the handle; 1041 for an unknown object handle, 1179 (number as "%d") for an
// unknown number.
int FindFileHandle(ObjectId id, FileHandle **out);
// As FindFileHandle, then refuses reading from a write-only handle (1142) or writing to a
// read-only one (1141).
int FindFileHandleFor(ObjectId id, int forWriting, FileHandle **out);
// Takes the handle out of the list and closes its file; the record is the caller's to free.
// 1, or 0 when the final write-out failed.
int UnlinkFileHandle(FileHandle *handle);

// ---- Directory handles: scans of the file layer, walks of linked trees -------------------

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
extern const ObjectKind<DirectoryHandle> DirectoryHandles;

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

// ---- Helpers of the command files -----------------------------------------------------

// Frees what a closed handle still holds (its object data and the record).
void FreeFileHandleRecord(VmState *state, FileHandle *handle);
void FreeDirectoryHandleRecord(VmState *state, DirectoryHandle *handle);
// Pushes the attribute fields type, size (files only), flags, time and lastaccesstime into
// the table on the top.
void SetAttributeFields(VmState *state, int isDirectory, int64_t size, uint32_t flags, const char *time,
                        const char *lastAccessTime);
// Frees the string files DefineVirtualFileFromString made that are still defined.
void FreeDosStringFiles(VmState *state);
// Stops and frees the records of programs started by Run that are still listed.
void FreeDosPrograms(VmState *state);
// A path argument that must fit the path buffers: 0 with *path, or 1373 returned as the
// command's result.
int PathArg(VmState *state, int index, const char **path);
// The file named by a path argument, opened for reading for a checksum: 0 with *file (the
// caller's to close), or the command's result: 1373, wrong usage for an empty name, or the
// read error with the name.
int OpenDigestFile(VmState *state, int index, VfsFile **file);

namespace dos
{

#define VX_DOS_COMMAND(name) int name(VmState *state)

// File handles and file I/O.
VX_DOS_COMMAND(OpenFile);
VX_DOS_COMMAND(CloseFile);
VX_DOS_COMMAND(Eof);
VX_DOS_COMMAND(ReadChr);
VX_DOS_COMMAND(ReadByte);
VX_DOS_COMMAND(ReadShort);
VX_DOS_COMMAND(ReadInt);
VX_DOS_COMMAND(ReadFloat);
VX_DOS_COMMAND(ReadString);
VX_DOS_COMMAND(ReadBytes);
VX_DOS_COMMAND(ReadLine);
VX_DOS_COMMAND(Seek);
VX_DOS_COMMAND(FilePos);
VX_DOS_COMMAND(FileLength);
VX_DOS_COMMAND(FlushFile);
VX_DOS_COMMAND(SetIOMode);
VX_DOS_COMMAND(UseCarriageReturn);
VX_DOS_COMMAND(WriteChr);
VX_DOS_COMMAND(WriteByte);
VX_DOS_COMMAND(WriteShort);
VX_DOS_COMMAND(WriteInt);
VX_DOS_COMMAND(WriteFloat);
VX_DOS_COMMAND(WriteString);
VX_DOS_COMMAND(WriteBytes);
VX_DOS_COMMAND(WriteLine);

// Paths, directories and file attributes.
VX_DOS_COMMAND(Exists);
VX_DOS_COMMAND(HaveVolume);
VX_DOS_COMMAND(FileSize);
VX_DOS_COMMAND(IsDirectory);
VX_DOS_COMMAND(PathPart);
VX_DOS_COMMAND(FilePart);
VX_DOS_COMMAND(FullPath);
VX_DOS_COMMAND(GetVolumeName);
VX_DOS_COMMAND(GetVolumeInfo);
VX_DOS_COMMAND(GetCurrentDirectory);
VX_DOS_COMMAND(ChangeDirectory);
VX_DOS_COMMAND(MakeDirectory);
VX_DOS_COMMAND(ReadDirectory);
VX_DOS_COMMAND(Rename);
VX_DOS_COMMAND(MatchPattern);
VX_DOS_COMMAND(CRC32);
VX_DOS_COMMAND(GetTempFileName);
VX_DOS_COMMAND(GetFileAttributes);
VX_DOS_COMMAND(FileAttributes);
VX_DOS_COMMAND(SetFileAttributes);

// Compressed files and directory handles.
VX_DOS_COMMAND(CompressFile);
VX_DOS_COMMAND(DecompressFile);
VX_DOS_COMMAND(OpenDirectory);
VX_DOS_COMMAND(CloseDirectory);
VX_DOS_COMMAND(NextDirectoryEntry);
VX_DOS_COMMAND(GetDirectoryEntry);
VX_DOS_COMMAND(RewindDirectory);
VX_DOS_COMMAND(CountDirectoryEntries);
VX_DOS_COMMAND(MonitorDirectory);

// Environment, MD5, iterators.
VX_DOS_COMMAND(GetEnv);
VX_DOS_COMMAND(SetEnv);
VX_DOS_COMMAND(UnsetEnv);
VX_DOS_COMMAND(MD5);
VX_DOS_COMMAND(FileLines);
VX_DOS_COMMAND(DirectoryItems);
VX_DOS_COMMAND(GetAsset);

// Serialized data, virtual files, whole files and patches: dos_commands_tables.cpp.
VX_DOS_COMMAND(WriteFunction);
VX_DOS_COMMAND(ReadFunction);
VX_DOS_COMMAND(DefineVirtualFile);
VX_DOS_COMMAND(ReadTable);
VX_DOS_COMMAND(WriteTable);
VX_DOS_COMMAND(ApplyPatch);
VX_DOS_COMMAND(DefineVirtualFileFromString);
VX_DOS_COMMAND(UndefineVirtualStringFile);
VX_DOS_COMMAND(FileToString);
VX_DOS_COMMAND(StringToFile);

// Copying, moving and deleting: dos_commands_tree.cpp; programs: dos_commands_programs.cpp.
VX_DOS_COMMAND(DeleteFile);
VX_DOS_COMMAND(Execute);
VX_DOS_COMMAND(Run);
VX_DOS_COMMAND(CopyFile);
VX_DOS_COMMAND(MoveFile);

#undef VX_DOS_COMMAND

} // namespace dos
