// Serialized tables and functions in both forms, their damaged streams, virtual files over
// ranges and strings, whole files to strings and back, and patches.
#include "dos_fixture.h"
#include "support/folder_entries.h"

#include "io/dos/table_stream.h"
#include "kernel/vfs/vfs.h"
#include "vm/api.h"
#include "vxasm/vxasm.h"

#include <sys/stat.h>
#include <vector>

namespace
{

using dostest::DosTest;
using dostest::Shell;
using libtest::Arg;
using libtest::Fields;
using libtest::List;

// Drives the table, function, virtual-file, whole-file and patch commands by name through Call and
// Ok, then checks the bytes on disk, the returned codes and the values left on the VM stack.
// Script values are passed as Arg objects, which can hold a function that pushes the value onto
// the stack. Files are known to the commands by small ids, and a test closes an id before it looks
// at what was written through it. Damaged streams are put together by hand from tag bytes and
// big-endian lengths, while good ones come from the write commands and are compared with the
// output of the base64 tool.
constexpr int MODE_READ_ = 1005, MODE_WRITE_ = 1006, MODE_READWRITE_ = 1004;

// A script function that returns 42.
Arg ScriptFunction()
{
    // Assembling happens when the argument is pushed, so no chunk has to outlive this call. If the
    // chunk does not load, nil is pushed and the type checks in the tests fail instead of a later
    // call.
    return Arg(std::function<void(VmState *)>([](VmState *state) {
        std::vector<uint8_t> chunk = vxasm::Assemble("loadconst r0 42\nreturn r0 2\n");
        if (VmLoadBuffer(state, chunk.data(), chunk.size(), "=test") != 0) VmPushNil(state);
    }));
}

Arg Native(CommandFunction function)
{
    // The function pointer is captured by value, because the closure is pushed only after this
    // helper has returned.
    return Arg(
        std::function<void(VmState *)>([function](VmState *state) { VmPushCClosure(state, function, 0); }));
}

int Nothing(VmState *)
{
    return 0;
}

// Global because a callback is a plain function pointer with no place for test data. The patch
// test clears it before each run it checks.
std::vector<int> gProgress;

int RecordProgress(VmState *state)
{
    // Argument 1 is the message table. lua_gettable replaces the pushed key with its value, so the
    // number is then at -1.
    lua_pushstring(state, "progress");
    lua_gettable(state, 1);
    gProgress.push_back(static_cast<int>(lua_tonumber(state, -1)));
    return 0;
}

// Raises the error with a distinct code, so that the test can see the same code come back from the
// command.
int FailingProgress(VmState *state)
{
    VmRaiseError(state, ERR_WRONGUSAGE);
    return 0;
}

// Matches the count field of the Base64 headers: a precision of 8 pads with zeros, so 12 becomes
// "0000000c", in lower case.
std::string Hex8(size_t n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.8zx", n);
    return text;
}

class SerializedTest : public DosTest
{
  protected:
    // Writes the table with the flags into a new file and returns the file's bytes.
    std::string WriteTableFile(const std::string &name, const Arg &table, int base64, int noBreaks)
    {
        // EXPECT is used rather than ASSERT, because ASSERT can only return from a function
        // without a result.
        EXPECT_EQ(Call("OpenFile", {1, Path(name), MODE_WRITE_}), 0);
        ErrorCode code = Call("WriteTable", {1, table, base64, noBreaks});
        EXPECT_EQ(code, 0) << name;
        // The id is closed before the bytes are read, so that nothing is still waiting in a
        // buffer.
        EXPECT_EQ(Call("CloseFile", {1}), 0);
        return Read(Path(name));
    }
    // ReadTable of a file holding the bytes: the code; the table is at 1.
    ErrorCode ReadTableOf(const std::string &bytes)
    {
        // Id 2 is still open on return, also after a failed read. A caller that wants to read
        // again has to close it first.
        Write("in", bytes);
        EXPECT_EQ(Call("OpenFile", {2, Path("in"), MODE_READ_}), 0);
        ErrorCode code = Call("ReadTable", {2});
        return code;
    }
    std::string Field(int table, const char *key)
    {
        // The key goes on top of the stack before the lookup, so the table has to be given as a
        // positive index; -1 would mean the key itself. The final lua_settop drops the value and
        // leaves the stack as it was.
        lua_pushstring(state, key);
        VmRawGet(state, table);
        std::string text = String(-1);
        lua_settop(state, -2);
        return text;
    }
};

// A table of every value kind, with a nested table and a function.
Arg Sample()
{
    // The length is explicit because the text holds a NUL: 10 characters before it, the NUL, and 7
    // after it make 18. Without the length the string would end after 10.
    return Fields({{"name", std::string("text with \0 inside", 18)},
                   {"count", 7.25},
                   {"list", List({1, "two", List({3})})},
                   {"f", ScriptFunction()}});
}

TEST_F(SerializedTest, TablesRoundTripInBothFormsAndBase64MatchesTheBase64Tool)
{
    // This binary file is also the reference for the text form: the Base64 body has to be the
    // encoding of the whole file, its magic included.
    std::string binary = WriteTableFile("bin", Sample(), 0, 0);
    ASSERT_EQ(binary.substr(0, 4), "VXT0");
    for (int cr = 0; cr <= 1; ++cr) {
        for (int noBreaks = 0; noBreaks <= 1; ++noBreaks) {
            // The setting is global, so it is put back to 0 right after the write and does not
            // reach the other files.
            DosCarriageReturn = cr;
            std::string text = WriteTableFile("b64", Sample(), 1, noBreaks);
            DosCarriageReturn = 0;
            ASSERT_EQ(text.substr(0, 4), "VXT1");
            // The header is 4 bytes of magic and 8 hexadecimal digits, 12 in all. The count covers
            // everything behind it, line breaks and CRs included.
            EXPECT_EQ(text.substr(4, 8), Hex8(text.size() - 12));
            std::string tool =
                Shell("base64 -w " + std::string(noBreaks ? "0 '" : "72 '") + Path("bin") + "'");
            if (!tool.empty() && tool.back() == '\n') tool.pop_back(); // the tool ends with a break
            if (cr) {
                // The tool ends lines with LF only, so its output is widened to CR LF before the
                // comparison.
                std::string crlf;
                for (char c : tool)
                    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
                tool = crlf;
            }
            EXPECT_EQ(text.substr(12), tool) << cr << noBreaks;
            // One read command takes both forms and tells them apart by the magic, so the same
            // checks run on each.
            for (const std::string &bytes : {binary, text}) {
                ASSERT_EQ(ReadTableOf(bytes), 0);
                ASSERT_EQ(Type(1), VM_TTABLE);
                EXPECT_EQ(Field(1, "name"), std::string("text with \0 inside", 18));
                EXPECT_EQ(FieldNumber(1, "count"), 7.25);
                // The table stays at 1, the list goes to 2 and the list inside it to 3. Elements
                // are counted from 0, so the nested list is element 2.
                lua_pushstring(state, "list");
                VmRawGet(state, 1);
                EXPECT_EQ(NumberAt(2, 0), 1);
                EXPECT_EQ(StringAt(2, 1), "two");
                VmRawGetIndex(state, 2, 2);
                EXPECT_EQ(NumberAt(3, 0), 3);
                lua_settop(state, 1);
                lua_pushstring(state, "f");
                VmRawGet(state, 1);
                ASSERT_EQ(Type(2), VM_TFUNCTION);
                // The call takes the function off the stack and leaves its one result in the same
                // place, at 2.
                ASSERT_EQ(lua_pcall(state, 0, 1, 0), 0);
                EXPECT_EQ(Number(2), 42);
                lua_settop(state, 0);
                EXPECT_EQ(Call("CloseFile", {2}), 0);
            }
        }
    }
    // Many lines: the break count is the difference between the two headers.
    std::vector<Arg> many;
    for (int i = 0; i < 100; ++i)
        many.push_back(Arg("line " + std::to_string(i)));
    Arg big = Arg(std::function<void(VmState *)>([many](VmState *s) {
        lua_newtable(s);
        // The value is on top when it is stored, which puts the table at -2. Storing pops the
        // value, so the index holds for every round.
        for (size_t i = 0; i < many.size(); ++i) {
            many[i].Push(s);
            VmRawSetIndex(s, -2, static_cast<int>(i));
        }
    }));
    std::string bigBinary = WriteTableFile("bigbin", big, 0, 0);
    std::string broken = WriteTableFile("big1", big, 1, 0);
    std::string flat = WriteTableFile("big2", big, 1, 1);
    size_t characters = flat.size() - 12;
    // Each group of 3 bytes, also an incomplete last one, becomes 4 characters: 4 bytes give 8.
    EXPECT_EQ(characters, (bigBinary.size() + 2) / 3 * 4);
    // Breaks stand between lines and not after the last: 72 characters need none, 73 need one. CRs
    // are off here, so a break is one byte.
    EXPECT_EQ(broken.size() - flat.size(), (characters - 1) / 72);
    ASSERT_EQ(ReadTableOf(broken), 0);
    // The last entry shows that the reader skipped the breaks without losing characters.
    EXPECT_EQ(StringAt(1, 99), "line 99");
}

TEST_F(SerializedTest, TablesFollowEachOtherInOneFile)
{
    // A binary table, a Base64 table and plain text share one file. Each read has to stop exactly
    // at the end of its own stream, otherwise the next one would start in the wrong place and miss
    // its magic or the text.
    ASSERT_EQ(Call("OpenFile", {1, Path("two"), MODE_WRITE_}), 0);
    Ok("WriteTable", {1, List({"first"})});
    Ok("WriteTable", {1, List({"second"}), 1});
    Ok("WriteString", {1, "tail"});
    Ok("CloseFile", {1});
    Ok("OpenFile", {1, Path("two"), MODE_READ_});
    Ok("ReadTable", {1});
    EXPECT_EQ(StringAt(1, 0), "first");
    Ok("ReadTable", {1});
    EXPECT_EQ(StringAt(1, 0), "second");
    Ok("ReadString", {1, 4});
    EXPECT_EQ(String(1), "tail");
}

TEST_F(SerializedTest, FunctionsRoundTripInBothForms)
{
    for (int base64 = 0; base64 <= 1; ++base64) {
        Ok("OpenFile", {1, Path("f"), MODE_WRITE_});
        Ok("WriteFunction", {1, ScriptFunction(), base64});
        Ok("CloseFile", {1});
        std::string bytes = Read(Path("f"));
        EXPECT_EQ(bytes.substr(0, 4), base64 ? "VXF1" : "VXF0");
        Ok("OpenFile", {1, Path("f"), MODE_READ_});
        Ok("ReadFunction", {1});
        ASSERT_EQ(Type(1), VM_TFUNCTION);
        ASSERT_EQ(lua_pcall(state, 0, 1, 0), 0);
        EXPECT_EQ(Number(1), 42);
        Ok("CloseFile", {1});
        // Unlike a table, a function has only its chunk encoded, without the magic. The tool's
        // last line break is dropped, since the stream has none there and its count leaves it out.
        if (base64) {
            std::vector<uint8_t> chunk = vxasm::Assemble("loadconst r0 42\nreturn r0 2\n");
            Write("chunk", std::string(chunk.begin(), chunk.end()));
            std::string tool = Shell("base64 -w 72 '" + Path("chunk") + "'");
            tool.pop_back();
            EXPECT_EQ(bytes.substr(12), tool);
            EXPECT_EQ(bytes.substr(4, 8), Hex8(tool.size()));
        }
    }
    Ok("OpenFile", {1, Path("f"), MODE_WRITE_});
    // A native function has no bytecode that could be written.
    EXPECT_EQ(Call("WriteFunction", {1, Native(Nothing)}), ERR_NOVXFUNC);
    Ok("CloseFile", {1});
}

// A stream of records behind the magic.
std::string Stream(const std::string &records)
{
    return "VXT0" + records;
}

std::string U32(uint32_t n)
{
    // The highest byte comes first: 300 becomes 00 00 01 2C.
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)};
}

// A string record is tag 3, the length and the bytes, the same for a key and for a value: "a"
// gives 03 00 00 00 01 61.
std::string Str(const std::string &s)
{
    return "\x03" + U32(static_cast<uint32_t>(s.size())) + s;
}

TEST_F(SerializedTest, DamagedStreamsAreRefusedWithTheirCodes)
{
    // Each round opens one more table (tag 4) under the key "k" and none is ended. The expected
    // code is the one for a bad format, so the depth has to be refused before the missing end
    // bytes are noticed.
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += Str("k") + "\x04";
    std::vector<uint8_t> chunk = vxasm::Assemble("loadconst r0 42\nreturn r0 2\n");
    std::string damaged(chunk.begin(), chunk.end());
    // One byte in the middle is changed and the last three are cut off. The records below carry
    // the shortened length, so the stream around the chunk is whole and only the chunk is wrong.
    damaged[damaged.size() / 2] ^= 0x5A;
    damaged.resize(damaged.size() - 3);
    struct Case {
        const char *what;
        std::string bytes;
        ErrorCode code;
    };
    // The codes separate the stages: ERR_READTABLE for the magic, ERR_UNEXPECTEDEOF when the input
    // ends inside a record, and ERR_FILEFORMAT for tags, nesting, a NaN key or a count that is not
    // a number. The key of 300 bytes has a valid number and end byte behind it, so only its length
    // can be the reason for ERR_WRONGUSAGE. NUL bytes are added as std::string or char, since a
    // literal would stop at them.
    const std::vector<Case> cases = {
        {"other magic", "VXT2" + std::string(1, '\0'), ERR_READTABLE},
        {"short magic", "VX", ERR_READTABLE},
        {"no end byte", Stream(Str("a") + Str("b")), ERR_UNEXPECTEDEOF},
        {"cut string", Stream(Str("a") + "\x03" + U32(10) + "abc"), ERR_UNEXPECTEDEOF},
        {"length past the input", Stream(Str("a") + "\x03" + U32(0xFFFFFFF0u) + "abc"), ERR_UNEXPECTEDEOF},
        {"key of 300 bytes", Stream(Str(std::string(300, 'k')) + "\x02" + std::string(8, '\0') + '\0'),
         ERR_WRONGUSAGE},
        {"key tag 4", Stream("\x04" + std::string(1, '\0') + '\0'), ERR_FILEFORMAT},
        {"value tag 6", Stream(Str("a") + "\x06"), ERR_FILEFORMAT},
        {"NaN key", Stream("\x02\x7f\xf8" + std::string(6, '\0') + "\x02" + std::string(8, '\0') + '\0'),
         ERR_FILEFORMAT},
        {"nested 300 deep", Stream(deep), ERR_FILEFORMAT},
        {"bad Base64", "VXT1" + Hex8(4) + "Zm*v", ERR_BADBASE64},
        {"count not hexadecimal", "VXT1" + std::string("0000000g") + "Zm9v", ERR_FILEFORMAT},
        {"count past the input", "VXT1" + Hex8(4000) + "Zm9v", ERR_UNEXPECTEDEOF},
        {"Base64 of another stream", "VXT1" + Hex8(8) + "Vlh0MQ==", ERR_READTABLE},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ReadTableOf(c.bytes), c.code) << c.what;
        Ok("CloseFile", {2});
    }
    // Function entries are bytecode: the loader and verifier refuse a damaged chunk.
    std::string entry =
        Stream(Str("f") + "\x05" + U32(static_cast<uint32_t>(damaged.size())) + damaged + '\0');
    EXPECT_NE(ReadTableOf(entry), 0);
    Ok("CloseFile", {2});
    // A damaged chunk, a chunk shorter than its length says, the magic of a table, and a magic cut
    // short.
    for (const std::string &bytes :
         {"VXF0" + U32(static_cast<uint32_t>(damaged.size())) + damaged, "VXF0" + U32(0x7FFFFFFF) + "x",
          std::string("VXT0"), std::string("VXF")}) {
        Write("fn", bytes);
        Ok("OpenFile", {3, Path("fn"), MODE_READ_});
        ErrorCode code = Call("ReadFunction", {3});
        EXPECT_NE(code, 0);
        // The size picks the expected code: the two inputs of at most 4 bytes have no valid magic.
        // The one of 9 bytes is magic, length and a single byte, where the length promises
        // 0x7FFFFFFF.
        if (bytes.size() <= 4) {
            EXPECT_EQ(code, ERR_READFUNC);
        }
        if (bytes.size() == 9) {
            EXPECT_EQ(code, ERR_UNEXPECTEDEOF) << "a chunk past the end of its file";
        }
        Ok("CloseFile", {3});
    }
}

TEST_F(SerializedTest, WritingRefusesWhatHasNoRecord)
{
    Ok("OpenFile", {1, Path("w"), MODE_WRITE_});
    // A boolean has no record, neither as a value here nor as a key in the next call.
    EXPECT_EQ(Call("WriteTable", {1, Fields({{"flag", Arg::BoolArg(true)}})}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("WriteTable", {1, Arg(std::function<void(VmState *)>([](VmState *s) {
                                      lua_newtable(s);
                                      VmPushBoolean(s, 1);
                                      lua_pushnumber(s, 1);
                                      lua_settable(s, -3);
                                  }))}),
              ERR_WRONGUSAGE);
    // A table that holds itself ends with a stack overflow, not a hang.
    EXPECT_EQ(Call("WriteTable", {1, Arg(std::function<void(VmState *)>([](VmState *s) {
                                      // The copied reference becomes the value, so the table's
                                      // field "me" is the table itself.
                                      lua_newtable(s);
                                      lua_pushstring(s, "me");
                                      lua_pushvalue(s, -2);
                                      lua_settable(s, -3);
                                  }))}),
              ERR_STACK);
    // A key longer than the reader takes is written; reading it back is refused.
    Ok("WriteTable", {1, Fields({{std::string(300, 'k').c_str(), 1}})});
    Ok("CloseFile", {1});
    Ok("OpenFile", {1, Path("w"), MODE_READ_});
    // The direction of the id is checked for tables and functions alike, each way with its own
    // code.
    EXPECT_EQ(Call("WriteTable", {1, List({1})}), ERR_READONLY);
    EXPECT_EQ(Call("WriteFunction", {1, ScriptFunction()}), ERR_READONLY);
    // This code belongs to the overlong key, so the refused writes before it left no bytes in
    // front of that table.
    EXPECT_EQ(Call("ReadTable", {1}), ERR_WRONGUSAGE);
    Ok("CloseFile", {1});
    Ok("OpenFile", {1, Path("w2"), MODE_WRITE_});
    EXPECT_EQ(Call("ReadTable", {1}), ERR_WRITEONLY);
    EXPECT_EQ(Call("ReadFunction", {1}), ERR_WRITEONLY);
    Ok("CloseFile", {1});
}

TEST_F(SerializedTest, VirtualFilesOverRangesAndStrings)
{
    Write("ten", "abcdefghij");
    // Offset 2 and length 5 in "abcdefghij" give "cdefg". The returned name is kept in a variable,
    // because later commands leave their own results at 1.
    Ok("DefineVirtualFile", {Path("ten"), 2, 5, "part.txt"});
    std::string range = String(1);
    Ok("FileToString", {range});
    EXPECT_EQ(String(1), "cdefg");
    EXPECT_EQ(Number(2), 5);
    // Offsets count from the start of the range, not of the file: 1 and 2 within "cdefg" give
    // "de". In the refused call below, 4 + 2 is past the length of 5.
    Ok("DefineVirtualFile", {range, 1, 2, "inner.txt"});
    Ok("FileToString", {String(1)});
    EXPECT_EQ(String(1), "de");
    EXPECT_EQ(Call("DefineVirtualFile", {range, 4, 2, "x"}), ERR_WRONGUSAGE); // past its end
    EXPECT_EQ(Call("DefineVirtualFile", {Path("ten"), 0, 0, "x"}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("DefineVirtualFile", {"", 0, 1, "x"}), ERR_WRONGUSAGE);

    Ok("DefineVirtualFileFromString", {"string bytes", "s.txt"});
    std::string fixed = String(1);
    // A search backwards from position 0 can only match at the start, so this checks the prefix.
    EXPECT_EQ(fixed.rfind(":::chunkS", 0), 0u);
    EXPECT_NE(fixed.find(":0*s.txt?unused"), std::string::npos);
    VmCollectGarbage(state); // the string is held by the definition
    Ok("FileToString", {fixed});
    EXPECT_EQ(String(1), "string bytes");
    // A writable one from the empty string takes writes at once.
    Ok("DefineVirtualFileFromString", {"", "w.txt", 1});
    std::string writable = String(1);
    Ok("StringToFile", {"written", writable});
    Ok("FileToString", {writable});
    EXPECT_EQ(String(1), "written");
    // After this the name opens nothing and cannot be removed again. A range is refused too,
    // because it is not backed by a string.
    Ok("UndefineVirtualStringFile", {fixed});
    EXPECT_EQ(Call("FileToString", {fixed}), ERR_READFILE);
    EXPECT_EQ(Call("UndefineVirtualStringFile", {fixed}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("UndefineVirtualStringFile", {range}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("DefineVirtualFileFromString", {"x", ""}), ERR_WRONGUSAGE);
    // The writable one stays defined: the library frees it at shutdown.
}

TEST_F(SerializedTest, WholeFilesToStringsAndBack)
{
    std::string big;
    // The step of 7 is odd, so the bytes run through all 256 values, NUL, CR and LF among them.
    // Any text conversion on the way would show.
    for (int i = 0; i < 40000; ++i)
        big += static_cast<char>(i * 7);
    // Nothing, one byte, exactly 16384, and 40000, which is not a multiple of 16384.
    for (const std::string &bytes : {std::string(), std::string("x"), std::string(16384, 'q'), big}) {
        Ok("StringToFile", {bytes, Path("whole")});
        EXPECT_EQ(Read(Path("whole")), bytes);
        Ok("FileToString", {Path("whole")});
        EXPECT_EQ(String(1), bytes);
        EXPECT_EQ(Number(2), static_cast<double>(bytes.size()));
    }
    EXPECT_EQ(Call("FileToString", {Path("missing")}), ERR_READFILE);
    EXPECT_EQ(Call("StringToFile", {"x", Path("no/such/folder")}), ERR_WRITEFILE);
    // This device opens but has no room for data, so the code is that of a failed write, not that
    // of a file that cannot be opened.
    EXPECT_EQ(Call("StringToFile", {std::string(100000, 'z'), "/dev/full"}), ERR_WRITE);
}

// The new contents go beside the old file and replace it only when all of them are written.
TEST_F(SerializedTest, AFailedStringToFileKeepsTheOldFile)
{
    Write("old", "precious");
    {
        // The limit of 20000 lies below the 100000 bytes to be written, so the failure comes
        // partway through the data.
        dostest::FileSizeLimit limit(20000);
        ASSERT_TRUE(limit.active());
        EXPECT_EQ(Call("StringToFile", {std::string(100000, 'z'), Path("old")}), ERR_WRITE);
    }
    EXPECT_EQ(Read(Path("old")), "precious");
    // The folder holds the old file alone, so the partly written one was removed.
    EXPECT_EQ(testfs::FolderEntries(dir), std::vector<std::string>{"old"});
    Ok("StringToFile", {"new", Path("old")});
    EXPECT_EQ(Read(Path("old")), "new");
    EXPECT_EQ(testfs::FolderEntries(dir), std::vector<std::string>{"old"});
}

TEST_F(SerializedTest, PatchesXorWhileThePatchLastsThenComplement)
{
    std::string source;
    // The source is far longer than the patch of 4 bytes, so both rules are exercised.
    for (int i = 0; i < 200000; ++i)
        source += static_cast<char>(i * 13 + 1);
    std::string patch = "\x01\x02\x03\xff";
    Write("src", source);
    Write("patch", patch);
    for (int withCallback = 0; withCallback <= 1; ++withCallback) {
        gProgress.clear();
        Ok("OpenFile", {1, Path("src"), MODE_READ_});
        Ok("OpenFile", {2, Path("patch"), MODE_READ_});
        Ok("OpenFile", {3, Path("out"), MODE_WRITE_});
        if (withCallback)
            Ok("ApplyPatch", {1, 2, 3, Native(RecordProgress)});
        else
            Ok("ApplyPatch", {1, 2, 3});
        for (int id = 1; id <= 3; ++id)
            Ok("CloseFile", {id});
        std::string out = Read(Path("out"));
        ASSERT_EQ(out.size(), source.size());
        for (size_t i = 0; i < source.size(); ++i) {
            // The first four bytes are XORed with the patch, the rest are inverted: byte 0 is 1 ^
            // 1 = 0, and byte 4 is 53 (0x35), which becomes 0xCA.
            char expected = i < patch.size() ? source[i] ^ patch[i] : static_cast<char>(~source[i]);
            ASSERT_EQ(out[i], expected) << i;
        }
        if (withCallback) {
            ASSERT_FALSE(gProgress.empty());
            // Every whole percent once, though the output goes out in blocks.
            ASSERT_EQ(gProgress.size(), 100u);
            // The reports run from 1 to 100; there is none for 0.
            for (int i = 0; i < 100; ++i)
                EXPECT_EQ(gProgress[static_cast<size_t>(i)], i + 1);
        } else {
            EXPECT_TRUE(gProgress.empty());
        }
    }
    // The callback's error ends the command.
    Ok("OpenFile", {1, Path("src"), MODE_READ_});
    Ok("OpenFile", {2, Path("patch"), MODE_READ_});
    Ok("OpenFile", {3, Path("out"), MODE_WRITE_});
    // The command returns the very code that the callback raised.
    EXPECT_EQ(Call("ApplyPatch", {1, 2, 3, Native(FailingProgress)}), ERR_WRONGUSAGE);
}

// A destination that is also read (one handle, or two on one file) would be patched over
// before it was read: refused before anything is written.
TEST_F(SerializedTest, PatchingAFileOntoItselfIsRefused)
{
    std::string source;
    for (int i = 0; i < 200000; ++i)
        source += static_cast<char>(i * 13 + 1);
    Write("src", source);
    Write("patch", "\x01\x02\x03\xff");
    // The folder is needed for "sub/../src" to resolve. That spelling names the same file as
    // "src", so comparing paths as text would not find the match.
    mkdir(Path("sub").c_str(), 0700);
    Ok("OpenFile", {1, Path("src"), MODE_READWRITE_});
    Ok("OpenFile", {2, Path("patch"), MODE_READ_});
    Ok("OpenFile", {3, Path("src"), MODE_READ_});
    Ok("OpenFile", {4, Path("sub/../src"), MODE_READWRITE_});
    Ok("OpenFile", {5, Path("patch"), MODE_READWRITE_});
    // In order: one id as source and destination, the source under another spelling, the source
    // through two ids, one id as patch and destination, and the patch through two ids.
    const struct {
        int source, patch, destination;
    } cases[] = {{1, 2, 1}, {3, 2, 4}, {3, 2, 1}, {3, 5, 5}, {3, 2, 5}};
    for (const auto &c : cases)
        EXPECT_EQ(Call("ApplyPatch", {c.source, c.patch, c.destination}), ERR_WRONGUSAGE)
            << c.source << " " << c.patch << " " << c.destination;
    // Closing comes first, so that bytes still held in a buffer would reach the files and be seen
    // below.
    for (int id = 1; id <= 5; ++id)
        Ok("CloseFile", {id});
    EXPECT_EQ(Read(Path("src")), source);
    EXPECT_EQ(Read(Path("patch")), "\x01\x02\x03\xff");
}

} // namespace
