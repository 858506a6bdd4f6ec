// Error codes and message texts: the code table, the ERR_ constant table, the built-in
// English messages and their catalog override. The tables are generated (tools/errors/).
#pragma once

#include "common/error_codes.h"
#include "common/message_ids.h"
#include "platform/environment.h"

#include <cstddef>
#include <cstdint>

struct OsCatalog;

constexpr int kFirstErrorCode = 1000;
constexpr int kLastErrorCode = 1629;
constexpr int kFirstCustomErrorCode = 1630;
constexpr int kErrorCodeCount = kLastErrorCode - kFirstErrorCode + 1;
constexpr int kErrorConstantCount = 622;
constexpr int kBuiltinMessageCount = 866;

// {name, code} of every ERR_ script constant, in code order (ERR_NONE 0 is not in it).
struct ErrorConstant {
    const char *name;
    int code;
};

// Message id of each code from 1000 to 1629; -1 for the codes whose message is the error
// string itself (1064, 1239) and for 1265, which is never raised.
extern const int16_t kErrorMessageIds[kErrorCodeCount];
extern const ErrorConstant kErrorConstants[kErrorConstantCount];
// The English texts: by id, kBuiltinMessageText + kBuiltinMessageStarts[id]; ids that nothing
// uses hold the empty text.
extern const char kBuiltinMessageText[];
extern const uint16_t kBuiltinMessageStarts[kBuiltinMessageCount];

// The translation catalog of the built-in texts; start-up sets it, nullptr means English.
extern OsCatalog *KernelCatalog;

// The text of message id: the catalog's string when it has one, else the built-in text.
// Never nullptr: an id that neither knows gives the empty text.
const char *GetMessageString(int id);
// The message id of a built-in code, or -1 (no message of its own, or not a built-in code).
int GetErrorMessageId(int code);

// Fills the first "%s" of message with text (useText) or the first "%d" with number,
// writing at most size - 1 bytes and always terminating. "%%" becomes "%"; any other "%"
// stays as it is. Neither the message nor the text is ever used as a printf format.
char *FillMessage(const char *message, int useText, const char *text, int number, char *buffer, size_t size);
