// CopyFile, MoveFile and DeleteFile over the file-tree engine, with the script's callback
// asked at every step.
#include "io/dos/dos_commands.h"
#include "io/dos/file_tree.h"

#include "common/error_codes.h"
#include "display/display.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "vm/api.h"
#include "vm/auxlib.h"

namespace
{

// The engine gets a pointer to this through TreeOptions::context, so it must live until the tree
// call returns. The commands keep it as a local beside the options. Both indexes are absolute, so
// they stay right while a step pushes values.
struct ScriptCallback {
    VmState *state;
    int function; // stack index of the callback
    int userData; // stack index of the user data, 0 when none was passed
};

// Builds the step's table, calls the callback in a protected call and takes its number.
int AskScript(void *context, const TreeStep &step, double *answer)
{
    auto *callback = static_cast<ScriptCallback *>(context);
    VmState *state = callback->state;
    // Four slots are in use at once when the user data is stored: the function, the table, the key
    // and its value.
    if (!VmCheckStack(state, 4)) return ERR_STACK;
    lua_pushvalue(state, callback->function);
    lua_newtable(state);
    SetTableInt(state, "action", step.action);
    if (step.file) SetTableString(state, "file", step.file);
    if (step.source) SetTableString(state, "source", step.source);
    if (step.destination) SetTableString(state, "destination", step.destination);
    if (step.kind == TREE_COPY_PROGRESS) {
        SetTableNumber(state, "copied", static_cast<double>(step.copied));
        SetTableNumber(state, "filesize", static_cast<double>(step.fileSize));
    }
    if (callback->userData) {
        lua_pushstring(state, "userdata");
        lua_pushvalue(state, callback->userData);
        lua_settable(state, -3);
    }
    // The depth is lowered again before the error is looked at, so a failing callback leaves the
    // count as it was.
    ++KernelErrorAttributes.callbackDepth;
    ErrorCode error = lua_pcall(state, 1, 1, 0);
    --KernelErrorAttributes.callbackDepth;
    if (error) return error;
    bool isNumber = lua_type(state, -1) == VM_TNUMBER;
    *answer = isNumber ? lua_tonumber(state, -1) : 0;
    // Takes the result off, so that a copy with thousands of steps keeps the stack at one height.
    lua_settop(state, -2);
    // Only a progress step insists on a number. For the other steps a non-number counts as 0,
    // which lets a delete go on but skips an overwrite or a protected file.
    if (!isNumber && step.kind == TREE_COPY_PROGRESS) return ERR_NUMCALLBACK;
    // A requested quit wins over the script's answer; the walk then ends as an abort, without an
    // error.
    return QuitRequested() ? kTreeQuit : 0;
}

// The callback at index (absent or Nil: none) and the user data after it.
void ReadCallback(VmState *state, int index, ScriptCallback *callback, TreeOptions *options)
{
    callback->state = state;
    callback->function = index;
    callback->userData = 0;
    if (lua_type(state, index) <= VM_TNIL) return;
    VmCheckType(state, index, VM_TFUNCTION);
    // The test is for VM_TNONE, so a Nil that was passed explicitly still counts as user data.
    if (lua_type(state, index + 1) != VM_TNONE) callback->userData = index + 1;
    options->ask = AskScript;
    options->context = callback;
}

// The pattern list at index and the directory-filter flag after it.
void ReadFilter(VmState *state, int index, TreeOptions *options)
{
    if (lua_type(state, index) > VM_TNIL) options->patterns = luaL_checklstring(state, index, nullptr);
    if (lua_type(state, index + 1) > VM_TNIL)
        options->filterDirectories = VmCheckNumber(state, index + 1) != 0;
}

int Report(const TreeResult &result)
{
    // Without a path the error string is left as it is.
    if (result.error && !result.errorPath.empty()) SetErrorString(result.errorPath.c_str());
    return result.error;
}

} // namespace

namespace dos
{

// Arguments: path, callback, user data, patterns, directory-filter flag.
int DeleteFile(VmState *state)
{
    CheckArgs(state, 1, 5, 0, 0);
    const char *path = nullptr;
    if (int error = PathArg(state, 1, &path)) return error;
    ScriptCallback callback;
    TreeOptions options;
    ReadCallback(state, 2, &callback, &options);
    ReadFilter(state, 4, &options);
    return Report(DeleteTree(path, options));
}

// Arguments: source, destination, new name, callback, user data, patterns, directory-filter flag.
// An absent new name stays nullptr, and the engine then keeps the source's own name.
int CopyFile(VmState *state)
{
    CheckArgs(state, 2, 7, 0, 0);
    const char *source = nullptr;
    if (int error = PathArg(state, 1, &source)) return error;
    const char *destination = nullptr;
    if (int error = PathArg(state, 2, &destination)) return error;
    const char *newName = nullptr;
    if (lua_type(state, 3) > VM_TNIL) {
        if (int error = PathArg(state, 3, &newName)) return error;
    }
    ScriptCallback callback;
    TreeOptions options;
    ReadCallback(state, 4, &callback, &options);
    ReadFilter(state, 6, &options);
    return Report(CopyTree(source, destination, newName, options));
}

// Arguments: source, destination, callback, user data. There is no pattern argument, so a move
// takes the whole tree.
int MoveFile(VmState *state)
{
    CheckArgs(state, 2, 4, 0, 0);
    const char *source = nullptr;
    if (int error = PathArg(state, 1, &source)) return error;
    const char *destination = nullptr;
    if (int error = PathArg(state, 2, &destination)) return error;
    ScriptCallback callback;
    TreeOptions options;
    ReadCallback(state, 3, &callback, &options);
    return Report(MoveTree(source, destination, options));
}

} // namespace dos
