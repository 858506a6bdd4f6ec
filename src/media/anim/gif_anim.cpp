// The anim reader table's GIF row over the GIF decoder of the codecs, which sits on a floor
// below the anims and so cannot hold the row itself.
#include "media/anim/anim_reader.h"

#include "gfx/codecs/gif.h"

#include <cstring>

namespace
{

int SniffGif(const uint8_t *head)
{
    return !std::memcmp(head, "GIF87", 5) || !std::memcmp(head, "GIF89", 5);
}

AnimOpenStatus OpenGifRow(const AnimOpenRequest &request, AnimFile *file, AnimOpened *opened)
{
    int width = 0, height = 0, frames = 0;
    void *state = OpenGif(request.file, &width, &height, &frames, 0, 1, request.loadTransparency);
    return BuiltInOpened(state, file, opened, width, height, frames);
}

uint32_t *ReadGifRow(AnimFile *file, int index, int, int *transparent)
{
    return GetGifFrame(static_cast<GifReader *>(file->state), index, transparent);
}

int GifRowDelay(AnimFile *file, int index)
{
    return GetGifFrameDelay(static_cast<GifReader *>(file->state), index);
}

void CloseGifRow(AnimFile *file)
{
    FreeGifReader(static_cast<GifReader *>(file->state));
}

} // namespace

const AnimReader GifAnimRow = {
    .kind = ANIMFILE_GIF,
    .sniff = SniffGif,
    .open = OpenGifRow,
    .readFrame = ReadGifRow,
    .readFrameInto = nullptr,
    .freeFrame = FreeMemAllocFrame,
    .frameDelay = GifRowDelay,
    .close = CloseGifRow,
};
