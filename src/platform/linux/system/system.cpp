// System queries: the executable and its folder, XDG folders and the preferences folder,
// physical memory, the Ethernet address, the beep, and the services this platform lacks
// (notifications, message ports).
#include "platform/linux/os_linux.h"

#include "common/bounded_strings.h"
#include "kernel/errors/errors.h"
#include "platform/files.h"
#include "platform/system.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Reads the link once, on the first call; the local static keeps the result for the life of the
// process, and an empty string from a failed read is kept in the same way.
std::string ExecutablePath()
{
    // The program a process runs never changes, and a start asks for it three times.
    static const std::string path = [] {
        char link[PATH_MAX + 1];
        // readlink writes no terminating zero, so the string is built from the returned length.
        ssize_t length = readlink("/proc/self/exe", link, PATH_MAX);
        return length <= 0 ? std::string() : std::string(link, static_cast<size_t>(length));
    }();
    return path;
}

// HOME counts only when it is an absolute path; otherwise the user database decides. Empty when
// neither gives a folder, which callers have to expect.
std::string HomeFolder()
{
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    passwd entry, *found = nullptr;
    char text[4096];
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested. The
    // entry's strings lie in the local text buffer; returning a std::string copies them before it
    // goes away.
    if (getpwuid_r(getuid(), &entry, text, sizeof text, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return std::string();
}

// An XDG base directory: the variable when it holds an absolute path, else the default
// below the home folder.
std::string XdgFolder(const char *variable, const char *fallback)
{
    const char *value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    std::string home = HomeFolder();
    // An unknown home stays empty instead of turning into a path below the root such as
    // "/.config".
    return home.empty() ? std::string() : home + "/" + fallback;
}

// The first folder of an XDG search list, or its default.
std::string XdgFirstOf(const char *variable, const char *fallback)
{
    const char *value = std::getenv(variable);
    // "/a:/b" gives "/a". Only the start of the list is checked: when it is not absolute the
    // default is taken, and later entries are not tried.
    if (value && value[0] == '/') {
        const char *colon = std::strchr(value, ':');
        return colon ? std::string(value, colon) : std::string(value);
    }
    return fallback;
}

bool IsDirectory(const std::string &path)
{
    struct stat status;
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// XDG_DOCUMENTS_DIR of the user-dirs file ("$HOME/..." or an absolute path).
std::string DocumentsFolder()
{
    std::string home = HomeFolder();
    std::string config = XdgFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs";
    // The "e" flag closes the descriptor on exec, so a program started meanwhile by another thread
    // does not inherit it.
    if (FILE *file = std::fopen(config.c_str(), "re")) {
        char line[2048];
        std::string found;
        while (std::fgets(line, sizeof line, file)) {
            const char key[] = "XDG_DOCUMENTS_DIR=\"";
            if (std::strncmp(line, key, sizeof key - 1) != 0) continue;
            // sizeof key counts the terminating zero, hence the - 1. A line
            // XDG_DOCUMENTS_DIR="$HOME/Docs" leaves $HOME/Docs" here; the cut at the quote and the
            // swap of the first five characters for a home of /home/u give /home/u/Docs.
            std::string value = line + sizeof key - 1;
            size_t quote = value.find('"');
            if (quote == std::string::npos) continue;
            value.resize(quote);
            if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
            // A later matching line replaces an earlier one, and a relative value is passed over.
            if (!value.empty() && value[0] == '/') found = value;
        }
        std::fclose(file);
        if (IsDirectory(found)) return found;
    }
    std::string fallback = home + "/Documents";
    return IsDirectory(fallback) ? fallback : std::string();
}

// The user database comes first and USER second, the reverse of HomeFolder; empty when both fail.
std::string UserName()
{
    passwd entry, *found = nullptr;
    char text[4096];
    if (getpwuid_r(getuid(), &entry, text, sizeof text, &found) == 0 && found && found->pw_name)
        return found->pw_name;
    const char *user = std::getenv("USER");
    return user ? user : "";
}

std::string TemporaryFolder()
{
    const char *value = std::getenv("TMPDIR");
    std::string folder = value && value[0] == '/' ? value : "/tmp";
    // Creates only the last level, and a failure is not reported here: OsGetSystemFolder tests the
    // folder again before handing it out.
    if (!IsDirectory(folder)) mkdir(folder.c_str(), 0700);
    return folder;
}

// Creates each missing folder of an absolute path with mode 0700 (as XDG asks).
void MakeFolders(const std::string &path)
{
    // Starts at 1 to step over the root slash, and runs to path.size() so that the last part is
    // made too: "/home/u/.config" tries "/home", "/home/u", then the whole path.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/') {
            std::string prefix = path.substr(0, at);
            if (!IsDirectory(prefix)) mkdir(prefix.c_str(), 0700);
        }
    }
}

} // namespace

void OsGetExecutablePath(char *buffer, size_t size, int keepUtf8)
{
    if (!OsSystemToRuntimePath(ExecutablePath().c_str(), buffer, size, keepUtf8) && size > 0) buffer[0] = 0;
}

void OsGetBundlePath(char *buffer, size_t size, int keepUtf8)
{
    std::string path = ExecutablePath();
    size_t slash = path.rfind('/');
    // "/usr/bin/tool" has its last slash at 8 and becomes "/usr/bin"; for "/tool" the minimum of 1
    // keeps the root slash.
    path.resize(slash == std::string::npos ? 0 : std::max<size_t>(slash, 1));
    if (!OsSystemToRuntimePath(path.c_str(), buffer, size, keepUtf8) && size > 0) buffer[0] = 0;
}

int OsGetResourcesPath(char *buffer, size_t size, int keepUtf8)
{
    OsGetBundlePath(buffer, size, keepUtf8);
    // The size is tested first because a buffer of size 0 has no first byte to read.
    return size > 0 && buffer[0] != 0;
}

void OsGetBundleArguments(int argc, char **argv, char *buffer, size_t size)
{
    if (size > 0) buffer[0] = 0;
}

// Returns 1 for a known kind even when its folder does not exist; the caller tells that case by
// the empty buffer. 0 means an unknown kind.
int OsGetSystemFolder(int kind, char *buffer, size_t size)
{
    if (size > 0) buffer[0] = 0;
    std::string folder;
    switch (kind) {
    case OS_FOLDER_APPLICATIONS:
        folder = "/usr/share/applications";
        break;
    case OS_FOLDER_USER_APPDATA:
        folder = XdgFolder("XDG_DATA_HOME", ".local/share");
        break;
    case OS_FOLDER_SHARED_APPDATA:
        folder = XdgFirstOf("XDG_DATA_DIRS", "/usr/local/share");
        break;
    case OS_FOLDER_DOCUMENTS:
        folder = DocumentsFolder();
        break;
    case OS_FOLDER_HOME:
        folder = HomeFolder();
        break;
    // A user name is no path, so it returns before the directory test below.
    case OS_FOLDER_USER_NAME:
        OsUtf8ToRuntime(UserName().c_str(), buffer, size, 0);
        return 1;
    case OS_FOLDER_TEMPORARY:
        folder = TemporaryFolder();
        break;
    default:
        return 0;
    }
    if (!IsDirectory(folder)) return 1;
    OsSystemToRuntimePath(folder.c_str(), buffer, size, 0);
    return 1;
}

int OsGetPreferencesFolder(char *buffer, size_t size)
{
    std::string base = XdgFolder("XDG_CONFIG_HOME", ".config");
    if (size > 0) buffer[0] = 0;
    if (base.empty()) return OS_ERR_CREATE_DIR;
    MakeFolders(base);
    if (!OsSystemToRuntimePath(base.c_str(), buffer, size, 0)) return OS_ERR_CREATE_DIR;
    int result = 0;
    for (const char *part : {"Quillonex", "Veltrixon", "Preferences"}) {
        if (!AddPathPart(buffer, part, size)) {
            SetErrorString(buffer);
            return OS_ERR_CREATE_DIR;
        }
        // The buffer holds runtime text while stat needs the system's bytes, so the path is
        // converted back for each test; OsMakeDir takes the runtime form.
        std::string utf8 = OsRuntimeToUtf8(buffer, 0);
        // Each pass overwrites the result, so the caller gets that of the innermost folder; one
        // that already exists counts as 0.
        result = IsDirectory(utf8) ? 0 : OsMakeDir(buffer);
    }
    return result;
}

uint64_t OsPhysicalMemory()
{
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    // Both factors are widened before multiplying, so a 32-bit long cannot overflow: 4194304 pages
    // of 4096 bytes give 17179869184.
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

// The buffer needs 18 bytes: 17 characters and the zero. It is left untouched when no address is
// found, and the return value is 0 either way, so the caller must preset it.
int OsGetMACAddress(char *buffer)
{
    DIR *folder = opendir("/sys/class/net");
    if (!folder) return 0;
    std::vector<std::string> names;
    while (dirent *entry = readdir(folder)) {
        if (entry->d_name[0] != '.' && std::strcmp(entry->d_name, "lo") != 0) names.push_back(entry->d_name);
    }
    closedir(folder);
    // readdir promises no order; sorting makes the choice below repeatable.
    std::sort(names.begin(), names.end());

    // The primary Ethernet interface: the first (by name) with hardware behind it,
    // else the first Ethernet-type interface at all; never an all-zero address.
    std::string chosen[2];
    for (const std::string &name : names) {
        std::string base = "/sys/class/net/" + name;
        int type = 0;
        unsigned bytes[6];
        char text[64] = {0};
        if (FILE *file = std::fopen((base + "/type").c_str(), "re")) {
            if (std::fscanf(file, "%d", &type) != 1) type = 0;
            std::fclose(file);
        }
        if (type != 1) continue;
        if (FILE *file = std::fopen((base + "/address").c_str(), "re")) {
            if (!std::fgets(text, sizeof text, file)) text[0] = 0;
            std::fclose(file);
        }
        // An unreadable address file leaves the text empty, which fails this count and skips the
        // interface.
        if (std::sscanf(text, "%x:%x:%x:%x:%x:%x", &bytes[0], &bytes[1], &bytes[2], &bytes[3], &bytes[4],
                        &bytes[5]) != 6)
            continue;
        bool zero = true;
        for (unsigned byte : bytes)
            zero = zero && (byte & 0xFF) == 0;
        if (zero) continue;
        char formatted[18];
        std::snprintf(formatted, sizeof formatted, "%02X:%02X:%02X:%02X:%02X:%02X", bytes[0] & 0xFF,
                      bytes[1] & 0xFF, bytes[2] & 0xFF, bytes[3] & 0xFF, bytes[4] & 0xFF, bytes[5] & 0xFF);
        // Slot 0 is for interfaces with a device entry, slot 1 for the rest, and the first name
        // keeps its slot. With a0 lacking the entry and b0 having it, b0 is reported although a0
        // sorts first.
        bool hardware = access((base + "/device").c_str(), F_OK) == 0;
        std::string &slot = chosen[hardware ? 0 : 1];
        if (slot.empty()) slot = formatted;
    }
    const std::string &address = chosen[0].empty() ? chosen[1] : chosen[0];
    if (!address.empty()) std::memcpy(buffer, address.c_str(), address.size() + 1);
    return 0;
}

void OsBeep()
{
    // The least alert without a sound device: the terminal bell, when there is a terminal.
    if (isatty(STDOUT_FILENO)) {
        ssize_t written = write(STDOUT_FILENO, "\a", 1);
        (void)written;
    }
}

// Shows nothing and returns 0, so a script calling it carries on without an error.
int OsShowNotification(const char *title, const char *text, const char *icon, int timeout, int noSound, int x,
                       int y)
{
    return 0;
}

int OsCreatePort(const char *name)
{
    return OS_ERR_CREATE_PORT;
}

// Fails for every name, in step with OsCreatePort, which never makes a port; the name becomes the
// error text.
int OsSendPortMessage(const char *portName, const char *message)
{
    SetErrorString(portName);
    return OS_ERR_PORT_NOT_FOUND;
}

// Null means no message is waiting, which always holds here.
void *OsGetPortMessage()
{
    return nullptr;
}
