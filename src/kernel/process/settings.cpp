// The process-wide settings the options leave and the number syntax shared by options and
// commands.
#include "kernel/process/settings.h"

#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "vm/vm.h"

#include <charconv>
#include <cmath>
#include <cstring>

PlayerSettings PlayerConfig;
DisplayModeDefaults DisplayDefaults;

// The NODEBUG switch that the debug commands read.
int NoDebugFlag = 0;

namespace
{
int DebugOutputFlag = 0;
} // namespace

double ParseNumberLiteral(const char *text, int *end, ErrorCode *error)
{
    *error = 0;
    const char *p = text;
    bool negate = false;
    if (*p == '-') {
        negate = true;
        ++p;
    }
    double value = 0;
    auto readDigits = [&](int base, bool needDigit) -> bool {
        uint32_t number = 0;
        int digits = 0;
        for (;; ++p) {
            int digit;
            char c = *p;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (base == 16 && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (base == 16 && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                break;
            if (digit >= base) break;
            // Wraps like an unsigned 32-bit number.
            number = number * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
            ++digits;
        }
        value = number;
        return digits > 0 || !needDigit;
    };
    if (*p == '$') {
        ++p;
        if (*p == '-') {
            negate = !negate;
            ++p;
        }
        if (!readDigits(16, true)) *error = ERR_SYNTAXERROR;
    } else if (*p == '%') {
        ++p;
        readDigits(2, false);
    } else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        if (!readDigits(16, true)) *error = ERR_SYNTAXERROR;
    } else if ((*p >= '0' && *p <= '9') || (*p == '.' && p[1] >= '0' && p[1] <= '9')) {
        // from_chars reads in the C locale whatever the process locale is.
        const char *last = p + std::strlen(p);
        auto result = std::from_chars(p, last, value, std::chars_format::general);
        if (result.ec == std::errc::result_out_of_range) {
            // Too large or too small for a double: infinity, or 0 for a negative exponent.
            bool tiny = false;
            for (const char *q = p; q < result.ptr; ++q)
                if ((*q == 'e' || *q == 'E') && q[1] == '-') tiny = true;
            value = tiny ? 0.0 : HUGE_VAL;
        }
        p = result.ptr;
    } else {
        *error = ERR_VALUEEXPECTED;
    }
    if (end) *end = static_cast<int>(p - text);
    return negate ? -value : value;
}

void ResetDisplayModeDefaults()
{
    DisplayDefaults.mode = 0;
    DisplayDefaults.screenWidth = -1;
    DisplayDefaults.screenHeight = -1;
    DisplayDefaults.screenDepth = -1;
    DisplayDefaults.desktop = -1;
    InitBackfillRecord(&DisplayDefaults.backfill);
    DisplayDefaults.backfill.type = -1;
}

void FreePlayerSettings()
{
    MemFree(PlayerConfig.skipPlugins);
    MemFree(PlayerConfig.requirePlugins);
    MemFree(PlayerConfig.requireTags);
    MemFree(PlayerConfig.setConstants);
    PlayerConfig.skipPlugins = nullptr;
    PlayerConfig.requirePlugins = nullptr;
    PlayerConfig.requireTags = nullptr;
    PlayerConfig.setConstants = nullptr;
}

void ResetPlayerSettings()
{
    FreePlayerSettings();
    PlayerConfig = PlayerSettings{};
    StrCopy(PlayerConfig.tempFolder, sizeof PlayerConfig.tempFolder, "/tmp");
    PlayerConfig.launchedFromCommandLine = 1;
    NoDebugFlag = 0;
    SetDebugOutput(0);
    ResetDisplayModeDefaults();
}

const char *TempFolderPath()
{
    return PlayerConfig.tempFolder[0] ? PlayerConfig.tempFolder : "/tmp";
}

int CallTraceEnabled()
{
    // NODEBUG silences the trace as it silences every other debug output.
    return DebugOutputFlag && !NoDebugFlag;
}

void SetDebugOutput(int on)
{
    DebugOutputFlag = on ? 1 : 0;
    // The VM asks about the trace before every command call only while it can be on.
    VmHost host = VmGetHost();
    host.callTraceEnabled = DebugOutputFlag ? CallTraceEnabled : nullptr;
    VmSetHost(&host);
}
