// DownloadFile and UploadFile: the options read from the script, the URL transfer engine
// run, the results pushed.
#include "io/network/network_commands.h"

#include "common/error_codes.h"
#include "io/network/url_transfer.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "kernel/vfs/vfs.h"
#include "vm/api.h"

#include <cstring>
#include <string>
#include <strings.h>

namespace
{

// The string field of the table at index: 1 when present (numbers convert), 0 when nil;
// other types give 1197. Longer texts than limit (0: none) are cut.
int StringField(VmState *state, int table, const char *key, std::string *out, int *error, size_t limit = 0)
{
    lua_pushstring(state, key);
    lua_gettable(state, table);
    int type = lua_type(state, -1);
    int present = 0;
    if (type == VM_TSTRING || type == VM_TNUMBER) {
        // The length is read along with the text, so a value with zero bytes inside is copied
        // whole. The copy is made before the pop below, while the value is still on the stack.
        size_t length = VmStrLen(state, -1);
        const char *text = VmToString(state, -1);
        out->assign(text, length);
        if (limit && out->size() > limit) out->resize(limit);
        present = 1;
    } else if (type != VM_TNIL) {
        *error = ERR_STRINGEXPECTED;
    }
    // Pops the value whatever its type was, so the stack is as high as before the call.
    lua_settop(state, -2);
    return present;
}

// The value starts as the fallback, so a field that GetTableIntField leaves untouched yields the
// fallback.
int FlagField(VmState *state, int table, const char *key, int fallback)
{
    int value = fallback;
    GetTableIntField(state, table, key, &value, nullptr);
    return value;
}

// The parts of formdata, indexed from 0 to the first nil.
int ReadFormParts(VmState *state, int table, std::vector<FormPart> *parts)
{
    lua_pushstring(state, "formdata");
    lua_gettable(state, table);
    // The form table stays at formIndex and the part being read sits one slot above it, so raw
    // reads can use fixed indexes.
    int formIndex = lua_gettop(state);
    if (lua_type(state, formIndex) != VM_TTABLE) return ERR_WRONGUSAGE;
    // Counting starts at 0, not at Lua's usual 1. A script that writes {part} stores it at 1, so
    // slot 0 is nil, the loop ends at once and the empty list gives ERR_WRONGUSAGE.
    for (int index = 0;; index++) {
        VmRawGetIndex(state, formIndex, index);
        int partIndex = lua_gettop(state);
        if (lua_type(state, partIndex) == VM_TNIL) {
            lua_settop(state, formIndex - 1);
            break;
        }
        if (lua_type(state, partIndex) != VM_TTABLE) {
            SetErrorString("formdata");
            return ERR_TABEXPECTED2;
        }
        FormPart part;
        int error = 0;
        std::string file, data, mimeType, alias;
        // A missing name names itself; one that is there but empty is a wrong usage.
        if (!StringField(state, partIndex, "name", &part.name, &error)) {
            // StringField returns 0 both for nil and for a wrong type; only error tells them
            // apart, so it is tested before the field is reported as missing.
            if (error) return error;
            SetErrorString("Name");
            return ERR_MISSINGFIELD;
        }
        if (part.name.empty()) return ERR_WRONGUSAGE;
        int hasFile = StringField(state, partIndex, "file", &file, &error);
        int hasData = StringField(state, partIndex, "data", &data, &error);
        int hasType = StringField(state, partIndex, "mimetype", &mimeType, &error);
        int hasAlias = StringField(state, partIndex, "filealias", &alias, &error);
        // One test serves the four reads above, since StringField sets error on a wrong type and
        // does not clear it.
        if (error) return error;
        if (hasFile && hasData) return ERR_WRONGUSAGE;
        if (!hasFile && !hasData) {
            SetErrorString("Data");
            return ERR_MISSINGFIELD;
        }
        if ((hasData && data.empty()) || (hasType && mimeType.empty())) return ERR_WRONGUSAGE;
        // An alias needs a type unless the part is a file, which has a default type. So data with
        // filealias alone reports MIMEType, data with mimetype alone reports FileAlias, and data
        // alone passes as a plain field.
        if (hasAlias && !hasType && !hasFile) {
            SetErrorString("MIMEType");
            return ERR_MISSINGFIELD;
        }
        if (hasData && hasType && !hasAlias) {
            SetErrorString("FileAlias");
            return ERR_MISSINGFIELD;
        }
        if (hasFile) {
            // The file is opened only to prove that it can be read and to take its size; the part
            // keeps the path, not the handle.
            VfsFile *opened = VfsOpenFile(file.c_str(), VFS_READ | VFS_ADAPTERS, nullptr);
            if (!opened) {
                SetErrorString(file.c_str());
                return ERR_READFILE;
            }
            int64_t size = VfsFileSize(opened);
            VfsCloseFile(opened);
            if (size < 0) return ERR_FILESIZE;
            if (size == 0) return ERR_WRONGUSAGE;
            part.path = file;
            part.size = size;
            part.contentType = hasType ? mimeType : "application/octet-stream";
            part.fileName = hasAlias ? alias : GetDisplayFilePart(file.c_str());
        } else {
            part.bytes = data;
            part.size = static_cast<int64_t>(data.size());
            if (hasType) {
                part.contentType = mimeType;
                part.fileName = alias;
            }
        }
        parts->push_back(std::move(part));
        // Drops the part table, so the next one lands in the same slot and a long list does not
        // grow the stack.
        lua_settop(state, partIndex - 1);
    }
    lua_settop(state, formIndex - 1);
    return parts->empty() ? ERR_WRONGUSAGE : 0;
}

int TransferCommand(VmState *state, int upload)
{
    // An upload needs the options table, as its content is named there; a download can do with the
    // URL alone.
    CheckArgs(state, upload ? 2 : 1, 4, 0, 0);
    size_t urlLength = 0;
    const char *url = luaL_checklstring(state, 1, &urlLength);
    TransferRequest request;
    request.upload = upload;
    request.url.assign(url, urlLength);
    // Set before the options are looked at, so a call without a table still follows the
    // NetworkProtocol setting.
    request.protocol = NetworkProtocol;
    int silent = 0;
    if (lua_gettop(state) >= 2) {
        luaL_checktable(state, 2);
        int error = 0;
        request.transferMode = FlagField(state, 2, "transfermode", 105);
        // A path beyond 1023 bytes is cut to that length, not refused.
        StringField(state, 2, "file", &request.file, &error, 1023);
        request.encoded = FlagField(state, 2, "encoded", 0);
        request.protocol = FlagField(state, 2, "protocol", NetworkProtocol);
        request.ssl = FlagField(state, 2, "ssl", 0);
        request.hasAdapter = StringField(state, 2, "adapter", &request.adapter, &error, 255);
        request.hasProxy = StringField(state, 2, "proxy", &request.proxy, &error, 255);
        silent = FlagField(state, 2, "silentfail", 0);
        StringField(state, 2, "customheaders", &request.customHeaders, &error);
        if (!upload) {
            request.fail404 = FlagField(state, 2, "fail404", 0);
            request.redirect = FlagField(state, 2, "redirect", 1);
            request.hasPost = StringField(state, 2, "post", &request.post, &error);
            StringField(state, 2, "posttype", &request.postType, &error, 255);
            StringField(state, 2, "useragent", &request.userAgent, &error, 255);
        } else {
            request.hasData = StringField(state, 2, "data", &request.data, &error);
        }
        if (error) return error;
        // A field that is there but empty is refused, while a missing one is fine: post = ""
        // fails, no post at all goes on.
        if ((request.hasPost && request.post.empty()) || (request.hasData && request.data.empty()))
            return ERR_WRONGUSAGE;
        if (request.hasData && !request.file.empty()) return ERR_WRONGUSAGE;
        if (request.transferMode != 105 && request.transferMode != 97) return ERR_WRONGUSAGE;
    }
    if (lua_gettop(state) >= 3) {
        luaL_checkfunction(state, 3);
        // The request only notes that a function and a user value exist; the values themselves
        // stay in stack slots 3 and 4.
        request.callback = 1;
        request.userData = lua_gettop(state) >= 4;
    }
    // An HTTP upload sends the parts of formdata.
    bool http = urlLength >= 4 && strncasecmp(url, "http", 4) == 0;
    if (upload && http) {
        if (request.hasData) return ERR_WRONGUSAGE;
        if (ErrorCode error = ReadFormParts(state, 2, &request.parts)) return error;
    } else if (upload && !request.hasData && request.file.empty()) {
        return ERR_WRONGUSAGE;
    }

    NetContext context;
    InitNetContext(state, context);
    TransferResult result;
    // A body kept in memory grows in a block that becomes the script's string as it is.
    result.body.head = VmAdoptedStringHead();
    int error = TransferUrl(context, request, &result);
    if (error) {
        ReportNetError(context, error);
        // With silentfail the script gets the error text and -1 in place of an error. A user abort
        // is still passed on, so the option cannot swallow a request to stop.
        if (silent && error != ERR_USERABORT) {
            char message[1024];
            GetErrorText(error, message, sizeof message);
            lua_pushstring(state, message);
            lua_pushnumber(state, -1);
            return 2;
        }
        return error;
    }
    // An upload over another protocol returns no values; an HTTP upload goes on and returns the
    // body and count as a download does.
    if (upload && !http) return 0;
    if (result.toFile)
        lua_pushstring(state, "");
    else if (result.body.data) {
        // The size is saved first because C++ does not fix the order in which arguments are
        // evaluated, and Release() gives up the block.
        const size_t length = result.body.size;
        VmPushAdoptedString(state, result.body.Release(), length);
    } else {
        lua_pushstring(state, "");
    }
    lua_pushnumber(state, static_cast<double>(result.count));
    return 2;
}

} // namespace

// Selects the download side of TransferCommand, which alone reads fail404, redirect, post,
// posttype and useragent.
int DownloadFileCommand(VmState *state)
{
    return TransferCommand(state, 0);
}

// Selects the upload side, which takes its content from formdata for HTTP and from data or file,
// not both, otherwise.
int UploadFileCommand(VmState *state)
{
    return TransferCommand(state, 1);
}
