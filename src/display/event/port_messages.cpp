// The text of a message to another program's port.
#include "display/event/event_handlers.h"

#include "common/error_codes.h"
#include "common/memory.h"

#include <cstring>

ErrorCode BuildPortMessage(const char *command, const char *const *arguments, int count, char **out)
{
    *out = nullptr;
    if (!command || !*command || std::strchr(command, ' ')) return ERR_WRONGUSAGE;
    size_t size = std::strlen(command) + 1;
    for (int i = 0; i < count; i++) {
        // A quote inside an argument would end it early and smuggle words past the receiver.
        if (std::strchr(arguments[i], '"')) return ERR_WRONGUSAGE;
        size += std::strlen(arguments[i]) + 3;
    }
    auto *text = static_cast<char *>(MemAlloc(size, 0));
    if (!text) return ERR_MEM;
    char *at = text;
    size_t length = std::strlen(command);
    std::memcpy(at, command, length);
    at += length;
    for (int i = 0; i < count; i++) {
        *at++ = ' ';
        *at++ = '"';
        length = std::strlen(arguments[i]);
        std::memcpy(at, arguments[i], length);
        at += length;
        *at++ = '"';
    }
    *at = 0;
    *out = text;
    return 0;
}
