// The preferences engine: the "PRFS" records of one table, the file's path and its safe
// writing. No VM here; system_commands_prefs.cpp converts script tables.
#include "libs/system/preferences.h"

#include "kernel/errors/error_codes.h"
#include "common/bounded_strings.h"
#include "platform/os.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{

constexpr char kMagic[4] = {'P', 'R', 'F', 'S'};

void PutU32(std::string *out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(static_cast<char>((value >> shift) & 0xFF));
}

void PutDouble(std::string *out, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int shift = 56; shift >= 0; shift -= 8)
        out->push_back(static_cast<char>((bits >> shift) & 0xFF));
}

ErrorCode EncodeBytes(std::string *out, int tag, const std::string &bytes)
{
    if (bytes.size() > UINT32_MAX) return ERR_WRONGUSAGE;
    out->push_back(static_cast<char>(tag));
    PutU32(out, static_cast<uint32_t>(bytes.size()));
    out->append(bytes);
    return 0;
}

ErrorCode EncodeRecords(const PrefsValue &table, int depth, std::string *out)
{
    if (depth > kPrefsMaxDepth) return ERR_STACK;
    for (const PrefsPair &pair : table.pairs) {
        const PrefsValue &key = pair.key;
        if (key.kind == PrefsValue::Number) {
            out->push_back(PrefsValue::Number);
            PutDouble(out, key.number);
        } else if (key.kind == PrefsValue::String && key.bytes.size() <= kPrefsMaxKeyLength) {
            EncodeBytes(out, PrefsValue::String, key.bytes);
        } else {
            return ERR_WRONGUSAGE;
        }
        const PrefsValue &value = pair.value;
        switch (value.kind) {
        case PrefsValue::Number:
            out->push_back(PrefsValue::Number);
            PutDouble(out, value.number);
            break;
        case PrefsValue::String:
        case PrefsValue::Function:
            if (ErrorCode error = EncodeBytes(out, value.kind, value.bytes)) return error;
            break;
        case PrefsValue::Table:
            out->push_back(PrefsValue::Table);
            if (ErrorCode error = EncodeRecords(value, depth + 1, out)) return error;
            break;
        }
    }
    out->push_back(0);
    return 0;
}

// Reads records from a bounded buffer; every length is checked against what is left.
class Reader
{
  public:
    Reader(const unsigned char *data, size_t size) : p_(data), end_(data + size) {}

    ErrorCode Records(PrefsValue *table, int depth)
    {
        if (depth > kPrefsMaxDepth) return ERR_FILEFORMAT;
        table->kind = PrefsValue::Table;
        for (;;) {
            int tag;
            if (ErrorCode error = Byte(&tag)) return error;
            if (tag == 0) return 0;
            PrefsPair pair;
            if (tag == PrefsValue::Number) {
                if (ErrorCode error = Double(&pair.key.number)) return error;
                // Such a key cannot index a table.
                if (std::isnan(pair.key.number)) return ERR_FILEFORMAT;
            } else if (tag == PrefsValue::String) {
                pair.key.kind = PrefsValue::String;
                if (ErrorCode error = Bytes(&pair.key.bytes, kPrefsMaxKeyLength)) return error;
            } else {
                return ERR_FILEFORMAT;
            }
            if (ErrorCode error = Value(&pair.value, depth)) return error;
            table->pairs.push_back(std::move(pair));
        }
    }

  private:
    ErrorCode Value(PrefsValue *value, int depth)
    {
        int tag;
        if (ErrorCode error = Byte(&tag)) return error;
        switch (tag) {
        case PrefsValue::Number:
            value->kind = PrefsValue::Number;
            return Double(&value->number);
        case PrefsValue::String:
        case PrefsValue::Function:
            value->kind = static_cast<PrefsValue::Kind>(tag);
            return Bytes(&value->bytes, SIZE_MAX);
        case PrefsValue::Table:
            return Records(value, depth + 1);
        default:
            return ERR_FILEFORMAT;
        }
    }

    ErrorCode Byte(int *out)
    {
        if (p_ >= end_) return ERR_READ;
        *out = *p_++;
        return 0;
    }

    ErrorCode Double(double *out)
    {
        if (end_ - p_ < 8) return ERR_READ;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = bits << 8 | p_[i];
        p_ += 8;
        std::memcpy(out, &bits, sizeof bits);
        return 0;
    }

    ErrorCode Bytes(std::string *out, size_t limit)
    {
        if (end_ - p_ < 4) return ERR_READ;
        uint32_t length = static_cast<uint32_t>(p_[0]) << 24 | static_cast<uint32_t>(p_[1]) << 16 |
                          static_cast<uint32_t>(p_[2]) << 8 | p_[3];
        p_ += 4;
        if (length > limit) return ERR_WRONGUSAGE;
        if (static_cast<size_t>(end_ - p_) < length) return ERR_READ;
        out->assign(reinterpret_cast<const char *>(p_), length);
        p_ += length;
        return 0;
    }

    const unsigned char *p_;
    const unsigned char *end_;
};

// The path as the file system names it.
bool SystemPath(const char *path, std::string *out)
{
    char buffer[4096];
    if (!OsToSystemPath(path, buffer, sizeof buffer, 1)) return false;
    *out = buffer;
    return true;
}

} // namespace

ErrorCode EncodePrefs(const PrefsValue &table, std::string *out)
{
    out->assign(kMagic, sizeof kMagic);
    return EncodeRecords(table, 0, out);
}

ErrorCode DecodePrefs(const void *data, size_t size, PrefsValue *table)
{
    *table = PrefsValue{};
    table->kind = PrefsValue::Table;
    if (size < sizeof kMagic) return ERR_READ;
    if (std::memcmp(data, kMagic, sizeof kMagic) != 0) return ERR_FILEFORMAT;
    Reader reader(static_cast<const unsigned char *>(data) + sizeof kMagic, size - sizeof kMagic);
    return reader.Records(table, 0);
}

ErrorCode BuildPrefsPath(const char *folder, const char *identifier, char *buffer, size_t size)
{
    if (!identifier || !*identifier || std::strcmp(identifier, ".") == 0 ||
        std::strcmp(identifier, "..") == 0 || std::strpbrk(identifier, "/\\"))
        return ERR_WRONGUSAGE;
    if (!StrCopy(buffer, size, folder) || !AddPathPart(buffer, identifier, size)) return ERR_WRONGUSAGE;
    return 0;
}

ErrorCode ReadPrefsBytes(const char *path, std::string *out)
{
    out->clear();
    std::string system;
    int fd = SystemPath(path, &system) ? open(system.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd >= 0) {
        char chunk[65536];
        ssize_t n;
        while ((n = read(fd, chunk, sizeof chunk)) > 0)
            out->append(chunk, static_cast<size_t>(n));
        close(fd);
        if (n == 0) return 0;
    }
    return ERR_READFILE;
}

ErrorCode WritePrefsBytes(const char *path, const std::string &bytes)
{
    std::string target;
    if (!SystemPath(path, &target)) return ERR_WRITEFILE;
    std::string temporary = target + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) return ERR_WRITEFILE;
    const char *p = bytes.data();
    size_t left = bytes.size();
    bool ok = true;
    while (ok && left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (ok && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (ok && rename(temporary.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) {
        unlink(temporary.c_str());
        return ERR_WRITEFILE;
    }
    return 0;
}

void DeletePrefsFile(const char *path)
{
    OsDeleteFile(path);
}
