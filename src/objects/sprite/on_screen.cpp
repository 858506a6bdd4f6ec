// The on-screen list of background pictures: showing, moving, re-framing, restacking and
// removing sprites, the nodes of videos shown on a display, and the clean-up of a picture's
// list and of clip regions its nodes refer to.
#include "objects/sprite/on_screen.h"
#include "objects/sprite/sprites.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/blit/blit.h"
#include "kernel/errors/error_slots.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_repaint.h"

#include <algorithm>

namespace
{

// Keeps each background picture's linked list of shown sprites and videos, and repaints the
// display area that a change to it touches. The show, remove and restack calls work on the picture
// of CurrentDisplay: they look the node up by the sprite's id, change the list or the node, then
// redraw the old area, the new one or both. Sprite nodes stay ahead of video nodes, which makes a
// sprite's index in the list its stacking rank. The clean-up calls for videos and freed sprites
// walk the whole picture registry instead, because a node can sit on a picture that no display
// shows.
BGPicRecord *ShownPicture()
{
    return CurrentDisplay ? CurrentDisplay->bgpic : nullptr;
}

// A reference into the record, so callers can assign a new head or take the address of the link.
// The cast is needed because bgpic->onScreen is not declared as an OnScreenNode pointer.
OnScreenNode *&Head(BGPicRecord *bgpic)
{
    return reinterpret_cast<OnScreenNode *&>(bgpic->onScreen);
}

// A sprite known by handle has no number to report, so it gets its own error code; otherwise the
// number is stored for the message first.
ErrorCode NotOnScreen(const ObjectId &id)
{
    if (id.handle) return ERR_SPRITEONSCREEN2;
    SetErrorNumber(id.id);
    return ERR_SPRITEONSCREEN;
}

ObjectId IdOf(const SpriteRecord *sprite)
{
    return ObjectId{sprite->header.id, sprite->header.handle};
}

// The link that points at the node (the list head or a node's next).
OnScreenNode **LinkTo(BGPicRecord *bgpic, const OnScreenNode *node)
{
    // Working on links instead of nodes lets callers unlink the head and inner nodes with the same
    // assignment. For a node that is not in the list the result is the null link at the end, so
    // callers look the node up beforehand.
    OnScreenNode **link = &Head(bgpic);
    while (*link && *link != node)
        link = &(*link)->next;
    return link;
}

BGPicRecord *NextPicture(const BGPicRecord *bgpic)
{
    return reinterpret_cast<BGPicRecord *>(bgpic->header.next);
}

// Uses the box stored in the node, so it also works after the node has left the list, as long as
// it is not freed yet.
void Repaint(VmState *state, const OnScreenNode *node)
{
    RedrawArea(state, node->x, node->y, node->width, node->height, 0);
}

} // namespace

// Makes a node and links it in without painting; the caller repaints. The node only refers to the
// sprite, video and region, so whoever frees one of those must first clear it from the nodes.
ErrorCode AddOnScreenNode(BGPicRecord *bgpic, int x, int y, int width, int height, int frame,
                          SpriteRecord *sprite, void *video, ClipRegion *region, ObjectId id,
                          OnScreenNode **out)
{
    if (out) *out = nullptr;
    auto *node = static_cast<OnScreenNode *>(MemAlloc(sizeof(OnScreenNode), 1));
    if (!node) return ERR_MEM;
    node->id = id;
    node->x = x, node->y = y, node->width = width, node->height = height;
    // Frames count from 1; 0, meaning no frame was chosen, starts at the first.
    node->frame = frame ? frame : 1;
    node->sprite = sprite;
    node->video = video;
    node->clipRegion = region;
    OnScreenNode **link = &Head(bgpic);
    // Sprites go after the last sprite and before the first video; videos at the end.
    while (*link && (video || (*link)->sprite))
        link = &(*link)->next;
    // With sprites A, B and video V listed, a new sprite stops at V and gives A, B, C, V; a new
    // video runs on to the end.
    node->next = *link;
    *link = node;
    if (out) *out = node;
    return 0;
}

// Searches only the picture of the current display. The index counts from 0 and, as sprites
// precede videos, equals the sprite's rank from the bottom.
ErrorCode FindOnScreenSprite(VmState *, const ObjectId &id, OnScreenNode **node, int *index)
{
    *node = nullptr;
    *index = -1;
    BGPicRecord *bgpic = ShownPicture();
    int i = 0;
    for (OnScreenNode *n = bgpic ? Head(bgpic) : nullptr; n; n = n->next, i++)
        if (n->sprite && ObjectMatches(&n->sprite->header, id)) {
            *node = n;
            *index = i;
            return 0;
        }
    // Reached without a picture too, so callers need no separate test for a missing display.
    return NotOnScreen(id);
}

int CountOnScreenSprites(const BGPicRecord *bgpic)
{
    int count = 0;
    if (bgpic)
        for (auto *n = static_cast<const OnScreenNode *>(bgpic->onScreen); n; n = n->next)
            count += n->sprite != nullptr;
    return count;
}

// Sprites and layers exclude each other: a display with layers on, or whose picture has any layer,
// is refused. No display at all passes, and the core functions then cope with the missing picture.
ErrorCode CheckSpriteOutput(const DisplayObject *display)
{
    if (!display) return 0;
    if (ErrorCode code = DisplayOutputRefusal(display)) return code;
    if (display->layersOn || (display->bgpic && display->bgpic->layerHead)) return ERR_LAYERSOFF;
    return 0;
}

// Shows the sprite, or moves and re-frames the node it already has, so a picture holds one node
// per sprite at most. Frame 0 means the first frame for a new node and the next one for an
// existing node.
ErrorCode DisplaySpriteCore(VmState *state, SpriteRecord *sprite, int x, int y, int frame)
{
    BGPicRecord *bgpic = ShownPicture();
    if (!bgpic) return 0;
    if (frame < 0 || frame > sprite->frameCount) return ERR_ANIMFRAME;
    OnScreenNode *node = nullptr;
    int index = 0;
    // A nonzero result means not shown yet, which is the normal first call and not an error here.
    if (FindOnScreenSprite(state, IdOf(sprite), &node, &index)) {
        if (ErrorCode code =
                AddOnScreenNode(bgpic, x, y, sprite->width, sprite->height, frame, sprite, nullptr,
                                static_cast<ClipRegion *>(bgpic->activeClipRegion), IdOf(sprite), &node))
            return code;
        Repaint(state, node);
        return 0;
    }
    // Stepping wraps round: in a sprite of 4 frames, a node at 3 goes to 4, and a node at 4 goes
    // to 1.
    const int next = frame ? frame : (node->frame >= sprite->frameCount ? 1 : node->frame + 1);
    if (next == node->frame && x == node->x && y == node->y) return 0;
    // The old box is saved before the node changes, since that area must be redrawn as well.
    const int oldX = node->x, oldY = node->y, oldWidth = node->width, oldHeight = node->height;
    node->frame = next;
    node->x = x, node->y = y;
    node->width = sprite->width, node->height = sprite->height;
    // The test takes inclusive corners, hence the -1: a box at 10 with width 5 ends at 14.
    if (RectsOverlap(oldX, oldY, oldX + oldWidth - 1, oldY + oldHeight - 1, x, y, x + node->width - 1,
                     y + node->height - 1)) {
        // Overlapping boxes are redrawn once as their union: 10x10 moved from 0,0 to 5,0 redraws
        // 15x10 at 0,0. Separate boxes are redrawn one by one, which spares the space between
        // them.
        int ux = oldX, uy = oldY, uw = oldWidth, uh = oldHeight;
        UnionRect(&ux, &uy, &uw, &uh, x, y, node->width, node->height);
        RedrawArea(state, ux, uy, uw, uh, 0);
    } else {
        RedrawArea(state, oldX, oldY, oldWidth, oldHeight, 0);
        Repaint(state, node);
    }
    return 0;
}

ErrorCode RemoveSpriteCore(VmState *state, SpriteRecord *sprite)
{
    OnScreenNode *node = nullptr;
    int index = 0;
    if (ErrorCode code = FindOnScreenSprite(state, IdOf(sprite), &node, &index)) return code;
    BGPicRecord *bgpic = ShownPicture();
    *LinkTo(bgpic, node) = node->next;
    // The node is already out of the list, so the redraw shows what lay beneath it; it is freed
    // only afterwards because its box is still read here.
    Repaint(state, node);
    MemFree(node);
    return 0;
}

// Takes every sprite off the shown picture and leaves the videos. With keep set, their image stays
// visible as part of the background.
ErrorCode RemoveSpritesCore(VmState *state, int keep)
{
    BGPicRecord *bgpic = ShownPicture();
    if (!bgpic) return 0;
    // All locks are tested before anything is removed, so a refusal leaves the list untouched.
    for (OnScreenNode *n = Head(bgpic); n; n = n->next)
        if (n->sprite && n->sprite->lockCount) return ERR_LOCKEDOBJ;
    DisplayObject *display = CurrentDisplay;
    // Looking at the head is enough to know whether there are sprites, because they come before
    // the videos.
    if (keep && Head(bgpic) && Head(bgpic)->sprite) {
        // The sprites' look goes into the background so that it stays once they are gone.
        RedrawArea(state, 0, 0, bgpic->displayWidth, bgpic->displayHeight, 0);
        if (display->compositionBitMap && display->backgroundBitMap)
            CopyBitMapRect(display->compositionBitMap, 0, 0, display->backgroundBitMap, 0, 0,
                           bgpic->displayWidth, bgpic->displayHeight);
    }
    OnScreenNode **link = &Head(bgpic);
    while (OnScreenNode *node = *link) {
        if (!node->sprite) {
            link = &node->next;
            continue;
        }
        *link = node->next;
        // With keep set there is no repaint, as the picture on the display is meant to stay as it
        // is.
        if (!keep) Repaint(state, node);
        MemFree(node);
    }
    return 0;
}

// Position 1 is the bottom; 0 or a number above the sprite count means the top. A position the
// sprite already has is refused as wrong usage.
ErrorCode SetSpriteZPosCore(VmState *state, SpriteRecord *sprite, int position)
{
    OnScreenNode *node = nullptr;
    int index = 0;
    if (ErrorCode code = FindOnScreenSprite(state, IdOf(sprite), &node, &index)) return code;
    BGPicRecord *bgpic = ShownPicture();
    const bool last = !node->next || !node->next->sprite;
    const int count = CountOnScreenSprites(bgpic);
    if (position < 0 || position == index + 1 || (last && (position == 0 || position > count)))
        return ERR_WRONGUSAGE;
    *LinkTo(bgpic, node) = node->next;
    // Among the sprites only: video nodes stay above them.
    OnScreenNode **link = &Head(bgpic);
    if (position == 0 || position > count) {
        while (*link && (*link)->sprite)
            link = &(*link)->next;
    } else {
        // Counted after the node was unlinked: moving A of A, B, C to position 2 steps over B and
        // gives B, A, C.
        for (int i = 1; i < position && *link && (*link)->sprite; i++)
            link = &(*link)->next;
    }
    node->next = *link;
    *link = node;
    Repaint(state, node);
    return 0;
}

// Frees the nodes only, not the sprites or videos they refer to, and does not repaint.
void ClearOnScreenList(VmState *, BGPicRecord *bgpic)
{
    if (!bgpic) return;
    while (OnScreenNode *node = Head(bgpic)) {
        Head(bgpic) = node->next;
        MemFree(node);
    }
}

// Detaches a region from the shown picture's nodes by comparing pointers, then redraws the union
// of the affected boxes once instead of node by node.
void ClearOnScreenClipRegion(VmState *state, void *region)
{
    BGPicRecord *bgpic = ShownPicture();
    if (!bgpic || !region) return;
    // A flag, not a sentinel corner: pictures may be wider than any sentinel.
    bool any = false;
    int x = 0, y = 0, width = 0, height = 0;
    for (OnScreenNode *n = Head(bgpic); n; n = n->next) {
        if (n->clipRegion != region) continue;
        n->clipRegion = nullptr;
        if (!any) {
            x = n->x, y = n->y, width = n->width, height = n->height;
            any = true;
        } else {
            UnionRect(&x, &y, &width, &height, n->x, n->y, n->width, n->height);
        }
    }
    if (any) RedrawArea(state, x, y, width, height, 0);
}

// Stops at the first node found on any picture, and does not repaint.
void RemoveOnScreenVideoNode(void *video)
{
    if (!video) return;
    for (BGPicRecord *bgpic = FirstBGPic(); bgpic;
         bgpic = reinterpret_cast<BGPicRecord *>(bgpic->header.next))
        for (OnScreenNode **link = &Head(bgpic); *link; link = &(*link)->next)
            if ((*link)->video == video) {
                OnScreenNode *node = *link;
                *link = node->next;
                MemFree(node);
                return;
            }
}

// Looks through the whole picture registry, while FindOnScreenSprite sees only the current
// display's picture.
bool IsSpriteOnScreen(const SpriteRecord *sprite)
{
    for (BGPicRecord *bgpic = FirstBGPic(); bgpic; bgpic = NextPicture(bgpic))
        for (OnScreenNode *n = Head(bgpic); n; n = n->next)
            if (n->sprite == sprite) return true;
    return false;
}

void RemoveSpriteNodes(VmState *state, SpriteRecord *sprite)
{
    // Every picture, shown or not: a picture shown again later must not keep the node.
    for (BGPicRecord *bgpic = FirstBGPic(); bgpic; bgpic = NextPicture(bgpic))
        for (OnScreenNode **link = &Head(bgpic); *link; link = &(*link)->next) {
            OnScreenNode *node = *link;
            if (node->sprite != sprite) continue;
            *link = node->next;
            // The redraw works on the current display, so each display showing this picture is
            // made current in turn and the former one is put back afterwards.
            DisplayObject *current = CurrentDisplay;
            for (DisplayObject *display = FirstDisplay; display; display = NextDisplay(display))
                if (display->bgpic == bgpic) {
                    CurrentDisplay = display;
                    Repaint(state, node);
                }
            CurrentDisplay = current;
            // Freed after the last repaint that reads its box; leaving the loop at once is right
            // because a picture has one node per sprite, and the link must not be followed
            // further.
            MemFree(node);
            break;
        }
}
