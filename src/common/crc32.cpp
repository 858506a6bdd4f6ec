// CRC-32 with a 256-entry table of the reflected polynomial 0xEDB88320.
#include "common/crc32.h"

#include <mutex>

namespace
{

uint32_t crcTable[256];
std::once_flag crcTableBuilt;

void BuildTable()
{
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        crcTable[i] = c;
    }
}

} // namespace

void InitCrc32Table()
{
    std::call_once(crcTableBuilt, BuildTable);
}

uint32_t Crc32Buffer(const void *data, ptrdiff_t length)
{
    if (length <= 0) return 0;
    // A caller that runs before start-up still gets a correct sum.
    InitCrc32Table();
    const auto *p = static_cast<const unsigned char *>(data);
    uint32_t crc = 0xFFFFFFFFu;
    for (ptrdiff_t i = 0; i < length; ++i)
        crc = crcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}
