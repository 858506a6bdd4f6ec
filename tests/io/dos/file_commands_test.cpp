// File handles: opening modes and automatic ids, numbers in both byte orders, characters,
// strings and lines in both encodings, seeking, the I/O settings, every command's error
// path, full disks, and the memory-block transfers through handles.
#include "dos_fixture.h"

#include "io/dos/dos_commands.h"

namespace
{

using dostest::DosTest;
using dostest::Shell;
using libtest::Arg;
using libtest::Fields;
using libtest::nil;

// Values for the third argument of OpenFile. Leaving it out opens the file for reading only.
constexpr int MODE_READ_ = 1005, MODE_WRITE_ = 1006, MODE_READWRITE_ = 1004;

TEST_F(DosTest, NumbersInBothByteOrders)
{
    // The reads take 2, 4 and 2 bytes. The high byte comes first unless the last argument is 1, so
    // the same bytes 12 34 give 0x1234 at the start and 0x3412 at the end. FF FF FF FE is -2
    // because ReadInt is signed.
    Write("n", std::string("\x12\x34\xFF\xFF\xFF\xFE\x12\x34", 8));
    Ok("OpenFile", {1, Path("n")});
    Ok("ReadShort", {1});
    EXPECT_EQ(Number(1), 0x1234);
    Ok("ReadInt", {1});
    EXPECT_EQ(Number(1), -2);
    Ok("ReadShort", {1, 1});
    EXPECT_EQ(Number(1), 0x3412);
    EXPECT_EQ(Call("ReadByte", {1}), ERR_READ); // the end
    Ok("CloseFile", {1});

    Ok("OpenFile", {2, Path("w"), MODE_WRITE_});
    Ok("WriteShort", {2, 0x1234});
    Ok("WriteShort", {2, 0x1234, 1});
    Ok("WriteInt", {2, -2});
    // The argument after the value is the width, 4 or 8 bytes with 8 as the default, and the one
    // after that is the byte order.
    Ok("WriteFloat", {2, 1.5, 4});
    Ok("WriteFloat", {2, -2.25});
    Ok("WriteFloat", {2, 0.5, 8, 1});
    // A refused width writes nothing: in the expected bytes, the FF of the next WriteByte follows
    // the last float directly.
    EXPECT_EQ(Call("WriteFloat", {2, 1.0, 6}), ERR_WRONGUSAGE);
    // Only the low byte of 0x1FF is stored.
    Ok("WriteByte", {2, 0x1FF});
    Ok("CloseFile", {2});
    std::string bytes = Read(Path("w"));
    // The explicit length is needed because of the zero bytes: 2 + 2 + 4 + 4 + 8 + 8 + 1 = 29.
    EXPECT_EQ(bytes, std::string("\x12\x34\x34\x12\xFF\xFF\xFF\xFE\x3F\xC0\x00\x00"
                                 "\xC0\x02\x00\x00\x00\x00\x00\x00"
                                 "\x00\x00\x00\x00\x00\x00\xE0\x3F\xFF",
                                 29));
    Ok("OpenFile", {3, Path("w")});
    // Skips the two shorts and the int, 2 + 2 + 4 bytes.
    Ok("Seek", {3, 8});
    Ok("ReadFloat", {3, 4});
    EXPECT_EQ(Number(1), 1.5);
    Ok("ReadFloat", {3});
    EXPECT_EQ(Number(1), -2.25);
    Ok("ReadFloat", {3, 8, 1});
    EXPECT_EQ(Number(1), 0.5);
    // One byte is left at this point, yet the answer is a usage error and not ERR_READ, so the
    // width is checked before the read.
    EXPECT_EQ(Call("ReadFloat", {3, 2}), ERR_WRONGUSAGE);
}

TEST_F(DosTest, CharactersStringsAndByteOrderMarks)
{
    // A byte-order mark at the start and one in the middle.
    Write("u", "\xEF\xBB\xBF"
               "a\xC3\xA9\xEF\xBB\xBF"
               "b\xE2\x82\xAC");
    Ok("OpenFile", {1, Path("u")});
    // The last argument 1 reads UTF-8 and 0 reads single bytes. In UTF-8 the leading mark is
    // skipped, so the first character is "a".
    Ok("ReadChr", {1, 1});
    EXPECT_EQ(Number(1), 'a');
    Ok("ReadChr", {1, 1});
    EXPECT_EQ(Number(1), 0xE9);
    Ok("ReadChr", {1, 1}); // the mark in the middle is dropped
    EXPECT_EQ(Number(1), 'b');
    // The count is in characters: one character here is the three bytes of the euro sign.
    Ok("ReadString", {1, 1, 1});
    EXPECT_EQ(String(1), "\xE2\x82\xAC");
    Ok("ReadString", {1});
    EXPECT_EQ(String(1), ""); // at the end: empty, no error
    Ok("ReadLine", {1});
    EXPECT_EQ(String(1), "");
    Ok("Seek", {1, 0});
    // A count of 0 means the rest of the file. Unlike ReadChr, ReadString keeps a mark it meets
    // further on.
    Ok("ReadString", {1, 0, 1});
    EXPECT_EQ(String(1), "a\xC3\xA9\xEF\xBB\xBF"
                         "b\xE2\x82\xAC"); // only the leading mark goes
    Ok("Seek", {1, 0});
    // Read as bytes, even the leading mark is kept.
    Ok("ReadString", {1, 0, 0});
    EXPECT_EQ(String(1).substr(0, 3), "\xEF\xBB\xBF");
    Ok("Seek", {1, 0});
    Ok("ReadBytes", {1, 4});
    EXPECT_EQ(String(1), "\xEF\xBB\xBF"
                         "a");
    // ReadBytes stopped after the mark and "a", so the byte read here is the first half of the
    // two-byte character.
    Ok("ReadChr", {1, 0});
    EXPECT_EQ(Number(1), 0xC3);
    Ok("CloseFile", {1});

    // C3 announces a two-byte character, but "(" cannot be its second byte.
    Write("bad", "\xC3(");
    Ok("OpenFile", {2, Path("bad")});
    EXPECT_EQ(Call("ReadChr", {2, 1}), ERR_INVALIDUTF8);

    Ok("OpenFile", {3, Path("out"), MODE_WRITE_});
    Ok("WriteChr", {3, 0x20AC, 1});
    // 0x141 is cut to 0x41, the letter "A".
    Ok("WriteChr", {3, 0x141, 0}); // the low byte
    // 0x10FFFF is the last Unicode code point, so this is the first value that has to be refused.
    EXPECT_EQ(Call("WriteChr", {3, 0x110000, 1}), ERR_WRONGUSAGE);
    // Two characters of UTF-8 are three bytes here, C3 A9 and "t". WriteBytes below counts bytes
    // instead, so 2 gives "xy".
    Ok("WriteString", {3, "\xC3\xA9t\xC3\xA9", 2, 1});
    EXPECT_EQ(Call("WriteString", {3, "abc", 4}), ERR_STRTOOSHORT);
    EXPECT_EQ(Call("WriteString", {3, "\xC3(", 0, 1}), ERR_INVALIDUTF8ARG);
    Ok("WriteBytes", {3, "xyz", 2});
    EXPECT_EQ(Call("WriteBytes", {3, "xyz", 4}), ERR_STRTOOSHORT);
    Ok("CloseFile", {3});
    // The refused calls in between have left no bytes behind, not even the part of "abc" that was
    // there.
    EXPECT_EQ(Read(Path("out")), "\xE2\x82\xAC\x41\xC3\xA9txy");
}

TEST_F(DosTest, LinesDropEveryCarriageReturn)
{
    Write("l", "one\r\ntw\ro\n\nlast");
    Ok("OpenFile", {1, Path("l")});
    // The third line is really empty, while the last "" is the end of the file. ReadLine reports
    // both alike, so a caller needs Eof to tell them apart. "last" is returned although no line
    // feed follows it.
    for (const char *expected : {"one", "two", "", "last", ""}) {
        Ok("ReadLine", {1});
        EXPECT_EQ(String(1), expected);
    }
    Ok("Eof", {1});
    EXPECT_EQ(Number(1), 1);
    // The same unbuffered.
    Ok("SetIOMode", {1});
    // The handle was opened while the mode was 0 and must go on working after the switch.
    Ok("Seek", {1, 0});
    Ok("ReadLine", {1});
    EXPECT_EQ(String(1), "one");
    Ok("SetIOMode", {0});
    EXPECT_EQ(Call("SetIOMode", {2}), ERR_WRONGUSAGE);

    Ok("OpenFile", {2, Path("w"), MODE_WRITE_});
    Ok("WriteLine", {2, "a"});
    // The setting acts on the next WriteLine, also for a handle that is already open: "a" ends in
    // "\n" and "b" in "\r\n".
    Ok("UseCarriageReturn", {1});
    Ok("WriteLine", {2, "b"});
    Ok("UseCarriageReturn", {0});
    Ok("CloseFile", {2});
    EXPECT_EQ(Read(Path("w")), "a\nb\r\n");
}

TEST_F(DosTest, SeekPositionsAndLengths)
{
    Write("s", "0123456789");
    Ok("OpenFile", {1, Path("s")});
    Ok("FileLength", {1});
    EXPECT_EQ(Number(1), 10);
    // The third argument of Seek is 0 for the current position, 1 for the start and 2 for the end;
    // without it the start is used. The plain -1 is a special case meaning the end of the file, so
    // one step back needs an explicit 0.
    Ok("Seek", {1, -1}); // EOF from the start: the end
    Ok("FilePos", {1});
    EXPECT_EQ(Number(1), 10);
    Ok("Seek", {1, -1, 0}); // one back from the current position
    Ok("ReadByte", {1});
    EXPECT_EQ(Number(1), '9');
    // Three back from the end of ten bytes is position 7.
    Ok("Seek", {1, -3, 2});
    Ok("ReadByte", {1});
    EXPECT_EQ(Number(1), '7');
    EXPECT_EQ(Call("Seek", {1, -5, 1}), ERR_SEEKFILE);
    EXPECT_EQ(Call("Seek", {1, 0, 7}), ERR_WRONGUSAGE);
}

TEST_F(DosTest, HandlesAutomaticIdsAndReplacement)
{
    Write("a", "A");
    Write("b", "B");
    // With nil as the id the command returns a light userdata that serves as the handle in later
    // calls.
    Ok("OpenFile", {nil, Path("a")});
    ASSERT_EQ(Type(1), VM_TLIGHTUSERDATA);
    void *handle = VmToUserdata(state, 1);
    Ok("ReadByte", {Arg::LightArg(handle)});
    EXPECT_EQ(Number(1), 'A');
    Ok("OpenFile", {5, Path("a")});
    // Reusing an id in use is not an error; reads through 5 now come from the second file.
    Ok("OpenFile", {5, Path("b")}); // the id's old handle goes first
    Ok("ReadByte", {5});
    EXPECT_EQ(Number(1), 'B');
    Ok("CloseFile", {Arg::LightArg(handle)});
    // A closed automatic handle gives a different code from a closed numeric id, which gives
    // ERR_FINDFILE below.
    EXPECT_EQ(Call("ReadByte", {Arg::LightArg(handle)}), ERR_FINDARRAY);
    Ok("CloseFile", {5});
    EXPECT_EQ(Call("ReadByte", {5}), ERR_FINDFILE);
    EXPECT_EQ(Call("CloseFile", {5}), ERR_FINDFILE);
}

TEST_F(DosTest, ErrorPathsOfEveryDirection)
{
    Write("r", "xyz");
    // The code follows the direction asked for: a failed open for reading is ERR_READFILE, one for
    // writing is ERR_WRITEFILE.
    EXPECT_EQ(Call("OpenFile", {1, Path("missing")}), ERR_READFILE);
    EXPECT_EQ(Call("OpenFile", {1, Path("no/dir/f"), MODE_WRITE_}), ERR_WRITEFILE);
    EXPECT_EQ(Call("OpenFile", {1, Path("r"), 1007}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("OpenFile", {1, ""}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("OpenFile", {1, std::string(1100, 'x')}), ERR_NAMETOOLONG);
    EXPECT_EQ(Call("OpenFile", {1, Path("r"), MODE_READ_, 3}), 1140); // a table is expected

    Ok("OpenFile", {1, Path("r")});
    Ok("OpenFile", {2, Path("w"), MODE_WRITE_});
    // 65 works as a number and as text, so one argument list suits all eight commands. Id 1 has to
    // be open, or the answer would be ERR_FINDFILE.
    for (const char *write : {"WriteByte", "WriteChr", "WriteShort", "WriteInt", "WriteFloat", "WriteString",
                              "WriteBytes", "WriteLine"})
        EXPECT_EQ(Call(write, {1, 65}), ERR_READONLY) << write;
    for (const char *read :
         {"ReadByte", "ReadChr", "ReadShort", "ReadInt", "ReadFloat", "ReadString", "ReadBytes", "ReadLine"})
        EXPECT_EQ(Call(read, {2}), ERR_WRITEONLY) << read;
    // The form with a count and UTF-8 has to check the direction as well.
    EXPECT_EQ(Call("ReadString", {2, 3, 1}), ERR_WRITEONLY);

    // Read and write on one handle.
    Ok("OpenFile", {3, Path("r"), MODE_READWRITE_});
    // Moves to the end so that the byte is added after "xyz". The later seek back and read must
    // see it without an explicit flush.
    Ok("Seek", {3, 0, 2});
    Ok("WriteByte", {3, '!'});
    Ok("Seek", {3, 0});
    Ok("ReadString", {3});
    EXPECT_EQ(String(1), "xyz!");
}

TEST_F(DosTest, AFullDiskIsReportedNeverLost)
{
    Ok("OpenFile", {1, "/dev/full", MODE_WRITE_});
    // This succeeds because the text is still in the buffer; the failure appears when the flush
    // hands it to the system.
    Ok("WriteString", {1, "buffered bytes"});
    EXPECT_EQ(Call("FlushFile", {1}), ERR_WRITE);
    Ok("OpenFile", {2, "/dev/full", MODE_WRITE_});
    Ok("WriteLine", {2, "pending"});
    // Closing writes what is pending, so it is the last chance to report the loss. The id is
    // released even then, as the second close shows.
    EXPECT_EQ(Call("CloseFile", {2}), ERR_WRITE);
    EXPECT_EQ(Call("CloseFile", {2}), ERR_FINDFILE); // closed all the same
}

// A refused seek is an error and the position stays where it was, in both I/O modes.
TEST_F(DosTest, RefusedSeeksKeepThePosition)
{
    Write("s", "0123456789");
    // 0 is buffered and 1 unbuffered. The mode is set before the file is opened, so each pass uses
    // one mode throughout.
    for (int io = 0; io <= 1; ++io) {
        SCOPED_TRACE(io);
        Ok("SetIOMode", {io});
        Ok("OpenFile", {1, Path("s")});
        Ok("ReadByte", {1}); // something read ahead
        Ok("Seek", {1, 4});
        // Each target lies before the start of the ten-byte file: 4 - 5 = -1, 10 - 11 = -1, and -3
        // counted from the start.
        const struct {
            double position;
            int mode;
        } beforeTheStart[] = {{-5, 0}, {-11, 2}, {-3, 1}};
        for (const auto &c : beforeTheStart) {
            EXPECT_EQ(Call("Seek", {1, c.position, c.mode}), ERR_SEEKFILE) << c.position << " " << c.mode;
            Ok("FilePos", {1});
            EXPECT_EQ(Number(1), 4);
        }
        // Further than the file system reaches: refused with the position kept, or taken with
        // nothing there to read; never a position told that the next read does not use.
        int code = Call("Seek", {1, 1e15});
        Ok("FilePos", {1});
        if (code == ERR_SEEKFILE) {
            EXPECT_EQ(Number(1), 4);
            // FilePos alone could repeat a stale number; reading "4" proves that the next read
            // really uses the position told.
            Ok("ReadByte", {1});
            EXPECT_EQ(Number(1), '4');
        } else {
            EXPECT_EQ(code, 0);
            // 1e15 is below 2^53, so a double holds it exactly and the comparison is safe from
            // rounding.
            EXPECT_EQ(Number(1), 1e15);
            EXPECT_EQ(Call("ReadByte", {1}), ERR_READ);
        }
        Ok("CloseFile", {1});
    }
    // The mode outlives the handle, so it is put back to buffered.
    Ok("SetIOMode", {0});
}

// Reading goes on when another program appends to the file.
TEST_F(DosTest, AFileThatGrowsIsNotAtItsEndEarly)
{
    Write("g", "ab");
    Ok("OpenFile", {1, Path("g")});
    Ok("ReadString", {1});
    EXPECT_EQ(String(1), "ab");
    Ok("Eof", {1});
    EXPECT_EQ(Number(1), 1);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes it,
    // so the three bytes are in the file before Eof looks again.
    std::ofstream(Path("g"), std::ios::app) << "cd\n";
    Ok("Eof", {1});
    EXPECT_EQ(Number(1), 0);
    // Two old bytes and "cd\n" make five, so the length is not the one from opening.
    Ok("FileLength", {1});
    EXPECT_EQ(Number(1), 5);
    // Reading resumes at offset 2, straight after "ab".
    Ok("ReadLine", {1});
    EXPECT_EQ(String(1), "cd");
    Ok("CloseFile", {1});
}

// Unbuffered writes go straight to the system: a full disk is the failure of that write.
TEST_F(DosTest, UnbufferedWritesReportAFullDiskAtOnce)
{
    Ok("SetIOMode", {1});
    Ok("OpenFile", {1, "/dev/full", MODE_WRITE_});
    for (const char *write : {"WriteByte", "WriteChr", "WriteShort", "WriteInt", "WriteFloat", "WriteString",
                              "WriteBytes", "WriteLine"})
        EXPECT_EQ(Call(write, {1, 65}), ERR_WRITE) << write;
    // Nothing is pending after the failed writes, so closing succeeds, unlike the buffered close
    // above that had to report the error.
    Ok("CloseFile", {1});
    Ok("SetIOMode", {0});
}

// In the call form that hands errors back as values, a path that is too long and text that
// is not UTF-8 come back as codes like every other failure; they do not end the script.
TEST_F(DosTest, OverlongPathsAndBadTextComeBackAsCodes)
{
    const std::string longPath(1100, 'p');
    // Where a command takes two paths, the other one names a file that does not exist. The length
    // of the path therefore has to be reported before the missing file.
    const struct {
        const char *command;
        std::vector<Arg> args;
    } calls[] = {
        {"Exists", {longPath}},
        {"HaveVolume", {longPath}},
        {"FileSize", {longPath}},
        {"IsDirectory", {longPath}},
        {"PathPart", {longPath}},
        {"GetVolumeName", {longPath}},
        {"GetVolumeInfo", {longPath, 1}},
        {"MakeDirectory", {longPath}},
        {"CRC32", {longPath}},
        {"MD5", {longPath}},
        {"GetFileAttributes", {longPath}},
        {"Rename", {longPath, "x"}},
        {"Rename", {Path("x"), longPath}},
        {"FileToString", {longPath}},
        {"StringToFile", {"x", longPath}},
        {"DefineVirtualFile", {longPath, 0, 1, "x"}},
        {"CompressFile", {longPath, Path("x")}},
        {"DecompressFile", {Path("x"), longPath}},
        {"DeleteFile", {longPath}},
        {"CopyFile", {longPath, Path("x")}},
        {"CopyFile", {Path("x"), Path("d"), longPath}},
        {"MoveFile", {Path("x"), longPath}},
        {"FileLines", {longPath}},
        {"DirectoryItems", {longPath}},
        {"OpenDirectory", {1, longPath}},
        {"OpenFile", {1, longPath}},
        {"ChangeDirectory", {longPath}},
    };
    for (const auto &call : calls)
        EXPECT_EQ(CodeOf(call.command, call.args), ERR_NAMETOOLONG) << call.command;

    Ok("OpenFile", {1, Path("u"), MODE_WRITE_});
    // The valid start "bad " must not reach the file either: the text is checked as a whole before
    // writing, as the final read shows.
    EXPECT_EQ(CodeOf("WriteString", {1, "bad \xff\xfe text", 0, 1}), ERR_INVALIDUTF8ARG);
    char message[256];
    // The number in the message counts the handle as argument 1 and the text as argument 2.
    EXPECT_STREQ(GetErrorText(ERR_INVALIDUTF8ARG, message, sizeof message),
                 "Invalid UTF-8 string in argument 2!");
    EXPECT_EQ(CodeOf("WriteString", {1, "caf\xc3\xa9", 0, 1}), 0);
    Ok("CloseFile", {1});
    EXPECT_EQ(Read(Path("u")), "caf\xc3\xa9");
}

// Writing to a read-only string file names the embedded file part, also when the message
// is shown after the file is gone (as at the end of a run).
TEST_F(DosTest, ARefusedStringFileIsNamedByItsFilePart)
{
    Ok("DefineVirtualFileFromString", {"fixed", "sub/ro.txt"});
    // The command returns the name under which the string file can be opened, and that name is
    // needed again to remove it.
    std::string name = String(1);
    EXPECT_EQ(Call("OpenFile", {1, name, MODE_WRITE_}), ERR_WRITEFILE);
    char message[256];
    EXPECT_STREQ(GetErrorText(ERR_WRITEFILE, message, sizeof message), "Cannot write to file ro.txt !");
    Ok("UndefineVirtualStringFile", {name});
    // The file is already undefined here, so the name in the message must have been kept when the
    // open failed and cannot be looked up now.
    EXPECT_STREQ(GetErrorText(ERR_WRITEFILE, message, sizeof message), "Cannot write to file ro.txt !");
}

TEST_F(DosTest, MemoryBlocksTravelThroughFileHandles)
{
    Write("m", "ABCDEFGH");
    // Memory blocks and files have separate ids, so block 1 and file 1 exist side by side.
    Ok("AllocMem", {1, 8});
    Ok("OpenFile", {1, Path("m")});
    // The arguments are file, block, byte count and offset in the block: "ABCD" lands at bytes 2
    // to 5. GetMemString takes the offset before the count.
    Ok("ReadMem", {1, 1, 4, 2});
    Ok("GetMemString", {1, 2, 4});
    EXPECT_EQ(String(1), "ABCD");
    Ok("OpenFile", {2, Path("copy"), MODE_WRITE_});
    Ok("WriteMem", {2, 1, 4, 2});
    EXPECT_EQ(Call("WriteMem", {1, 1, 4}), ERR_READONLY);
    EXPECT_EQ(Call("ReadMem", {2, 1, 4}), ERR_WRITEONLY);
    // An unknown file id is reported although block 1 exists.
    EXPECT_EQ(Call("ReadMem", {9, 1, 4}), ERR_FINDFILE);
    Ok("CloseFile", {2});
    EXPECT_EQ(Read(Path("copy")), "ABCD");
    // Four of the eight bytes were read above. A request for more than is left is an error, not a
    // shorter read.
    EXPECT_EQ(Call("ReadMem", {1, 1, 8}), ERR_READ); // only four bytes are left
}

TEST_F(DosTest, FileAttributesOfHandles)
{
    Write("f", "12345");
    Ok("OpenFile", {1, Path("f")});
    Ok("FileAttributes", {1});
    EXPECT_EQ(FieldNumber(1, "type"), 0);
    EXPECT_EQ(FieldNumber(1, "size"), 5);
    EXPECT_EQ(FieldNumber(1, "streaming"), 0);
    // VmRawGet replaces the pushed key with its value, so the time is on top of the stack and is
    // read at -1.
    lua_pushstring(state, "time");
    VmRawGet(state, 1);
    EXPECT_EQ(String(-1).size(), 20u);
}

TEST_F(DosTest, EveryHandleCommandRefusesAnUnknownHandle)
{
    // No file has been opened in this test, so 42 is unknown. The commands get just the id, yet
    // the handle is what they complain about.
    for (const char *command :
         {"CloseFile", "Eof", "ReadChr", "ReadByte", "ReadShort", "ReadInt", "ReadFloat", "ReadString",
          "ReadBytes", "ReadLine", "FilePos", "FileLength", "FlushFile", "FileAttributes"})
        EXPECT_EQ(Call(command, {42}), ERR_FINDFILE) << command;
    // These commands get a second argument, so that the unknown handle and not a missing value is
    // the cause.
    for (const char *command : {"WriteChr", "WriteByte", "WriteShort", "WriteInt", "WriteFloat",
                                "WriteString", "WriteBytes", "WriteLine", "Seek"})
        EXPECT_EQ(Call(command, {42, 1}), ERR_FINDFILE) << command;
    // Directory handles have their own error code.
    for (const char *command :
         {"CloseDirectory", "NextDirectoryEntry", "RewindDirectory", "CountDirectoryEntries"})
        EXPECT_EQ(Call(command, {42}), ERR_FINDDIR) << command;
    EXPECT_EQ(Call("GetDirectoryEntry", {42, "x"}), ERR_FINDDIR);
    EXPECT_EQ(Call("GetVolumeName", {""}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("GetVolumeInfo", {"", 1}), ERR_WRONGUSAGE);
    Ok("GetVolumeName", {"/"});
    EXPECT_EQ(String(1), "unimplemented");
    EXPECT_EQ(Call("OpenFile", {1}), ERR_MISSINGPARAMTR);
    // Id 1 is not open either, so the number of arguments is checked before the handle is looked
    // up.
    EXPECT_EQ(Call("Eof", {1, 2}), ERR_TOOMANYARGS);
}

} // namespace
