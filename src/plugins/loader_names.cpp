// The rules by which a "loader" or "adapter" string names loaders (loader_names.h). They need
// no plug-in list, so the file layer and the image files below the plug-in manager use them.
#include "plugins/loader_names.h"

#include "common/text_encoding.h"
#include "plugins/vxplugin.h"

#include <cctype>
#include <cstring>
#include <string>

namespace
{

// The first occurrence of an ASCII word, without regard to case.
const char *FindNoCase(const char *text, const char *word)
{
    size_t length = std::strlen(word);
    for (const char *p = text; *p; ++p) {
        size_t i = 0;
        while (i < length && p[i] &&
               std::tolower(static_cast<unsigned char>(p[i])) ==
                   std::tolower(static_cast<unsigned char>(word[i])))
            ++i;
        if (i == length) return p;
    }
    return nullptr;
}

} // namespace

int MatchLoaderName(const char *loaders, const char *name, int isPlugin)
{
    if (SelectsEverything(loaders)) return 1;
    if (!name) name = "";
    static const char *const kFixed[] = {"native", "inbuilt", "plugin"};
    for (const char *fixed : kFixed) {
        if (CompareNoCase(name, fixed) != 0) continue;
        // Only the first occurrence counts, and only as a whole "|"-separated word.
        const char *found = FindNoCase(loaders, fixed);
        if (!found) return 0;
        size_t length = std::strlen(fixed);
        bool starts = found == loaders || found[-1] == '|';
        bool ends = found[length] == 0 || found[length] == '|';
        return starts && ends ? 1 : 0;
    }
    // A token admits every module name that begins with it; an empty token admits all.
    const char *token = loaders;
    for (;;) {
        const char *end = std::strchr(token, '|');
        std::string word(token, end ? static_cast<size_t>(end - token) : std::strlen(token));
        if (CompareNoCaseN(name, word.c_str(), word.size()) == 0) return 1;
        if (isPlugin && CompareNoCaseN("plugin", word.c_str(), word.size()) == 0) return 1;
        if (!end) return 0;
        token = end + 1;
    }
}

int IsLoaderRequested(const char *loaders, const char *name)
{
    if (SelectsEverything(loaders)) return 0;
    return MatchLoaderName(loaders, name, 0);
}

const char *GetLoaderName(const PluginInfo *loader)
{
    if (!loader) return "inbuilt";
    if (loader == NativeLoader()) return "native";
    return loader->moduleName ? loader->moduleName : "";
}
