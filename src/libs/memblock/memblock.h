// The memblock library: script objects of type MEMORY that own or wrap a block of raw
// bytes, read and written at byte offsets in a chosen byte order. Every access to a block
// of known size is checked against it in 64-bit arithmetic; a block made from a string file
// checks before each access that the file still holds the same bytes.
#pragma once

#include "kernel/registry/objects.h"
#include "vm/auxlib.h"

#include <cstdint>

struct VirtualStringFile;

struct MemoryBlock {
    ObjectHeader header; // type OBJ_MEMORY
    int32_t size;        // bytes; 0 means unknown (a wrapped pointer without a size)
    uint8_t *data;
    int32_t notOwned; // wrapped memory: never freed by the library
    // A block that wraps a string file: the record, its reference and whether the file
    // was read-only (its bytes are then a script string, which must not change).
    VirtualStringFile *stringFile;
    int32_t stringFileReference;
    int32_t readOnly;
};

// Byte orders of Peek and Poke.
enum : int { BIGENDIAN = 0, NATIVEENDIAN = 1, LITTLEENDIAN = 2 };

// Every block, in creation order.
extern ObjectHeader *MemoryBlockList;
// The memory blocks: 1180 with the number for a number that names none.
extern const ObjectKind<MemoryBlock> MemoryBlocks;

// The 15 commands, ended by a null name.
extern const CommandTableEntry MemblockCommands[];

// The library's entry in the library registry: the commands as global commands, recorded
// under "memblock"; the byte-order constants; the block list as an object list. Always 0.
ErrorCode InitMemblockLibrary(VmState *state);
// Frees every block (shutdown).
void FreeMemblockLibrary(VmState *state);

// 0 with the block, 1041 for a handle that names none, 1180 (the number as "%d") for a
// number that names none.
ErrorCode FindMemoryBlock(ObjectId id, MemoryBlock **out);
// Unlinks and frees the block of the id, when there is one.
void CloseMemoryBlock(VmState *state, ObjectId id);

// 4 for INTEGER and FLOAT, 2 for SHORT, 1 for BYTE, 8 for DOUBLE, 0 for anything else.
int ElementSize(int type);

// Whether accesses are checked against the size: a known size, or a string file's.
bool HasKnownSize(const MemoryBlock *block);
// An access of count bytes at offset: 0; 1146 when the offset is negative or the range
// ends beyond a known size; 1055 when the block's string file grew or went.
ErrorCode CheckMemoryRange(const MemoryBlock *block, int64_t offset, int64_t count);
// 0 while a block's bytes are still there (always for blocks that are no string file's).
ErrorCode CheckMemoryBlockValid(const MemoryBlock *block);

// A number of the element type at p in the byte order: INTEGER, SHORT and BYTE unsigned.
double PeekValue(const uint8_t *p, int type, int order);
// Stores the low bits of an integer (INTEGER, SHORT, BYTE) or the number as a single or
// double (FLOAT, DOUBLE) at p in the byte order.
void PokeValue(uint8_t *p, int type, int order, uint32_t bits, double number);
