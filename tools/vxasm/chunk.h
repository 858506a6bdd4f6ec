// In-memory form of a compiled chunk shared by the assembler and the disassembler,
// with its byte writer and a bounds-checked reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vxasm
{

// A string field: nullopt is a field of size 0 (no string).
using OptString = std::optional<std::string>;

struct Constant {
    enum class Type { Nil, Number, String, NoString };
    Type type = Type::Nil;
    double number = 0;
    std::string text;

    bool SameAs(const Constant &other) const; // equal bit for bit / byte for byte
};

struct LocalVar {
    OptString name;
    int32_t start_pc = 0;
    int32_t end_pc = 0;
};

struct Function {
    OptString source;
    int32_t line_defined = 0;
    uint8_t nups = 0;
    uint8_t num_params = 0;
    uint8_t is_vararg = 0;
    uint8_t max_stack = 0;
    std::vector<int32_t> line_info;
    std::vector<LocalVar> locals;
    std::vector<OptString> upvalue_names;
    std::vector<Constant> constants;
    std::vector<Function> nested;
    std::vector<uint32_t> code;
};

constexpr uint8_t kSignature[4] = {27, 'V', 'X', 'B'};
constexpr uint8_t kSizeBytes[8] = {4, 4, 4, 6, 8, 9, 9, 8};
constexpr double kTestNumber = 31415926.535897933;
constexpr size_t kHeaderSize = 21;

// Offsets of the size bytes in the header, in `.headerbyte` order.
enum SizeByte { kIntSize, kSizeSize, kInstructionSize, kOpBits, kABits, kBBits, kCBits, kNumberSize };

struct Header {
    uint8_t signature[4] = {27, 'V', 'X', 'B'};
    uint8_t byte_order = 0; // 0 big-endian; anything else little-endian
    uint8_t size_bytes[8] = {4, 4, 4, 6, 8, 9, 9, 8};
    unsigned size_width = 4; // layout of string size fields: 4 or 8
    uint64_t test_number_bits;

    Header();
};

struct Chunk {
    Header header;
    Function main;
};

std::vector<uint8_t> WriteChunk(const Chunk &chunk);

// Throws DisError for input it cannot read.
Chunk ReadChunk(const uint8_t *data, size_t size);

uint64_t DoubleBits(double value);
double BitsDouble(uint64_t bits);

} // namespace vxasm
