// Directory trees linked into the applet: reading them from the container, finding a node
// by its path, and the virtual names that open their files.
#include "kernel/vfs/vfs_internal.h"

#include "common/bounded_strings.h"
#include "common/memory.h"
#include "common/text_encoding.h"

#include <cstring>
#include <string>

namespace
{

// Deeper trees are taken for damage rather than recursed into.
constexpr int kMaxDepth = 64;
constexpr int kMaxName = 1023;

// A node name is one plain path part: it becomes part of virtual names and may become a
// file name when a linked directory is copied out.
bool IsPlainName(const char *name, size_t length)
{
    // An embedded zero byte would pass the length check yet cut the name short for every later C
    // string use.
    if (length == 0 || std::memchr(name, 0, length) || std::memchr(name, '/', length) ||
        std::memchr(name, '\\', length))
        return false;
    return !(length == 1 && name[0] == '.') && !(length == 2 && name[0] == '.' && name[1] == '.');
}

// Reads one level as a run of entries, each opened by a kind byte: 0 ends the level, 1 is a file,
// any other value is a directory whose own level follows at once. On an error the nodes read so
// far stay linked for the caller to free.
int ReadLevel(VfsFile *file, LinkedDirNode **level, int depth)
{
    // The root level has depth 0, so depth 64 is still read and 65 is refused.
    if (depth > kMaxDepth) return ERR_READ;
    LinkedDirNode **tail = level;
    for (;;) {
        int kind = VfsReadChar(file);
        if (kind < 0) return ERR_READ;
        if (kind == 0) return 0;
        int16_t length;
        if (ReadBE16S(file, &length) || length <= 0 || length > kMaxName) return ERR_READ;
        // Node and name share one block, so a single MemFree releases both.
        auto *node = static_cast<LinkedDirNode *>(
            MemAlloc(sizeof(LinkedDirNode) + static_cast<size_t>(length) + 1, 1));
        if (!node) return ERR_MEM;
        *tail = node;
        // The node is linked before its name is read, so a failure further down still leaves it
        // reachable for FreeLinkedDirTree.
        tail = &node->next;
        node->name = reinterpret_cast<char *>(node + 1);
        if (VfsRead(file, node->name, static_cast<size_t>(length)) != static_cast<size_t>(length) ||
            !IsPlainName(node->name, static_cast<size_t>(length)))
            return ERR_READ;
        node->name[length] = 0;
        if (kind == 1) {
            uint32_t size, offset;
            if (ReadBE32(file, &size) || ReadBE32(file, &offset)) return ERR_READ;
            node->size = size;
            node->offset = offset;
        } else {
            node->isDirectory = 1;
            int error = ReadLevel(file, &node->children, depth + 1);
            if (error) return error;
        }
    }
}

} // namespace

int ReadLinkedDirTree(VfsFile *file, LinkedDirNode **tree)
{
    *tree = nullptr;
    int error = ReadLevel(file, tree, 0);
    // After a failure the caller gets a null tree and has nothing to free. An empty tree is also
    // null, so only the return value tells them apart.
    if (error) {
        FreeLinkedDirTree(*tree);
        *tree = nullptr;
    }
    return error;
}

void FreeLinkedDirTree(LinkedDirNode *tree)
{
    // Siblings are walked in a loop and only children recurse, so stack use grows with nesting,
    // not with the number of entries.
    while (tree) {
        LinkedDirNode *next = tree->next;
        FreeLinkedDirTree(tree->children);
        MemFree(tree);
        tree = next;
    }
}

// Searches depth first and returns the first node whose full path matches, ignoring case and the
// kind of slash. With prefix "data", a file "b.txt" in directory "a" is compared as
// "data/a/b.txt".
LinkedDirNode *FindLinkedDirNode(LinkedDirNode *tree, const char *path, const char *prefix)
{
    std::string wanted(path ? path : "");
    for (char &c : wanted) {
        if (c == '\\') c = '/';
    }
    for (LinkedDirNode *node = tree; node; node = node->next) {
        std::string joined(prefix ? prefix : "");
        for (char &c : joined) {
            if (c == '\\') c = '/';
        }
        if (!joined.empty()) joined += '/';
        joined += node->name;
        if (CompareNoCase(joined.c_str(), wanted.c_str()) == 0) return node;
        if (node->isDirectory) {
            LinkedDirNode *found = FindLinkedDirNode(node->children, wanted.c_str(), joined.c_str());
            if (found) return found;
        }
    }
    return nullptr;
}

int MakeLinkedDirEntryName(const LinkedDirNode *node, int64_t base, const char *container, char *buffer,
                           size_t size)
{
    // Directories have no bytes of their own in the container, so they yield 0, as does a null
    // node.
    if (!node || node->isDirectory) return 0;
    return MakeChunkName(GetFilePart(node->name), buffer, size, node->offset, node->size, base, container);
}
