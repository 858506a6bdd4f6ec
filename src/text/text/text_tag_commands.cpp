// The value of a text tag ("[color=#RED]", "[edge=$FF0000,2]"): a script constant or a number
// literal, read with the kernel's parsers.
#include "text/text/text_tags.h"

#include "common/error_codes.h"
#include "kernel/args/args.h"
#include "kernel/process/settings.h"

ErrorCode ParseTagValue(VmState *state, const char *text, int *used, double *value)
{
    *used = 0;
    *value = 0;
    if (*text == '#') {
        const char *string = nullptr;
        if (ErrorCode code = ParseConstantRef(state, text, used, &string, value)) return code;
        return string ? ERR_VALUEEXPECTED : 0;
    }
    if (*text == '"') return ERR_VALUEEXPECTED;
    ErrorCode error = 0;
    *value = ParseNumberLiteral(text, used, &error);
    return error;
}
