// GetAttribute's answers about anims (type ANIM): size, key colour, frames and their delays,
// planes and the loader that read the file.
#include "media/anim/anim_commands.h"

#include "common/error_codes.h"
#include "gfx/graphics/attributes.h"
#include "kernel/args/args.h"
#include "kernel/registry/object_types.h"
#include "media/anim/anim_object.h"
#include "plugins/loader_names.h"
#include "vm/api.h"
#include "vm/auxlib.h"

namespace
{

int PushNumber(VmState *state, double value)
{
    lua_pushnumber(state, value);
    return 1;
}

// Whether the first frame has the plane. Frames not made into bitmaps yet (disk anims, raw
// frames before the first display) get theirs from the key colour and the alpha flag.
bool FirstFrameHas(const AnimRecord *anim, bool mask)
{
    if (anim->bitmaps && anim->bitmaps[0]) return (mask ? anim->masks[0] : anim->alphas[0]) != nullptr;
    return mask ? anim->keyColour != -1 : anim->alphaFlag != 0;
}

int AnswerAnim(VmState *state, void *object, int attribute, int parameter)
{
    auto *anim = static_cast<AnimRecord *>(object);
    switch (attribute) {
    case ATTRWIDTH:
        return PushNumber(state, anim->width);
    case ATTRHEIGHT:
        return PushNumber(state, anim->height);
    case ATTRTRANSPARENTCOLOR:
        return PushNumber(state, anim->keyColour);
    case ATTRNUMFRAMES:
        return PushNumber(state, anim->frameCount);
    case ATTRHASMASK:
    case ATTRHASALPHA:
        return PushNumber(state, FirstFrameHas(anim, attribute == ATTRHASMASK) ? 1 : 0);
    case ATTRFRAMEDELAY: {
        // The frame is 1-based; without one no frame is named.
        const int frame = parameter ? GetRangedIntArg(state, parameter) : 0;
        if (frame < 1 || frame > anim->frameCount) return ERR_ANIMFRAME;
        return PushNumber(state, GetAnimFrameDelay(anim, frame - 1));
    }
    case ATTRLOADER:
        lua_pushstring(state, GetLoaderName(anim->loader));
        return 1;
    default:
        return ERR_UNKNOWNATTR;
    }
}

} // namespace

void RegisterAnimAttributes()
{
    RegisterAttributeKind(OBJ_ANIM, AttributeKind{FindObjectForAttribute<Anims>, AnswerAnim, 1});
}
