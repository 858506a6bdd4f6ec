// The shared MD5 and Base64: the RFC 1321 suite, pieces fed in any split, the file digest,
// Base64 groups and padding, decoding faults, and lines of Base64 text written to files.
#include "dos_fixture.h"

#include "io/dos/base64.h"
#include "io/dos/md5.h"
#include "kernel/vfs/vfs.h"
#include "plugins/services.h"

#include <vector>

namespace
{

using dostest::DosTest;
using dostest::Shell;
using libtest::Arg;

// The text is a std::string, so its exact size goes to the hash; the digest is 32 lower-case hex
// digits, the form MD5Hex is compared in.
struct Md5Case {
    std::string text;
    const char *digest;
};

const std::vector<Md5Case> kRfc1321 = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, Rfc1321SuiteInOnePieceAndByteByByte)
{
    for (const Md5Case &c : kRfc1321) {
        char hex[33];
        MD5Hex(c.text.data(), c.text.size(), hex);
        EXPECT_STREQ(hex, c.digest) << c.text;
        // The same text goes in one byte per update, so the context has to carry a partial block
        // between calls. The 80-byte case also crosses the 64-byte block end part way through the
        // loop. For the empty text the loop does nothing and MD5Final follows MD5Init directly.
        MD5Context context;
        MD5Init(&context);
        for (char byte : c.text)
            MD5Update(&context, &byte, 1);
        uint8_t digest[16];
        MD5Final(&context, digest);
        char again[33];
        // Each call writes two digits and a terminator that the next call overwrites. The last one
        // starts at offset 30, so its terminator lands on again[32], the final byte of the array.
        for (int i = 0; i < 16; i++)
            std::snprintf(again + i * 2, 3, "%02x", digest[i]);
        EXPECT_STREQ(again, c.digest) << c.text;
    }
}

// MD5 appends one marker byte and an 8-byte length. 55 + 1 + 8 is exactly one 64-byte block, while
// 56 bytes already need a second block for the length.
TEST(Md5, BlockBoundariesAndTheBitCount)
{
    // 55, 56, 63, 64 and 65 bytes put the padding on either side of a block end.
    for (size_t n : {55u, 56u, 63u, 64u, 65u, 1000u}) {
        std::string text(n, 'x');
        char ours[33];
        MD5Hex(text.data(), text.size(), ours);
        // printf pads an empty string to n spaces and tr turns them into x, with no newline added,
        // so md5sum hashes the same n bytes. Its output goes on after the digest, hence the cut at
        // 32 characters.
        std::string theirs = Shell("printf '%" + std::to_string(n) + "s' '' | tr ' ' x | md5sum");
        EXPECT_EQ(std::string(ours), theirs.substr(0, 32)) << n;
    }
    MD5Context context;
    MD5Init(&context);
    std::string text(100, 'y');
    MD5Update(&context, text.data(), 100);
    // 100 bytes are 800 bits. The count is read before MD5Final, so it has to include the 36 bytes
    // still waiting for a full block.
    EXPECT_EQ(context.count[0], 800u); // bits, low word first
    EXPECT_EQ(context.count[1], 0u);
}

TEST_F(DosTest, Md5OfFilesMatchesMd5sum)
{
    std::string bytes;
    // i * 7 alone repeats every 256 bytes; adding i >> 9 shifts the pattern every 512 bytes, so
    // neighbouring pieces differ and one hashed twice or out of order would show in the digest.
    for (int i = 0; i < 200000; i++)
        bytes.push_back(static_cast<char>(i * 7 + (i >> 9)));
    Write("data.bin", bytes);
    Ok("MD5", {Path("data.bin")});
    EXPECT_EQ(String(1), Shell("md5sum '" + Path("data.bin") + "'").substr(0, 32));
    Write("empty", "");
    Ok("MD5", {Path("empty")});
    EXPECT_EQ(String(1), "d41d8cd98f00b204e9800998ecf8427e");
    // An empty name is a usage error, while an empty file above is valid input with the digest of
    // no bytes.
    EXPECT_EQ(Call("MD5", {""}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("MD5", {Path("missing")}), ERR_READFILE);
    // MD5Str shares the routine.
    Ok("MD5Str", {"message digest"});
    EXPECT_EQ(String(1), "f96b697d7cb7938d525a2f31aaf161d0");
}

TEST(Base64, GroupsPaddingAndDecodingFaults)
{
    struct Case {
        std::string bytes, text;
    };
    // The last case needs an explicit length because it starts with a zero byte. Its bits 00 FF FE
    // split into the values 0, 15, 63 and 62, which are "A", "P", "/" and "+", so both
    // non-alphanumeric characters are covered.
    const std::vector<Case> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const Case &c : cases) {
        std::string text;
        // The string is the one destination set here, and the null count pointer shows that the
        // count is optional.
        ASSERT_EQ(Base64Encode(Base64Output{nullptr, &text, nullptr, 0}, c.bytes.data(), c.bytes.size(),
                               nullptr, 0),
                  0);
        EXPECT_EQ(text, c.text);
        std::string bytes;
        size_t count = 0;
        EXPECT_EQ(Base64Decode(c.text.data(), c.text.size(), nullptr, 0, &bytes, &count), 0);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(count, c.bytes.size());
    }
    struct Bad {
        const char *text;
        int code;
        const char *decoded;
    };
    const std::vector<Bad> bad = {
        {"Zm9v\r\n YmFy", 0, "foobar"},   // bytes below "!" are skipped
        {"Zm9vYg", ERR_BADBASE64, "foo"}, // ends inside a group
        {"Zm9*", ERR_BADBASE64, ""},      // outside the alphabet
        {"Z===", ERR_BADBASE64, ""},      // "=" only in the last two places
        {"Zg==Zm9v", 0, "f"},             // a padded group ends the text
    };
    // The decoded bytes are compared after failures too: groups completed before the fault stay in
    // the output. "Zm9vYg" therefore fails but still leaves "foo", while "Zm9*" breaks in its
    // first group and leaves nothing.
    for (const Bad &b : bad) {
        std::string bytes;
        EXPECT_EQ(Base64Decode(b.text, std::strlen(b.text), nullptr, 0, &bytes, nullptr), b.code) << b.text;
        EXPECT_EQ(bytes, b.decoded) << b.text;
    }
    uint8_t small[2];
    // "Zm9v" decodes to three bytes and the buffer holds two.
    EXPECT_EQ(Base64Decode("Zm9v", 4, small, sizeof small, nullptr, nullptr), ERR_MEM);
}

TEST_F(DosTest, Base64TextInFilesBreaksLinesOf72)
{
    // 200 bytes make 66 full groups and one padded group, 67 * 4 = 268 characters.
    std::string data(200, 'q'); // 268 characters
    for (int cr = 0; cr <= 1; ++cr) {
        for (int noBreaks = 0; noBreaks <= 1; ++noBreaks) {
            DosCarriageReturn = cr;
            std::string name = Path("b64");
            // All four passes reuse one name, so opening for writing has to empty the file: the
            // 274 characters of one pass would otherwise spoil the 268 of the next.
            VfsFile *file = VfsOpenFile(name.c_str(), VFS_WRITE, nullptr);
            ASSERT_NE(file, nullptr);
            uint64_t count = 0;
            ASSERT_EQ(Base64Encode(Base64Output{file}, data.data(), data.size(), &count, noBreaks), 0);
            // The file is closed before Read opens it by name, so that buffered text has reached
            // it.
            VfsCloseFile(file);
            std::string text = Read(name);
            std::string breakText = cr ? "\r\n" : "\n";
            size_t breaks = noBreaks ? 0 : 3; // before characters 73, 145 and 217
            // The lines hold 72, 72, 72 and 52 characters. Three breaks give 271 bytes with "\n"
            // and 274 with "\r\n"; the reported count includes them.
            EXPECT_EQ(text.size(), 268 + breaks * breakText.size());
            EXPECT_EQ(count, text.size());
            if (!noBreaks) {
                EXPECT_EQ(text.substr(72, breakText.size()), breakText);
                EXPECT_NE(text.substr(text.size() - 1), "\n"); // no break after the last line
            }
            std::string back;
            // The decoder skips the line breaks, so the broken text needs no preparation.
            EXPECT_EQ(Base64Decode(text.data(), text.size(), nullptr, 0, &back, nullptr), 0);
            EXPECT_EQ(back, data);
        }
    }
    // The setting is global and would otherwise carry over into later tests.
    DosCarriageReturn = 0;
    // A full disk is an error, not a short text: more than the buffers hold reaches it.
    VfsFile *full = VfsOpenFile("/dev/full", VFS_WRITE, nullptr);
    ASSERT_NE(full, nullptr);
    std::string large(1 << 20, 'z');
    EXPECT_EQ(Base64Encode(Base64Output{full}, large.data(), large.size(), nullptr, 0), ERR_WRITE);
    VfsCloseFile(full);
}

TEST_F(DosTest, Base64StrUsesTheSharedCoder)
{
    Ok("Base64Str", {"foobar", 0});
    EXPECT_EQ(String(1), "Zm9vYmFy");
    // The second argument picks the direction, 0 to encode and 1 to decode. Unlike Base64Decode,
    // which returns ERR_BADBASE64 here, the command succeeds and hands back what came before the
    // fault.
    Ok("Base64Str", {"Zm9v*YmFy", 1});
    EXPECT_EQ(String(1), "foo");
}

TEST(PluginCodecSlots, CallTheSharedCoders)
{
    using Encode = int (*)(const void *, ptrdiff_t, char *, size_t *);
    using Decode = int (*)(const char *, ptrdiff_t, void *, size_t *);
    using Hex = void (*)(const void *, ptrdiff_t, char *);
    // The casts switch off type checking, so the signatures above must match the functions in the
    // slots exactly; a mismatch would compile and then be undefined behaviour.
    auto encode = reinterpret_cast<Encode>(PluginCodecServices.Base64EncodeBuffer);
    auto decode = reinterpret_cast<Decode>(PluginCodecServices.Base64DecodeBuffer);
    auto hex = reinterpret_cast<Hex>(PluginCodecServices.Md5Hex);
    char text[16] = {};
    size_t length = 0;
    ASSERT_EQ(encode("fooba", 5, text, &length), 0);
    EXPECT_EQ(std::string(text, length), "Zm9vYmE=");
    char bytes[16] = {};
    // The two slots report success in opposite ways: encode returns 0, while decode returns 1 and
    // gives 0 for bad text.
    ASSERT_EQ(decode("Zm9vYmE=", 8, bytes, &length), 1);
    EXPECT_EQ(std::string(bytes, length), "fooba");
    EXPECT_EQ(decode("Zm9*", 4, bytes, &length), 0);
    char digest[33];
    hex("abc", 3, digest);
    EXPECT_STREQ(digest, "900150983cd24fb0d6963f7d28e17f72");
}

} // namespace
