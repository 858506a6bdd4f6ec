// The error slots, custom errors, the last error and the user-visible error text.
#include "kernel/errors/errors.h"

#include "common/bounded_strings.h"
#include "common/memory.h"
#include "kernel/errors/messages.h"
#include "kernel/vfs/vfs.h"

#include <cstring>

// "----" and -1 mark the name and line as unrecorded. UpdateErrorContext fills in each of them
// only while it holds its marker.
ErrorContext CurrentErrorContext = {"", "----", -1};
// At start no callback is running, command errors are thrown and messages carry no location.
ErrorAttributes KernelErrorAttributes = {0, 1, 0};

namespace
{

char ErrorString[1024];
int ErrorNumber;

// The detail of one error code (SetErrorDetail).
ErrorCode DetailCode;
char Detail[512];

// Adds the stored detail only when it was set for this very code, so the text of another error
// never ends with it. Code 0 is excluded because a DetailCode of 0 means that no detail is stored.
char *AppendDetail(ErrorCode code, char *buffer, size_t size)
{
    if (code != 0 && code == DetailCode && Detail[0]) {
        StrAppend(buffer, size, "\n");
        StrAppend(buffer, size, Detail);
    }
    return buffer;
}

// Node and text share one allocation, so a single MemFree releases both.
struct CustomError {
    CustomError *next;
    const char *text; // behind the node in the same block, or nullptr
};
CustomError *CustomErrors;
// Appending at the tail keeps the list in the order the codes were handed out, which GetErrorText
// relies on when it finds a message by position.
CustomError *CustomErrorsTail;
int CustomErrorCount;

// Codes whose "%s" is a file name: the message shows only its file part.
bool IsFileRelatedCode(ErrorCode code)
{
    switch (code) {
    case ERR_LOADPICTURE:
    case ERR_READFILE:
    case ERR_OPENSOUND:
    case ERR_NOALPHA:
    case ERR_OPENANIM2:
    case ERR_OPENSOUND2:
    case ERR_LOADPICTURE2:
    case ERR_IMAGEERROR:
    case ERR_LOADVIDEO:
    case ERR_NOTRANSPARENCY:
        return true;
    default:
        return false;
    }
}

// Appends text within the buffer; the position never passes size - 1.
void Put(char *buffer, size_t size, size_t &at, const char *text, size_t length)
{
    // Also keeps the subtraction below from wrapping around. With size 8 and at 5 there is room
    // for 2 bytes, and the last one stays free for the terminator.
    if (at + 1 >= size) return;
    size_t room = size - 1 - at;
    if (length > room) length = room;
    std::memcpy(buffer + at, text, length);
    at += length;
}

} // namespace

void SetErrorString(const char *text)
{
    StrCopy(ErrorString, sizeof ErrorString, text ? text : "");
}

const char *GetErrorString()
{
    return ErrorString;
}

int SetErrorNumber(int n)
{
    ErrorNumber = n;
    return n;
}

int GetErrorNumber()
{
    return ErrorNumber;
}

ErrorCode AddCustomError(const char *text)
{
    size_t length = text ? std::strlen(text) + 1 : 0;
    // Neither next nor, for a null text, the text pointer is assigned below, so the list needs
    // this block to arrive zeroed.
    auto *node = static_cast<CustomError *>(MemAlloc(sizeof(CustomError) + length, 1));
    if (!node) return ERR_MEM;
    if (text) {
        char *copy = reinterpret_cast<char *>(node + 1);
        std::memcpy(copy, text, length);
        node->text = copy;
    }
    if (CustomErrorsTail)
        CustomErrorsTail->next = node;
    else
        CustomErrors = node;
    CustomErrorsTail = node;
    // The first message gets 1630, the third 1632. The count rises only after a successful
    // allocation, so a failed call uses up no code.
    return kFirstCustomErrorCode + CustomErrorCount++;
}

void FreeCustomErrors()
{
    CustomError *node = CustomErrors;
    while (node) {
        // Read before the node is freed, since next lies inside it.
        CustomError *next = node->next;
        MemFree(node);
        node = next;
    }
    CustomErrors = nullptr;
    // The tail must be cleared along with the head, or the next AddCustomError would link its node
    // into freed memory.
    CustomErrorsTail = nullptr;
    // CustomErrorCount stays: codes handed out are never given to another message.
}

char *FillMessage(const char *message, int useText, const char *text, int number, char *buffer, size_t size)
{
    if (!buffer || size == 0) return buffer;
    size_t at = 0;
    // Only the first matching placeholder is replaced; later ones are copied as they stand.
    bool filled = false;
    char digits[16];
    for (const char *p = message ? message : ""; *p; ++p) {
        if (*p != '%') {
            Put(buffer, size, at, p, 1);
            continue;
        }
        char next = p[1];
        if (next == '%') {
            // Writes one "%" and skips the second, so "100%%" comes out as "100%".
            Put(buffer, size, at, p, 1);
            ++p;
        } else if (!filled && useText && next == 's') {
            const char *value = text ? text : "";
            Put(buffer, size, at, value, std::strlen(value));
            filled = true;
            ++p;
        } else if (!filled && !useText && next == 'd') {
            // Written by hand: the value is the only thing formatted, never the message.
            unsigned magnitude =
                number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
            size_t n = sizeof digits;
            // Digits are filled in from the end of the array, so -42 is stored as '2', '4', '-'
            // and reads correctly from n on. The loop body runs at least once, which gives "0" for
            // zero. The unsigned magnitude also covers the lowest int, whose negation would
            // overflow.
            do {
                digits[--n] = static_cast<char>('0' + magnitude % 10);
                magnitude /= 10;
            } while (magnitude);
            if (number < 0) digits[--n] = '-';
            Put(buffer, size, at, digits + n, sizeof digits - n);
            filled = true;
            ++p;
        } else {
            // A "%" that ends the message lands here too: only it is copied, and the loop then
            // meets the terminator.
            Put(buffer, size, at, p, 1);
        }
    }
    buffer[at] = 0;
    return buffer;
}

char *GetErrorText(ErrorCode code, char *buffer, size_t size)
{
    if (!buffer || size == 0) return buffer;

    const char *message;
    // The unsigned comparison sends negative codes here as well. Code 1632 gives index 2, the
    // third node; a negative code gives a huge index, so the walk runs off the list and the
    // unknown-error text is used.
    if (static_cast<uint32_t>(code) > static_cast<uint32_t>(kLastErrorCode)) {
        uint32_t index = static_cast<uint32_t>(code) - static_cast<uint32_t>(kFirstCustomErrorCode);
        const CustomError *node = CustomErrors;
        for (uint32_t i = 0; node && i < index; ++i)
            node = node->next;
        message = node && node->text ? node->text : GetMessageString(MSG_UNKNOWNERROR);
    } else if (code == ERR_OPENFONT || code == ERR_ERRORCALLED) {
        // The script's own text: shown exactly as it is, placeholders and all.
        StrCopy(buffer, size, ErrorString);
        // Returns before AppendDetail, so these two codes never show a detail.
        return buffer;
    } else if (code == 0) {
        message = GetMessageString(MSG_NOERROR);
    } else {
        // Codes from 1 to 999 and those without a message of their own give -1 and fall back to
        // the unknown-error text.
        int id = GetErrorMessageId(code);
        message = GetMessageString(id >= 0 ? id : MSG_UNKNOWNERROR);
    }

    // The message itself decides which slot is used: with a "%s" it takes ErrorString, otherwise
    // ErrorNumber for a possible "%d".
    if (std::strstr(message, "%s")) {
        char embedded[1024];
        const char *text = ErrorString;
        // A chunk name is shown by the file part of what ParseChunkName extracts, or as "unknown"
        // when it cannot be parsed.
        if (IsChunkName(ErrorString)) {
            text = ParseChunkName(ErrorString, nullptr, nullptr, embedded, sizeof embedded, nullptr, 0,
                                  nullptr, 0, nullptr)
                       ? GetDisplayFilePart(embedded)
                       : "unknown";
        } else if (IsFileRelatedCode(code)) {
            text = GetDisplayFilePart(ErrorString);
        }
        return AppendDetail(code, FillMessage(message, 1, text, 0, buffer, size), size);
    }
    // Every other message goes through the same filler, so that "%%" reads "%" whether or
    // not the message has a placeholder.
    return AppendDetail(code, FillMessage(message, 0, nullptr, ErrorNumber, buffer, size), size);
}

void SetErrorDetail(ErrorCode code, const char *text)
{
    DetailCode = text ? code : 0;
    StrCopy(Detail, sizeof Detail, text && code ? text : "");
}

char *GetErrorInfo(VmState *state, ErrorCode code, char *buffer, size_t size, const char **file, int *line)
{
    (void)state;
    GetErrorText(code, buffer, size);
    bool details = KernelErrorAttributes.locationDetails != 0;
    // Points into the global context rather than to a copy, so the name changes with the next
    // recorded error.
    if (file) *file = details ? CurrentErrorContext.scriptFile : nullptr;
    if (line) *line = details ? CurrentErrorContext.line : 0;
    return buffer;
}

void ResetErrorContext()
{
    // The script file is kept; only the name and line go back to their markers, so that
    // UpdateErrorContext can record them afresh.
    StrCopy(CurrentErrorContext.functionName, sizeof CurrentErrorContext.functionName, "----");
    CurrentErrorContext.line = -1;
}

void SetErrorFileLocation(const char *file)
{
    StrCopy(CurrentErrorContext.scriptFile, sizeof CurrentErrorContext.scriptFile, file ? file : "");
    CurrentErrorContext.line = -1;
    KernelErrorAttributes.locationDetails = 1;
}
