// Double-to-integer conversions of the runtime, one function per rule. None has undefined
// behaviour: NaN gives 0 and out-of-range values saturate or wrap as each rule says.
#pragma once

#include <cmath>
#include <cstdint>

// Truncation towards zero, saturating at the int32 range; NaN gives 0.
inline int32_t DoubleToIntSaturated(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The same at the int64 range, for positions, lengths and counts that must not wrap into
// range.
inline int64_t DoubleToInt64Saturated(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775807.0) return INT64_MAX;
    if (value <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(value);
}

// The 32-bit pattern of a number: below 2^31 as DoubleToIntSaturated, from 2^31 on the
// unsigned truncation (saturating at 0xFFFFFFFF) read as signed.
inline int32_t DoubleToIntBits(double value)
{
    if (std::isnan(value) || value < 2147483648.0) return DoubleToIntSaturated(value);
    uint32_t u = value >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(value);
    return static_cast<int32_t>(u);
}

// Truncation modulo 2^32, read as signed; NaN and infinities give 0.
inline int32_t DoubleToIntWrapped(double value)
{
    if (!std::isfinite(value)) return 0;
    double wrapped = std::fmod(std::trunc(value), 4294967296.0);
    if (wrapped < 0) wrapped += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(wrapped));
}
