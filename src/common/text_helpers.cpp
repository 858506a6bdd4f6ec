// Percent escaping and bit scanning.
#include "common/text_helpers.h"

#include "common/memory.h"

#include <cstring>

char *EscapePercent(const char *text)
{
    if (!text || !std::strchr(text, '%')) return nullptr;
    size_t length = std::strlen(text);
    size_t percents = 0;
    for (const char *p = text; *p; ++p)
        percents += *p == '%';
    // Every "%" costs one extra byte and the NUL one more: "5%" has length 2 and 1 percent, so 4
    // bytes hold "5%%".
    char *copy = static_cast<char *>(MemAlloc(length + percents + 1, 0));
    if (!copy) return nullptr;
    char *out = copy;
    for (const char *p = text; *p; ++p) {
        *out++ = *p;
        if (*p == '%') *out++ = '%';
    }
    *out = 0;
    return copy;
}

int LowestSetBit(uint32_t word)
{
    // The result of __builtin_ctz is undefined for 0, so that word is answered before the call.
    if (word == 0) return -1;
    return __builtin_ctz(word);
}
