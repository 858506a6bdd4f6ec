// Linked mode. The payload record sits in initialised data where the linking step finds it
// by its marker; the linked plug-ins are written only into a folder this process made
// (mkdtemp, mode 0700), each file created exclusively, and shutdown deletes only those.
#include "kernel/applet/payload.h"

#include "common/bounded_strings.h"
#include "common/byte_order.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "kernel/errors/errors.h"
#include "kernel/process/player_records.h"
#include "kernel/process/process.h"
#include "kernel/process/settings.h"
#include "kernel/vfs/compress.h"
#include "kernel/vfs/vfs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Volatile so that no read of it is folded at compile time: the linking step patches the
// offset in the file.
extern "C" {
extern volatile unsigned char VxLinkedPayloadRecord[kPayloadRecordSize];
__attribute__((used)) volatile unsigned char VxLinkedPayloadRecord[kPayloadRecordSize] = {
    'Q', 'u', 'i', 'l', 'l', 'o', 'n', 'e', 'x', ' ', 'E', 'n', 't', 'e', 'r',  't',  'a',  'i',
    'n', 'm', 'e', 'n', 't', 0,   0,   0,   0,   0,   0,   0,   0,   0,   0xDE, 0xAD, 0xC0, 0xDE};
}

namespace
{

constexpr size_t kCopyBufferSize = 16384;
constexpr size_t kMaxEntryName = 255;

void RememberExtracted(const std::string &path)
{
    auto *node = static_cast<TempFileNode *>(MemAlloc(sizeof(TempFileNode), 1));
    auto *copy = static_cast<char *>(MemAlloc(path.size() + 1, 0));
    if (!node || !copy) {
        // Without a record the file could not be deleted at exit: remove it now.
        MemFree(node);
        MemFree(copy);
        unlink(path.c_str());
        return;
    }
    std::memcpy(copy, path.c_str(), path.size() + 1);
    node->path = copy;
    node->next = Player.extractedPlugins;
    Player.extractedPlugins = node;
}

ErrorCode MakePluginFolder()
{
    if (Player.tempPluginFolder[0]) return 0;
    std::string pattern = TempFolderPath();
    if (pattern.empty() || pattern.back() != '/') pattern += '/';
    pattern += "veltrixon.XXXXXX";
    if (pattern.size() >= sizeof Player.tempPluginFolder || !mkdtemp(pattern.data())) {
        SetErrorString(pattern.c_str());
        return ERR_WRITEFILE;
    }
    StrCopy(Player.tempPluginFolder, sizeof Player.tempPluginFolder, pattern.c_str());
    return 0;
}

// Creates the target exclusively: 1 with the descriptor, 0 when it exists already (a name
// listed twice), -1 on any other failure.
int CreateTarget(const std::string &path, int *descriptor)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) return errno == EEXIST ? 0 : -1;
    RememberExtracted(path);
    *descriptor = fd;
    return 1;
}

bool WriteAll(int fd, const uint8_t *bytes, size_t n)
{
    while (n > 0) {
        ssize_t written = write(fd, bytes, n);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        n -= static_cast<size_t>(written);
    }
    return true;
}

// A read that came back short: the end of the executable inside the payload means that
// it was cut short, anything else that it could not be read.
ErrorCode ShortRead(VfsFile *file)
{
    return VfsEof(file) ? ERR_UNEXPECTEDEOF : ERR_READ;
}

ErrorCode ReadEntryName(VfsFile *file, std::string &name)
{
    name.clear();
    for (;;) {
        int c = VfsReadChar(file);
        if (c < 0) return ShortRead(file);
        if (c == 0) return 0;
        if (name.size() >= kMaxEntryName) return ERR_READ;
        name += static_cast<char>(c);
    }
}

ErrorCode ReadU32(VfsFile *file, uint32_t *value)
{
    uint8_t b[4];
    if (VfsRead(file, b, 4) != 4) return ShortRead(file);
    *value = LoadBE32(b);
    return 0;
}

ErrorCode CopyPlainEntry(VfsFile *file, int fd, uint32_t size, uint8_t *buffer)
{
    while (size > 0) {
        size_t piece = size < kCopyBufferSize ? size : kCopyBufferSize;
        if (VfsRead(file, buffer, piece) != piece) return ShortRead(file);
        if (!WriteAll(fd, buffer, piece)) return ERR_WRITE;
        size -= static_cast<uint32_t>(piece);
    }
    return 0;
}

ErrorCode ExtractEntries(VfsFile *file, int64_t fileSize, bool compressed, uint8_t *buffer)
{
    std::string name;
    for (;;) {
        if (ErrorCode error = ReadEntryName(file, name)) return error;
        if (name.empty()) return 0;
        uint32_t size;
        if (ErrorCode error = ReadU32(file, &size)) return error;
        int64_t position = VfsSeek(file, 0, VFS_SEEK_CURRENT);
        if (position < 0) return ERR_READ;
        // An entry that runs past the end of the executable: the file was cut short.
        if (static_cast<int64_t>(size) > fileSize - position) return ERR_UNEXPECTEDEOF;
        if (!IsPlainEntryName(name.c_str())) {
            SetErrorString(name.c_str());
            return ERR_WRITEFILE;
        }
        if (ErrorCode error = MakePluginFolder()) return error;
        std::string target = std::string(Player.tempPluginFolder) + "/" + name + ".vxp";
        int fd = -1;
        int created = CreateTarget(target, &fd);
        if (created < 0) {
            SetErrorString(target.c_str());
            return ERR_WRITEFILE;
        }
        ErrorCode error = 0;
        if (created == 0) {
            // Listed twice: the first copy stays.
        } else if (compressed) {
            close(fd);
            fd = -1;
            error = InflateFile("PLPK", nullptr, target.c_str(), file, 0, nullptr, nullptr, nullptr, 0);
        } else {
            error = CopyPlainEntry(file, fd, size, buffer);
        }
        if (fd >= 0) {
            if (!error) fchmod(fd, 0755);
            if (close(fd) != 0 && !error) error = ERR_WRITE;
        } else if (created == 1 && !error) {
            chmod(target.c_str(), 0755);
        }
        if (error) return error;
        if (VfsSeek(file, position + size, VFS_SEEK_START) < 0) return ERR_READ;
    }
}

} // namespace

int IsPlainEntryName(const char *name)
{
    if (!name || !*name) return 0;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return 0;
    return std::strpbrk(name, "/\\") == nullptr;
}

uint8_t *CopyPayloadRecord()
{
    auto *copy = static_cast<uint8_t *>(MemAlloc(kPayloadRecordSize, 0));
    if (!copy) return nullptr;
    for (size_t i = 0; i < kPayloadRecordSize; ++i)
        copy[i] = VxLinkedPayloadRecord[i];
    return copy;
}

uint32_t ReadPayloadOffset()
{
    uint8_t *record = CopyPayloadRecord();
    if (!record) return kNoPayload;
    const uint8_t *b = record + kPayloadMarkerSize;
    uint32_t offset = LoadBE32(b);
    MemFree(record);
    return offset;
}

ErrorCode ExtractLinkedPlugins(CmdLineRecord *cmdline)
{
    VfsFile *file = VfsOpenFile(cmdline->executablePath, VFS_READ, nullptr);
    if (!file) {
        SetErrorString(cmdline->executablePath);
        return ERR_READFILE;
    }
    int64_t fileSize = VfsFileSize(file);
    char magic[4];
    if (Player.payloadOffset > fileSize || VfsSeek(file, Player.payloadOffset, VFS_SEEK_START) < 0 ||
        VfsRead(file, magic, 4) != 4 || std::memcmp(magic, "VXP!", 4) != 0) {
        // No plug-in list: the offset names the applet block itself.
        VfsCloseFile(file);
        return 0;
    }
    auto *buffer = static_cast<uint8_t *>(MemAlloc(kCopyBufferSize, 0));
    if (!buffer) {
        VfsCloseFile(file);
        return ERR_MEM;
    }
    uint32_t flags = 0;
    ErrorCode error = ReadU32(file, &flags);
    if (!error) error = ExtractEntries(file, fileSize, (flags & kPayloadCompressed) != 0, buffer);
    MemFree(buffer);
    if (!error) {
        int64_t position = VfsSeek(file, 0, VFS_SEEK_CURRENT);
        if (position < 0)
            error = ERR_READ;
        else
            Player.payloadOffset = position;
    }
    VfsCloseFile(file);
    // A payload that cannot be read is told with the executable that holds it; a plug-in
    // that cannot be written names its own target.
    if (error && error != ERR_MEM && error != ERR_WRITEFILE && error != ERR_WRITE)
        SetErrorFileLocation(cmdline->executablePath);
    return error;
}

void RemoveTempPluginFolder()
{
    TempFileNode *node = Player.extractedPlugins;
    while (node) {
        TempFileNode *next = node->next;
        unlink(node->path);
        MemFree(node->path);
        MemFree(node);
        node = next;
    }
    Player.extractedPlugins = nullptr;
    if (Player.tempPluginFolder[0]) rmdir(Player.tempPluginFolder);
    Player.tempPluginFolder[0] = 0;
}
