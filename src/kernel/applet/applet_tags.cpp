// The shapes of the applet container's tags, for the tag walker of applet_tags.h.
#include "kernel/applet/applet_tags.h"

AppletTagShape AppletTagShapeOf(int code)
{
    switch (code) {
    case 0:
        return AppletTagShape::Skip;
    case 1:  // the compiled script
    case 2:  // declarations
    case 8:  // included files
    case 9:  // labels
    case 17: // backfill
    case 26: // linked files
    case 27:
    case 31: // constants
    case 33:
        return AppletTagShape::Section;
    case 4:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 34:
        return AppletTagShape::Text;
    case 3:
    case 5:
    case 6:
    case 7:
    case 10:
    case 16:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 28:
    case 29:
    case 30:
    case 32:
    case 35:
        return AppletTagShape::Fields;
    default:
        return AppletTagShape::Unknown;
    }
}

void StoreHeaderString(AppletRecord *applet, const AppletTag &tag)
{
    char *field = applet->headerStrings[tag.code == 34 ? kHeaderExtra : tag.code - 11];
    std::memcpy(field, tag.text.c_str(), tag.text.size() + 1);
    // The version text may start with 0xFF for its dollar sign.
    if (tag.code == 12 && static_cast<uint8_t>(field[0]) == 0xFF) field[0] = '$';
}
