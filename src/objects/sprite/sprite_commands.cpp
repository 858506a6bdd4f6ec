// The sprite library's commands: making, loading, copying, scaling, flipping and freeing
// sprites, showing, removing and restacking them on the display, their attributes, and the
// library's set-up.
#include "objects/sprite/sprite_commands.h"

#include "common/error_codes.h"
#include "common/number_conversions.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "gfx/graphics/attributes.h"
#include "gfx/graphics/positions.h"
#include "gfx/transform/matrix.h"
#include "kernel/args/args.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/objects.h"
#include "media/anim_build.h"
#include "objects/sprite/on_screen.h"
#include "objects/sprite/sprites.h"
#include "vm/api.h"

// Turns script calls into calls of the sprite registry and the on-screen list. A command checks
// its argument count, reads ids and numbers, applies the refusals for its kind of change, and
// passes the record to a core function. Its int result is either an error code or the number of
// values pushed. Commands that make a sprite clear the requested id first; those that alter pixels
// insist that the sprite is off screen, unlocked and not linked; those that show or restack need a
// display without layers. InitSpriteLibrary connects the commands, the attribute reader and
// SpriteList to the kernel.
extern ObjectHeader *SpriteList;

namespace
{

// A nil id asks for an automatic one: {0, non-null} until the record is made.
ObjectId NewIdArg(VmState *state, int index, int *automatic)
{
    // The address of SpriteList is only a non-null mark and is never used as a sprite.
    // NewSpriteRecord sees a handle and stores the new record's own address instead.
    const int number = GetOptIntArg(state, index, automatic);
    return *automatic ? ObjectId{0, &SpriteList} : ObjectId{number, nullptr};
}

// An argument that is missing and one passed as nil both give the fallback, so scripts can skip a
// middle argument.
int IntArg(VmState *state, int index, int fallback)
{
    return lua_gettop(state) >= index && lua_type(state, index) != VM_TNIL ? VmCheckInt(state, index)
                                                                           : fallback;
}

// Fills one build request for four kinds of source and leaves the making to BuildAnimObject, which
// serves anims and sprites alike; the target field selects a sprite.
int CreateSpriteCommand(VmState *state)
{
    CheckArgs(state, 3, 0, 0, 0);
    const int count = lua_gettop(state);
    int automatic = 0;
    ObjectId id = NewIdArg(state, 1, &automatic);
    const int type = VmCheckInt(state, 2);
    ObjectId source = GetObjectIdArg(state, 3);
    // An explicit number replaces the sprite that has it. An automatic id cannot clash, so nothing
    // is freed for it.
    if (!automatic)
        if (ErrorCode code = FreeSpriteById(state, id, 0)) return code;
    AnimBuildRequest request{};
    // The request holds pointers to these locals, so it is valid only during this call.
    request.id = &id;
    request.source = &source;
    request.target = ANIMTARGET_SPRITE;
    // The source kinds take different numbers of arguments, so the total is passed along for the
    // builder to judge.
    request.argumentCount = count;
    request.keyColour = -1;
    switch (type) {
    case OBJ_BRUSH:
        request.sourceKind = ANIMSOURCE_PICTURE;
        // Only a brush needs its frame grid described; left-out values go in as 0. The other kinds
        // leave these fields at the zeros of the initializer.
        request.frameWidth = IntArg(state, 4, 0);
        request.frameHeight = IntArg(state, 5, 0);
        request.frameCount = IntArg(state, 6, 0);
        request.framesPerRow = IntArg(state, 7, 0);
        request.x = IntArg(state, 8, 0);
        request.y = IntArg(state, 9, 0);
        break;
    case OBJ_ANIM:
        request.sourceKind = ANIMSOURCE_ANIM;
        break;
    case OBJ_TEXTOBJECT:
        request.sourceKind = ANIMSOURCE_TEXTOBJECT;
        break;
    case OBJ_SPRITE:
        request.sourceKind = ANIMSOURCE_SPRITES;
        break;
    default:
        return ERR_WRONGUSAGE;
    }
    return BuildAnimObject(state, &request);
}

int LoadSpriteCommand(VmState *state)
{
    return LoadAnimOrSprite(state, ANIMTARGET_SPRITE);
}

int FreeSpriteCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    return FreeSpriteById(state, GetObjectIdArg(state, 1), 1);
}

// Order matters: the source is looked up before the target is freed, so an unknown source leaves
// an existing target sprite alone.
int CopySpriteCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const ObjectId sourceId = GetObjectIdArg(state, 1);
    int automatic = 0;
    ObjectId id = NewIdArg(state, 2, &automatic);
    SpriteRecord *source = nullptr;
    if (ErrorCode code = GetSprite(state, sourceId, &source, 0)) return code;
    if (!automatic) {
        // Copying sprite 3 to 3 would free the source before it is read, so it is refused. A
        // source known by handle cannot have the target's number.
        if (!sourceId.handle && id.id == sourceId.id) return ERR_WRONGUSAGE;
        if (ErrorCode code = FreeSpriteById(state, id, 0)) return code;
        // Freeing a link member may have freed the source too.
        if (ErrorCode code = GetSprite(state, sourceId, &source, 0)) return code;
    }
    // For an automatic id this call also writes the new handle into id, which is what gets pushed
    // below.
    if (ErrorCode code = CopySpriteRecord(state, source, &id, nullptr)) return code;
    return automatic ? PushObjectId(state, id) : 0;
}

// The refusals of ScaleSprite and FlipSprite: on screen, locked, linked.
ErrorCode GetModifiableSprite(VmState *state, const ObjectId &id, SpriteRecord **out)
{
    *out = nullptr;
    SpriteRecord *sprite = nullptr;
    // Looked up without the modify flag at first, so that a sprite both shown and locked is
    // refused as shown.
    if (ErrorCode code = GetSprite(state, id, &sprite, 0)) return code;
    // Nodes hold a copy of the sprite's size, so changing the sprite under them would leave their
    // boxes wrong.
    if (IsSpriteOnScreen(sprite)) return ERR_MODIFYSPRITE;
    // The second lookup adds the refusal for locked sprites.
    if (ErrorCode code = GetSprite(state, id, &sprite, OBJLOOKUP_MODIFY)) return code;
    // A link has no planes of its own to change, and changing a member would alter the frames of
    // the links that show it.
    if (sprite->members || IsSpriteLinkMember(sprite)) return ERR_MODIFYSPRITE2;
    *out = sprite;
    return 0;
}

int ScaleSpriteCommand(VmState *state)
{
    CheckArgs(state, 3, 4, 0, 0);
    SpriteRecord *sprite = nullptr;
    if (ErrorCode code = GetModifiableSprite(state, GetObjectIdArg(state, 1), &sprite)) return code;
    // Percentages refer to the sprite's present size: 50% of a width of 200 gives 100. Values
    // beyond the int range are clamped to it instead of overflowing.
    int width = DoubleToIntSaturated(GetNumberOrPercentArg(state, 2, sprite->width, 1, nullptr));
    int height = DoubleToIntSaturated(GetNumberOrPercentArg(state, 3, sprite->height, 1, nullptr));
    const int smooth = IntArg(state, 4, 0);
    // May rewrite width and height through the pointers, so the test for sizes below 1 has to
    // follow it.
    if (ErrorCode code = KeepAspectSize(sprite->width, sprite->height, &width, &height)) return code;
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
    return ScaleSpriteRecord(sprite, width, height, smooth);
}

int FlipSpriteCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    SpriteRecord *sprite = nullptr;
    if (ErrorCode code = GetModifiableSprite(state, GetObjectIdArg(state, 1), &sprite)) return code;
    return FlipSpriteRecord(sprite, VmCheckInt(state, 2));
}

// Without a frame the sprite starts at its first one, or steps on if it is already shown; an
// explicit 0 does the same.
int DisplaySpriteCommand(VmState *state)
{
    CheckArgs(state, 3, 4, 0, 0);
    // Display refusals come before the sprite lookup, so on a display with layers the script gets
    // that error even for an unknown sprite.
    if (ErrorCode code = CheckSpriteOutput(CurrentDisplay)) return code;
    SpriteRecord *sprite = nullptr;
    if (ErrorCode code = GetSprite(state, GetObjectIdArg(state, 1), &sprite, 0)) return code;
    const int frame = lua_gettop(state) >= 4 && lua_type(state, 4) != VM_TNIL ? GetRangedIntArg(state, 4) : 0;
    // Tested here as well as in DisplaySpriteCore, which returns success before its own test when
    // there is no picture.
    if (frame < 0 || frame > sprite->frameCount) return ERR_ANIMFRAME;
    // Positions are resolved with the sprite's size, so the sprite must have been found by now.
    const int x = ResolvePositionX(VmCheckInt(state, 2), sprite->width, 0, 0.0);
    const int y = ResolvePositionY(VmCheckInt(state, 3), sprite->height, 0, 0.0);
    return DisplaySpriteCore(state, sprite, x, y, frame);
}

int RemoveSpriteCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    if (ErrorCode code = CheckSpriteOutput(CurrentDisplay)) return code;
    SpriteRecord *sprite = nullptr;
    // The modify flag makes a locked sprite stay on screen; RemoveSpritesCore tests the locks
    // itself.
    if (ErrorCode code = GetSprite(state, GetObjectIdArg(state, 1), &sprite, OBJLOOKUP_MODIFY)) return code;
    return RemoveSpriteCore(state, sprite);
}

int RemoveSpritesCommand(VmState *state)
{
    CheckArgs(state, 0, 1, 0, 0);
    if (ErrorCode code = CheckSpriteOutput(CurrentDisplay)) return code;
    return RemoveSpritesCore(state, IntArg(state, 1, 0));
}

int SetSpriteZPosCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    if (ErrorCode code = CheckSpriteOutput(CurrentDisplay)) return code;
    SpriteRecord *sprite = nullptr;
    if (ErrorCode code = GetSprite(state, GetObjectIdArg(state, 1), &sprite, 0)) return code;
    // The position is passed on unchecked; SetSpriteZPosCore knows the sprite count and does the
    // range test.
    return SetSpriteZPosCore(state, sprite, VmCheckInt(state, 2));
}

// Takes a double so that unsigned 32-bit colours pass unchanged; the 1 returned is the count of
// pushed values.
int PushInt(VmState *state, double value)
{
    lua_pushnumber(state, value);
    return 1;
}

// Called by the attribute system with the record that FindObjectForAttribute found, so the cast
// holds for this kind only.
int AnswerSprite(VmState *state, void *object, int attribute, int)
{
    auto *sprite = static_cast<SpriteRecord *>(object);
    const ObjectId id{sprite->header.id, sprite->header.handle};
    switch (attribute) {
    case ATTRWIDTH:
        return PushInt(state, sprite->width);
    case ATTRHEIGHT:
        return PushInt(state, sprite->height);
    case ATTRTRANSPARENTCOLOR:
        // A sprite without a key colour answers -1, which no unsigned colour can equal.
        return PushInt(state, sprite->keyColour == SPRITE_NO_KEY ? -1.0 : double(sprite->keyColour));
    case ATTRNUMFRAMES:
        return PushInt(state, sprite->frameCount);
    case ATTRHASMASK:
    case ATTRHASALPHA: {
        BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
        int width = 0, height = 0;
        // Frame 1 answers for the whole sprite; for a link that is the first frame of its first
        // member with frames.
        GetSpriteFrame(sprite, 1, &bitmap, &mask, &alpha, &width, &height);
        return PushInt(state, (attribute == ATTRHASMASK ? mask : alpha) != nullptr);
    }
    case ATTRONSCREEN: {
        OnScreenNode *node = nullptr;
        int index = 0;
        // Concerns the current display only: a sprite shown on another display's picture answers 0
        // here.
        return PushInt(state, FindOnScreenSprite(state, id, &node, &index) == 0);
    }
    case ATTRXPOS:
    case ATTRYPOS:
    case ATTRCURFRAME:
    case ATTRZPOS: {
        // Where it is on the display: a sprite off screen has no place to tell.
        OnScreenNode *node = nullptr;
        int index = 0;
        if (ErrorCode code = FindOnScreenSprite(state, id, &node, &index)) return code;
        if (attribute == ATTRXPOS) return PushInt(state, node->x);
        if (attribute == ATTRYPOS) return PushInt(state, node->y);
        if (attribute == ATTRCURFRAME) return PushInt(state, node->frame);
        // The list index counts from 0 and positions from 1, so the answer can be given back to
        // SetSpriteZPos.
        return PushInt(state, index + 1);
    }
    default:
        return ERR_UNKNOWNATTR;
    }
}

// The null pair ends the table and has to stay last, since no count is passed with it.
const CommandTableEntry kSpriteCommands[] = {
    {"CreateSprite", CreateSpriteCommand},
    {"LoadSprite", LoadSpriteCommand},
    {"FreeSprite", FreeSpriteCommand},
    {"CopySprite", CopySpriteCommand},
    {"ScaleSprite", ScaleSpriteCommand},
    {"FlipSprite", FlipSpriteCommand},
    {"DisplaySprite", DisplaySpriteCommand},
    {"RemoveSprite", RemoveSpriteCommand},
    {"RemoveSprites", RemoveSpritesCommand},
    {"SetSpriteZPos", SetSpriteZPosCommand},
    {nullptr, nullptr},
};

} // namespace

ErrorCode InitSpriteLibrary(VmState *state)
{
    RegisterGlobalCommands(state, kSpriteCommands, "sprite");
    RegisterAttributeKind(OBJ_SPRITE, AttributeKind{FindObjectForAttribute<Sprites>, AnswerSprite, 1});
    // A second open (a new VM in the same process) must not count the list twice.
    RemoveObjectTypes(&SpriteList);
    return RegisterObjectList(&SpriteList);
}
