// The dos library's commands, spread over the dos_commands*.cpp files by topic and gathered
// into one table in dos_commands.cpp; helpers the command files share.
#pragma once

#include "io/dos/dir_handles.h"
#include "io/dos/file_handles.h"
#include "vm/vm.h"

#include <cstdint>

// Frees what a closed handle still holds (its object data and the record).
void FreeFileHandleRecord(VmState *state, FileHandle *handle);
void FreeDirectoryHandleRecord(VmState *state, DirectoryHandle *handle);
// Pushes the attribute fields type, size (files only), flags, time and lastaccesstime into
// the table on the top.
void SetAttributeFields(VmState *state, int isDirectory, int64_t size, uint32_t flags, const char *time,
                        const char *lastAccessTime);
// A path argument that must fit the path buffers (1373 raised otherwise).
const char *PathArg(VmState *state, int index);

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

// Copying, moving, deleting, programs, serialized data and string files: pending.cpp.
VX_DOS_COMMAND(DeleteFile);
VX_DOS_COMMAND(Execute);
VX_DOS_COMMAND(Run);
VX_DOS_COMMAND(CopyFile);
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
VX_DOS_COMMAND(MoveFile);

#undef VX_DOS_COMMAND

} // namespace dos
