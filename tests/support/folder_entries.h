// The names a folder holds, for tests that check what a command left behind.
#pragma once

#include <algorithm>
#include <dirent.h>
#include <string>
#include <vector>

namespace testfs
{

// The names in the folder, "." and ".." left out, sorted; empty when it cannot be read.
inline std::vector<std::string> FolderEntries(const std::string &folder)
{
    std::vector<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (dirent *entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace testfs
