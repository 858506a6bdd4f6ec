// Message look-up: built-in English texts with the catalog's translation taking precedence.
#include "kernel/errors/messages.h"

#include "platform/environment.h"

OsCatalog *KernelCatalog = nullptr;

const char *GetMessageString(int id)
{
    // An id outside the table has no built-in text, but a catalog is still asked for it.
    const char *builtin =
        (id >= 0 && id < kBuiltinMessageCount) ? kBuiltinMessageText + kBuiltinMessageStarts[id] : nullptr;
    const char *text = KernelCatalog ? OsGetCatalogString(KernelCatalog, id, builtin) : builtin;
    return text ? text : "";
}

int GetErrorMessageId(int code)
{
    // Guards the table index below: 1000 maps to entry 0, 1629 to entry 629.
    if (code < kFirstErrorCode || code > kLastErrorCode) return -1;
    return kErrorMessageIds[code - kFirstErrorCode];
}
