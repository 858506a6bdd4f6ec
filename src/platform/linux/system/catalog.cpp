// Message catalogs: the search for the catalog file of the user's language, and the
// platform entry points over the catalog reader of src/libs.
#include "platform/environment.h"
#include "platform/files.h"

#include "kernel/vfs/vfs.h"
#include "libs/catalog/catalog.h"

namespace
{

constexpr size_t kPathSize = 1024;

} // namespace

// Looked for in Catalogs/<language>/ beside the executable, then in the applet's folder
// (the current directory while an applet runs); for each, the language's own folder name
// first, then the English one.
OsCatalog *OsOpenCatalog(const char *name)
{
    if (!name) return nullptr;
    int language = OsSystemLanguage();
    if (language == LANGUAGE_ENGLISH || language == LANGUAGE_UNKNOWN) return nullptr;

    char programFolder[kPathSize];
    const char *bases[2] = {nullptr, nullptr};
    int baseCount = 0;
    if (OsProgDirPath(programFolder, sizeof programFolder, 1)) bases[baseCount++] = programFolder;
    bases[baseCount++] = nullptr;

    // Column 1 is the native name, 0 the English one; a language without a native name has
    // only the English folder.
    const int firstColumn = OsLanguageName(language) ? 1 : 0;
    for (int b = 0; b < baseCount; ++b) {
        for (int column = firstColumn; column >= 0; --column) {
            VfsFile *file = OpenCatalogFile(bases[b], "Catalogs", name, language, column);
            if (!file) continue;
            // The first file that opens decides, usable or not.
            OsCatalog *catalog = LoadCatalogFile(file);
            VfsCloseFile(file);
            return catalog;
        }
    }
    return nullptr;
}

const char *OsGetCatalogString(OsCatalog *catalog, int n, const char *defaultText)
{
    return GetCatalogText(catalog, n, defaultText);
}

void OsFreeCatalog(OsCatalog *catalog)
{
    FreeCatalog(catalog);
}
