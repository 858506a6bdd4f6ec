// Writing samples: the RIFF WAVE writer and the hand-over to sample saver plug-ins.
#include "media/sound/sample_files.h"

#include "common/byte_order.h"
#include "common/error_codes.h"
#include "kernel/errors/error_slots.h"
#include "kernel/vfs/vfs.h"
#include "media/sound/pcm.h"
#include "plugins/media_plugins.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace
{

// The stack buffer for one round of conversion. The size is even, so a 16-bit value is never split
// between two pieces.
constexpr size_t kPiece = 16384;

// The data as WAVE stores it: 8-bit unsigned, 16-bit little-endian. Converted a piece at a
// time, so that no copy of the whole sample is needed.
bool WriteWaveData(VfsFile *file, const SampleBuffer *buffer, size_t bytes)
{
    // Signed bytes need converting because WAVE holds 8-bit samples unsigned.
    const bool flipSign = buffer->format.bits == 8 && (buffer->format.flags & PCM_SIGNED);
    // Without PCM_MACHINEORDER the data is in the byte order opposite to the host's. On a
    // little-endian host such data is big-endian and 16-bit values get swapped.
    const bool littleEndianData = (buffer->format.flags & PCM_MACHINEORDER) != 0
                                      ? std::endian::native == std::endian::little
                                      : std::endian::native == std::endian::big;
    const bool swap = buffer->format.bits == 16 && !littleEndianData;
    if (!flipSign && !swap) return VfsWrite(file, buffer->data, bytes) == bytes;
    uint8_t piece[kPiece];
    // 40000 bytes go out as pieces of 16384, 16384 and 7232. The source buffer stays unchanged,
    // since only the copy in piece is converted.
    for (size_t done = 0; done < bytes; done += kPiece) {
        const size_t count = std::min(kPiece, bytes - done);
        std::copy_n(buffer->data + done, count, piece);
        // Flipping the top bit adds 128 to a signed byte: -128 (0x80) becomes 0, 0 becomes 128 and
        // 127 (0x7F) becomes 255.
        if (flipSign)
            for (size_t i = 0; i < count; i++)
                piece[i] ^= 0x80;
        else
            SwapPcm16Data(piece, count / 2);
        if (VfsWrite(file, piece, count) != count) return false;
    }
    return true;
}

} // namespace

void MakeWaveHeader(uint8_t *header, int channels, int bits, uint32_t rate, uint32_t bytes)
{
    // Rounds up to a multiple of four: 5 bytes give 8, and 8 stay 8.
    const uint32_t padded = (bytes + 3) & ~uint32_t{3};
    // The bytes of one frame over all channels: 2 channels of 16 bits give 4, and at a rate of
    // 44100 that makes 176400 bytes per second.
    const auto blockAlign = static_cast<uint16_t>(channels * bits / 8);
    std::copy_n("RIFF", 4, header);
    // The RIFF size leaves out its own id and size field, 8 of the 44 header bytes, hence 36. With
    // 5 data bytes it is 8 + 36 = 44.
    StoreLE32(header + 4, padded + 36);
    std::copy_n("WAVEfmt ", 8, header + 8);
    StoreLE32(header + 16, 16);
    StoreLE16(header + 20, 1);
    StoreLE16(header + 22, static_cast<uint16_t>(channels));
    StoreLE32(header + 24, rate);
    StoreLE32(header + 28, rate * blockAlign);
    StoreLE16(header + 32, blockAlign);
    StoreLE16(header + 34, static_cast<uint16_t>(bits));
    std::copy_n("data", 4, header + 36);
    // The data chunk states the unpadded length, so a reader does not take the padding for sound.
    StoreLE32(header + 40, bytes);
}

namespace
{

ErrorCode SaveWaveFile(const char *fileName, const SampleBuffer *buffer, int pitch)
{
    // Held in 64 bits until the limit is checked. The longest accepted length, 4294967255, is
    // padded to 4294967256, and the 36 added for the RIFF size still fit in 32 bits.
    const int64_t length = SampleBufferBytes(buffer);
    // The chunk sizes are 32-bit.
    if (length > int64_t{UINT32_MAX} - 40) return ERR_WRONGUSAGE;
    const auto bytes = static_cast<uint32_t>(length);
    const uint32_t padded = (bytes + 3) & ~uint32_t{3};
    VfsFile *file = VfsOpenFile(fileName, VFS_WRITE | VFS_ADAPTERS | VFS_REPLACE, nullptr);
    if (!file) {
        SetErrorString(fileName);
        return ERR_WRITEFILE;
    }
    uint8_t header[WAVE_HEADER_SIZE];
    MakeWaveHeader(header, buffer->format.channels, buffer->format.bits, static_cast<uint32_t>(pitch), bytes);
    // Padding to four needs at most three bytes.
    static const uint8_t kZeros[3] = {};
    // What waits in the buffer must reach the file too: on a full disk that is a short write,
    // not a failed close.
    const bool written = VfsWrite(file, header, sizeof header) == sizeof header &&
                         WriteWaveData(file, buffer, bytes) &&
                         VfsWrite(file, kZeros, padded - bytes) == padded - bytes && VfsFlush(file);
    if (!written) {
        // The file being written goes; the one it would replace stays.
        VfsCloseFile(file);
        return ERR_WRITE;
    }
    return VfsCommitFile(file) ? 0 : ERR_CLOSEFILE;
}

} // namespace

ErrorCode SaveSampleFile(const char *fileName, const SampleBuffer *buffer, int pitch, int format)
{
    if (format == SMPFMT_WAVE) return SaveWaveFile(fileName, buffer, pitch);
    const int64_t length = SampleBufferBytes(buffer);
    // The plug-in record has a 32-bit length too, but no header or padding is added here, so the
    // full range is allowed.
    if (length > int64_t{UINT32_MAX}) return ERR_WRONGUSAGE;
    SampleSaveRecord record{};
    record.data = buffer->data;
    record.byteLength = static_cast<uint32_t>(length);
    record.frames = static_cast<uint32_t>(buffer->frames);
    record.channels = static_cast<uint32_t>(buffer->format.channels);
    record.bits = static_cast<uint32_t>(buffer->format.bits);
    record.pitch = static_cast<uint32_t>(pitch);
    // Signedness comes from the buffer's code, with codes from SAMPLE_MONO8 upwards counting as
    // signed, while the byte order comes from the format flags.
    record.flags = (buffer->code >= SAMPLE_MONO8 ? uint32_t{SOUNDFLAG_SIGNED} : 0) |
                   (buffer->format.flags & PCM_MACHINEORDER ? uint32_t{SOUNDFLAG_MACHINEORDER} : 0);
    record.format = format;
    return SaveSampleWithPlugins(format, fileName, &record);
}
