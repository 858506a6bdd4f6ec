// CRC-32 of ISO-HDLC (the one of zlib and PNG) over memory.
#pragma once

#include <cstddef>
#include <cstdint>

// Builds the table once; start-up calls it before any CRC is computed.
void InitCrc32Table();
// 0 for a length of 0 or less.
uint32_t Crc32Buffer(const void *data, ptrdiff_t length);
