// Native, window, memory and string files through the file layer: buffered reads and writes
// against a model, 64-bit positions, the byte-order readers, whole-file loads and copies.
#include "kernel/vfs/vfs.h"

#include "common/memory.h"
#include "kernel/errors/errors.h"
#include "platform/test_util.h"
#include "support/folder_entries.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using vxtest::ReadText;
using vxtest::WriteText;

namespace
{

// Both sides of a comparison go through this function, so a mismatch prints two numbers instead of
// up to 300000 bytes.
uint64_t Fnv1a(const std::string &bytes)
{
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : bytes)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// The reference for the layer's reads: it opens a descriptor of its own, so it sees what is in the
// file and not what a VfsFile still buffers. A range that passes the end comes back shorter, and a
// file that cannot be opened gives an empty string.
std::string Pread(const std::string &path, int64_t offset, int64_t size)
{
    std::string bytes;
    int descriptor = open(path.c_str(), O_RDONLY);
    if (descriptor < 0) return bytes;
    bytes.resize(static_cast<size_t>(size));
    ssize_t got = pread(descriptor, bytes.data(), bytes.size(), offset);
    close(descriptor);
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
}

// The same seed gives the same bytes in every run, so failures can be repeated. The added 1 makes
// seed 0 start from state 1; a state of 0 would stay 0 through the shifts and yield nothing but
// zero bytes.
std::string Pattern(size_t size, uint32_t seed)
{
    std::string bytes(size, 0);
    uint64_t state = seed * 2654435761u + 1;
    for (char &c : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Reads from the current position, not from the start, so callers can also use it to see what was
// added since their last read.
std::string ReadAll(VfsFile *file)
{
    std::string bytes;
    // 777 divides no power of two, so pieces straddle such boundaries: read from 0, the 85th piece
    // covers bytes 65268 to 66044 and crosses 65536.
    char piece[777];
    size_t got;
    while ((got = VfsRead(file, piece, sizeof piece)) > 0)
        bytes.append(piece, got);
    return bytes;
}

} // namespace

class VfsFileTest : public testing::Test
{
  protected:
    vxtest::TempFolder temp;
    std::string Path(const std::string &name) { return temp / name; }
};

// Random reads, writes and seeks of every flavour on one handle must always agree with a
// plain string holding what the file should contain.
TEST_F(VfsFileTest, BufferedAccessAgreesWithAModel)
{
    // The first round uses all ten operations on a read-write handle, the second just the six that
    // do not write. Each starts from a freshly written file.
    for (int readOnly = 0; readOnly < 2; ++readOnly) {
        std::string model = Pattern(100000, 7);
        WriteText(Path("model.bin"), model);
        VfsFile *file = VfsOpenFile(Path("model.bin").c_str(), readOnly ? VFS_READ : VFS_READWRITE, nullptr);
        ASSERT_NE(file, nullptr);
        // Fixed seeds, 11 and 12, make both rounds repeatable, so the step number in a failure's
        // trace can be reached again.
        std::mt19937 random(11 + readOnly);
        int64_t position = 0;
        for (int step = 0; step < 3000; ++step) {
            int op = static_cast<int>(random() % (readOnly ? 6 : 10));
            // About one count in eight ranges up to 89999, to pass buffer sizes and the end of the
            // file; the rest stay below 300. Zero is possible in both and must work too.
            size_t count = random() % 8 == 0 ? random() % 90000 : random() % 300;
            int64_t size = static_cast<int64_t>(model.size());
            SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
            switch (op) {
            case 0:
            case 1: {
                std::string got(count, 0);
                size_t n =
                    op == 0 ? VfsRead(file, got.data(), count) : VfsReadUnbuffered(file, got.data(), count);
                // A read stops at the end and gives 0 at or behind it: with 100000 bytes, position
                // 99900 and count 300, 100 are expected.
                size_t expect =
                    position >= size ? 0 : std::min<size_t>(count, static_cast<size_t>(size - position));
                ASSERT_EQ(n, expect);
                if (n > 0) {
                    ASSERT_EQ(got.substr(0, n), model.substr(static_cast<size_t>(position), n));
                }
                position += static_cast<int64_t>(n);
                break;
            }
            case 2: {
                int c = VfsReadChar(file);
                // The cast matters where char is signed: a byte 0xFF has to come back as 255,
                // distinct from the -1 that reports the end.
                ASSERT_EQ(c, position < size
                                 ? static_cast<unsigned char>(model[static_cast<size_t>(position)])
                                 : -1);
                if (c >= 0) ++position;
                break;
            }
            case 3: {
                int mode = static_cast<int>(random() % 3);
                int64_t offset = static_cast<int64_t>(random() % 5000) - 2500;
                // Absolute offsets reach up to 999 bytes past the end, while relative ones lie
                // between -2500 and 2499.
                if (mode == VFS_SEEK_START) offset = static_cast<int64_t>(random() % (model.size() + 1000));
                int64_t base = mode == VFS_SEEK_CURRENT ? position : mode == VFS_SEEK_END ? size : 0;
                if (base + offset < 0) {
                    // Before the start: refused, and the position stays.
                    ASSERT_EQ(VfsSeek(file, offset, mode), -1);
                    break;
                }
                // A successful seek returns the position from before the move, so it is compared
                // before the model's position changes.
                ASSERT_EQ(VfsSeek(file, offset, mode), position);
                position = base + offset;
                // A writable handle stops at the end, a read-only one may stand behind it. Seeking
                // to 100500 in 100000 bytes leaves them at 100000 and 100500.
                if (!readOnly) position = std::min(position, size);
                break;
            }
            case 4:
                ASSERT_EQ(VfsEof(file), position >= size ? 1 : 0);
                break;
            case 5:
                // The model already contains bytes written but not yet flushed, so the size has to
                // count those as well.
                ASSERT_EQ(VfsFileSize(file), size);
                break;
            case 6:
            case 7:
            case 8: {
                std::string bytes = Pattern(count, static_cast<uint32_t>(step));
                size_t n = op == 6 ? VfsWrite(file, bytes.data(), count)
                           : op == 7
                               ? VfsWriteUnbuffered(file, bytes.data(), count)
                               : static_cast<size_t>(VfsWriteChar(file, bytes.empty() ? 'x' : bytes[0]));
                // The single-character write puts out the first pattern byte, or 'x' when the
                // count was 0; the model's bytes are cut to match, and its result 1 then equals
                // their size.
                if (op == 8) bytes = bytes.empty() ? "x" : bytes.substr(0, 1);
                ASSERT_EQ(n, bytes.size());
                if (static_cast<size_t>(position) > model.size())
                    model.resize(static_cast<size_t>(position), 0);
                // Replaces what lies under the write and lets the rest extend the string: 50 bytes
                // at 99990 of 100000 replace 10 and leave 100040.
                model.replace(static_cast<size_t>(position), std::min(bytes.size(), model.size() - position),
                              bytes);
                position += static_cast<int64_t>(bytes.size());
                break;
            }
            case 9: {
                // After a flush the file itself holds what was written.
                ASSERT_EQ(VfsFlush(file), 1);
                // The modulus cannot be 0, since the model starts with 100000 bytes and never
                // shrinks.
                int64_t at = static_cast<int64_t>(random() % model.size());
                ASSERT_EQ(Pread(Path("model.bin"), at, 4096), model.substr(static_cast<size_t>(at), 4096));
                break;
            }
            }
        }
        ASSERT_EQ(VfsCloseFile(file), 1);
        // Read after the close, because the last writes may sit in the buffer until then.
        EXPECT_EQ(ReadText(Path("model.bin")), model);
    }
}

TEST_F(VfsFileTest, WindowsReadTheBytesOfTheirRange)
{
    const std::string data = Pattern(300000, 3);
    WriteText(Path("container.bin"), data);
    // The ranges include the whole file, a single byte, an empty window, one that begins at 65536,
    // and a last one that claims 5000 bytes where 1000 are left.
    const struct {
        int64_t offset, size;
    } windows[] = {{0, 300000},    {1, 1},   {12345, 100000}, {299990, 10},
                   {65536, 65536}, {100, 0}, {299000, 5000}};
    for (const auto &w : windows) {
        char name[2048];
        ASSERT_EQ(
            MakeChunkName("part.bin", name, sizeof name, w.offset, w.size, 0, Path("container.bin").c_str()),
            1);
        SCOPED_TRACE(name);
        // What the dd of this range would give; a window reaching past the container ends with it.
        std::string expected = Pread(Path("container.bin"), w.offset, w.size);
        VfsFile *file = VfsOpenFile(name, VFS_READ, nullptr);
        ASSERT_NE(file, nullptr);
        // The size is the one in the name even when the container ends earlier: the last window
        // says 5000 and delivers 1000.
        EXPECT_EQ(VfsFileSize(file), w.size);
        std::string got = ReadAll(file);
        EXPECT_EQ(Fnv1a(got), Fnv1a(expected));
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_EQ(VfsReadChar(file), -1);
        // The checks inside need two bytes to read from the end and a window that lies wholly in
        // the container, so the one-byte, the empty and the overhanging window skip them.
        if (w.size >= 2 && static_cast<size_t>(w.offset + w.size) <= data.size()) {
            // Seeking is relative to the window: its end and its start, never outside.
            VfsSeek(file, -2, VFS_SEEK_END);
            EXPECT_EQ(VfsReadChar(file),
                      static_cast<unsigned char>(data[static_cast<size_t>(w.offset + w.size - 2)]));
            // From position size - 1 this would land at -1001. The seek is refused and the
            // position stays, which the next read shows by returning the window's last byte.
            EXPECT_EQ(VfsSeek(file, -w.size - 1000, VFS_SEEK_CURRENT), -1);
            EXPECT_EQ(VfsReadChar(file),
                      static_cast<unsigned char>(data[static_cast<size_t>(w.offset + w.size - 1)]));
            VfsSeek(file, 0, VFS_SEEK_START);
            EXPECT_EQ(VfsReadChar(file), static_cast<unsigned char>(data[static_cast<size_t>(w.offset)]));
        }
        VfsCloseFile(file);
        // Linked bytes are never written, and the container is left as it was.
        EXPECT_EQ(VfsOpenFile(name, VFS_WRITE, nullptr), nullptr);
        EXPECT_EQ(VfsOpenFile(name, VFS_READWRITE, nullptr), nullptr);
    }
    EXPECT_EQ(ReadText(Path("container.bin")), data);
}

TEST_F(VfsFileTest, SparseFileSeeksAndReadsAboveFourGigabytes)
{
    const int64_t size = int64_t{5} << 30;
    // The second mark starts 2 bytes before 4 GiB, so its 4 bytes cross the 32-bit limit; the
    // third ends exactly at the end of the file.
    const int64_t marks[] = {(int64_t{4} << 30) + 12345, (int64_t{1} << 32) - 2, size - 4};
    int descriptor = open(Path("sparse.bin").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(descriptor, 0);
    // Extending by ftruncate leaves a hole that reads as zeros, so the 5 GiB need hardly any disk
    // space where the file system supports sparse files.
    ASSERT_EQ(ftruncate(descriptor, size), 0);
    for (int64_t mark : marks) {
        // The last two bytes come from the mark itself, so each mark holds a different value: the
        // first, 0x100003039, gives DE AD 01 39. A position cut to 32 bits would land at 12345, in
        // the hole, and read zeros.
        const unsigned char bytes[4] = {0xDE, 0xAD, static_cast<unsigned char>(mark >> 32),
                                        static_cast<unsigned char>(mark)};
        ASSERT_EQ(pwrite(descriptor, bytes, 4, mark), 4);
    }
    close(descriptor);

    VfsFile *file = VfsOpenFile(Path("sparse.bin").c_str(), VFS_READ, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(VfsFileSize(file), size);
    for (int64_t mark : marks) {
        VfsSeek(file, mark, VFS_SEEK_START);
        uint32_t value = 0;
        ASSERT_EQ(ReadBE32(file, &value), 0);
        EXPECT_EQ(value, 0xDEAD0000u | static_cast<uint32_t>((mark >> 32) & 0xFF) << 8 |
                             static_cast<uint32_t>(mark & 0xFF));
        // A seek by 0 from the current position moves nothing and serves as a way to ask for it.
        EXPECT_EQ(VfsSeek(file, 0, VFS_SEEK_CURRENT), mark + 4);
    }
    // The last mark's read ended at the end of the file, so the old position returned here is the
    // full size.
    EXPECT_EQ(VfsSeek(file, -4, VFS_SEEK_END), size);
    uint32_t last = 0;
    EXPECT_EQ(ReadBE32(file, &last), 0);
    EXPECT_EQ(VfsEof(file), 1);
    VfsCloseFile(file);

    // A window that starts above 4 GiB reads the same bytes as pread of its range.
    char name[2048];
    // The window begins 100 bytes before the first mark, so the seek to 100 below stands on its DE
    // AD.
    ASSERT_EQ(MakeChunkName("far.bin", name, sizeof name, marks[0] - 100, 200, 0, Path("sparse.bin").c_str()),
              1);
    file = VfsOpenFile(name, VFS_READ, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(file), Pread(Path("sparse.bin"), marks[0] - 100, 200));
    VfsSeek(file, 100, VFS_SEEK_START);
    uint32_t value = 0;
    EXPECT_EQ(ReadBE32(file, &value), 0);
    EXPECT_EQ(value >> 16, 0xDEADu);
    VfsCloseFile(file);
}

// Reading past the end through the byte-order readers is an error with the value 0, never a
// value mixed from -1 bits.
TEST_F(VfsFileTest, ByteOrderReadersReportTheEnd)
{
    const std::string bytes("\x12\x34\x56\x78\x9A", 5);
    WriteText(Path("short.bin"), bytes);
    MemoryFileDescriptor descriptor;
    MakeMemoryFileName(&descriptor, bytes.data(), bytes.size());
    const std::string native = Path("short.bin");
    // The address of the descriptor takes the place of a path; VfsOpenFile accepts it through the
    // same parameter, and both kinds of file have to pass the same checks.
    const char *names[] = {native.c_str(), reinterpret_cast<const char *>(&descriptor)};
    for (const char *name : names) {
        VfsFile *file = VfsOpenFile(name, VFS_READ, nullptr);
        ASSERT_NE(file, nullptr);
        uint32_t u32 = 1;
        uint16_t u16 = 1;
        int16_t s16 = 1;
        EXPECT_EQ(ReadBE32(file, &u32), 0);
        EXPECT_EQ(u32, 0x12345678u);
        // After four of the five bytes one is left, too few for 16 bits: the result is 1198 and
        // the value is 0, replacing the 1 set beforehand.
        EXPECT_EQ(ReadBE16(file, &u16), 1198);
        EXPECT_EQ(u16, 0);
        VfsSeek(file, 0, VFS_SEEK_START);
        EXPECT_EQ(ReadLE32(file, &u32), 0);
        EXPECT_EQ(u32, 0x78563412u);
        EXPECT_EQ(ReadLE16S(file, &s16), 1198);
        EXPECT_EQ(s16, 0);
        EXPECT_EQ(ReadLE32(file, &u32), 1198);
        EXPECT_EQ(u32, 0u);
        // From offset 3 the last two bytes, 78 and 9A, make one complete value; the next read then
        // finds nothing at all.
        VfsSeek(file, 3, VFS_SEEK_START);
        EXPECT_EQ(ReadBE16S(file, &s16), 0);
        EXPECT_EQ(s16, static_cast<int16_t>(0x789A));
        EXPECT_EQ(ReadBE16S(file, &s16), 1198);
        VfsCloseFile(file);
    }
    // Released after the last file opened through it has been closed.
    ReleaseMemoryFileName(&descriptor);

    VfsFile *out = VfsOpenFile(Path("orders.bin").c_str(), VFS_WRITE, nullptr);
    ASSERT_NE(out, nullptr);
    // Number writers return 1 for success, while VfsWriteString returns the number of bytes.
    // Together they give 2 + 2 + 4 + 4 + 3 = 15 bytes, the length used in the comparison below.
    EXPECT_EQ(WriteLE16(out, 0x1234), 1);
    EXPECT_EQ(WriteBE16(out, 0x1234), 1);
    EXPECT_EQ(WriteLE32(out, 0x11223344), 1);
    EXPECT_EQ(WriteBE32(out, 0x11223344), 1);
    EXPECT_EQ(VfsWriteString(out, "end"), 3u);
    EXPECT_EQ(VfsCloseFile(out), 1);
    EXPECT_EQ(ReadText(Path("orders.bin")), std::string("\x34\x12\x12\x34\x44\x33\x22\x11\x11\x22\x33\x44"
                                                        "end",
                                                        15));
}

TEST_F(VfsFileTest, LinesComeWithoutTheirFeed)
{
    const std::string text = "first\r\nsecond\n\n" + std::string(70000, 'x') + "\nlast";
    WriteText(Path("lines.txt"), text);
    MemoryFileDescriptor descriptor;
    MakeMemoryFileName(&descriptor, text.data(), text.size());
    std::string native = Path("lines.txt");
    for (const char *name : {native.c_str(), reinterpret_cast<const char *>(&descriptor)}) {
        VfsFile *file = VfsOpenFile(name, VFS_READ, nullptr);
        ASSERT_NE(file, nullptr);
        std::vector<std::pair<std::string, int>> lines;
        char buffer[1024];
        int complete = 0;
        for (;;) {
            size_t n = VfsReadLine(file, buffer, sizeof buffer, &complete);
            // An empty line also gives 0 bytes but has complete set, so only both together mean
            // the end. Testing n alone would stop at the third line.
            if (n == 0 && !complete) break;
            // The length is needed because a full piece takes all 1024 bytes of the buffer and
            // leaves no room for a terminator.
            lines.emplace_back(std::string(buffer, n), complete);
        }
        // Three short lines, then 70000 characters as 68 pieces of 1024 and one of 368, then the
        // last line.
        ASSERT_EQ(lines.size(), 3u + 69u + 1u);
        // Only the line feed is removed; a carriage return before it stays in the text.
        EXPECT_EQ(lines[0], std::make_pair(std::string("first\r"), 1));
        EXPECT_EQ(lines[1], std::make_pair(std::string("second"), 1));
        EXPECT_EQ(lines[2], std::make_pair(std::string(), 1));
        EXPECT_EQ(lines[3], std::make_pair(std::string(1024, 'x'), 0)); // a long line comes in pieces
        EXPECT_EQ(lines[lines.size() - 2].first.size(), 70000u - 68u * 1024u);
        // No line feed follows the last line, so it is returned with complete at 0.
        EXPECT_EQ(lines.back(), std::make_pair(std::string("last"), 0));
        VfsCloseFile(file);
    }
    ReleaseMemoryFileName(&descriptor);
}

TEST_F(VfsFileTest, MemoryFilesSeekWithinTheirLength)
{
    static const char bytes[] = "0123456789";
    MemoryFileDescriptor descriptor;
    MakeMemoryFileName(&descriptor, bytes, 10);
    VfsFile *file = VfsOpenFile(reinterpret_cast<const char *>(&descriptor), VFS_READ, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(VfsSeek(file, 4, VFS_SEEK_START), 0);
    // Moving past the end stops at 10, and the result is the old position 4.
    EXPECT_EQ(VfsSeek(file, 100, VFS_SEEK_CURRENT), 4);
    EXPECT_EQ(VfsSeek(file, 0, VFS_SEEK_CURRENT), 10);
    EXPECT_EQ(VfsEof(file), 1);
    EXPECT_EQ(VfsSeek(file, -3, VFS_SEEK_END), 10);
    EXPECT_EQ(VfsReadChar(file), '7');
    // Going below the start stops at 0 and returns the old position 8, whereas native files and
    // windows refuse such a seek with -1.
    EXPECT_EQ(VfsSeek(file, -100, VFS_SEEK_CURRENT), 8);
    EXPECT_EQ(VfsReadChar(file), '0');
    // 7 is none of the three seek modes, so the call fails.
    EXPECT_EQ(VfsSeek(file, 0, 7), -1);
    EXPECT_EQ(VfsWrite(file, "x", 1), 0u);
    VfsCloseFile(file);
    ReleaseMemoryFileName(&descriptor);
}

// A read or write of no bytes (which callers such as FreeType's stream seeks make with no
// buffer) does nothing on every kind of file, at its start, middle and end; nor does a read of
// some bytes into no buffer (a decoder's block that its allocator refused).
TEST_F(VfsFileTest, ReadsAndWritesOfNoBytesNeedNoBuffer)
{
    {
        // Written with plain POSIX calls, so the native contents do not depend on the layer being
        // tested.
        int fd = open(Path("plain.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "0123456789", 10), 10);
        close(fd);
    }
    static const char bytes[] = "0123456789";
    MemoryFileDescriptor descriptor;
    MakeMemoryFileName(&descriptor, bytes, 10);
    VirtualStringFile *record = VfsNewStringFile("zero.txt", bytes, 10, 1);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(VfsAddStringFile(record, 33), 1);
    char chunk[128];
    ASSERT_EQ(MakeChunkName("zero.txt", chunk, sizeof chunk, -1, 10, 33, "unused"), 1);
    const std::string native = Path("plain.bin");
    // The memory file is opened for reading, the other two for both directions; a write of no
    // bytes has to return 0 on all three.
    const struct {
        const char *kind;
        const char *name;
        int mode;
    } files[] = {
        {"native", native.c_str(), VFS_READWRITE},
        {"memory", reinterpret_cast<const char *>(&descriptor), VFS_READ},
        {"string", chunk, VFS_READWRITE},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.kind);
        VfsFile *file = VfsOpenFile(f.name, f.mode, nullptr);
        ASSERT_NE(file, nullptr);
        for (int64_t at : {0, 4, 10}) {
            SCOPED_TRACE(at);
            VfsSeek(file, at, VFS_SEEK_START);
            EXPECT_EQ(VfsRead(file, nullptr, 0), 0u);
            EXPECT_EQ(VfsReadUnbuffered(file, nullptr, 0), 0u);
            EXPECT_EQ(VfsWrite(file, nullptr, 0), 0u);
            // The larger count, 3 GiB, does not fit a signed 32-bit integer, so a null buffer has
            // to be noticed whatever the amount asked for.
            for (size_t count : {size_t{1}, size_t{3} << 30}) {
                EXPECT_EQ(VfsRead(file, nullptr, count), 0u);
                EXPECT_EQ(VfsReadUnbuffered(file, nullptr, count), 0u);
            }
            // None of the calls above may have moved the position.
            EXPECT_EQ(VfsSeek(file, 0, VFS_SEEK_CURRENT), at);
        }
        VfsSeek(file, 0, VFS_SEEK_START);
        EXPECT_EQ(ReadAll(file), "0123456789");
        VfsCloseFile(file);
    }
    VfsFreeStringFile(record);
    ReleaseMemoryFileName(&descriptor);
}

TEST_F(VfsFileTest, StringFilesGrowAndKeepTheirContents)
{
    VirtualStringFile *record = VfsNewStringFile("notes.txt", "abcdef", 6, 1);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(VfsAddStringFile(record, 31), 1);
    char name[128];
    ASSERT_EQ(MakeChunkName("notes.txt", name, sizeof name, -1, 6, 31, "unused"), 1);

    // Two handles on one record, each with its own position: the writer's bytes become visible to
    // the reader without a flush or close.
    VfsFile *writer = VfsOpenFile(name, VFS_WRITE, nullptr);
    VfsFile *reader = VfsOpenFile(name, VFS_READ, nullptr);
    ASSERT_NE(writer, nullptr);
    ASSERT_NE(reader, nullptr);
    // Mode 2 keeps the contents: writing starts at 0 and the length never shrinks.
    EXPECT_EQ(VfsWrite(writer, "XY", 2), 2u);
    EXPECT_EQ(VfsFileSize(writer), 6);
    EXPECT_EQ(ReadAll(reader), "XYcdef");
    // Growth past the capacity, in 64 KB steps.
    const std::string big = Pattern(100000, 5);
    VfsSeek(writer, 0, VFS_SEEK_END);
    EXPECT_EQ(VfsWrite(writer, big.data(), big.size()), big.size());
    EXPECT_EQ(VfsWriteChar(writer, '!'), 1);
    // 6 bytes at first, 100000 appended and one character make 100007.
    EXPECT_EQ(record->length, 100007);
    // The capacity starts at 6 and grows by whole steps of 65536, so the remainder stays 6 however
    // many steps were taken. Two are enough here: 6 + 131072 = 131078.
    EXPECT_EQ(record->capacity % 65536, 6);
    // The reader stopped at offset 6 before the growth, so it now returns just what was appended.
    EXPECT_EQ(ReadAll(reader), big + "!");
    VfsCloseFile(writer);

    // Freed while a handle is open: the handle reads an empty file, not freed memory.
    VfsSeek(reader, 0, VFS_SEEK_START);
    VfsFreeStringFile(record);
    EXPECT_EQ(VfsOpenFile(name, VFS_READ, nullptr), nullptr);
    // The handle outlives its record: reads report the end, the size is 0, and the handle must
    // still be closed.
    EXPECT_EQ(VfsReadChar(reader), -1);
    EXPECT_EQ(ReadAll(reader), "");
    EXPECT_EQ(VfsFileSize(reader), 0);
    EXPECT_EQ(VfsCloseFile(reader), 1);

    // A last argument of 0 makes a record that cannot be opened for writing, unlike the 1 used for
    // notes.txt.
    VirtualStringFile *fixed = VfsNewStringFile("fixed.txt", "const", 5, 0);
    ASSERT_EQ(VfsAddStringFile(fixed, 32), 1);
    ASSERT_EQ(MakeChunkName("fixed.txt", name, sizeof name, -1, 5, 32, "unused"), 1);
    EXPECT_EQ(VfsOpenFile(name, VFS_WRITE, nullptr), nullptr);
    EXPECT_EQ(VfsOpenFile(name, VFS_READWRITE, nullptr), nullptr);
    VfsFreeStringFile(fixed);
}

TEST_F(VfsFileTest, LoadFileReadsWholeFilesWithExtraRoom)
{
    const std::string data = Pattern(50000, 9);
    WriteText(Path("whole.bin"), data);
    void *buffer = nullptr;
    int64_t length = 0;
    ASSERT_EQ(VfsLoadFile(Path("whole.bin").c_str(), nullptr, nullptr, &buffer, &length, 1, 8), 0);
    // The length reported is that of the file alone, without any additional room in the buffer.
    ASSERT_EQ(length, 50000);
    EXPECT_EQ(std::string(static_cast<char *>(buffer), 50000), data);
    // The loaded buffer belongs to the caller and is given back with MemFree.
    MemFree(buffer);

    WriteText(Path("empty.bin"), "");
    ASSERT_EQ(VfsLoadFile(Path("empty.bin").c_str(), nullptr, nullptr, &buffer, &length, 0, 0), 0);
    // An empty file is a success with a real buffer, so callers can tell it from a failure by the
    // pointer and must free it too.
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(length, 0);
    MemFree(buffer);

    // An open file is read from its start and stays open.
    VfsFile *file = VfsOpenFile(Path("whole.bin").c_str(), VFS_READ, nullptr);
    VfsSeek(file, 1000, VFS_SEEK_START);
    // The position was moved to 1000, yet the whole file has to arrive. A caller that does not
    // want the length may pass null.
    ASSERT_EQ(VfsLoadFile(nullptr, nullptr, file, &buffer, nullptr, 0, 0), 0);
    EXPECT_EQ(std::memcmp(buffer, data.data(), data.size()), 0);
    MemFree(buffer);
    EXPECT_EQ(VfsCloseFile(file), 1);

    EXPECT_EQ(VfsLoadFile(Path("missing.bin").c_str(), nullptr, nullptr, &buffer, &length, 1, 0), 1045);
    // The variable still held the address freed above, so this shows that a failed load sets it to
    // null.
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(std::string(GetErrorString()), Path("missing.bin"));
}

TEST_F(VfsFileTest, CopyingWritesTheSameBytes)
{
    const std::string data = Pattern(40000, 4);
    WriteText(Path("source.bin"), data);
    EXPECT_EQ(VfsCopyFile(Path("source.bin").c_str(), nullptr, Path("copy.bin").c_str(), nullptr), 0);
    EXPECT_EQ(ReadText(Path("copy.bin")), data);

    char name[2048];
    ASSERT_EQ(MakeChunkName("mid.bin", name, sizeof name, 1000, 16384, 0, Path("source.bin").c_str()), 1);
    VfsFile *open = VfsOpenFile(name, VFS_READ, nullptr);
    ASSERT_NE(open, nullptr);
    // Moves the position to 1; the copy must nevertheless begin at the start of the window.
    VfsReadChar(open);
    EXPECT_EQ(VfsCopyFile(nullptr, nullptr, Path("window.bin").c_str(), open), 0);
    EXPECT_EQ(ReadText(Path("window.bin")), data.substr(1000, 16384));
    VfsCloseFile(open);

    // The two failures have different codes: 1045 when the source cannot be opened, 1052 when the
    // destination cannot be created.
    EXPECT_EQ(VfsCopyFile(Path("none.bin").c_str(), nullptr, Path("x.bin").c_str(), nullptr), 1045);
    EXPECT_EQ(VfsCopyFile(Path("source.bin").c_str(), nullptr, Path("no/such/dir/x.bin").c_str(), nullptr),
              1052);
}

// A copy onto the file itself, by any spelling of its path, is refused (1055), and one onto the
// container of a linked file too (1052): the file stays whole.
TEST_F(VfsFileTest, CopyOntoItselfIsRefusedAndNeverTruncates)
{
    const std::string data = Pattern(30000, 8);
    WriteText(Path("self.bin"), data);
    // The folder has to exist, or the spelling "sub/../self.bin" would not resolve.
    mkdir(Path("sub").c_str(), 0700);
    ASSERT_EQ(symlink(Path("self.bin").c_str(), Path("link.bin").c_str()), 0);
    const std::string spellings[] = {Path("self.bin"), Path("sub/../self.bin"), Path("link.bin")};
    for (const std::string &destination : spellings) {
        EXPECT_EQ(VfsCopyFile(Path("self.bin").c_str(), nullptr, destination.c_str(), nullptr), 1055)
            << destination;
        // Checked after every attempt, because opening the destination for writing before noticing
        // the clash would already have emptied the file.
        EXPECT_EQ(ReadText(Path("self.bin")), data) << destination;
    }
    VfsFile *open = VfsOpenFile(Path("self.bin").c_str(), VFS_READ, nullptr);
    // The source is known only as an open handle here, so the clash has to be found without a
    // source path.
    EXPECT_EQ(VfsCopyFile(nullptr, nullptr, Path("self.bin").c_str(), open), 1055);
    VfsCloseFile(open);
    EXPECT_EQ(ReadText(Path("self.bin")), data);

    char name[2048];
    ASSERT_EQ(MakeChunkName("inner.bin", name, sizeof name, 100, 500, 0, Path("self.bin").c_str()), 1);
    // The window's name differs from the container's path, but its bytes live there. Truncating
    // the container would destroy the source, so the destination is refused and becomes the error
    // string.
    EXPECT_EQ(VfsCopyFile(name, nullptr, Path("self.bin").c_str(), nullptr), 1052);
    EXPECT_EQ(std::string(GetErrorString()), Path("self.bin"));
    EXPECT_EQ(ReadText(Path("self.bin")), data);
}

// A replacing write through the buffer: the old file stays whole until the commit, and a
// handle closed without one leaves nothing behind.
TEST_F(VfsFileTest, ReplacingWritesTakeThePlaceOfTheOldFileOnlyWhenCommitted)
{
    const std::string old = Pattern(5000, 1);
    const std::string fresh = Pattern(200000, 2);
    WriteText(Path("target.bin"), old);
    // The round without a commit must come first: it expects the old contents afterwards, and the
    // second round starts from them.
    for (int commit = 0; commit < 2; ++commit) {
        VfsFile *file = VfsOpenFile(Path("target.bin").c_str(), VFS_WRITE | VFS_REPLACE, nullptr);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(VfsWrite(file, fresh.data(), 100), 100u);
        EXPECT_EQ(VfsWrite(file, fresh.data() + 100, fresh.size() - 100), fresh.size() - 100);
        // A successful flush still leaves the target untouched, since the new bytes take its place
        // at the commit and not before.
        EXPECT_EQ(VfsFlush(file), 1);
        EXPECT_EQ(ReadText(Path("target.bin")), old);
        // The commit closes the handle as well, so exactly one of the two calls may be made.
        EXPECT_EQ(commit ? VfsCommitFile(file) : VfsCloseFile(file), 1);
        EXPECT_EQ(ReadText(Path("target.bin")), commit ? fresh : old);
    }
    // After one abandoned and one committed write the folder holds the target alone, with no
    // temporary file left over.
    EXPECT_EQ(testfs::FolderEntries(temp.path()), std::vector<std::string>{"target.bin"});
    // Committing a file that is not replaced closes it as it is.
    VfsFile *plain = VfsOpenFile(Path("plain.bin").c_str(), VFS_WRITE, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(VfsWrite(plain, "p", 1), 1u);
    EXPECT_EQ(VfsCommitFile(plain), 1);
    EXPECT_EQ(ReadText(Path("plain.bin")), "p");
    // Bytes that did not reach the disk are never committed.
    VfsFile *full = VfsOpenFile("/dev/full", VFS_WRITE | VFS_REPLACE, nullptr);
    // On Linux, /dev/full accepts being opened but fails each write for lack of space.
    ASSERT_NE(full, nullptr);
    // One byte fits into the buffer, so the write reports success; the failure appears when the
    // commit tries to write it out and returns 0.
    EXPECT_EQ(VfsWrite(full, "x", 1), 1u);
    EXPECT_EQ(VfsCommitFile(full), 0);
}

TEST_F(VfsFileTest, SameFilesAreKnownByNameAndByHandle)
{
    WriteText(Path("a.bin"), Pattern(1000, 3));
    WriteText(Path("b.bin"), Pattern(1000, 4));
    mkdir(Path("sub").c_str(), 0700);
    char range[2048], otherRange[2048];
    ASSERT_EQ(MakeChunkName("in.bin", range, sizeof range, 10, 20, 0, Path("a.bin").c_str()), 1);
    // Same inner name, offset and size as the range before; the container is the only difference,
    // so that is what must tell them apart.
    ASSERT_EQ(MakeChunkName("in.bin", otherRange, sizeof otherRange, 10, 20, 0, Path("b.bin").c_str()), 1);
    VirtualStringFile *record = VfsNewStringFile("s.txt", "abc", 3, 1);
    VirtualStringFile *other = VfsNewStringFile("t.txt", "abc", 3, 1);
    ASSERT_EQ(VfsAddStringFile(record, 41), 1);
    ASSERT_EQ(VfsAddStringFile(other, 42), 1);
    char string[128], string2[128], otherString[128];
    ASSERT_EQ(MakeChunkName("s.txt", string, sizeof string, -1, 0, 41, "unused"), 1);
    // A different name and size but the same handle, 41, which is what identifies a string file.
    ASSERT_EQ(MakeChunkName("renamed.txt", string2, sizeof string2, -1, 9, 41, "unused"), 1);
    ASSERT_EQ(MakeChunkName("t.txt", otherString, sizeof otherString, -1, 0, 42, "unused"), 1);
    // The last case shows that equal spelling is not enough: a path that does not exist is not the
    // same file as itself.
    const struct {
        std::string a, b;
        int same;
    } cases[] = {
        {Path("a.bin"), Path("sub/../a.bin"), 1},
        {Path("a.bin"), Path("b.bin"), 0},
        {range, Path("a.bin"), 1}, // a range lives in its container
        {otherRange, Path("a.bin"), 0},
        {string, string2, 1},
        {string, otherString, 0},
        {string, Path("a.bin"), 0},
        {Path("missing"), Path("missing"), 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(VfsIsSameFile(c.a.c_str(), c.b.c_str()), c.same) << c.a << " / " << c.b;
        // Asked in both orders, as the answer must not depend on which name comes first.
        EXPECT_EQ(VfsIsSameFile(c.b.c_str(), c.a.c_str()), c.same) << c.b << " / " << c.a;
        VfsFile *fa = VfsOpenFile(c.a.c_str(), VFS_READ, nullptr);
        VfsFile *fb = VfsOpenFile(c.b.c_str(), VFS_READ, nullptr);
        // For the missing path neither handle exists, so the comparison by handle is skipped. The
        // closing calls below still receive the null handles and have to accept them.
        if (fa && fb) {
            EXPECT_EQ(VfsIsSameOpenFile(fa, fb), c.same) << c.a << " / " << c.b;
        }
        if (fa) {
            EXPECT_EQ(VfsIsSameOpenFile(fa, fa), 1);
        }
        VfsCloseFile(fa);
        VfsCloseFile(fb);
    }
    VfsFreeStringFile(record);
    VfsFreeStringFile(other);
}

TEST_F(VfsFileTest, NativeFilesNeedTheInbuiltLoader)
{
    WriteText(Path("plain.txt"), "x");
    EXPECT_EQ(VfsOpenFile(Path("plain.txt").c_str(), VFS_READ, "someplugin"), nullptr);
    // No loader at all, an empty one and "default" admit native files, and so does "inbuilt"
    // anywhere in a list separated by bars, in any case.
    const char *admitting[] = {nullptr, "", "default", "inbuilt", "png|inbuilt", "INBUILT|native"};
    for (const char *loader : admitting) {
        VfsFile *file = VfsOpenFile(Path("plain.txt").c_str(), VFS_READ, loader);
        EXPECT_NE(file, nullptr) << (loader ? loader : "(none)");
        VfsCloseFile(file);
    }
    EXPECT_EQ(VfsOpenFile(Path("missing.txt").c_str(), VFS_READ, nullptr), nullptr);
    // A directory exists as a path but does not open as a file.
    EXPECT_EQ(VfsOpenFile(temp.path().c_str(), VFS_READ, nullptr), nullptr);
}
