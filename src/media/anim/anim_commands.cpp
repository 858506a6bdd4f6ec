// The anim library's commands (loading, creating, copying, scaling, freeing anims, their
// frames and delays, showing and selecting a frame), the loader shared with LoadSprite,
// the builder's handle push, and the library's set-up.
#include "media/anim/anim_commands.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/message_ids.h"
#include "common/number_conversions.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/codecs/image_files.h"
#include "gfx/transform/matrix.h"
#include "kernel/applet/applet.h"
#include "kernel/args/args.h"
#include "kernel/errors/error_slots.h"
#include "kernel/errors/messages.h"
#include "kernel/process/console.h"
#include "kernel/registry/attributes.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/objects.h"
#include "media/anim/anim_file.h"
#include "media/anim/anim_object.h"
#include "media/anim/anim_save.h"
#include "media/anim_build.h"
#include "objects/brush/brush.h"
#include "objects/output/output_selection.h"
#include "objects/sprite/sprites.h"
#include "plugins/loaded_image.h"
#include "vm/api.h"

#include <cstring>

namespace
{

// False for a missing argument too, so callers need not check the count first.
bool IsTableArg(VmState *state, int index)
{
    return lua_gettop(state) >= index && lua_type(state, index) == VM_TTABLE;
}

// A nil id asks for a handle: {0, non-null} until the record is made.
ObjectId NewIdArg(VmState *state, int index, int *automatic)
{
    // The address of the list serves only as a non-null mark. LoadSprite's ids are made with it as
    // well.
    const int number = GetOptIntArg(state, index, automatic);
    return *automatic ? ObjectId{0, &AnimList} : ObjectId{number, nullptr};
}

// The defaults stand for "not given": -1 for no key colour, 0 for numbers and flags, and an empty
// string for names, which OrNull turns into null for the loaders.
struct LoadOptions {
    int32_t transparency = -1;
    int transparencyGiven = 0;
    int loadAlpha = 0, loadTransparency = 0;
    int x = 0, y = 0, width = 0, height = 0, fpr = 0, frames = 0;
    int fromDisk = 0, skipLoopFrames = 0, deinterlace = 0;
    char loader[256] = "";
    char adapter[256] = "";
    char cache[512] = "";
    char cachedLoad[512] = "";
    int cacheAlpha = 0;
};

// The disk, loop frame and deinterlace fields are read for anims only, so for a sprite they keep
// their defaults even if the script's table has them.
void ReadLoadOptions(VmState *state, int t, bool animMode, LoadOptions *o)
{
    uint32_t transparency = 0;
    GetTableUIntField(state, t, "transparency", &transparency, &o->transparencyGiven);
    // The colour is read unsigned and stored signed, so 0xFFFFFFFF becomes -1, the same as no key
    // colour.
    if (o->transparencyGiven) o->transparency = static_cast<int32_t>(transparency);
    GetTableIntField(state, t, "loadalpha", &o->loadAlpha, nullptr);
    GetTableIntField(state, t, "loadtransparency", &o->loadTransparency, nullptr);
    GetTableIntField(state, t, "x", &o->x, nullptr);
    GetTableIntField(state, t, "y", &o->y, nullptr);
    GetTableIntField(state, t, "width", &o->width, nullptr);
    GetTableIntField(state, t, "height", &o->height, nullptr);
    GetTableIntField(state, t, "fpr", &o->fpr, nullptr);
    GetTableIntField(state, t, "frames", &o->frames, nullptr);
    if (animMode) {
        GetTableIntField(state, t, "fromdisk", &o->fromDisk, nullptr);
        GetTableIntField(state, t, "skiploopframes", &o->skipLoopFrames, nullptr);
        GetTableIntField(state, t, "deinterlace", &o->deinterlace, nullptr);
    }
    GetTableStringField(state, t, "loader", o->loader, sizeof o->loader, nullptr);
    GetTableStringField(state, t, "adapter", o->adapter, sizeof o->adapter, nullptr);
    GetTableStringField(state, t, "cache", o->cache, sizeof o->cache, nullptr);
    GetTableStringField(state, t, "cachedload", o->cachedLoad, sizeof o->cachedLoad, nullptr);
    GetTableIntField(state, t, "cachealpha", &o->cacheAlpha, nullptr);
}

// A key colour, an alpha channel and the file's own transparency exclude each other, so at most
// one of them passes.
ErrorCode CheckLoadOptions(LoadOptions *o)
{
    // With alpha loaded for the object itself, the cache entry gets it anyway, and the extra load
    // just for the cache is not needed.
    if (o->loadAlpha == 1) o->cacheAlpha = 0;
    if (o->loadTransparency && o->transparency != -1) return ERR_WRONGUSAGE;
    if (o->loadAlpha && o->loadTransparency) return ERR_WRONGUSAGE;
    if (o->loadAlpha && o->transparency != -1) return ERR_MASKNALPHA;
    // A frame count asks for a grid cut from a picture, and a picture cannot be played from disk.
    if (o->frames && o->fromDisk) return ERR_WRONGUSAGE;
    return 0;
}

const char *OrNull(const char *text)
{
    return text[0] ? text : nullptr;
}

// The pieces of one load, freed together.
struct LoadState {
    // Lets the loading functions return at any point without cleaning up. Whatever a record has
    // taken over must be set to null here first, or it would be freed twice.
    AnimFile *file = nullptr;
    LoadedImage *image = nullptr;
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    // Set once an anim owns the file, which then has to stay open after the load.
    bool keepFile = false;
    ~LoadState()
    {
        DisposeBitMap(bitmap);
        DisposeMask(mask);
        DisposeAlphaChannel(alpha);
        if (image) FreeLoadedImage(image);
        if (file && !keepFile) FreeAnimFile(file);
    }
};

} // namespace

// Builds the object a request describes and returns the number of values pushed for the script:
// the handle if one was asked for, otherwise none. For linked sprites it first collects the member
// ids from the script's arguments, which start at argument 3: an argument count of 5 gives three
// members.
int BuildAnimObject(VmState *state, AnimBuildRequest *request)
{
    ObjectId memberIds[64];
    ObjectId *members = memberIds;
    if (request->sourceKind == ANIMSOURCE_SPRITES) {
        const int count = request->argumentCount - 2;
        if (count < 1) return ERR_WRONGUSAGE;
        // Up to 64 members fit into the array on the stack; only a longer list takes memory, which
        // is freed below under the matching condition.
        if (count > 64 && !(members = static_cast<ObjectId *>(MemAlloc(sizeof(ObjectId) * count, 0))))
            return ERR_MEM;
        for (int i = 0; i < count; i++)
            members[i] = GetObjectIdArg(state, 3 + i);
        request->members = members;
        request->memberCount = count;
    }
    // Noted before the build, because the build can write the new record's handle into this same
    // id.
    const bool handle = request->id->handle != nullptr;
    int taken = 0;
    ErrorCode code = BuildAnimRecord(state, request, &taken);
    // Freed before the code is checked, so an error does not leave the list behind.
    if (members != memberIds) MemFree(members);
    if (code) return code;
    return handle ? PushObjectId(state, *request->id) : 0;
}

// Reads the arguments, then tries the file as an anim and, if it is none, as a picture. Both ways
// end in one request for BuildAnimRecord. What the load holds sits in a LoadState, so an early
// return frees it; after a successful build, the parts that the new record took over are removed
// from it.
int LoadAnimOrSprite(VmState *state, int target)
{
    const bool animMode = target != ANIMTARGET_SPRITE;
    // PlayAnimDisk: the file is argument 1, the key colour argument 6, a disk anim with a
    // handle, no progress line.
    const bool playDisk = target == ANIMTARGET_PLAYDISK;
    // Stays 1 for PlayAnimDisk, which therefore always gets a handle back.
    int automatic = 1;
    ObjectId id{0, &AnimList};
    const char *name = nullptr;
    LoadOptions o;
    if (playDisk) {
        name = ResolveLinkedFileArg(state, 1, 0, nullptr);
        o.transparency = VmOptInt(state, 6, -1);
        o.fromDisk = 1;
    } else {
        CheckArgs(state, 2, 3, 0, 0);
        id = NewIdArg(state, 1, &automatic);
        name = ResolveLinkedFileArg(state, 2, 0, nullptr);
        // Argument 3 is either a table of options or just the key colour; nil counts as absent.
        if (IsTableArg(state, 3))
            ReadLoadOptions(state, 3, animMode, &o);
        else if (lua_gettop(state) == 3 && lua_type(state, 3) != VM_TNIL)
            o.transparency = VmCheckInt(state, 3);
        // Checked before the old object with this number is freed, so a bad combination of options
        // leaves that object in place.
        if (ErrorCode code = CheckLoadOptions(&o)) return code;
        if (!automatic)
            if (ErrorCode code = animMode ? FreeAnimObject(state, id, 0) : FreeSpriteById(state, id, 0))
                return code;
        PrintProgress(GetMessageString(animMode ? MSG_LOADINGANIM : MSG_LOADINGSPRITE), name, 0);
    }

    int startup = 0;
    GetSystemAttrs(state, SYSATTR_STARTUPOBJECTS, &startup, 0);
    LoadState load;
    AnimBuildRequest request{};
    request.id = &id;
    // To the builder a disk anim is an ordinary anim; only the fromDisk flag sets it apart.
    request.target = playDisk ? ANIMTARGET_ANIM : target;
    request.keyColour = o.transparency;
    request.alphaFlag = o.loadAlpha ? 1 : 0;
    request.loadTransparency = o.loadTransparency;
    request.deinterlace = o.deinterlace;
    request.startup = startup;
    request.fileName = name;
    request.adapter = o.adapter;
    int frameCount = 0, width = 0, height = 0;
    const bool grid = o.frames != 0;
    bool isAnim = false;
    // A grid is always cut from a picture, and a cached load at start-up does not open the file at
    // all, so neither tries the anim loaders.
    if (!grid && !(startup && o.cachedLoad[0])) {
        int alpha = 0;
        ErrorCode code =
            OpenAnimFile(name, OrNull(o.loader), OrNull(o.adapter), o.deinterlace, o.loadTransparency,
                         &load.file, &width, &height, &frameCount, &alpha, &request.loader);
        // ERR_OPENANIM2 is the one failure that is not final: the file may still be a picture,
        // which the branch below finds out.
        if (code && code != ERR_OPENANIM2) return code;
        if (!code) {
            isAnim = true;
            if (o.skipLoopFrames && IsIffAnimFile(load.file)) {
                // Leaves out the last two frames, so at least three are needed: 12 become 10, and
                // 3 become 1.
                if (frameCount <= 2) return ERR_WRONGUSAGE;
                frameCount -= 2;
            }
            // Alpha that was asked for but is not in the file is an error; there is no fall-back
            // to an opaque anim.
            if (o.loadAlpha && !alpha) {
                SetErrorString(name);
                return ERR_NOALPHA;
            }
        }
    }
    if (!isAnim) {
        int rowLength = 0;
        int32_t key = -1;
        if (startup && o.cachedLoad[0]) {
            int alphaFlag = 0;
            if (ErrorCode code =
                    FindGfxCacheEntry(o.cachedLoad, o.loadAlpha, &width, &height, &key, &load.image,
                                      o.loadAlpha ? &load.alpha : nullptr, &alphaFlag))
                return code;
            // Pixels from the cache are packed, with no padding at the end of a row.
            rowLength = width;
        } else {
            // The alpha channel is loaded for the cache entry even if the object itself does not
            // want it.
            const bool cacheAlpha = startup && o.cacheAlpha && o.cache[0];
            ErrorCode code = LoadImageWithLoaders(name, OrNull(o.loader), OrNull(o.adapter), nullptr, 0, 0,
                                                  o.loadAlpha || cacheAlpha ? 1 : 0, o.loadTransparency, 0, 0,
                                                  0, &load.image, &load.alpha, nullptr, &key, &width, &height,
                                                  &rowLength, nullptr, nullptr, &request.loader);
            // Neither an anim nor a picture: the script asked for an anim or sprite, so it gets
            // the anim error together with the file's name.
            if (code == ERR_LOADPICTURE2) {
                SetErrorString(name);
                return ERR_OPENANIM2;
            }
            if (code) return code;
        }
        // A key colour found in the picture or the cache entry replaces the one from the options.
        if (key != -1) request.keyColour = key;
        if (startup && o.cache[0] && !o.cachedLoad[0]) {
            if (ErrorCode code = AddGfxCacheEntry(o.cache, width, height, request.keyColour, load.image,
                                                  load.alpha, load.alpha != nullptr))
                return code;
            // Loaded for the cache entry alone. It has to go now, or the object would get an alpha
            // plane that the script did not ask for.
            if (o.cacheAlpha && !o.loadAlpha) {
                DisposeAlphaChannel(load.alpha);
                load.alpha = nullptr;
            }
        }
        uint32_t *pixels = LoadedImagePixels(load.image);
        if (!pixels) return ERR_MEM;
        // At start-up the builder copies its frames from the raw pixels, so the image must stay
        // until the build is over. Otherwise the pixels become a bitmap here, and the image can be
        // freed at once.
        if (startup) {
            request.pixels = pixels;
            request.rowLength = rowLength;
        } else {
            if (ErrorCode code = NewBitMapFromARGB(pixels, request.keyColour, width, height, rowLength,
                                                   nullptr, 0, nullptr, &load.bitmap,
                                                   request.keyColour != -1 ? &load.mask : nullptr, nullptr))
                return code;
            FreeLoadedImage(load.image);
            load.image = nullptr;
        }
        request.bitmap = load.bitmap, request.mask = load.mask, request.alpha = load.alpha;
        request.pictureWidth = width, request.pictureHeight = height;
    }
    request.fromDisk = load.file ? o.fromDisk : 0;
    request.sourceKind = load.file ? ANIMSOURCE_ANIM : ANIMSOURCE_PICTURE;
    request.file = load.file;
    // These numbers do not count the script's arguments. 7 makes the builder cut a grid, and 3
    // makes it use the source whole.
    request.argumentCount = grid ? 7 : 3;
    request.frameWidth = grid ? o.width : width;
    request.frameHeight = grid ? o.height : height;
    request.frameCount = grid ? o.frames : frameCount;
    request.framesPerRow = o.fpr;
    request.x = o.x, request.y = o.y;
    int taken = 0;
    if (ErrorCode code = BuildAnimRecord(state, &request, &taken)) return code;
    // The record owns the planes now. After a grid, taken is 0, since the frames are copies, and
    // the picture is freed with the load.
    if (taken) load.bitmap = load.mask = load.alpha = nullptr;
    // At start-up the anim owns the file that holds its raw frames; a disk anim always does.
    load.keepFile = animMode && (request.fromDisk || startup);
    if (!playDisk) PrintDone();
    return automatic ? PushObjectId(state, id) : 0;
}

namespace
{

// The work is done in LoadAnimOrSprite; the target alone tells it apart from LoadSprite.
int LoadAnimCommand(VmState *state)
{
    return LoadAnimOrSprite(state, ANIMTARGET_ANIM);
}

// Cuts the anim out of a brush as a grid, by way of BuildAnimObject.
int CreateAnimCommand(VmState *state)
{
    CheckArgs(state, 6, 8, 0, 0);
    int automatic = 0;
    ObjectId id = NewIdArg(state, 1, &automatic);
    ObjectId source = GetObjectIdArg(state, 2);
    AnimBuildRequest request{};
    request.id = &id;
    request.source = &source;
    request.sourceKind = ANIMSOURCE_PICTURE;
    request.target = ANIMTARGET_ANIM;
    request.frameWidth = VmCheckInt(state, 3);
    request.frameHeight = VmCheckInt(state, 4);
    request.frameCount = VmCheckInt(state, 5);
    request.framesPerRow = VmCheckInt(state, 6);
    request.x = VmOptInt(state, 7, 0);
    request.y = VmOptInt(state, 8, 0);
    // Always 7, even if the script left out the position: x and y then default to 0, and the
    // builder still has to take its grid path.
    request.argumentCount = 7;
    request.keyColour = -1;
    // All arguments have been read by now, so a wrong one is reported while the old anim still
    // exists.
    if (!automatic)
        if (ErrorCode code = FreeAnimObject(state, id, 0)) return code;
    return BuildAnimObject(state, &request);
}

int FreeAnimCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    return FreeAnimObject(state, GetObjectIdArg(state, 1), 1);
}

// The source is looked up before the target is freed, so an unknown source leaves the target
// untouched.
int CopyAnimCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const ObjectId sourceId = GetObjectIdArg(state, 1);
    AnimRecord *source = nullptr;
    if (ErrorCode code = FindAnim(state, sourceId, &source, 0)) return code;
    int automatic = 0;
    ObjectId id = NewIdArg(state, 2, &automatic);
    if (!automatic) {
        // Copying an anim onto its own number would free the source just before it is copied. A
        // source given by handle has no number to compare, so only numbers are checked.
        if (!sourceId.handle && id.id == sourceId.id) return ERR_WRONGUSAGE;
        if (ErrorCode code = FreeAnimObject(state, id, 0)) return code;
    }
    if (ErrorCode code = CopyAnimRecord(state, source, &id, nullptr)) return code;
    return automatic ? PushObjectId(state, id) : 0;
}

int ScaleAnimCommand(VmState *state)
{
    CheckArgs(state, 3, 4, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    AnimRecord *anim = nullptr;
    // Looks the anim up only to refuse one that is selected for output. A failure is ignored here
    // because the next lookup reports it.
    if (!FindAnim(state, id, &anim, 0) && IsAnimSelected(anim)) return ERR_MODIFYAANIM;
    // This first lookup asks for no copy, since the size checks below may still end the command
    // without any change. The plain modifying lookup follows once the scaling is certain.
    if (ErrorCode code = FindAnim(state, id, &anim, OBJLOOKUP_MODIFY | OBJLOOKUP_NO_COPY)) return code;
    int width = DoubleToIntSaturated(GetNumberOrPercentArg(state, 2, anim->width, 1, nullptr));
    int height = DoubleToIntSaturated(GetNumberOrPercentArg(state, 3, anim->height, 1, nullptr));
    const int smooth = VmOptInt(state, 4, 0);
    // Can change both values, so the range check has to come after it.
    if (ErrorCode code = KeepAspectSize(anim->width, anim->height, &width, &height)) return code;
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
    // Returns before the modifying lookup, so asking for the present size leaves the anim as it
    // is.
    if (width == anim->width && height == anim->height) return 0;
    // The layers that show the anim keep the old frames.
    if (ErrorCode code = FindAnim(state, id, &anim, OBJLOOKUP_MODIFY)) return code;
    return ScaleAnimRecord(anim, width, height, smooth);
}

int ModifyAnimFramesCommand(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    AnimRecord *anim = nullptr;
    // As in ScaleAnim, a selected anim is refused first, and a failed lookup is left for the call
    // below to report.
    if (!FindAnim(state, id, &anim, 0) && IsAnimSelected(anim)) return ERR_MODIFYAANIM;
    return ModifyAnimFramesCore(state, id, VmCheckInt(state, 2), VmOptInt(state, 3, 0), 0);
}

int SetAnimFrameDelayCommand(VmState *state)
{
    CheckArgs(state, 3, 3, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const int frame = GetRangedIntArg(state, 2);
    const int delay = VmCheckInt(state, 3);
    // Negative values are kept out because -1 marks a frame without a delay of its own.
    if (delay < 0) return ERR_WRONGUSAGE;
    AnimRecord *anim = nullptr;
    if (ErrorCode code = FindAnim(state, id, &anim, 0)) return code;
    if (frame < 1 || frame > anim->frameCount) return ERR_ANIMFRAME;
    // Scripts count frames from 1, the array from 0; the check above keeps the index within 0 to
    // frameCount - 1.
    anim->delays[frame - 1] = delay;
    return 0;
}

int IsAnimCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    const char *name = ResolveLinkedFileArg(state, 1, 0, nullptr);
    char loader[256] = "", adapter[256] = "";
    if (lua_gettop(state) >= 2) {
        // Unlike the loading commands, which also accept a number or nil in the place of the
        // options, this one insists on a table.
        luaL_checktable(state, 2);
        GetTableStringField(state, 2, "loader", loader, sizeof loader, nullptr);
        GetTableStringField(state, 2, "adapter", adapter, sizeof adapter, nullptr);
    }
    lua_pushnumber(state, IsAnimFile(name, OrNull(loader), OrNull(adapter)));
    return 1;
}

int DisplayAnimFrameCommand(VmState *state)
{
    CheckArgs(state, 4, 5, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const int x = VmCheckInt(state, 2), y = VmCheckInt(state, 3);
    const int frame = GetRangedIntArg(state, 4);
    AnimRecord *anim = nullptr;
    if (ErrorCode code = FindAnim(state, id, &anim, 0)) return code;
    // Tested while the number is still 1-based; the frame handed on below counts from 0.
    if (frame < 1 || frame > anim->frameCount) return ERR_ANIMFRAME;
    return DisplayImageObject(state, {.kind = OBJ_ANIM,
                                      .id = id,
                                      .frame = frame - 1,
                                      .x = x,
                                      .y = y,
                                      .withLayers = 1,
                                      .tagArgument = lua_gettop(state) >= 5 ? 5 : 0});
}

int SelectAnimCommand(VmState *state)
{
    CheckArgs(state, 2, 4, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    return SelectOutput(state, OBJ_ANIM, id, 3, VmCheckInt(state, 2), VmOptInt(state, 3, 0),
                        VmOptInt(state, 4, 0));
}

// Makes a brush from copies of one frame's planes. The anim and the frame number are checked
// before an old brush with the same number is freed, so a wrong frame costs the script nothing.
int GetAnimFrameCommand(VmState *state)
{
    CheckArgs(state, 3, 3, 0, 0);
    int automatic = 0;
    const int number = GetOptIntArg(state, 1, &automatic);
    // As with anims, a non-null handle only asks for a new one; here the VM state's address serves
    // as the mark.
    ObjectId brushId = automatic ? ObjectId{0, state} : ObjectId{number, nullptr};
    const int frame = GetRangedIntArg(state, 2);
    const ObjectId animId = GetObjectIdArg(state, 3);
    AnimRecord *anim = nullptr;
    if (ErrorCode code = FindAnim(state, animId, &anim, 0)) return code;
    if (frame < 1 || frame > anim->frameCount) return ERR_ANIMFRAME;
    if (!automatic)
        if (ErrorCode code = FreeBrushIfUnused(state, brushId, 0)) return code;
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    if (ErrorCode code = GetAnimFrameBitmaps(anim, frame - 1, 1, 0, &bitmap, &mask, &alpha)) return code;
    if (ErrorCode code = NewBrushRecord(&brushId, 0, anim->width, anim->height, anim->width, 0, nullptr,
                                        bitmap, anim->keyColour, mask, alpha, nullptr, nullptr)) {
        // The brush was not made, so the planes still belong to this function. On success they
        // belong to the brush and must not be freed here.
        DisposeBitMap(bitmap);
        DisposeMask(mask);
        DisposeAlphaChannel(alpha);
        return code;
    }
    return automatic ? PushObjectId(state, brushId) : 0;
}

// Reads a single frame of a file into a brush without making an anim. The file is open only for
// the length of this call and is freed with the LoadState.
int LoadAnimFrameCommand(VmState *state)
{
    CheckArgs(state, 3, 4, 0, 0);
    int automatic = 0;
    const int number = GetOptIntArg(state, 1, &automatic);
    ObjectId brushId = automatic ? ObjectId{0, state} : ObjectId{number, nullptr};
    int frame = GetRangedIntArg(state, 2);
    const char *name = ResolveLinkedFileArg(state, 3, 0, nullptr);
    LoadOptions o;
    if (IsTableArg(state, 4))
        ReadLoadOptions(state, 4, true, &o);
    else if (lua_gettop(state) >= 4 && lua_type(state, 4) != VM_TNIL)
        o.transparency = VmCheckInt(state, 4);
    // Looser than CheckLoadOptions: a key colour together with loadalpha passes, and the brush
    // then gets both a mask and an alpha plane.
    if ((o.loadAlpha && o.loadTransparency) || (o.loadTransparency && o.transparency != -1))
        return ERR_WRONGUSAGE;
    if (!automatic)
        if (ErrorCode code = FreeBrushIfUnused(state, brushId, 0)) return code;
    LoadState load;
    int width = 0, height = 0, count = 0, hasAlpha = 0;
    const PluginInfo *loader = nullptr;
    if (ErrorCode code =
            OpenAnimFile(name, OrNull(o.loader), OrNull(o.adapter), o.deinterlace, o.loadTransparency,
                         &load.file, &width, &height, &count, &hasAlpha, &loader))
        return code;
    if (o.loadAlpha && !hasAlpha) {
        SetErrorString(name);
        return ERR_NOALPHA;
    }
    // -1 names the last frame, which is only known once the file is open. The check after it also
    // catches a file with no frames.
    if (frame == -1) frame = count;
    if (frame < 1 || frame > count) return ERR_ANIMFRAME;
    int transparent = 0;
    uint32_t *pixels = nullptr;
    if (ErrorCode code = ReadCheckedAnimFrame(load.file, frame - 1, o.loadAlpha ? 1 : 0, o.loadTransparency,
                                              name, &pixels, &transparent))
        return code;
    ErrorCode code = NewBitMapFromARGB(pixels, o.transparency, width, height, width, nullptr, 0, nullptr,
                                       &load.bitmap, o.transparency != -1 ? &load.mask : nullptr, nullptr);
    // Whatever went wrong in the conversion is reported as lack of memory.
    if (code) code = ERR_MEM;
    // The alpha plane is also made when the read reported transparency, and only after the bitmap
    // succeeded, so the first error is the one returned.
    if (!code && (o.loadAlpha || transparent) &&
        !(load.alpha = NewAlphaChannelFromARGB(pixels, width, height, width)))
        code = ERR_ALLOCALPHA;
    // Released on success and failure alike, and before the load frees the file that it was read
    // from.
    FreeAnimFrame(load.file, pixels);
    if (code) return code;
    if ((code = NewBrushRecord(&brushId, 0, width, height, width, 0, nullptr, load.bitmap, o.transparency,
                               load.mask, load.alpha, nullptr, nullptr)))
        return code;
    // The brush owns the planes now. Only the file is left for the LoadState to free.
    load.bitmap = load.mask = load.alpha = nullptr;
    return automatic ? PushObjectId(state, brushId) : 0;
}

// The entry of null pointers ends the table and has to stay last.
const CommandTableEntry kAnimCommands[] = {
    {"PlayAnim", PlayAnimCommand},
    {"FreeAnim", FreeAnimCommand},
    {"ScaleAnim", ScaleAnimCommand},
    {"PlayAnimDisk", PlayAnimDiskCommand},
    {"LoadAnimFrame", LoadAnimFrameCommand},
    {"LoadAnim", LoadAnimCommand},
    {"IsAnim", IsAnimCommand},
    {"CreateAnim", CreateAnimCommand},
    {"CopyAnim", CopyAnimCommand},
    {"GetAnimFrame", GetAnimFrameCommand},
    {"DisplayAnimFrame", DisplayAnimFrameCommand},
    {"ModifyAnimFrames", ModifyAnimFramesCommand},
    {"SelectAnim", SelectAnimCommand},
    {"SetAnimFrameDelay", SetAnimFrameDelayCommand},
    {"SaveAnim", SaveAnimCommand},
    {"BeginAnimStream", BeginAnimStreamCommand},
    {"WriteAnimFrame", WriteAnimFrameCommand},
    {"FinishAnimStream", FinishAnimStreamCommand},
    {nullptr, nullptr},
};

const ConstantEntry kAnimConstants[] = {
    {"DEINTERLACE_DEFAULT", nullptr, DEINTERLACE_DEFAULT},
    {"DEINTERLACE_DOUBLE", nullptr, DEINTERLACE_DOUBLE},
    {nullptr, nullptr, 0},
};

} // namespace

// Registers the commands, constants and attributes, then the two object lists that this library
// keeps, for anims and for anim streams.
ErrorCode InitAnimLibrary(VmState *state)
{
    RegisterGlobalCommands(state, kAnimCommands, "anim");
    RegisterConstantTable(state, kAnimConstants);
    RegisterAnimAttributes();
    // A second open (a new VM in the same process) must not count the list twice.
    RemoveObjectTypes(&AnimList);
    // Both lists are removed before either is registered, so a repeated set-up ends with each of
    // them registered once.
    RemoveObjectTypes(&AnimStreamList);
    if (ErrorCode code = RegisterObjectList(&AnimList)) return code;
    return RegisterObjectList(&AnimStreamList);
}
