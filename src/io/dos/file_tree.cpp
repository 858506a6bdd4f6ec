// Copying, moving and deleting trees over directory descriptors.
#include "io/dos/file_tree.h"

#include "io/dos/paths.h"

#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "kernel/vfs/vfs.h"
#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// Each level of a walk holds two descriptors; deeper trees are refused rather than running
// out of them.
constexpr int kMaxDepth = 256;
// Without a progress callback the piece size is not seen, so larger pieces save calls.
constexpr size_t kFastPiece = 1u << 20;
// Returned inside the walk when the callback aborted; the command then ends without error.
constexpr int kAborted = -1;

// Puts exactly one separator between the parts when the directory ends in at most one: "/a" and
// "b" give "/a/b", "/" and "b" give "/b". An empty directory gives the bare name, which stays
// relative.
std::string Join(const std::string &directory, const char *name)
{
    if (directory.empty()) return name;
    if (directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

// The system form of a path (encoding, separators); false when it does not fit.
bool SystemPath(const char *path, std::string *out)
{
    char buffer[kDosPathSize];
    if (!OsToSystemPath(path, buffer, sizeof buffer, 1)) return false;
    *out = buffer;
    return true;
}

// Lists the whole directory before the caller touches it, so entries made or deleted during the
// walk cannot disturb the scan.
bool ReadEntries(int directory, std::vector<std::string> *names)
{
    // closedir also closes the descriptor it was built on, so the scan gets a duplicate and the
    // caller's stays open. The two share one read position: after this call the caller's
    // descriptor stands at the end, and a second listing through it would find nothing.
    int copy = dup(directory);
    if (copy < 0) return false;
    DIR *scan = fdopendir(copy);
    if (!scan) {
        close(copy);
        return false;
    }
    while (dirent *entry = readdir(scan)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names->emplace_back(entry->d_name);
    }
    closedir(scan);
    return true;
}

// The real path a path would have: existing parts resolved through their links, the parts
// that do not exist yet appended as written.
std::string ResolveLoosely(const std::string &path)
{
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        char current[PATH_MAX];
        if (!getcwd(current, sizeof current)) return std::string();
        absolute = std::string(current) + "/" + absolute;
    }
    // Example: /a/link points to /b, and the path is /a/link/new/../x with no "new" there. The
    // parts give /a, then /b, then /b/new as written; ".." cuts that back to /b, and the result is
    // /b/x.
    std::string resolved = "/";
    bool real = true;
    size_t at = 0;
    while (at < absolute.size()) {
        size_t end = absolute.find('/', at);
        if (end == std::string::npos) end = absolute.size();
        std::string part = absolute.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (real) {
            std::string candidate = Join(resolved, part.c_str());
            if (char *found = realpath(candidate.c_str(), nullptr)) {
                resolved = found;
                std::free(found);
                continue;
            }
            // Below a part that does not exist nothing else can exist, so from here on the parts
            // are handled as text only.
            real = false;
        }
        if (part == "..") {
            size_t slash = resolved.rfind('/');
            // When the only slash left is the leading one it is kept, so ".." at the root stays at
            // "/".
            resolved.erase(slash == 0 ? 1 : slash);
        } else {
            resolved = Join(resolved, part.c_str());
        }
    }
    return resolved;
}

// Whether inner is outer or lies below it.
bool IsWithin(const std::string &inner, const std::string &outer)
{
    if (inner == outer) return true;
    // The root already ends in the separator that the test below looks for behind outer, so it
    // needs its own case.
    if (outer == "/") return true;
    // The character after the common start must be a separator: /a/bc begins with /a/b but does
    // not lie in it.
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
           inner[outer.size()] == '/';
}

// A source of CopyOne: an entry of a directory, or a file of the file layer.
struct Source {
    // A platform source is addressed by directory and name, with status filled by the caller. A
    // layer source leaves these three at their defaults and is recognized by a non-null file; its
    // opener also closes it.
    int directory = AT_FDCWD;
    const char *name = nullptr; // relative to directory
    std::string full;           // for the callback and messages
    struct stat status {
    };
    VfsFile *file = nullptr;     // a virtual source, already open
    const char *entry = nullptr; // the name a directory adapter gave it
};

// A name from a directory adapter is outside data: it must stay one part inside the
// destination.
bool IsPlainEntryName(const char *name)
{
    return *name && !std::strchr(name, '/') && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// Carries one delete, copy or move. The walking methods return 0 to go on (also for an entry that
// was skipped), kAborted, or an error code whose path Fail has recorded; a caller stops at the
// first nonzero code and passes it up. With move_ set, a source entry is deleted once its copy is
// in place. The options are held by reference and must outlive the object.
class Walker
{
  public:
    Walker(const TreeOptions &options, bool move) : options_(options), move_(move) {}

    // The one place where kAborted becomes 0, so it must be the last step of an operation;
    // returning a walk's code directly would let the internal value out.
    TreeResult Finish(int code)
    {
        if (code == kAborted) code = 0;
        result_.error = code;
        if (!code) result_.errorPath.clear();
        return result_;
    }

    // Returns the code it is given, so a failing step can record and return in one statement. An
    // empty path means there is none to report.
    int Fail(int code, const std::string &path)
    {
        result_.errorPath = path;
        return code;
    }

    // Only a result of 1 is a match. A malformed list gives a negative number; DeleteTree and
    // CopyTree refuse such a list before they start.
    bool Matches(const char *name) const
    {
        return !options_.patterns || MatchPatternList(options_.patterns, name) == 1;
    }
    // Patterns normally select files only, and directories are entered whatever their name, so
    // that matches deeper down are found. With filterDirectories a directory must match as well,
    // or its whole subtree is left out.
    bool EntersDirectory(const char *name) const
    {
        return !options_.patterns || !options_.filterDirectories || Matches(name);
    }

    // 0 with the answer, kAborted when the user quits, or the callback's error as it is.
    int Ask(const TreeStep &step, double *answer)
    {
        *answer = 0;
        // There is no test for an absent callback here: callers check options_.ask first and
        // decide themselves what happens without one.
        int error = options_.ask(options_.context, step, answer);
        return error == kTreeQuit ? kAborted : error;
    }

    // Removes one file, link or already emptied directory. The patterns apply to directories here
    // too, so one that does not match stays after its contents were treated, and that is no error.
    int DeleteOne(int directory, const char *name, const std::string &full, const struct stat &status)
    {
        if (!Matches(GetFilePart(name))) return 0;
        bool isDirectory = S_ISDIR(status.st_mode);
        // A link's own mode says nothing about protection, so links are exempt. For the rest a
        // missing owner write bit means protected; without a callback nobody can agree to the
        // deletion, and the entry is skipped quietly.
        if (!S_ISLNK(status.st_mode) && !(status.st_mode & S_IWUSR)) {
            if (!options_.ask) return 0;
            TreeStep step{TREE_DELETE_UNPROTECT, move_ ? 0 : 1, full.c_str(), nullptr, nullptr, 0, 0};
            double answer;
            if (int error = Ask(step, &answer)) return error;
            // In this step -1 aborts, 0 keeps the entry and other numbers go on with the deletion.
            if (answer == -1) return kAborted;
            if (answer == 0) return 0;
            // A failure here is not reported by itself; the unlinkat below decides whether the
            // deletion worked.
            fchmodat(directory, name, isDirectory ? 0755 : 0644, 0);
        }
        if (options_.ask) {
            TreeStep step{TREE_DELETE, move_ ? 2 : 0, full.c_str(), nullptr, nullptr, 0, 0};
            double answer;
            if (int error = Ask(step, &answer)) return error;
            // The answers differ from the unprotect step: here 1 aborts, and the rest, including
            // 0, deletes.
            if (answer == 1) return kAborted;
        }
        // unlinkat removes a directory only with AT_REMOVEDIR, and only when it is empty. A
        // directory that still holds a skipped entry therefore ends in ERR_DELETEFILE.
        if (unlinkat(directory, name, isDirectory ? AT_REMOVEDIR : 0) != 0) return Fail(ERR_DELETEFILE, full);
        return 0;
    }

    // Empties the directory depth first and then removes it, unless contentsOnly is set. Both
    // contentsOnly and follow can be true only for the top; the recursion passes false for them.
    int DeleteDirectory(int parent, const char *name, const std::string &full, bool contentsOnly, bool follow,
                        int depth)
    {
        if (depth > kMaxDepth) return Fail(ERR_NAMETOOLONG, full);
        // Below the top O_NOFOLLOW makes the open fail if the entry was swapped for a link after
        // it was examined, so the deletion cannot wander out of the tree.
        int directory = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
        if (directory < 0) return Fail(ERR_LOCK2, full);
        std::vector<std::string> names;
        int error = ReadEntries(directory, &names) ? 0 : Fail(ERR_LOCK2, full);
        for (const std::string &entry : names) {
            if (error) break;
            struct stat status;
            // An entry that has vanished since the listing, perhaps through the callback, is
            // passed over.
            if (fstatat(directory, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
            std::string child = Join(full, entry.c_str());
            // The status is that of the entry itself, so a link to a directory is not a directory
            // here: the link is deleted and its target is not entered.
            if (S_ISDIR(status.st_mode)) {
                if (EntersDirectory(entry.c_str()))
                    error = DeleteDirectory(directory, entry.c_str(), child, false, false, depth + 1);
            } else {
                error = DeleteOne(directory, entry.c_str(), child, status);
            }
        }
        close(directory);
        if (error || contentsOnly) return error;
        struct stat status;
        // Read again after the contents are gone, because DeleteOne decides by the current type
        // and mode.
        if (fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return Fail(ERR_DELETEFILE, full);
        return DeleteOne(parent, name, full, status);
    }

    // Copies one entry that is not a directory. The order matters: name and identity are checked
    // first, then the callback is asked, then the data is written, and only then does the old
    // destination give way and, in a move, the source go.
    int CopyOne(Source &source, int destination, const std::string &destinationPath, const char *newName)
    {
        const char *sourceName = source.entry  ? source.entry
                                 : source.file ? GetDisplayFilePart(source.full.c_str())
                                               : GetFilePart(source.name);
        // The patterns are compared with the source's own name, not with the new name it may get.
        if (!Matches(sourceName)) return 0;
        const char *name = newName ? newName : sourceName;
        std::string target = Join(destinationPath, name);
        // The name must be a single part. Something like "a/b" or ".." would lead away from the
        // opened destination folder.
        if (!*name || std::strchr(name, '/') || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            return Fail(ERR_WRONGUSAGE, std::string());

        struct stat existing;
        bool exists = fstatat(destination, name, &existing, AT_SYMLINK_NOFOLLOW) == 0;
        if (exists) {
            // The same file under another name (a link, "..") would be destroyed by its copy.
            struct stat followed;
            bool same = !source.file && existing.st_dev == source.status.st_dev &&
                        existing.st_ino == source.status.st_ino;
            // The test above finds the source itself or a hard link to it; this one follows the
            // destination, which finds a symbolic link pointing at the source. A layer source has
            // no device and inode to compare.
            if (!source.file && fstatat(destination, name, &followed, 0) == 0 &&
                followed.st_dev == source.status.st_dev && followed.st_ino == source.status.st_ino)
                same = true;
            if (same) return Fail(ERR_WRONGUSAGE, std::string());
            // A file does not replace a directory, whatever the callback would say, so it is not
            // asked.
            if (S_ISDIR(existing.st_mode)) return Fail(ERR_WRITEFILE, target);
            if (options_.ask) {
                TreeStep step{TREE_COPY_OVERWRITE, 1, nullptr, source.full.c_str(), target.c_str(), 0, 0};
                double answer;
                if (int error = Ask(step, &answer)) return error;
                if (answer == -1) return kAborted;
                // Returning here also passes by the deletion at the end, so in a move a file that
                // was not copied keeps its source.
                if (answer == 0) return 0;
            }
            // No mode change follows a yes: the rename below replaces the directory entry, for
            // which the old file's own write bit does not matter. Without a callback a protected
            // destination is left alone.
            if (!S_ISLNK(existing.st_mode) && !(existing.st_mode & S_IWUSR)) {
                if (!options_.ask) return 0;
                TreeStep step{TREE_COPY_UNPROTECT, 2, nullptr, nullptr, target.c_str(), 0, 0};
                double answer;
                if (int error = Ask(step, &answer)) return error;
                if (answer == -1) return kAborted;
                if (answer == 0) return 0;
            }
        }

        // An existing destination is replaced only by a complete copy: the copy goes to a
        // new name beside it first.
        std::string writeName = name;
        // Without an existing destination the final name is written directly, as there is nothing
        // to preserve.
        if (exists) writeName = TemporaryName(destination, name);
        if (writeName.empty()) return Fail(ERR_WRITEFILE, target);

        int error = 0;
        if (!source.file && S_ISLNK(source.status.st_mode))
            error = CopyLink(source, destination, writeName.c_str(), target);
        else if (!source.file && !S_ISREG(source.status.st_mode))
            error = CopySpecial(source, destination, writeName.c_str(), target);
        else
            error = CopyData(source, destination, writeName.c_str(), target);
        // Both names are in the same folder, so the rename swaps the new file in as one step. If
        // it fails, the finished copy is removed and the old destination is still there.
        if (!error && exists && renameat(destination, writeName.c_str(), destination, name) != 0) {
            unlinkat(destination, writeName.c_str(), 0);
            error = Fail(ERR_WRITEFILE, target);
        }
        if (error) return error;
        if (move_ && !source.file) {
            struct stat status;
            // The status is read again, since a callback may have changed the source during the
            // copy. DeleteOne then asks its own questions, so the source can still stay behind.
            if (fstatat(source.directory, source.name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                return Fail(ERR_DELETEFILE, source.full);
            return DeleteOne(source.directory, source.name, source.full, status);
        }
        return 0;
    }

    // Copies the contents and recurses. At the top they go straight into the folder behind
    // destinationParent; below it a folder named after the source is made first.
    int CopyDirectory(int sourceParent, const char *sourceName, const std::string &sourcePath, bool follow,
                      int destinationParent, const std::string &destinationPath, bool topLevel, int depth)
    {
        if (depth > kMaxDepth) return Fail(ERR_NAMETOOLONG, sourcePath);
        int source =
            openat(sourceParent, sourceName, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
        if (source < 0) return Fail(ERR_LOCK2, sourcePath);
        std::string target = destinationPath;
        int destination;
        if (topLevel) {
            // A duplicate, so that the close at the end is right in both cases and the caller
            // keeps its own descriptor.
            destination = dup(destinationParent);
        } else {
            target = Join(destinationPath, sourceName);
            // The folder stays private and writable while it is filled; its real mode comes at the
            // end. One that exists already is merged into.
            if (mkdirat(destinationParent, sourceName, 0700) != 0 && errno != EEXIST) {
                close(source);
                return Fail(ERR_CREATEDIR, target);
            }
            // An existing link in place of the directory is not followed out of the tree.
            destination =
                openat(destinationParent, sourceName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (destination < 0) {
            close(source);
            return Fail(ERR_CREATEDIR, target);
        }
        struct stat status;
        std::vector<std::string> names;
        // When fstat fails the list is not read, names stays empty, and the loop does nothing
        // before the cleanup.
        int error =
            fstat(source, &status) == 0 && ReadEntries(source, &names) ? 0 : Fail(ERR_EXAMINE, sourcePath);
        for (const std::string &entry : names) {
            if (error) break;
            Source child;
            child.directory = source;
            // Points into names, which must not change while the loop runs.
            child.name = entry.c_str();
            child.full = Join(sourcePath, entry.c_str());
            if (fstatat(source, entry.c_str(), &child.status, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(child.status.st_mode)) {
                if (EntersDirectory(entry.c_str()))
                    error = CopyDirectory(source, entry.c_str(), child.full, false, destination, target,
                                          false, depth + 1);
            } else {
                error = CopyOne(child, destination, target, nullptr);
            }
        }
        if (!error) {
            // Mode and times come last. A source mode of 0555 set earlier would block creating the
            // entries, and each new entry would move the modification time again.
            fchmod(destination, status.st_mode & 07777);
            const timespec times[2] = {status.st_atim, status.st_mtim};
            futimens(destination, times);
        }
        close(destination);
        close(source);
        if (error || !move_) return error;
        struct stat own;
        // In a move the source directory goes after its contents. Entries that were skipped are
        // still in it, and DeleteOne then reports ERR_DELETEFILE for it.
        if (fstatat(sourceParent, sourceName, &own, AT_SYMLINK_NOFOLLOW) != 0)
            return Fail(ERR_DELETEFILE, sourcePath);
        return DeleteOne(sourceParent, sourceName, sourcePath, own);
    }

    // A directory that a directory adapter serves: entries are addressed as its path plus the
    // entry name and read through the file layer; the destination side is the same as for
    // platform directories. name is nullptr at the top level (contents go straight into
    // destinationParent); own is the directory's entry below the top.
    int CopyAdapterDirectory(const std::string &sourcePath, int destinationParent,
                             const std::string &destinationPath, const char *name, const VfsFileInfo *own,
                             int depth)
    {
        if (depth > kMaxDepth) return Fail(ERR_NAMETOOLONG, sourcePath);
        VfsDir *dir = VfsOpenDir(sourcePath.c_str(), VFSDIR_READ | VFSDIR_ADAPTERS, nullptr);
        // Below the top only the adapter may answer: its names never reach the platform.
        if (!dir || !dir->dirAdapter) {
            if (dir) VfsCloseDir(dir);
            return Fail(ERR_LOCK2, sourcePath);
        }
        std::string target = destinationPath;
        int destination;
        if (!name) {
            destination = dup(destinationParent);
        } else {
            target = Join(destinationPath, name);
            if (mkdirat(destinationParent, name, 0700) != 0 && errno != EEXIST) {
                VfsCloseDir(dir);
                return Fail(ERR_CREATEDIR, target);
            }
            destination = openat(destinationParent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (destination < 0) {
            VfsCloseDir(dir);
            return Fail(ERR_CREATEDIR, target);
        }
        struct Entry {
            std::string name;
            int isDirectory;
            VfsFileInfo info;
        };
        // The entries are collected and the directory closed before the first one is copied, so
        // the recursion does not keep an adapter directory open on each level.
        std::vector<Entry> entries;
        int token = 0;
        int error = VfsCheckIsDir(dir, &token) ? Fail(ERR_EXAMINE, sourcePath) : 0;
        char *entryName = nullptr;
        int isDirectory = 0;
        VfsFileInfo info;
        while (!error && VfsNextDirEntry(dir, &token, &entryName, &isDirectory, &info)) {
            // The stored copy outlives the open directory, so it carries no pointer along.
            info.path = nullptr;
            entries.push_back(Entry{entryName, isDirectory, info});
        }
        VfsCloseDir(dir);
        for (const Entry &entry : entries) {
            if (error) break;
            const char *part = entry.name.c_str();
            // A bad name ends the whole copy instead of being skipped.
            if (!IsPlainEntryName(part)) {
                error = Fail(ERR_WRONGUSAGE, std::string());
                break;
            }
            char child[kDosPathSize];
            StrCopy(child, sizeof child, sourcePath.c_str());
            // A path that would not fit the buffer is refused, since a shortened one could name
            // another entry.
            if (!AddPathPart(child, part, sizeof child)) {
                error = Fail(ERR_NAMETOOLONG, sourcePath);
                break;
            }
            if (entry.isDirectory) {
                if (EntersDirectory(part))
                    error = CopyAdapterDirectory(child, destination, target, part, &entry.info, depth + 1);
                continue;
            }
            // Tested before the open, so entries outside the patterns are not opened at all;
            // CopyOne would turn them away only afterwards.
            if (!Matches(part)) continue;
            Source file;
            file.full = child;
            file.entry = part;
            file.file = VfsOpenFile(child, VFS_READ | VFS_ADAPTERS, nullptr);
            if (!file.file) {
                error = Fail(ERR_READFILE, child);
                break;
            }
            error = CopyOne(file, destination, target, nullptr);
            // CopyOne leaves the file open, so it is closed here whether the copy worked or not;
            // the loop looks at error afterwards.
            VfsCloseFile(file.file);
        }
        if (!error && own) {
            // No mode is taken from the adapter's entry, so the private 0700 is widened to a usual
            // directory mode.
            fchmod(destination, 0755);
            if (own->times[1]) {
                timespec times[2] = {};
                // With no access time the modification time serves for both: times of 0 and 1000
                // set 1000 twice. Without a modification time the directory keeps the times it got
                // while being filled.
                times[0].tv_sec = own->times[0] ? own->times[0] : own->times[1];
                times[1].tv_sec = own->times[1];
                futimens(destination, times);
            }
        }
        close(destination);
        return error;
    }

  private:
    static std::string TemporaryName(int directory, const char *name)
    {
        // Shared by all operations of the process, so a name tried once is not tried again soon.
        // In process 42 the first temporary name for "a.txt" is ".a.txt.vxcopy42_1".
        static unsigned counter = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            // Cut so that the marked name still fits a file name.
            std::string candidate = "." + std::string(name).substr(0, 200) + ".vxcopy" +
                                    std::to_string(getpid()) + "_" + std::to_string(++counter);
            struct stat status;
            // Only ENOENT shows that the name is free; other failures use up an attempt. After 100
            // attempts the empty result makes CopyOne report ERR_WRITEFILE.
            if (fstatat(directory, candidate.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
                return candidate;
        }
        return std::string();
    }

    // Times as the source has them; links get their own times, not their targets'.
    static void CopyTimes(int directory, const char *name, const struct stat &status)
    {
        const timespec times[2] = {status.st_atim, status.st_mtim};
        utimensat(directory, name, times, AT_SYMLINK_NOFOLLOW);
    }

    int CopyLink(const Source &source, int destination, const char *writeName, const std::string &target)
    {
        // readlinkat does not terminate the text. The extra element leaves room for the NUL even
        // when all PATH_MAX bytes are filled.
        std::vector<char> link(PATH_MAX + 1);
        ssize_t length = readlinkat(source.directory, source.name, link.data(), PATH_MAX);
        if (length < 0) return Fail(ERR_READFILE, source.full);
        link[static_cast<size_t>(length)] = 0;
        // The link text is copied unchanged, so a relative link is read from its new place.
        if (symlinkat(link.data(), destination, writeName) != 0) return Fail(ERR_WRITEFILE, target);
        CopyTimes(destination, writeName, source.status);
        return 0;
    }

    // Pipes, devices and sockets are made anew, never opened: a pipe would block the copy.
    int CopySpecial(const Source &source, int destination, const char *writeName, const std::string &target)
    {
        if (mknodat(destination, writeName, source.status.st_mode, source.status.st_rdev) != 0)
            return Fail(ERR_WRITEFILE, target);
        // mknodat applies the process's umask to the mode, so the exact bits are set afterwards.
        fchmodat(destination, writeName, source.status.st_mode & 07777, 0);
        CopyTimes(destination, writeName, source.status);
        return 0;
    }

    // Writes one regular or layer file under writeName. It opens and closes both platform
    // descriptors itself, while source.file stays open for whoever opened it.
    int CopyData(Source &source, int destination, const char *writeName, const std::string &target)
    {
        int input = -1;
        int64_t size = -1;
        mode_t mode = 0644;
        struct stat status {
        };
        if (source.file) {
            // The reported size of a layer file matters twice: it goes to the callback, and
            // Transfer checks the copied bytes against it.
            size = VfsFileSize(source.file);
            VfsFileInfo info;
            bool known = VfsStatFile(source.file, &info);
            if (known) {
                status.st_atim.tv_sec = info.times[0];
                status.st_mtim.tv_sec = info.times[1];
            } else {
                // Without information from the layer the copy is dated now.
                clock_gettime(CLOCK_REALTIME, &status.st_mtim);
                status.st_atim = status.st_mtim;
            }
        } else {
            // The entry may have changed since it was examined. O_NOFOLLOW refuses a link, and
            // O_NONBLOCK keeps the open from waiting on a pipe, which the type check below then
            // turns away.
            input = openat(source.directory, source.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (input < 0) return Fail(ERR_READFILE, source.full);
            if (fstat(input, &status) != 0 || !S_ISREG(status.st_mode)) {
                close(input);
                return Fail(ERR_READFILE, source.full);
            }
            // Files of /proc and sysfs report 0 whatever they hold: their size is unknown.
            size = status.st_size > 0 ? status.st_size : -1;
            mode = status.st_mode & 07777;
        }
        // O_EXCL refuses a name that has appeared in the meantime, so no existing file is written
        // into. Until the copy is complete only the owner can read it.
        int output =
            openat(destination, writeName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (output < 0) {
            if (input >= 0) close(input);
            return Fail(ERR_WRITEFILE, target);
        }
        int error = Transfer(source, input, output, size, target);
        if (!error) {
            // Mode and times follow the last write, because writing changes the modification time
            // and may clear the set-user-ID bit.
            fchmod(output, mode);
            const timespec times[2] = {status.st_atim, status.st_mtim};
            futimens(output, times);
        }
        // Some file systems report a failed write only at close, so this result counts. An earlier
        // error keeps its place, along with its path.
        if (close(output) != 0 && !error) error = Fail(ERR_WRITE, std::string());
        if (input >= 0) close(input);
        // A failed or aborted copy leaves no partial file behind.
        if (error) unlinkat(destination, writeName, 0);
        return error;
    }

    // write may take less than it was given. If it takes 60 of 100 bytes, the next round offers
    // the remaining 40. A result of 0 counts as failure, as the loop could otherwise spin forever.
    static bool WriteAll(int output, const char *bytes, size_t count)
    {
        while (count > 0) {
            ssize_t written = write(output, bytes, count);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            bytes += written;
            count -= static_cast<size_t>(written);
        }
        return true;
    }

    // Copies to the end of the source. The size a file reports is not believed: files of
    // /proc, sysfs and some FUSE systems report 0 and still hold bytes.
    int Transfer(Source &source, int input, int output, int64_t size, const std::string &target)
    {
        int64_t copied = 0;
        // With a callback the in-kernel copy is left out, since it would give no progress steps
        // between the pieces.
        if (input >= 0 && !options_.ask) {
            // In-kernel copy; what it leaves (nothing at all on file systems that cannot do it,
            // or that take a reported size of 0 for the end) the loop below reads.
            for (;;) {
                // The null offsets make the call use and advance the positions of both
                // descriptors, so the read loop below goes on exactly where this one stopped. One
                // call asks for at most 1 GiB.
                ssize_t moved = copy_file_range(input, nullptr, output, nullptr, 1u << 30, 0);
                if (moved > 0) {
                    copied += moved;
                    continue;
                }
                if (moved == 0) break;
                if (errno == EINTR) continue;
                // These errors mean that the call does not work for this pair of files, which
                // shows at the first attempt. Once bytes have moved, they count as a failed copy.
                if (copied == 0 &&
                    (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
                    break;
                return Fail(ERR_WRITE, std::string());
            }
        }
        size_t piece = options_.ask ? kTreeCopyPiece : kFastPiece;
        // The buffer is kept between files and only grows, so a tree of small files does not
        // allocate one for each.
        if (buffer_.size() < piece) buffer_.resize(piece);
        for (;;) {
            size_t got;
            if (source.file) {
                got = VfsReadUnbuffered(source.file, buffer_.data(), piece);
            } else {
                ssize_t n = read(input, buffer_.data(), piece);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return Fail(ERR_READ, std::string());
                got = static_cast<size_t>(n);
            }
            // An empty file ends here at once and gives no progress step.
            if (got == 0) break;
            if (!WriteAll(output, buffer_.data(), got)) return Fail(ERR_WRITE, std::string());
            copied += static_cast<int64_t>(got);
            if (options_.ask) {
                // The step follows the write, so copied counts bytes already handed to the
                // destination. The size is -1 when a platform file could not tell it.
                TreeStep step{TREE_COPY_PROGRESS, move_ ? 1 : 0, nullptr, source.full.c_str(),
                              target.c_str(),     copied,        size};
                double answer;
                if (int error = Ask(step, &answer)) return error;
                // CopyData removes the partial file on this way out as well.
                if (answer == 1) return kAborted;
            }
            // A short piece at the end of a layer file saves one more read that would return
            // nothing.
            if (source.file && got < piece && VfsEof(source.file)) break;
        }
        // A file of the platform was read to its end; a file of the layer must have given
        // all it said it holds, or be at its end when it could not say.
        if (source.file && (size >= 0 ? copied != size : !VfsEof(source.file)))
            return Fail(ERR_READ, std::string());
        return 0;
    }

    const TreeOptions &options_;
    bool move_;
    TreeResult result_;
    std::vector<char> buffer_;
};

// A trailing separator is taken off: 1 when there was one.
bool StripSeparator(std::string *path)
{
    if (path->empty()) return false;
    char last = path->back();
    if (last != '/' && last != '\\') return false;
    // Only one separator goes: "a//" becomes "a/", and "/" becomes empty, which callers must
    // handle.
    path->pop_back();
    return true;
}

// The folder holding the top of an operation, opened once: a callback that changes the
// current folder cannot redirect what a relative path names.
struct TopEntry {
    int parent = -1;
    std::string name;

    TopEntry() = default;
    // The destructor closes parent, so a copy would close the same descriptor twice.
    TopEntry(const TopEntry &) = delete;
    TopEntry &operator=(const TopEntry &) = delete;
    ~TopEntry()
    {
        if (parent >= 0) close(parent);
    }
    bool Open(std::string path)
    {
        // Examples: "a/b/" gives folder "a" and name "b"; "b" gives "." and "b"; "/b" gives "/"
        // and "b". For "/" no name is left, and the open is refused.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        size_t slash = path.rfind('/');
        std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (name.empty()) return false;
        parent = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return parent >= 0;
    }
};

bool BadPatterns(const TreeOptions &options)
{
    // Matched against an empty name only to have the list parsed; whether it matches does not
    // matter, just the negative result for a malformed one.
    return options.patterns && MatchPatternList(options.patterns, "") < 0;
}

} // namespace

// Refuses bad arguments first, then decides between the link and its target, and leaves the work
// to DeleteDirectory or DeleteOne.
TreeResult DeleteTree(const char *path, const TreeOptions &options)
{
    Walker walker(options, false);
    if (!path || !*path || IsChunkName(path) || BadPatterns(options))
        return walker.Finish(walker.Fail(ERR_WRONGUSAGE, std::string()));
    if (!DosPathFits(path)) return walker.Finish(walker.Fail(ERR_NAMETOOLONG, path));
    std::string runtime = path;
    bool stripped = StripSeparator(&runtime);
    // With a trailing separator or with patterns the named folder itself stays: "x/" empties x,
    // "x" removes it too.
    bool contentsOnly = stripped || options.patterns;
    std::string system;
    // "/" strips to nothing, which would name the current folder.
    if (runtime.empty() || !SystemPath(runtime.c_str(), &system))
        return walker.Finish(walker.Fail(ERR_WRONGUSAGE, std::string()));
    struct stat status;
    // A trailing separator names what a link points at; otherwise the link itself.
    int found = stripped ? stat(system.c_str(), &status) : lstat(system.c_str(), &status);
    // A path whose status cannot be read, such as one that does not exist, counts as already
    // deleted and is no error.
    if (found != 0) return walker.Finish(0);
    bool isDirectory = S_ISDIR(status.st_mode);
    if (isDirectory && OsIsVolumeRoot(runtime.c_str()))
        return walker.Finish(walker.Fail(ERR_WRONGUSAGE, std::string()));
    if (!isDirectory && options.patterns) return walker.Finish(walker.Fail(ERR_NODIRPATTERN, std::string()));
    TopEntry top;
    if (!top.Open(system)) return walker.Finish(walker.Fail(ERR_LOCK2, runtime));
    if (isDirectory)
        return walker.Finish(
            walker.DeleteDirectory(top.parent, top.name.c_str(), runtime, contentsOnly, stripped, 0));
    return walker.Finish(walker.DeleteOne(top.parent, top.name.c_str(), runtime, status));
}

// Picks one of three ways: a directory served by an adapter, a platform directory, or a single
// file from either side. The destination folder is made when it is missing.
TreeResult CopyTree(const char *sourcePath, const char *destinationDirectory, const char *newName,
                    const TreeOptions &options)
{
    Walker walker(options, false);
    // Only two empty paths are refused here. An empty destination alone means the current folder.
    if ((!sourcePath || !*sourcePath) && (!destinationDirectory || !*destinationDirectory))
        return walker.Finish(walker.Fail(ERR_WRONGUSAGE, std::string()));
    if (BadPatterns(options)) return walker.Finish(walker.Fail(ERR_WRONGUSAGE, std::string()));
    if (newName && !*newName) newName = nullptr;
    std::string source = sourcePath ? sourcePath : "";
    bool stripped = options.patterns ? StripSeparator(&source) : false;
    // Without patterns the separator stays in the path, but it is still noted, so that a link
    // named with one is followed in both cases.
    if (!stripped && !source.empty() && (source.back() == '/' || source.back() == '\\')) stripped = true;
    std::string destination = destinationDirectory && *destinationDirectory ? destinationDirectory : ".";
    if (!DosPathFits(source.c_str())) return walker.Finish(walker.Fail(ERR_NAMETOOLONG, source));
    if (!DosPathFits(destination.c_str())) return walker.Finish(walker.Fail(ERR_NAMETOOLONG, destination));

    std::string systemDestination;
    if (!SystemPath(destination.c_str(), &systemDestination))
        return walker.Finish(walker.Fail(ERR_LOCK2, destination));
    Source file;
    file.full = source;
    std::string systemSource;
    bool isDirectory = false;
    bool onDisk = !IsChunkName(source.c_str()) && SystemPath(source.c_str(), &systemSource) &&
                  (stripped ? stat(systemSource.c_str(), &file.status)
                            : lstat(systemSource.c_str(), &file.status)) == 0;
    // A folder copied into itself would copy its own copies; refused before anything is made.
    if (onDisk && S_ISDIR(file.status.st_mode)) {
        char *realSource = realpath(systemSource.c_str(), nullptr);
        // The destination may not exist yet, which realpath alone could not resolve. A source
        // whose real path cannot be found is treated as inside and refused.
        bool inside = !realSource || IsWithin(ResolveLoosely(systemDestination), realSource);
        std::free(realSource);
        if (inside) return walker.Finish(walker.Fail(ERR_WRONGUSAGE, std::string()));
    }
    struct stat status;
    if (stat(systemDestination.c_str(), &status) != 0) {
        if (MakeDirectoryPath(destination.c_str()) != 0)
            return walker.Finish(walker.Fail(ERR_CREATEDIR, destination));
    }
    // A directory that an adapter serves is walked through the file layer.
    VfsDir *served = IsChunkName(source.c_str()) || source.empty()
                         ? nullptr
                         : VfsOpenDir(source.c_str(), VFSDIR_READ | VFSDIR_ADAPTERS, nullptr);
    // The directory is opened only to learn who serves it; CopyAdapterDirectory opens it again for
    // the walk.
    bool adapterDirectory = served && served->dirAdapter;
    if (served) VfsCloseDir(served);
    if (adapterDirectory) {
        if (newName) return walker.Finish(walker.Fail(ERR_WRONGUSAGE, std::string()));
        // The real path is absolute, so the paths shown to the callback stay right if it changes
        // the current folder.
        char *real = realpath(systemDestination.c_str(), nullptr);
        int directory = real ? open(real, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        int error = directory < 0 ? walker.Fail(ERR_LOCK2, destination)
                                  : walker.CopyAdapterDirectory(source, directory, real, nullptr, nullptr, 0);
        if (directory >= 0) close(directory);
        std::free(real);
        return walker.Finish(error);
    }
    TopEntry top;
    if (onDisk) {
        isDirectory = S_ISDIR(file.status.st_mode);
        if (!top.Open(systemSource)) return walker.Finish(walker.Fail(ERR_LOCK2, source));
        file.directory = top.parent;
        // Points into top.name, so top must stay alive until the copy is done.
        file.name = top.name.c_str();
    } else {
        // What the platform does not have is left to the file layer and its adapters.
        file.file = VfsOpenFile(source.c_str(), VFS_READ | VFS_ADAPTERS, nullptr);
        if (!file.file) return walker.Finish(walker.Fail(ERR_READFILE, source));
    }
    int error = 0;
    // A new name applies to a single file only, and patterns to a directory only.
    if (isDirectory && newName) {
        error = walker.Fail(ERR_WRONGUSAGE, std::string());
    } else if (!isDirectory && options.patterns) {
        error = walker.Fail(ERR_NODIRPATTERN, std::string());
    } else {
        char *real = realpath(systemDestination.c_str(), nullptr);
        int directory = real ? open(real, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        if (directory < 0) {
            error = walker.Fail(ERR_LOCK2, destination);
        } else if (isDirectory) {
            error = walker.CopyDirectory(top.parent, top.name.c_str(), source, stripped, directory, real,
                                         true, 0);
        } else {
            error = walker.CopyOne(file, directory, real, newName);
        }
        if (directory >= 0) close(directory);
        std::free(real);
    }
    // Reached by all the branches above, so a layer file is closed after a refusal too.
    if (file.file) VfsCloseFile(file.file);
    return walker.Finish(error);
}

// Tries a rename first and falls back to copying and deleting. The destination is the full new
// name, not a folder to move into.
TreeResult MoveTree(const char *sourcePath, const char *destinationPath, const TreeOptions &options)
{
    Walker walker(options, true);
    if (!sourcePath || !*sourcePath || !destinationPath || !*destinationPath)
        return walker.Finish(walker.Fail(ERR_WRONGUSAGE, std::string()));
    if (!DosPathFits(sourcePath)) return walker.Finish(walker.Fail(ERR_NAMETOOLONG, sourcePath));
    if (!DosPathFits(destinationPath)) return walker.Finish(walker.Fail(ERR_NAMETOOLONG, destinationPath));
    std::string source, destination;
    if (!SystemPath(sourcePath, &source) || !SystemPath(destinationPath, &destination))
        return walker.Finish(walker.Fail(ERR_WRONGUSAGE, std::string()));
    struct stat status;
    // lstat also finds a link whose target is missing, so such a name counts as taken.
    if (lstat(destination.c_str(), &status) == 0)
        return walker.Finish(walker.Fail(ERR_WRONGUSAGE, std::string()));
    Source file;
    if (lstat(source.c_str(), &file.status) != 0) return walker.Finish(walker.Fail(ERR_READFILE, sourcePath));
    bool isDirectory = S_ISDIR(file.status.st_mode);
    if (isDirectory && OsIsVolumeRoot(sourcePath))
        return walker.Finish(walker.Fail(ERR_WRONGUSAGE, std::string()));

    std::string name = GetFilePart(destination.c_str());
    // Splits the last part off: "/a/b/c" gives the name "c" and the parent "/a/b/", while "c"
    // alone gives an empty parent, which stands for the current folder.
    std::string parent = destination.substr(0, destination.size() - name.size());
    if (name.empty() || name == "." || name == "..")
        return walker.Finish(walker.Fail(ERR_WRONGUSAGE, std::string()));
    char *real = realpath(parent.empty() ? "." : parent.c_str(), nullptr);
    if (!real) return walker.Finish(walker.Fail(ERR_LOCK2, destinationPath));
    std::string realParent = real;
    std::free(real);
    std::string target = Join(realParent, name.c_str());
    if (isDirectory) {
        char *realSource = realpath(source.c_str(), nullptr);
        // The target does not exist yet, so it is resolved loosely. Moving /a to /a/b/c is refused
        // here.
        bool inside = !realSource || IsWithin(ResolveLoosely(target), realSource);
        std::free(realSource);
        if (inside) return walker.Finish(walker.Fail(ERR_WRONGUSAGE, std::string()));
    }

    // The rename does not involve the callback; only the copy below asks it. ERR_WRONGUSAGE is the
    // one result that leads to that copy, and other errors are final.
    int moved = OsMoveFile(source.c_str(), target.c_str());
    if (moved != ERR_WRONGUSAGE) return walker.Finish(moved ? walker.Fail(moved, std::string()) : 0);

    // Another file system: copy, deleting every file after its copy and every directory
    // after its contents.
    TopEntry top;
    if (!top.Open(source)) return walker.Finish(walker.Fail(ERR_READFILE, sourcePath));
    int directory = open(realParent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return walker.Finish(walker.Fail(ERR_LOCK2, destinationPath));
    int error;
    if (isDirectory) {
        // Unlike in CopyDirectory an existing folder is an error here, because the name was found
        // free above.
        if (mkdirat(directory, name.c_str(), 0700) != 0) {
            error = walker.Fail(ERR_CREATEDIR, target);
        } else {
            int created = openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // The new folder already carries the new name, so the contents go straight into it.
            // CopyDirectory also deletes the emptied source. After an abort or error, files
            // already moved stay in the destination and the rest stays in the source.
            error = created < 0 ? walker.Fail(ERR_CREATEDIR, target)
                                : walker.CopyDirectory(top.parent, top.name.c_str(), sourcePath, false,
                                                       created, target, true, 0);
            if (created >= 0) close(created);
        }
    } else {
        file.directory = top.parent;
        file.name = top.name.c_str();
        // The path as the script gave it, so that steps and errors name the source in the script's
        // own form.
        file.full = sourcePath;
        error = walker.CopyOne(file, directory, realParent, name.c_str());
    }
    close(directory);
    return walker.Finish(error);
}
