// Every kind of script object answers the lookup the same way: a missing number is the
// kind's own error and a missing handle 1041, a locked object is found but not for changing,
// a detached one only when asked, a layer that shows an object gets its own copy before the
// object changes, and removing an object detaches it while a layer shows it, else frees it.
#include "objects/output/output_fixture.h"

#include "common/memory.h"
#include "display/displays/display_list.h"
#include "display/menus/menus.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/clip_regions.h"
#include "gfx/graphics/pointers.h"
#include "io/dos/dos_commands.h"
#include "io/icon/icon_commands.h"
#include "io/network/network_commands.h"
#include "io/serial/serial_commands.h"
#include "kernel/errors/error_slots.h"
#include "libs/memblock/memblock.h"
#include "libs/system/timer_commands.h"
#include "media/anim/anim_object.h"
#include "media/anim/anim_save.h"
#include "media/media.h"
#include "media/sound/music.h"
#include "media/sound/samples.h"
#include "media/video/video_objects.h"
#include "objects/image_objects.h"
#include "objects/layer/layer_records.h"
#include "objects/layer/layers_library.h"
#include "objects/move/move_lists.h"
#include "objects/sprite/sprites.h"
#include "text/path/paths.h"
#include "text/text/font_objects.h"
#include "text/text/text_objects.h"

#include <vector>

namespace outputtest
{
namespace
{

// Declared ahead because the function pointers in KindRow take the fixture, while the fixture's
// own methods take a KindRow.
class ObjectKindsTest;

// One kind of object, as the table below describes it.
struct KindRow {
    const char *name;
    // Points at the variable that holds the list's head, not at the first object, so a row built
    // before an object is made still sees it afterwards.
    ObjectHeader **list;
    const ObjectKindInfo *info;
    ErrorCode notFound; // the kind's "Could not find ... %d!" code
    // Makes an object of the kind under the number through its library; null: the table
    // checks only what a missing object gives.
    ObjectHeader *(*make)(ObjectKindsTest &test, int number) = nullptr;
    // Gives the address of the field, so that a test can set the count as well as read it.
    int32_t *(*lockCount)(ObjectHeader *object) = nullptr; // null: the kind is never locked
    int32_t *(*detached)(ObjectHeader *object) = nullptr;  // null: the kind never detaches
    // Lets a layer show the object and names the layer kind it shows it as; null: no layer
    // shows the kind.
    int (*show)(ObjectKindsTest &test, int number) = nullptr;
};

// Fills the four members that every kind has and leaves the function pointers null; Rows then sets
// those the kind supports. The row keeps pointers into the kind, so the kind has to outlive it.
template <typename T> KindRow Row(const char *name, const ObjectKind<T> &kind, ErrorCode notFound)
{
    return KindRow{name, kind.list, &kind.info, notFound};
}

template <typename T> int32_t *LockCount(ObjectHeader *object)
{
    // The cast from header to record works because the header sits at the start of each record
    // type used here. A record with its header elsewhere would give a wrong address.
    return &reinterpret_cast<T *>(object)->lockCount;
}

template <typename T> int32_t *Detached(ObjectHeader *object)
{
    return &reinterpret_cast<T *>(object)->detached;
}

ObjectId IdOf(const ObjectHeader *object)
{
    // A snapshot of the id: when a removal detaches the object, its number and handle change, so
    // the id has to be taken again from the record.
    return ObjectId{object->id, object->handle};
}

// Supplies the lookups and the table that the tests loop over. Each test takes the rows whose
// function pointers it needs and skips the others, so adding a kind means adding a row and not a
// test.
class ObjectKindsTest : public OutputTest
{
  protected:
    void SetUp() override
    {
        OutputTest::SetUp();
        ASSERT_EQ(InitLayersLibrary(state), 0);
        InitMemblockLibrary(state);
    }
    void TearDown() override
    {
        FreeLayersLibrary(state);
        FreeAllLayers(state, bgpic, 1, 0);
        FreeAllSprites(state);
        FreeAllAsyncDraws(state);
        AnimCleanup(state);
        FreeAllTextObjects(state);
        MoveLists.FreeAll(state);
        FreeMemblockLibrary(state);
        // Freeing a picture may free orphaned ones too: start over after each.
        for (;;) {
            BGPicRecord *record = FirstBGPic();
            // Steps over the fixture's own picture, which stays for the base TearDown. The outer
            // loop ends once no other picture is left.
            while (record && record == bgpic)
                record = reinterpret_cast<BGPicRecord *>(record->header.next);
            if (!record) break;
            FreeBGPicRecord(state, IdOf(&record->header), record);
        }
        OutputTest::TearDown();
    }

  public:
    ErrorCode Find(const KindRow &row, const ObjectId &id, int flags, ObjectHeader **out)
    {
        // The list head is read from the row at each call, so objects made after the row was built
        // are included.
        return FindObject(state, *row.list, id, flags, *row.info, out);
    }
    ErrorCode Remove(const KindRow &row, const ObjectId &id, int report)
    {
        // With report 0 a missing object counts as success, while a lock is still an error.
        return RemoveObject(state, *row.list, id, 0, *row.info, report);
    }
    // Whether the object with that id is still in its kind's list, detached or not.
    bool Listed(const KindRow &row, const ObjectHeader *object)
    {
        // Compares addresses without reading through the argument, so a test can ask about a
        // record that a removal has just freed.
        for (ObjectHeader *o = *row.list; o; o = o->next)
            if (o == object) return true;
        return false;
    }

    // Builds the table anew for each caller. The lambdas capture nothing, which is what lets them
    // convert to plain function pointers; whatever they need comes in through the test argument
    // and the number.
    static std::vector<KindRow> Rows()
    {
        std::vector<KindRow> rows;
        KindRow brushes = Row("brush", Brushes, ERR_FINDBRUSH);
        brushes.make = [](ObjectKindsTest &t, int number) {
            t.MakeBrush(number, PatternImage(8, 8, uint32_t(number)), OPAQUE);
            return &t.Brush(number)->header;
        };
        brushes.lockCount = LockCount<BrushRecord>;
        brushes.detached = Detached<BrushRecord>;
        // Returns the layer kind because FindLayerShowingObject needs it together with the id, and
        // that kind is not always the object's own, as the picture row shows.
        brushes.show = [](ObjectKindsTest &t, int number) {
            EXPECT_EQ(t.Call("InsertLayer", {0, OBJ_BRUSH, number, 0, 0}), 0);
            return int(OBJ_BRUSH);
        };
        rows.push_back(brushes);

        KindRow pictures = Row("background picture", BGPics, ERR_FINDBGPIC);
        pictures.make = [](ObjectKindsTest &, int number) {
            BGPicRecord *record = nullptr;
            EXPECT_EQ(NewBGPicRecord(ObjectId{number, nullptr}, IMAGETYPE_RASTER, 8, 8, 8, nullptr,
                                     NewBitMap(8, 8, 0, nullptr), nullptr, -1, nullptr, nullptr, nullptr,
                                     &record),
                      0);
            return &record->header;
        };
        pictures.lockCount = LockCount<BGPicRecord>;
        pictures.detached = Detached<BGPicRecord>;
        // A picture gets its layer through DisplayBGPicPart, so the layer's kind is OBJ_BGPICPART
        // and a search has to use that one.
        pictures.show = [](ObjectKindsTest &t, int number) {
            EXPECT_EQ(t.Call("DisplayBGPicPart", {number, 0, 0, 8, 8}), 0);
            return int(OBJ_BGPICPART);
        };
        rows.push_back(pictures);

        KindRow sprites = Row("sprite", Sprites, ERR_FINDSPRITE);
        sprites.make = [](ObjectKindsTest &, int number) {
            // The frame arrays have one entry each, for the single frame. They are handed to the
            // new record, and nothing here frees them.
            auto **bitmaps = static_cast<BitMap **>(MemAlloc(sizeof(BitMap *), 1));
            auto **masks = static_cast<BitMap **>(MemAlloc(sizeof(BitMap *), 1));
            auto **alphas = static_cast<BitMap **>(MemAlloc(sizeof(BitMap *), 1));
            bitmaps[0] = NewBitMap(8, 8, 0, nullptr);
            SpriteRecord *sprite = nullptr;
            EXPECT_EQ(NewSpriteRecord(ObjectId{number, nullptr}, 8, 8, nullptr, nullptr, bitmaps, masks,
                                      alphas, 1, SPRITE_NO_KEY, nullptr, &sprite),
                      0);
            return &sprite->header;
        };
        sprites.lockCount = LockCount<SpriteRecord>;
        sprites.detached = Detached<SpriteRecord>;
        // Without a show function the sprite row takes part in the lock and detach tests but is
        // skipped by the two that need a layer.
        rows.push_back(sprites);

        KindRow blocks = Row("memory block", MemoryBlocks, ERR_FINDMEMBLK);
        blocks.make = [](ObjectKindsTest &t, int number) {
            EXPECT_EQ(t.Call("AllocMem", {number, 16}), 0);
            MemoryBlock *block = nullptr;
            // AllocMem gives its result to the script, so the record is looked up by its number
            // afterwards.
            EXPECT_EQ(FindMemoryBlock(ObjectId{number, nullptr}, &block), 0);
            return &block->header;
        };
        rows.push_back(blocks);

        KindRow moves = Row("move list", MoveLists, ERR_FINDMOVE);
        moves.make = [](ObjectKindsTest &, int number) {
            MoveList *list = nullptr;
            EXPECT_EQ(GetOrMakeMoveList(ObjectId{number, nullptr}, 0, &list), 0);
            return &list->header;
        };
        rows.push_back(moves);

        // An asynchronous draw has an automatic id only.
        KindRow draws = Row("asynchronous draw", AsyncDraws, ERR_FINDASYNCDRAW);
        // The number is ignored, so tests that cover this row have to look the draw up through
        // IdOf and not by the number they passed.
        draws.make = [](ObjectKindsTest &, int) {
            AsyncDraw *draw = nullptr;
            EXPECT_EQ(NewAsyncDraw(0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, &draw), 0);
            return &draw->header;
        };
        rows.push_back(draws);

        KindRow regions = Row("clip region", ClipRegions, ERR_FINDCLIPREGION);
        regions.lockCount = LockCount<ClipRegion>;
        rows.push_back(regions);
        KindRow pointers = Row("pointer image", PointerImages, ERR_FINDPOINTER);
        pointers.lockCount = LockCount<PointerImage>;
        rows.push_back(pointers);

        // These rows have no make function, so they serve the missing-object test alone.
        rows.push_back(Row("icon", Icons, ERR_FINDICON));
        rows.push_back(Row("timer", Timers, ERR_FINDTIMER));
        rows.push_back(Row("file", FileHandles, ERR_FINDFILE));
        rows.push_back(Row("directory", DirectoryHandles, ERR_FINDDIR));
        rows.push_back(Row("connection", Clients, ERR_FINDCLIENT));
        rows.push_back(Row("server", Servers, ERR_FINDSERVER));
        rows.push_back(Row("UDP object", UdpObjects, ERR_FINDUDPOBJECT));
        rows.push_back(Row("serial port", SerialPorts, ERR_FINDSERIAL));

        // ---- The media and text kinds ----

        KindRow anims = Row("anim", Anims, ERR_FINDANIM);
        anims.make = [](ObjectKindsTest &, int number) {
            auto **bitmaps = static_cast<BitMap **>(MemAlloc(sizeof(BitMap *), 1));
            auto **masks = static_cast<BitMap **>(MemAlloc(sizeof(BitMap *), 1));
            auto **alphas = static_cast<BitMap **>(MemAlloc(sizeof(BitMap *), 1));
            bitmaps[0] = NewBitMap(8, 8, 0, nullptr);
            ObjectId id{number, nullptr};
            AnimRecord *anim = nullptr;
            EXPECT_EQ(NewAnimObject(&id, 8, 8, nullptr, bitmaps, masks, alphas, 1, -1, 0, 0, 0, &anim), 0);
            return &anim->header;
        };
        anims.lockCount = LockCount<AnimRecord>;
        anims.detached = Detached<AnimRecord>;
        anims.show = [](ObjectKindsTest &t, int number) {
            EXPECT_EQ(t.Call("InsertLayer", {0, OBJ_ANIM, number, 0, 0}), 0);
            return int(OBJ_ANIM);
        };
        rows.push_back(anims);

        KindRow texts = Row("text object", TextObjects, ERR_FINDTEXTOBJECT);
        texts.make = [](ObjectKindsTest &, int number) {
            // The braces zero every field that is not set below, so the object is made from a
            // bitmap and its size alone.
            TextImage image{};
            image.bitmap = NewBitMap(8, 8, 0, nullptr);
            image.width = image.height = 8;
            ObjectId id{number, nullptr};
            TextObject *object = nullptr;
            EXPECT_EQ(NewTextObject(&id, image, nullptr, &object), 0);
            return &object->header;
        };
        texts.lockCount = LockCount<TextObject>;
        texts.detached = Detached<TextObject>;
        texts.show = [](ObjectKindsTest &t, int number) {
            EXPECT_EQ(t.Call("InsertLayer", {0, OBJ_TEXTOBJECT, number, 0, 0}), 0);
            return int(OBJ_TEXTOBJECT);
        };
        rows.push_back(texts);

        // A font object names a cached font it does not own: none will do here.
        KindRow fonts = Row("font", FontObjects, ERR_FINDFONT2);
        fonts.make = [](ObjectKindsTest &, int number) {
            ObjectId id{number, nullptr};
            FontObject *object = nullptr;
            EXPECT_EQ(NewFontObject(&id, nullptr, &object), 0);
            return &object->header;
        };
        rows.push_back(fonts);

        KindRow paths = Row("vector path", PathObjects, ERR_FINDPATH);
        paths.make = [](ObjectKindsTest &t, int number) {
            ObjectId id{number, nullptr};
            PathObject *path = nullptr;
            EXPECT_EQ(NewPathObject(t.state, &id, &path), 0);
            return &path->header;
        };
        rows.push_back(paths);

        // A video needs a file and the video engine: its row checks what a missing one gives.
        rows.push_back(Row("video", Videos, ERR_FINDVIDEO));
        rows.push_back(Row("sample", Samples, ERR_FINDSAMPLE));
        rows.push_back(Row("music", MusicObjects, ERR_FINDMUSIC));
        rows.push_back(Row("anim stream", AnimStreams, ERR_FINDANIMSTREAM));
        rows.push_back(Row("display", DisplayObjects, ERR_FINDDISPLAY));
        rows.push_back(Row("menu", MenuObjects, ERR_FINDMENU));

        return rows;
    }
};

// Runs over every row, including those without a make function, because it needs no object of the
// kind.
TEST_F(ObjectKindsTest, AMissingNumberIsTheKindsOwnErrorAndAMissingHandleIsNotFound)
{
    // The address of a local variable is a handle that no record can have.
    int stranger = 0;
    for (const KindRow &row : Rows()) {
        SCOPED_TRACE(row.name);
        // Starts out non-null, so that the null expected below can come from nothing but the
        // failed lookup clearing it.
        ObjectHeader *out = &bgpic->header;
        // Cleared for each row, so that the 4321 read back was set by this row's lookup and not by
        // the one before.
        SetErrorNumber(0);
        EXPECT_EQ(Find(row, ObjectId{4321, nullptr}, 0, &out), row.notFound);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(GetErrorNumber(), 4321) << "the message names the number";
        // Both flags are on to show that they do not alter the answer. A missing handle gives the
        // same code for every kind, unlike a missing number.
        EXPECT_EQ(Find(row, ObjectId{0, &stranger}, OBJLOOKUP_MODIFY | OBJLOOKUP_DETACHED, &out),
                  ERR_FINDARRAY);
        // A kind without a free function is not passed to RemoveObject.
        if (!row.info->free) continue;
        EXPECT_EQ(Remove(row, ObjectId{4321, nullptr}, 1), row.notFound);
        EXPECT_EQ(Remove(row, ObjectId{4321, nullptr}, 0), 0) << "a quiet removal of nothing";
    }
}

TEST_F(ObjectKindsTest, AnObjectIsFoundByItsIdUntilItIsRemoved)
{
    for (const KindRow &row : Rows()) {
        if (!row.make) continue;
        SCOPED_TRACE(row.name);
        // The number is the same for every row, which works because each kind has its own list.
        ObjectHeader *made = row.make(*this, 5);
        ASSERT_NE(made, nullptr);
        const ObjectId id = IdOf(made);
        ObjectHeader *out = nullptr;
        EXPECT_EQ(Find(row, id, 0, &out), 0);
        EXPECT_EQ(out, made);
        EXPECT_EQ(Find(row, id, OBJLOOKUP_MODIFY, &out), 0);
        EXPECT_EQ(out, made);
        if (!row.info->free) continue;
        EXPECT_EQ(Remove(row, id, 1), 0);
        EXPECT_FALSE(Listed(row, made)) << "nothing shows it: it is freed";
        // Checks for any error, since the code depends on the id: a numbered brush gives its
        // kind's own error, while an asynchronous draw is looked up by handle and gives
        // ERR_FINDARRAY. The detached flag shows that the object was not merely hidden.
        EXPECT_NE(Find(row, id, OBJLOOKUP_DETACHED, &out), 0);
    }
}

TEST_F(ObjectKindsTest, ALockedObjectIsFoundButNeitherChangedNorRemoved)
{
    for (const KindRow &row : Rows()) {
        // Needs both an object and a lock count, so kinds that are never locked are left out.
        if (!row.make || !row.lockCount) continue;
        SCOPED_TRACE(row.name);
        ObjectHeader *made = row.make(*this, 6);
        *row.lockCount(made) = 1;
        ObjectHeader *out = nullptr;
        // A plain lookup ignores the lock, which stops changes and not reads.
        EXPECT_EQ(Find(row, IdOf(made), 0, &out), 0);
        EXPECT_EQ(out, made);
        EXPECT_EQ(Find(row, IdOf(made), OBJLOOKUP_MODIFY, &out), ERR_LOCKEDOBJ);
        // The refused lookup has to clear the pointer that the successful one left, so a caller
        // that misses the error does not go on with the locked record.
        EXPECT_EQ(out, nullptr);
        // Asking for no copy does not get round the lock.
        EXPECT_EQ(Find(row, IdOf(made), OBJLOOKUP_MODIFY | OBJLOOKUP_NO_COPY, &out), ERR_LOCKEDOBJ);
        EXPECT_EQ(Remove(row, IdOf(made), 0), ERR_LOCKEDOBJ) << "a lock is reported even to a quiet removal";
        EXPECT_TRUE(Listed(row, made));
        *row.lockCount(made) = 0;
        // With the count back at 0 the same removal succeeds, so the lock alone was what stopped
        // it.
        EXPECT_EQ(Remove(row, IdOf(made), 1), 0);
        EXPECT_FALSE(Listed(row, made));
    }
}

TEST_F(ObjectKindsTest, ADetachedObjectIsFoundOnlyWhenAsked)
{
    for (const KindRow &row : Rows()) {
        if (!row.make || !row.detached) continue;
        SCOPED_TRACE(row.name);
        // The flag is set by hand below, so the record keeps its number, unlike after a real
        // removal. The lookup therefore matches the number and has to turn the object down for the
        // flag.
        ObjectHeader *made = row.make(*this, 7);
        *row.detached(made) = 1;
        ObjectHeader *out = nullptr;
        EXPECT_EQ(Find(row, IdOf(made), 0, &out), row.notFound);
        // Asking to modify does not imply asking for detached objects, and the answer is the same
        // as for a number that does not exist.
        EXPECT_EQ(Find(row, IdOf(made), OBJLOOKUP_MODIFY, &out), row.notFound);
        EXPECT_EQ(Find(row, IdOf(made), OBJLOOKUP_DETACHED, &out), 0);
        EXPECT_EQ(out, made);
        *row.detached(made) = 0;
        // With the flag cleared the same id works again, so the lookups above left the record as
        // it was.
        EXPECT_EQ(Find(row, IdOf(made), 0, &out), 0);
    }
}

TEST_F(ObjectKindsTest, ALayerGetsItsOwnCopyBeforeTheObjectChanges)
{
    for (const KindRow &row : Rows()) {
        // Covers the kinds a layer can show here: brush, background picture, anim and text object.
        if (!row.show) continue;
        SCOPED_TRACE(row.name);
        ObjectHeader *made = row.make(*this, 8);
        const ObjectId id = IdOf(made);
        const int kind = row.show(*this, 8);
        // Without this check a show function that made no layer would let the later expectation
        // that no layer shows the object pass for nothing.
        ASSERT_TRUE(FindLayerShowingObject(kind, id));

        ObjectHeader *out = nullptr;
        // The lookups that must not copy come first. Once the modifying lookup below has run, the
        // layer no longer shows this object and they would have nothing to check.
        EXPECT_EQ(Find(row, id, OBJLOOKUP_MODIFY | OBJLOOKUP_NO_COPY, &out), 0);
        EXPECT_TRUE(FindLayerShowingObject(kind, id)) << "no copy was asked for";
        EXPECT_EQ(Find(row, id, 0, &out), 0);
        EXPECT_TRUE(FindLayerShowingObject(kind, id)) << "a lookup that does not change makes no copy";

        // This is the step that makes the copy: the layer's source moves to a new record, and the
        // caller gets the original to change.
        EXPECT_EQ(Find(row, id, OBJLOOKUP_MODIFY, &out), 0);
        EXPECT_EQ(out, made) << "the script's object is the one changed";
        EXPECT_FALSE(FindLayerShowingObject(kind, id)) << "the layer shows a copy now";
        // Index 1 is the row's one layer, which holds because the layers are freed at the end of
        // each round.
        const vxLayer *layer = GetLayerByIndex(bgpic, 1);
        ASSERT_NE(layer, nullptr);
        ObjectHeader *copy = nullptr;
        // The copy is reached through the layer's own source id. It is detached, so the lookup has
        // to ask for such objects.
        ASSERT_EQ(Find(row, layer->source, OBJLOOKUP_DETACHED, &copy), 0);
        EXPECT_NE(copy, made);
        EXPECT_EQ(*row.detached(copy), 1) << "the copy belongs to the layer";
        // The source names the copy by its handle, so without the flag the error is the one for
        // handles and not the kind's own.
        EXPECT_EQ(Find(row, layer->source, 0, &out), ERR_FINDARRAY) << "and is hidden from the script";
        FreeAllLayers(state, bgpic, 1, 0);
    }
}

TEST_F(ObjectKindsTest, RemovingAnObjectALayerShowsDetachesIt)
{
    for (const KindRow &row : Rows()) {
        if (!row.show) continue;
        SCOPED_TRACE(row.name);
        // The pointer stays good after the removal because the record is detached and not freed,
        // which the Listed check confirms before its fields are read.
        ObjectHeader *made = row.make(*this, 9);
        const int kind = row.show(*this, 9);
        // Removal by number reports success although the record lives on: to the script the object
        // is gone.
        EXPECT_EQ(Remove(row, ObjectId{9, nullptr}, 1), 0);
        ASSERT_TRUE(Listed(row, made)) << "a layer still shows it";
        EXPECT_EQ(*row.detached(made), 1);
        // The number is given up and the record's own address becomes its handle, so the layer can
        // still name it while the number is open to a new object.
        EXPECT_EQ(made->id, 0);
        EXPECT_EQ(made->handle, made);
        // The id is taken again here, since one read before the removal would still hold number 9.
        EXPECT_TRUE(FindLayerShowingObject(kind, IdOf(made))) << "the layer shows the record itself";
        ObjectHeader *out = nullptr;
        // Even with detached objects included, 9 finds nothing, because the record no longer has
        // that number.
        EXPECT_EQ(Find(row, ObjectId{9, nullptr}, OBJLOOKUP_DETACHED, &out), row.notFound)
            << "the number is free again";
        EXPECT_EQ(Find(row, IdOf(made), OBJLOOKUP_DETACHED, &out), 0);
        EXPECT_EQ(out, made);
        // Takes the layer away before the next row makes its own object and layer.
        FreeAllLayers(state, bgpic, 1, 0);
    }
}

} // namespace
} // namespace outputtest
