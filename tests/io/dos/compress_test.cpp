// Compressed files: round trips through CompressFile and DecompressFile, the stream equal to
// python's zlib at the default level, wrong magic, damaged and cut streams, and write errors.
#include "dos_fixture.h"

#include "kernel/vfs/compress.h"
#include "support/folder_entries.h"

#include <sys/stat.h>
#include <vector>
#include <zlib.h>

namespace
{

using dostest::DosTest;
using dostest::Shell;
using libtest::Arg;

std::string Sample(size_t n)
{
    std::string bytes;
    uint32_t x = 12345;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        // Text-like bytes with runs, so that deflate has work of both kinds.
        bytes.push_back(static_cast<char>((x >> 16) % 7 == 0 ? 'a' + (x >> 8) % 26 : ' ' + (i % 50)));
    }
    return bytes;
}

TEST_F(DosTest, CompressedFilesRoundTripAndEqualZlibsStream)
{
    for (size_t n : {0u, 1u, 16383u, 16384u, 16385u, 300000u}) {
        SCOPED_TRACE(n);
        Write("plain", Sample(n));
        Ok("CompressFile", {Path("plain"), Path("packed")});
        std::string packed = Read(Path("packed"));
        EXPECT_EQ(Number(1), static_cast<double>(packed.size()));
        ASSERT_GE(packed.size(), 8u);
        EXPECT_EQ(packed.substr(0, 8), std::string("VXPK\0\0\0\0", 8));
        // The oracle: python's zlib.compress at the default level.
        std::string oracle = Shell("python3 -c 'import sys, zlib; sys.stdout.buffer.write(zlib.compress("
                                   "open(sys.argv[1], \"rb\").read()))' '" +
                                   Path("plain") + "'");
        EXPECT_EQ(packed.substr(8), oracle);
        Ok("DecompressFile", {Path("packed"), Path("back")});
        EXPECT_EQ(Number(1), static_cast<double>(n));
        EXPECT_EQ(Read(Path("back")), Read(Path("plain")));
    }
}

TEST_F(DosTest, DecompressFailuresNameTheirCause)
{
    Write("plain", Sample(50000));
    Ok("CompressFile", {Path("plain"), Path("packed")});
    std::string packed = Read(Path("packed"));

    Write("other", "PLPK" + packed.substr(4));
    EXPECT_EQ(Call("DecompressFile", {Path("other"), Path("never")}), ERR_PAKFORMAT);
    EXPECT_EQ(access(Path("never").c_str(), F_OK), -1); // the wrong magic makes no destination

    Write("cut", packed.substr(0, packed.size() / 2));
    EXPECT_EQ(Call("DecompressFile", {Path("cut"), Path("out")}), ERR_ZLIBDATA);

    std::string damaged = packed;
    damaged[8] = 0x00; // no valid zlib header any more
    Write("damaged", damaged);
    EXPECT_EQ(Call("DecompressFile", {Path("damaged"), Path("out")}), ERR_ZLIBDATA);

    Write("short", "VXP");
    EXPECT_EQ(Call("DecompressFile", {Path("short"), Path("out")}), ERR_READ);
    EXPECT_EQ(Call("DecompressFile", {Path("missing"), Path("out")}), ERR_READFILE);
    EXPECT_EQ(Call("CompressFile", {Path("missing"), Path("out")}), ERR_READFILE);
    EXPECT_EQ(Call("CompressFile", {Path("plain"), Path("no/such/dir/out")}), ERR_WRITEFILE);
    // A full disk fails the write instead of leaving a short container behind unnoticed.
    EXPECT_EQ(Call("CompressFile", {Path("plain"), "/dev/full"}), ERR_WRITE);
    EXPECT_EQ(Call("DecompressFile", {Path("packed"), "/dev/full"}), ERR_WRITE);
}

// A destination that is the source, however it is spelt, would be gone before it was read.
TEST_F(DosTest, CompressingAFileOntoItselfIsRefused)
{
    const std::string plain = Sample(40000);
    Write("same.txt", plain);
    Ok("CompressFile", {Path("same.txt"), Path("same.vxpk")});
    const std::string packed = Read(Path("same.vxpk"));
    mkdir(Path("sub").c_str(), 0700);
    std::string folder = dir.substr(dir.rfind('/') + 1);
    for (const char *name : {"same.txt", "same.vxpk"}) {
        ASSERT_EQ(symlink(Path(name).c_str(), Path(std::string("soft.") + name).c_str()), 0);
        ASSERT_EQ(link(Path(name).c_str(), Path(std::string("hard.") + name).c_str()), 0);
    }
    for (const char *command : {"CompressFile", "DecompressFile"}) {
        std::string name = std::string(command) == "CompressFile" ? "same.txt" : "same.vxpk";
        const std::string spellings[] = {Path(name), Path("sub/../" + name),
                                         dir + "/../" + folder + "/" + name, Path("soft." + name),
                                         Path("hard." + name)};
        for (const std::string &destination : spellings)
            EXPECT_EQ(Call(command, {Path(name), destination}), ERR_WRONGUSAGE)
                << command << " " << destination;
    }
    EXPECT_EQ(Read(Path("same.txt")), plain);
    EXPECT_EQ(Read(Path("same.vxpk")), packed);
}

// The destination is written beside the file it replaces: any failure keeps the old file,
// and nothing else is left behind.
TEST_F(DosTest, AFailedCompressionKeepsTheOldDestination)
{
    const std::string plain = Sample(300000);
    Write("plain", plain);
    Ok("CompressFile", {Path("plain"), Path("packed")});
    const std::string packed = Read(Path("packed"));
    Write("cut", packed.substr(0, packed.size() / 2));
    Write("old", "precious");
    EXPECT_EQ(Call("DecompressFile", {Path("cut"), Path("old")}), ERR_ZLIBDATA);
    EXPECT_EQ(Read(Path("old")), "precious");

    // A write that fails half way (files may not grow beyond 20000 bytes here).
    int decompressed, compressed;
    {
        dostest::FileSizeLimit limit(20000);
        ASSERT_TRUE(limit.active());
        decompressed = Call("DecompressFile", {Path("packed"), Path("old")});
        compressed = Call("CompressFile", {Path("plain"), Path("old")});
    }
    EXPECT_EQ(decompressed, ERR_WRITE);
    EXPECT_EQ(compressed, ERR_WRITE);
    EXPECT_EQ(Read(Path("old")), "precious");
    EXPECT_EQ(testfs::FolderEntries(dir), (std::vector<std::string>{"cut", "old", "packed", "plain"}));

    // Success replaces it.
    Ok("DecompressFile", {Path("packed"), Path("old")});
    EXPECT_EQ(Read(Path("old")), plain);
    EXPECT_EQ(testfs::FolderEntries(dir), (std::vector<std::string>{"cut", "old", "packed", "plain"}));
}

TEST_F(DosTest, InflateIntoABufferStopsWhenItIsFull)
{
    std::string plain = Sample(40000);
    Write("plain", plain);
    Ok("CompressFile", {Path("plain"), Path("packed")});
    std::string head(2048, '\0');
    int64_t produced = 0;
    ASSERT_EQ(InflateFile("VXPK", Path("packed").c_str(), nullptr, nullptr, 0, &produced, nullptr,
                          head.data(), head.size()),
              0);
    EXPECT_EQ(produced, 2048);
    EXPECT_EQ(head, plain.substr(0, 2048));
    EXPECT_EQ(ZlibErrorToCode(Z_VERSION_ERROR), ERR_ZLIBVERSION);
    EXPECT_EQ(ZlibErrorToCode(Z_ERRNO), ERR_ZLIBIO);
    EXPECT_EQ(ZlibErrorToCode(42), ERR_UNKNOWN);
}

} // namespace
