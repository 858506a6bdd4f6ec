// The table of GetAttribute's answers per object type: registration, removal and lookup.
#include "gfx/graphics/attributes.h"

#include "common/error_codes.h"

namespace
{

// Built-in codes are small and fixed, so a table indexed by code is enough.
AttributeKind Kinds[kAttributeKindCodes];
bool Present[kAttributeKindCodes];

bool InRange(int32_t type)
{
    return type >= 0 && type < kAttributeKindCodes;
}

} // namespace

ErrorCode RegisterAttributeKind(int32_t type, const AttributeKind &kind)
{
    if (!InRange(type) || !kind.answer) return ERR_WRONGUSAGE;
    Kinds[type] = kind;
    Present[type] = true;
    return 0;
}

void UnregisterAttributeKind(int32_t type)
{
    if (!InRange(type)) return;
    Kinds[type] = AttributeKind{};
    Present[type] = false;
}

const AttributeKind *FindAttributeKind(int32_t type)
{
    return InRange(type) && Present[type] ? &Kinds[type] : nullptr;
}
