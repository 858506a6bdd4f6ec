// The container reader's cursor over an open file: big-endian values and the string kinds
// of the container, every read bounded by the bytes really left (a read past the end of the
// file is ERR_UNEXPECTEDEOF). A fault unwinds as a ContainerFailure to the reader's entry
// point. Internal to the applet reader.
#pragma once

#include "kernel/process/player_records.h"
#include "vm/vm.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct VfsFile;

struct ContainerFailure {
    ErrorCode code;
};

[[noreturn]] void FailContainer(ErrorCode code);

class ContainerReader
{
  public:
    // The file is positioned at `position`; `end` is its size; the applet block starts at
    // blockStart.
    ContainerReader(VfsFile *file, int64_t position, int64_t end, int64_t blockStart);

    uint8_t Byte();
    int16_t S16();
    uint32_t U32();
    int32_t S32() { return static_cast<int32_t>(U32()); }
    double Double();
    // A uint32 read as signed and divided.
    double Fixed(double divisor) { return S32() / divisor; }
    void Bytes(void *buffer, size_t n);
    void Skip(uint64_t n);

    // Text of the container's string kinds, cut to max characters (the rest is consumed).
    std::string ZString(size_t max);
    std::string LString(size_t max);
    std::string XString(size_t max);

    // The bytes of a range of the applet block (the name area), read without moving the
    // cursor; the range must lie inside the block.
    void ReadBlock(uint32_t offset, void *buffer, size_t n);
    // Throws ERR_UNEXPECTEDEOF unless offset and size lie inside the applet block.
    void CheckBlockRange(uint64_t offset, uint64_t size) const;

    bool AtEnd() const { return position_ >= end_; }
    int64_t Position() const { return position_; }
    int64_t Remaining() const { return end_ - position_; }
    int64_t BlockStart() const { return blockStart_; }
    int64_t End() const { return end_; }
    VfsFile *File() const { return file_; }
    // Takes over the file's position after someone else read from it.
    void Resync();

  private:
    VfsFile *file_;
    int64_t position_;
    int64_t end_;
    int64_t blockStart_;
};

// A heap (MemAlloc) copy, nullptr for an empty text when emptyIsNull; ERR_MEM unwinds.
char *DupContainerString(const std::string &text, bool emptyIsNull = false);

struct ContainerVersion {
    int major, minor;
    bool AtLeast(int wantMajor, int wantMinor) const
    {
        return major > wantMajor || (major == wantMajor && minor >= wantMinor);
    }
};

// Reads one declaration record; the result is the caller's. ErrorCodes unwind.
PreprocessorObject *ReadDeclaration(ContainerReader &reader, const ContainerVersion &version);
// Reads a backfill spec.
void ReadBackfillSpec(ContainerReader &reader, const ContainerVersion &version, BackfillRecord *backfill);
