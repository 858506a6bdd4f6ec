// Number and string literals of the assembly text, shared by both directions so that
// what the disassembler prints the assembler reads back bit for bit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vxasm
{

// Number literal: decimal, 0x hexadecimal integer, inf, -inf, nan, bits(0x...).
std::optional<double> ParseNumber(std::string_view word);
// Integer literal: decimal or 0x hexadecimal, optionally signed.
std::optional<int64_t> ParseInteger(std::string_view word);

// Shortest text that ParseNumber reads back to the same bits.
std::string FormatNumber(double value);
// Double-quoted string literal with escapes.
std::string QuoteString(std::string_view bytes);

bool IsIdentifier(std::string_view word);

} // namespace vxasm
