// Fuzzes the font directory's readers of font files over bytes in memory: sfnt name tables
// at every face a collection or a ".dfont" walk names, and Amiga contents sizes.
#include "text/font/font_directory.h"

#include <cstring>

namespace
{

struct Bytes {
    const uint8_t *data;
    size_t size;
};

int Read(void *context, int64_t offset, void *buffer, size_t count)
{
    const auto *bytes = static_cast<const Bytes *>(context);
    if (offset < 0 || uint64_t(offset) > bytes->size || count > bytes->size - size_t(offset)) return 0;
    std::memcpy(buffer, bytes->data + offset, count);
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Bytes bytes{data, size};
    const auto fileSize = int64_t(size);
    SfntNames names{};
    ReadSfntNames(Read, &bytes, fileSize, 0, 0, &names);
    int64_t offsets[64], lengths[64];
    const int members = ReadCollectionOffsets(Read, &bytes, fileSize, offsets, 64);
    for (int i = 0; i < members; i++)
        ReadSfntNames(Read, &bytes, fileSize, offsets[i], 0, &names);
    const int faces = ReadDfontFaces(Read, &bytes, fileSize, offsets, lengths, 64);
    for (int i = 0; i < faces; i++)
        ReadSfntNames(Read, &bytes, fileSize, offsets[i], offsets[i], &names);
    uint8_t sizes[256];
    int count = 0, bitmap = 0;
    ReadAmigaFontSizes(Read, &bytes, fileSize, sizes, &count, &bitmap);
    return 0;
}
