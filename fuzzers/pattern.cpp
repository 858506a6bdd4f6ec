// Fuzzes the pattern matcher (find, iteration, replacement), the FormatStr engine and the
// expression evaluator with arbitrary bytes. Input: one control byte, then subject,
// pattern and replacement (or format and arguments) separated by 0xFF bytes.
#include "libs/string/pattern.h"
#include "libs/string/eval.h"
#include "libs/string/strformat.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Small enough that runaway backtracking ends in milliseconds.
constexpr uint64_t kStepBudget = 200000;

// The fourth part takes everything left, later 0xFF bytes included. The bytes "a", 0xFF, "b" give
// "a", "b" and two empty strings.
std::vector<std::string> Split(const uint8_t *data, size_t size)
{
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0xFF && parts.size() < 4)
            parts.emplace_back();
        else
            parts.back().push_back(static_cast<char>(data[i]));
    }
    // Pads short input with empty parts, so the caller can index parts without checking how many
    // separators there were.
    parts.resize(4);
    return parts;
}

// Arguments made from the bytes of one part; runs out after a few.
class FuzzArguments : public FormatArguments
{
  public:
    explicit FuzzArguments(const std::string &bytes) : bytes_(bytes) {}
    ErrorCode TruncatedInt(int32_t *value) override { return Take(value); }
    ErrorCode WrappedInt(int32_t *value) override { return Take(value); }
    ErrorCode Number(double *value) override
    {
        int64_t bits = 0;
        if (ErrorCode err = Take(&bits)) return err;
        std::memcpy(value, &bits, sizeof *value);
        return 0;
    }
    ErrorCode String(const char **text, size_t *length) override
    {
        // The count is shared with Take, so the thirteenth request of any kind fails with 1014 and
        // a format cannot draw arguments forever.
        if (++used_ > 12) return 1014;
        size_t n = bytes_.empty() ? 0 : static_cast<unsigned char>(bytes_[used_ % bytes_.size()]);
        // The length byte may exceed the part: for "abc" the first call picks "b", 98, which is
        // cut to 3.
        if (n > bytes_.size()) n = bytes_.size();
        *text = bytes_.data();
        *length = n;
        return 0;
    }

  private:
    template <typename T> ErrorCode Take(T *value)
    {
        if (++used_ > 12) return 1014;
        *value = 0;
        // A part shorter than T fills only the leading bytes; the rest stay zero, as does the
        // whole value for an empty part.
        size_t n = sizeof(T) < bytes_.size() ? sizeof(T) : bytes_.size();
        // The modulus keeps offset + n within the part. With 10 bytes and a 4-byte T it is 7, so
        // the first three calls read from 3, 6 and 2.
        if (n > 0) std::memcpy(value, bytes_.data() + (used_ * 3) % (bytes_.size() - n + 1), n);
        return 0;
    }

    // A reference, not a copy: the string must outlive this object.
    const std::string &bytes_;
    int used_ = 0;
};

void FuzzPatterns(int utf8, const std::string &s, const std::string &p, const std::string &r)
{
    MatchState ms;
    PatternInit(&ms, s.data(), s.size(), p.data(), p.size(), utf8);
    ms.stepsLeft = kStepBudget;
    const char *e = nullptr;
    const char *st = PatternFind(&ms, p.data(), 0, &e);
    if (st != nullptr) {
        for (int i = 0; i < PatternResultCount(&ms, 1); i++) {
            PatternValue v;
            if (PatternGetCapture(&ms, i, st, e, &v) != 0) break;
            std::string text;
            PatternAppendValue(v, &text);
        }
        (void)PatternPosition(&ms, st);
    }

    // A fresh state and a full budget, so the steps spent by the find do not shorten the
    // iteration.
    PatternInit(&ms, s.data(), s.size(), p.data(), p.size(), utf8);
    ms.stepsLeft = kStepBudget;
    size_t position = 0;
    // "ab" has three match positions, its end included, so four calls allow for the final null;
    // the bound also ends a loop that fails to advance.
    for (int n = 0; n <= static_cast<int>(s.size()) + 1; n++) {
        if (PatternNext(&ms, p.data(), &position, &e) == nullptr) break;
    }

    PatternTextReplacer replacer(r.data(), r.size());
    std::string out;
    int64_t count;
    PatternReplace(s.data(), s.size(), p.data(), p.size(), utf8, static_cast<int64_t>(s.size()) + 1,
                   &replacer, &out, &count, kStepBudget);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    // The remainder picks the engine and bit 3 the UTF-8 mode of the patterns: 0 matches bytes, 9
    // matches with UTF-8 on.
    int control = data[0];
    std::vector<std::string> parts = Split(data + 1, size - 1);
    switch (control % 3) {
    case 0:
        FuzzPatterns(control & 8 ? 1 : 0, parts[0], parts[1], parts[2]);
        break;
    case 1: {
        FuzzArguments args(parts[1]);
        std::string out;
        StrFormat(parts[0].data(), parts[0].size(), &args, &out);
        break;
    }
    default: {
        EvalVariable vars[2] = {{"x", 3}, {"long_Name$1", -2.5}};
        double result;
        EvalExpression(parts[0].data(), parts[0].size(), vars, 2, &result);
        break;
    }
    }
    return 0;
}
