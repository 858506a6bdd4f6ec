// The anim reader table's row of the platform's movie reader.
#include "media/anim/anim_reader.h"

namespace
{

// It opens no anims on this system: its frame read yields none and its close does nothing.
AnimOpenStatus OpenNativeRow(const AnimOpenRequest &, AnimFile *, AnimOpened *)
{
    return AnimOpenStatus::NotMine;
}

uint32_t *ReadNativeRow(AnimFile *, int, int, int *)
{
    return nullptr;
}

void CloseNativeRow(AnimFile *) {}

} // namespace

const AnimReader NativeAnimRow = {
    .kind = ANIMFILE_NATIVE,
    .sniff = nullptr,
    .open = OpenNativeRow,
    .readFrame = ReadNativeRow,
    .readFrameInto = nullptr,
    .freeFrame = FreeMemAllocFrame,
    .frameDelay = NoFrameDelay,
    .close = CloseNativeRow,
};
