// Chunk bytes <-> the in-memory chunk: the writer follows the header's byte order and
// size width; the reader bounds every count by the bytes that are really there.
#include "vxasm/chunk.h"

#include <cstring>

#include "vxasm/vxasm.h"

namespace vxasm
{

uint64_t DoubleBits(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double BitsDouble(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool Constant::SameAs(const Constant &other) const
{
    if (type != other.type) return false;
    switch (type) {
    case Type::Nil:
    case Type::NoString:
        return true;
    case Type::Number:
        return DoubleBits(number) == DoubleBits(other.number);
    case Type::String:
        return text == other.text;
    }
    return false;
}

Header::Header() : test_number_bits(DoubleBits(kTestNumber)) {}

namespace
{

class Writer
{
  public:
    explicit Writer(const Header &header) : little_(header.byte_order != 0), size_width_(header.size_width) {}

    void Byte(uint8_t b) { out_.push_back(b); }

    void Uint(uint64_t value, unsigned width)
    {
        for (unsigned i = 0; i < width; ++i) {
            unsigned shift = little_ ? i : width - 1 - i;
            out_.push_back(static_cast<uint8_t>(value >> (8 * shift)));
        }
    }

    void Int(int32_t value) { Uint(static_cast<uint32_t>(value), 4); }
    void Number(double value) { Uint(DoubleBits(value), 8); }

    void String(const OptString &s)
    {
        if (!s) {
            Uint(0, size_width_);
            return;
        }
        Uint(s->size() + 1, size_width_);
        out_.insert(out_.end(), s->begin(), s->end());
        out_.push_back(0);
    }

    void Function(const vxasm::Function &f)
    {
        String(f.source);
        Int(f.line_defined);
        Byte(f.nups);
        Byte(f.num_params);
        Byte(f.is_vararg);
        Byte(f.max_stack);
        Int(static_cast<int32_t>(f.line_info.size()));
        for (int32_t line : f.line_info)
            Int(line);
        Int(static_cast<int32_t>(f.locals.size()));
        for (const LocalVar &local : f.locals) {
            String(local.name);
            Int(local.start_pc);
            Int(local.end_pc);
        }
        Int(static_cast<int32_t>(f.upvalue_names.size()));
        for (const OptString &name : f.upvalue_names)
            String(name);
        Int(static_cast<int32_t>(f.constants.size()));
        for (const Constant &k : f.constants) {
            switch (k.type) {
            case Constant::Type::Nil:
                Byte(0);
                break;
            case Constant::Type::Number:
                Byte(3);
                Number(k.number);
                break;
            case Constant::Type::String:
                Byte(4);
                String(k.text);
                break;
            case Constant::Type::NoString:
                Byte(4);
                String(std::nullopt);
                break;
            }
        }
        Int(static_cast<int32_t>(f.nested.size()));
        for (const vxasm::Function &child : f.nested)
            Function(child);
        Int(static_cast<int32_t>(f.code.size()));
        for (uint32_t word : f.code)
            Uint(word, 4);
    }

    std::vector<uint8_t> Take() { return std::move(out_); }

  private:
    bool little_;
    unsigned size_width_;
    std::vector<uint8_t> out_;
};

// Deeper nesting than this is refused rather than recursed into.
constexpr int kMaxNesting = 200;

class Reader
{
  public:
    Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    void Fail(const std::string &what) const { throw DisError(pos_, what); }

    size_t Left() const { return size_ - pos_; }

    void Need(size_t n, const char *what) const
    {
        if (n > Left()) Fail(std::string("chunk ends inside ") + what);
    }

    uint8_t Byte(const char *what)
    {
        Need(1, what);
        return data_[pos_++];
    }

    uint64_t Uint(unsigned width, const char *what)
    {
        Need(width, what);
        uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i) {
            unsigned shift = little_ ? i : width - 1 - i;
            value |= static_cast<uint64_t>(data_[pos_ + i]) << (8 * shift);
        }
        pos_ += width;
        return value;
    }

    int32_t Int(const char *what) { return static_cast<int32_t>(Uint(4, what)); }

    // A count of elements that take at least min_bytes each.
    size_t Count(const char *what, size_t min_bytes)
    {
        size_t at = pos_;
        int32_t n = Int(what);
        if (n < 0) throw DisError(at, std::string("negative count of ") + what);
        if (static_cast<size_t>(n) > Left() / min_bytes)
            throw DisError(at, std::string("count of ") + what + " exceeds the chunk");
        return static_cast<size_t>(n);
    }

    OptString String(const char *what)
    {
        size_t at = pos_;
        uint64_t n = Uint(size_width_, what) & 0xFFFFFFFFu; // only the low half counts
        if (n == 0) return std::nullopt;
        if (n > Left()) throw DisError(at, std::string("string size of ") + what + " exceeds the chunk");
        std::string s(reinterpret_cast<const char *>(data_ + pos_), static_cast<size_t>(n - 1));
        pos_ += static_cast<size_t>(n);
        return s;
    }

    void Header(vxasm::Header &h)
    {
        Need(kHeaderSize, "the header");
        std::memcpy(h.signature, data_, 4);
        h.byte_order = data_[4];
        std::memcpy(h.size_bytes, data_ + 5, 8);
        h.size_width = h.size_bytes[kSizeSize] == 8 ? 8 : 4;
        little_ = h.byte_order != 0;
        size_width_ = h.size_width;
        pos_ = 13;
        h.test_number_bits = Uint(8, "the header");
    }

    void Function(vxasm::Function &f, int depth)
    {
        if (depth > kMaxNesting) Fail("functions nested too deeply");
        f.source = String("a source name");
        f.line_defined = Int("a function record");
        f.nups = Byte("a function record");
        f.num_params = Byte("a function record");
        f.is_vararg = Byte("a function record");
        f.max_stack = Byte("a function record");
        f.line_info.resize(Count("line info", 4));
        for (int32_t &line : f.line_info)
            line = Int("line info");
        f.locals.resize(Count("local variables", 8 + size_width_));
        for (LocalVar &local : f.locals) {
            local.name = String("a local variable name");
            local.start_pc = Int("a local variable");
            local.end_pc = Int("a local variable");
        }
        f.upvalue_names.resize(Count("upvalue names", size_width_));
        for (OptString &name : f.upvalue_names)
            name = String("an upvalue name");
        f.constants.resize(Count("constants", 1));
        for (Constant &k : f.constants) {
            size_t at = pos_;
            switch (Byte("constants")) {
            case 0:
                k.type = Constant::Type::Nil;
                break;
            case 3:
                k.type = Constant::Type::Number;
                k.number = BitsDouble(Uint(8, "a number constant"));
                break;
            case 4: {
                OptString s = String("a string constant");
                k.type = s ? Constant::Type::String : Constant::Type::NoString;
                if (s) k.text = std::move(*s);
                break;
            }
            default:
                throw DisError(at, "bad constant type " + std::to_string(data_[at]));
            }
        }
        // A nested record takes at least its fixed fields and six counts.
        f.nested.resize(Count("nested functions", size_width_ + 4 + 4 + 6 * 4));
        for (vxasm::Function &child : f.nested)
            Function(child, depth + 1);
        f.code.resize(Count("instructions", 4));
        for (uint32_t &word : f.code)
            word = static_cast<uint32_t>(Uint(4, "the code"));
    }

    size_t pos() const { return pos_; }

  private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
    bool little_ = false;
    unsigned size_width_ = 4;
};

} // namespace

std::vector<uint8_t> WriteChunk(const Chunk &chunk)
{
    const Header &h = chunk.header;
    Writer w(h);
    for (uint8_t b : h.signature)
        w.Byte(b);
    w.Byte(h.byte_order);
    for (uint8_t b : h.size_bytes)
        w.Byte(b);
    w.Uint(h.test_number_bits, 8);
    w.Function(chunk.main);
    return w.Take();
}

Chunk ReadChunk(const uint8_t *data, size_t size)
{
    Chunk chunk;
    Reader r(data, size);
    r.Header(chunk.header);
    r.Function(chunk.main, 0);
    return chunk;
}

} // namespace vxasm
