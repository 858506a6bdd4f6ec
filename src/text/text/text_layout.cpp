// The text layout: measuring with a style, and the walk that breaks a text into lines and
// runs (tags, blanks, tabs, line feeds, word wrap with the kept line-break and tab tables).
#include "text/text/text_layout.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "text/text/text_tags.h"

#include <cstring>

namespace
{

bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A style without a font falls back to the current font, and that can be null too: Run then uses a
// line height of 8 and MeasureStyledText the engine's own height.
FontRecord *StyleFont(const TextState *style)
{
    return style->font ? style->font : GetCurrentFont();
}

// Compared field by field, because on 64-bit targets the struct has padding before the font
// pointer that a byte compare would read.
bool SameStyle(const TextState &a, const TextState &b)
{
    return a.style == b.style && a.colour == b.colour && a.shadowColour == b.shadowColour &&
           a.borderColour == b.borderColour && a.shadowSize == b.shadowSize &&
           a.shadowDirection == b.shadowDirection && a.borderSize == b.borderSize && a.font == b.font;
}

// Asks for at least one slot, so a text without tabs still gets a table. Once kept in the record,
// its non-null pointer with a count of 0 means "already laid out, no entries".
int32_t *AllocTable(int slots)
{
    return static_cast<int32_t *>(MemAlloc(sizeof(int32_t) * size_t(slots > 0 ? slots : 1), 1));
}

// Frees the runs only; the text they point into belongs to the segment buffer.
void FreeRuns(TextRun *run)
{
    while (run) {
        TextRun *next = run->next;
        MemFree(run);
        run = next;
    }
}

// Fills a run in place and measures it.
ErrorCode SetTextRun(TextRun *run, int x, int y, const char *start, const char *end, const TextState *style,
                     int encoding)
{
    // The links and wordStart stay as they are, so MoveWord can shorten a run that is already in
    // the list. The style passed in may be the run's own.
    run->x = x;
    run->y = y;
    run->start = start;
    run->length = int32_t(end - start);
    run->style = *style;
    return MeasureStyledText(start, run->length, encoding, &run->extent, style);
}

// One walk over a text; owns everything it allocates until Finish hands it over.
class LayoutWalk
{
  public:
    // Tags change style_, a copy, so the record keeps the style the text began with.
    LayoutWalk(VmState *state, TextRecord *record, int kind, int tagsOff)
        : state_(state), record_(record), print_(kind == TEXTKIND_PRINT), tagsOff_(tagsOff != 0),
          justified_(record->alignment == TEXTALIGN_JUSTIFIED), style_(record->style)
    {
    }
    // Cleans up after a failure at any step. On success Run has already cleared the pointers and
    // flags of what it handed over; tables borrowed from the record are not freed here.
    ~LayoutWalk()
    {
        FreeRuns(head_);
        MemFree(segments_);
        MemFree(colours_);
        if (ownBreaks_) MemFree(breaks_);
        if (ownTabs_) MemFree(tabs_);
    }

    ErrorCode Run(int keepTables, TextLayout *out);

  private:
    ErrorCode Prepare(const char *text);
    ErrorCode AddRun(int x, int start, int end, int wordStart, const TextState &style, TextRun **made);
    ErrorCode EndSegment();
    ErrorCode Tab();
    ErrorCode Word(const char **p);
    ErrorCode WordX(int wordPos, TextRun *firstWordRun, int *x);
    ErrorCode MoveWord(int wordPos, TextRun *firstWordRun, int wordX);

    VmState *state_;
    TextRecord *record_;
    bool print_, tagsOff_, justified_;
    TextState style_;
    int encoding_ = 0;
    int height_ = 0;
    int wrap_ = 0;
    int leftMargin_ = 0;
    int spaceWidth_ = 0;

    TextRun *head_ = nullptr, *tail_ = nullptr;
    char *segments_ = nullptr;
    int segLength_ = 0; // bytes copied
    int segStart_ = 0;  // the pending segment: from here to segLength_
    int segX_ = 0;      // x of the pending segment
    int y_ = 0;
    bool afterWhite_ = false; // the pending segment begins after white space

    uint32_t *colours_ = nullptr;
    int colourCapacity_ = 0, colourDepth_ = 0;

    // With stored breaks the cursor reads the record's table; otherwise breakCount_ is the next
    // slot to write. The tab members work the same way.
    int32_t *breaks_ = nullptr;
    int breakCount_ = 0, breakCursor_ = 0;
    bool storedBreaks_ = false, ownBreaks_ = false;
    int32_t *tabs_ = nullptr;
    int tabCount_ = 0, tabCursor_ = 0;
    bool storedTabs_ = false, ownTabs_ = false;
    // Counts each word, moved or not, so the indexes in the break table mean the same words on the
    // next layout.
    int wordIndex_ = 0;
};

ErrorCode LayoutWalk::Prepare(const char *text)
{
    const size_t length = std::strlen(text);
    // The text's own length is enough: a blank or letter writes one byte, "[[" writes one for two,
    // and a tag writes none. The buffer must not be reallocated later, as runs hold pointers into
    // it.
    segments_ = static_cast<char *>(MemAlloc(length + 1, 1));
    if (!segments_) return ERR_MEM;
    if (!tagsOff_) {
        // Every colour push needs a "[" of its own, whatever the tag's spelling.
        colourCapacity_ = CountColourTagSlots(text);
        colours_ = static_cast<uint32_t *>(MemAlloc(sizeof(uint32_t) * size_t(colourCapacity_ + 1), 0));
        if (!colours_) return ERR_MEM;
    }
    int whites = 0, tabs = 0;
    for (const char *p = text; *p; ++p) {
        if (IsWhite(*p)) whites++;
        if (*p == '\t') tabs++;
    }
    // The pointer decides, not the count: a kept table with no entries means that no word wraps.
    if (record_->lineBreaks) {
        breaks_ = record_->lineBreaks;
        breakCount_ = record_->lineBreakCount;
        storedBreaks_ = true;
    } else {
        // A word adds at most one break, and n white characters separate at most n + 1 words: "a b
        // c" has two blanks and needs up to three slots.
        breaks_ = AllocTable(whites + 1);
        if (!breaks_) return ERR_MEM;
        ownBreaks_ = true;
    }
    if (record_->tabTable) {
        tabs_ = record_->tabTable;
        tabCount_ = record_->tabTableCount;
        storedTabs_ = true;
    } else {
        tabs_ = AllocTable(tabs);
        if (!tabs_) return ERR_MEM;
        ownTabs_ = true;
    }
    return 0;
}

// start and end are offsets into the segment buffer. The run is linked before it is measured, so a
// failed measurement leaves it to the destructor. Nothing here sets next, so the block must come
// zero-filled for the list to end.
ErrorCode LayoutWalk::AddRun(int x, int start, int end, int wordStart, const TextState &style, TextRun **made)
{
    auto *run = static_cast<TextRun *>(MemAlloc(sizeof(TextRun), 1));
    if (!run) return ERR_MEM;
    if (tail_)
        tail_->next = run;
    else
        head_ = run;
    tail_ = run;
    run->wordStart = wordStart;
    if (made) *made = run;
    return SetTextRun(run, x, y_, segments_ + start, segments_ + end, &style, encoding_);
}

ErrorCode LayoutWalk::EndSegment()
{
    if (segLength_ > segStart_) {
        TextRun *run = nullptr;
        if (ErrorCode code = AddRun(segX_, segStart_, segLength_, afterWhite_, style_, &run)) return code;
        // Moves on by the engine's advance width, not the ink width, so slant, edge and shadow
        // don't push the next run away.
        segX_ += run->extent.engine.width;
    }
    segStart_ = segLength_;
    afterWhite_ = false;
    return 0;
}

// Ends the pending segment, then moves the pen to the first stop beyond it, or to the start of the
// next line if none fits. The choice is taken from the stored table or noted in the new one.
ErrorCode LayoutWalk::Tab()
{
    if (ErrorCode code = EndSegment()) return code;
    int stop = -1;
    if (storedTabs_) {
        if (tabCursor_ < tabCount_) stop = tabs_[tabCursor_++];
        // The index was stored by an earlier layout; one outside the present stops would read a
        // wrong entry, so it counts as a new line.
        if (stop >= record_->tabCount) stop = -1;
    } else {
        // Stops count from the same origin as the cursor, segX_ from the left margin. With margin
        // 10, segX_ 25 and stops 20 and 40, the pen is at 35, stop 1 is taken and segX_ becomes
        // 30. The search ends at the first stop past the pen, so stops must ascend.
        const int absolute = segX_ + leftMargin_;
        for (int i = 0; i < record_->tabCount && i < TEXT_MAX_TABS; i++) {
            const int at = record_->tabStops[i];
            if (at <= absolute) continue;
            if (!wrap_ || at - leftMargin_ < wrap_) stop = i;
            break;
        }
        tabs_[tabCount_++] = stop;
    }
    if (stop >= 0) {
        segX_ = record_->tabStops[stop] - leftMargin_;
    } else {
        segX_ = 0;
        y_ += height_;
    }
    afterWhite_ = true;
    return 0;
}

// Where the word that begins at wordPos in the segment buffer starts on its line.
ErrorCode LayoutWalk::WordX(int wordPos, TextRun *firstWordRun, int *x)
{
    const char *at = segments_ + wordPos;
    int from = segX_;
    const char *start = segments_ + segStart_;
    // If a tag closed a run inside the word, the word's start lies in that run and not in the
    // pending segment.
    if (firstWordRun) from = firstWordRun->x, start = firstWordRun->start;
    if (at <= start) {
        *x = from;
        return 0;
    }
    StyledTextExtent prefix{};
    // The text before the word was set in the run's style; style_ may have changed since, in the
    // middle of the word.
    const TextState &style = firstWordRun ? firstWordRun->style : style_;
    if (ErrorCode code = MeasureStyledText(start, int(at - start), encoding_, &prefix, &style)) return code;
    *x = from + prefix.engine.width;
    return 0;
}

// The word continues at x = 0 on the next line; what stood before it stays.
ErrorCode LayoutWalk::MoveWord(int wordPos, TextRun *firstWordRun, int wordX)
{
    const char *at = segments_ + wordPos;
    // Happens when a style changes inside a word: in "a bc" with a tag between b and c, the run "a
    // b" is split into "a ", which stays, and "b", which moves along with c.
    if (firstWordRun && firstWordRun->start < at) {
        // The run holds text before the word: it keeps that, the rest moves.
        auto *moved = static_cast<TextRun *>(MemAlloc(sizeof(TextRun), 1));
        if (!moved) return ERR_MEM;
        moved->next = firstWordRun->next;
        firstWordRun->next = moved;
        // Later runs are appended at tail_, so it has to follow when the last run is split.
        if (tail_ == firstWordRun) tail_ = moved;
        moved->wordStart = 1;
        // Taken before the second SetTextRun below shortens the run.
        const char *end = firstWordRun->start + firstWordRun->length;
        // The new run is first placed where the word stood on the old line; the loop below then
        // shifts it to x = 0 together with the word's other runs.
        if (ErrorCode code =
                SetTextRun(moved, wordX, firstWordRun->y, at, end, &firstWordRun->style, encoding_))
            return code;
        if (ErrorCode code = SetTextRun(firstWordRun, firstWordRun->x, firstWordRun->y, firstWordRun->start,
                                        at, &firstWordRun->style, encoding_))
            return code;
        firstWordRun = moved;
    }
    if (firstWordRun) {
        // All runs from here to the end of the list belong to this word, as it is the latest one
        // read.
        for (TextRun *run = firstWordRun; run; run = run->next) {
            run->x -= wordX;
            run->y += height_;
        }
        // The word's pending rest keeps its distance from the runs just moved.
        segX_ -= wordX;
    } else {
        // The blanks and text before the word stay on this line as a run.
        if (wordPos > segStart_) {
            const bool after = afterWhite_;
            if (ErrorCode code = AddRun(segX_, segStart_, wordPos, after, style_, nullptr)) return code;
        }
        segStart_ = wordPos;
        segX_ = 0;
        afterWhite_ = true;
    }
    // Advanced last, because AddRun above places the part that stays at the old y_.
    y_ += height_;
    return 0;
}

// Copies one word without its tags, closing the segment at each style change, then decides whether
// the word goes to the next line. Its last piece stays pending, so following text in the same
// style can join it. Testing single bytes is fine in UTF-8 too: no byte of a multi-byte character
// equals a bracket or a blank.
ErrorCode LayoutWalk::Word(const char **cursor)
{
    const char *p = *cursor;
    const int wordPos = segLength_;
    // Marks the end of the list, so the runs that tags inside the word create can be found
    // afterwards.
    TextRun *const before = tail_;
    while (*p && !IsWhite(*p)) {
        if (!tagsOff_ && *p == '[') {
            if (p[1] == '[') {
                segments_[segLength_++] = '[';
                p += 2;
                continue;
            }
            // Parsed into a copy, because EndSegment has to finish the text so far in the old
            // style before the new one takes over.
            TextState next = style_;
            int used = 0;
            if (ErrorCode code =
                    ParseTextTag(state_, p, &next, colours_, colourCapacity_, &colourDepth_, &used))
                return code;
            if (!SameStyle(next, style_)) {
                if (ErrorCode code = EndSegment()) return code;
                style_ = next;
            }
            p += used;
            continue;
        }
        if (!tagsOff_ && *p == ']') {
            // A "]" outside a tag must be doubled; a single one ends the layout with a syntax
            // error.
            if (p[1] != ']') return ERR_TEXTSYNTAX;
            segments_[segLength_++] = ']';
            p += 2;
            continue;
        }
        segments_[segLength_++] = *p++;
    }
    *cursor = p;

    // The first run made for the word: one that ends inside or after it.
    TextRun *firstWordRun = before ? before->next : head_;
    // A tag at the very start of the word closes a run that holds only earlier text; such a run
    // ends at wordPos and is skipped.
    while (firstWordRun && firstWordRun->start + firstWordRun->length <= segments_ + wordPos)
        firstWordRun = firstWordRun->next;

    // The word's right edge: the pending segment's, else its last run's.
    int right = 0;
    bool measured = false;
    if (segLength_ > segStart_) {
        StyledTextExtent extent{};
        if (ErrorCode code =
                MeasureStyledText(segments_ + segStart_, segLength_ - segStart_, encoding_, &extent, &style_))
            return code;
        // Ink width and right extra count, so a slant, edge or shadow that would cross the margin
        // also wraps the word.
        right = segX_ + extent.inkWidth + extent.rightExtra;
        measured = true;
    } else if (firstWordRun) {
        right = tail_->x + tail_->extent.inkWidth + tail_->extent.rightExtra;
        measured = true;
    }

    bool move = false;
    if (storedBreaks_) {
        // Stored breaks replace the width test, so the lines break at the same words even if the
        // text now measures differently.
        while (breakCursor_ < breakCount_ && breaks_[breakCursor_] < wordIndex_)
            breakCursor_++;
        if (breakCursor_ < breakCount_ && breaks_[breakCursor_] == wordIndex_) {
            move = true;
            breakCursor_++;
        }
    } else if (measured && wrap_ > 0 && right > wrap_) {
        move = true;
    }
    int wordX = 0;
    if (move) {
        if (ErrorCode code = WordX(wordPos, firstWordRun, &wordX)) return code;
        // A word that starts its line stays there.
        if (wordX == 0 && !storedBreaks_) move = false;
    }
    if (move) {
        // Words are numbered in text order, so the table comes out ascending, as the cursor above
        // needs.
        if (!storedBreaks_) breaks_[breakCount_++] = wordIndex_;
        if (ErrorCode code = MoveWord(wordPos, firstWordRun, wordX)) return code;
    }
    wordIndex_++;
    return 0;
}

ErrorCode LayoutWalk::Run(int keepTables, TextLayout *out)
{
    encoding_ = record_->encoding;
    // A null or empty text is laid out as a single blank.
    const char *text = record_->text && *record_->text ? record_->text : " ";
    if (ErrorCode code = Prepare(text)) return code;
    FontRecord *font = StyleFont(&style_);
    height_ = font ? font->height : 8;
    if (print_) {
        leftMargin_ = record_->leftMargin;
        // PRINT positions become relative to the left margin, and the right margin is inclusive:
        // margins 10 and 109 with the cursor at 25 give segX_ 15 and a wrap width of 100.
        segX_ = record_->cursorX - record_->leftMargin;
        wrap_ = record_->wrap - record_->leftMargin + 1;
    } else {
        wrap_ = record_->wrap;
    }
    // Saved now, as the walk changes segX_.
    const int firstLineOffset = segX_;
    // Justified text keeps no blanks in its runs: each blank ends the segment and leaves a gap of
    // this width, measured once in the starting style.
    if (justified_) {
        StyledTextExtent blank{};
        if (ErrorCode code = MeasureStyledText(" ", 1, encoding_, &blank, &style_)) return code;
        spaceWidth_ = blank.engine.width;
    }

    for (const char *p = text; *p;) {
        const char c = *p;
        // Dropped, so CR LF counts as one line feed.
        if (c == '\r') {
            ++p;
        } else if (c == '\n') {
            // The finished text must be placed before the pen goes back to 0.
            if (ErrorCode code = EndSegment()) return code;
            segX_ = 0;
            y_ += height_;
            afterWhite_ = true;
            ++p;
        } else if (c == '\t' && print_) {
            if (ErrorCode code = Tab()) return code;
            ++p;
        } else if (c == ' ' || c == '\t') {
            if (justified_) {
                if (ErrorCode code = EndSegment()) return code;
                segX_ += spaceWidth_;
                afterWhite_ = true;
            } else {
                // A tab outside PRINT becomes a blank as well. Blanks join the pending segment, so
                // one run can span several words.
                segments_[segLength_++] = ' ';
            }
            ++p;
        } else {
            if (segLength_ == segStart_ && p > text && IsWhite(p[-1])) afterWhite_ = true;
            if (ErrorCode code = Word(&p)) return code;
        }
    }
    if (ErrorCode code = EndSegment()) return code;

    *out = {};
    out->runs = head_;
    out->segments = segments_;
    out->spaceWidth = spaceWidth_;
    out->firstLineOffset = firstLineOffset;
    out->wrapWidth = wrap_;
    out->penX = segX_;
    out->penY = y_;
    out->lineHeight = height_;
    // The layout owns these now; left set, the destructor would free them under the caller.
    head_ = tail_ = nullptr;
    segments_ = nullptr;
    // Only tables made by this walk move to the record; without keepTables the destructor frees
    // them.
    if (keepTables) {
        if (ownBreaks_) {
            record_->lineBreaks = breaks_;
            record_->lineBreakCount = breakCount_;
            ownBreaks_ = false;
        }
        if (ownTabs_) {
            record_->tabTable = tabs_;
            record_->tabTableCount = tabCount_;
            ownTabs_ = false;
        }
    }
    return 0;
}

} // namespace

ErrorCode MeasureStyledText(const char *text, int length, int encoding, StyledTextExtent *extent,
                            const TextState *style)
{
    *extent = {};
    FontRecord *font = StyleFont(style);
    if (ErrorCode code = FontTextExtent(font, text, length, style->style, encoding, &extent->engine))
        return code;
    TextExtentInfo &e = extent->engine;
    // The font's line height replaces the measured one, so each run in a font is equally high
    // whatever its letters.
    const int height = font ? font->height : e.height;
    const int baseline = font ? font->baseline : e.height;
    e.height = height;
    const bool native = IsNativeFont(font) != 0;
    if ((style->style & TEXTSTYLE_BOLD) && !native && !(style->style & TEXTSTYLE_ANTIALIAS)) e.maxX += 1;
    // The slant pushes the top right by half the baseline and the bottom left by half the rest:
    // height 20 and baseline 16 add 8 to maxX and take 2 from minX.
    if ((style->style & TEXTSTYLE_ITALIC) && !native) {
        e.maxX += baseline / 2;
        e.minX -= (height - baseline) / 2;
    }
    // maxX is the last column, hence the + 1: width 10 with maxX 9 gives 10, with maxX 12 it gives
    // 13.
    extent->inkWidth = e.maxX < e.width ? e.width : e.maxX + 1;
    if (style->style & TEXTSTYLE_EDGE) {
        const int b = style->borderSize;
        // Top and left extras are negative, outwards from the text. The edge assigns and the
        // shadow adds to it, so this comes first: edge 2 with shadow 4 in direction 3 gives right
        // and bottom 6, top and left -2.
        extent->topExtra = -b, extent->bottomExtra = b, extent->leftExtra = -b, extent->rightExtra = b;
    }
    if (style->style & TEXTSTYLE_SHADOW) {
        const int s = style->shadowSize;
        switch (style->shadowDirection) {
        case 0:
            extent->topExtra -= s;
            break;
        case 1:
            extent->rightExtra += s, extent->topExtra -= s;
            break;
        case 2:
            extent->rightExtra += s;
            break;
        case 3:
            extent->rightExtra += s, extent->bottomExtra += s;
            break;
        case 4:
            extent->bottomExtra += s;
            break;
        case 5:
            extent->leftExtra -= s, extent->bottomExtra += s;
            break;
        case 6:
            extent->leftExtra -= s;
            break;
        default:
            extent->leftExtra -= s, extent->topExtra -= s;
            break;
        }
    }
    return 0;
}

// The walk's destructor runs on return and frees what was not handed over. Run fills the layout
// only at its end, so after an error it is still empty.
ErrorCode LayOutText(VmState *state, TextRecord *record, int kind, int tagsOff, int keepTables,
                     TextLayout *layout)
{
    *layout = {};
    LayoutWalk walk(state, record, kind, tagsOff);
    return walk.Run(keepTables, layout);
}

// Runs and segment buffer go together, since the runs point into it; the record's tables are
// untouched.
void FreeTextLayout(TextLayout *layout)
{
    FreeRuns(layout->runs);
    MemFree(layout->segments);
    *layout = {};
}
