// Eval's evaluator: a token reader over the expression text and a precedence-climbing
// parser that computes as it reads.
#include "libs/string/eval.h"

#include "common/error_codes.h"
#include "common/number_conversions.h"
#include "kernel/process/settings.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{

enum TokenKind {
    TK_CHAR,   // any other single byte
    TK_NUMBER, // a literal or a variable
    TK_END,    // the end of the text
    TK_SHL,
    TK_SHR,
    TK_CONCAT,
    TK_NE,
    TK_LE,
    TK_GE,
    TK_AND,
    TK_OR,
    TK_NOT,
};

struct Word {
    const char *text;
    TokenKind kind;
};

const Word kWords[] = {
    {"<<", TK_SHL}, {">>", TK_SHR},  {"..", TK_CONCAT}, {"<>", TK_NE},   {"<=", TK_LE},
    {">=", TK_GE},  {"and", TK_AND}, {"or", TK_OR},     {"not", TK_NOT},
};

bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' ||
           c == '$' || c == '_';
}

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

enum BinaryOp {
    OP_NONE,
    OP_OR,
    OP_AND,
    OP_EQ,
    OP_NE,
    OP_LT,
    OP_LE,
    OP_GT,
    OP_GE,
    OP_CONCAT,
    OP_BOR,
    OP_BXOR,
    OP_BAND,
    OP_SHL,
    OP_SHR,
    OP_ADD,
    OP_SUB,
    OP_MUL,
    OP_DIV,
    OP_IDIV,
    OP_MOD,
    OP_POW
};

struct Priority {
    int left;
    int right;
};

const Priority kPriority[] = {
    {0, 0},                                                 // none
    {1, 1},   {2, 2},                                       // or, and
    {3, 3},   {3, 3},   {3, 3},   {3, 3},   {3, 3}, {3, 3}, // comparisons
    {5, 4},                                                 // ..
    {6, 6},   {7, 7},   {8, 8},                             // | ~ &
    {9, 9},   {9, 9},                                       // << >>
    {10, 10}, {10, 10},                                     // + -
    {11, 11}, {11, 11}, {11, 11}, {11, 11},                 // * / \ %
    {14, 13},                                               // ^
};

constexpr int UNARY_PRIORITY = 12;

// Bitwise operand: negative values by truncation, values from 2^31 up wrap modulo 2^32.
uint32_t ToBits(double x)
{
    if (std::isnan(x)) return 0;
    if (x < 0) return static_cast<uint32_t>(DoubleToIntSaturated(x));
    double t = std::trunc(x);
    if (t >= 4294967296.0) t = std::fmod(t, 4294967296.0);
    if (!(t >= 0)) return 0;
    return static_cast<uint32_t>(t);
}

class Evaluator
{
  public:
    Evaluator(const char *text, size_t length, const EvalVariable *variables, size_t count)
        : p_(text), end_(text + length), variables_(variables), count_(count)
    {
        const void *nul = std::memchr(text, 0, length);
        if (nul != nullptr) end_ = static_cast<const char *>(nul);
    }

    ErrorCode Run(double *result)
    {
        ErrorCode err = Next();
        if (err == 0) err = SubExpression(0, 0, result);
        if (err == 0 && kind_ != TK_END) err = ERR_SYNTAXERROR;
        return err;
    }

  private:
    // Reads the next token into kind_, char_ and value_.
    ErrorCode Next()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t'))
            p_++;
        if (p_ >= end_) {
            kind_ = TK_END;
            return 0;
        }
        char c = *p_;
        if (c == '$' || (c >= '0' && c <= '9')) {
            int consumed = 0;
            ErrorCode err = 0;
            value_ = ParseNumberLiteral(p_, &consumed, &err);
            if (err != 0) return err;
            // A literal never runs past the text's first NUL.
            p_ += consumed;
            if (p_ > end_) p_ = end_;
            kind_ = TK_NUMBER;
            return 0;
        }
        for (const Word &w : kWords) {
            size_t n = std::strlen(w.text);
            if (MatchesWord(w.text, n)) {
                p_ += n;
                kind_ = w.kind;
                return 0;
            }
        }
        for (size_t i = 0; i < count_; i++) {
            size_t n = std::strlen(variables_[i].name);
            if (MatchesWord(variables_[i].name, n)) {
                p_ += n;
                kind_ = TK_NUMBER;
                value_ = variables_[i].value;
                return 0;
            }
        }
        kind_ = TK_CHAR;
        char_ = c;
        p_++;
        return 0;
    }

    // The word stands at the reader, in any letter case, and no name character follows.
    bool MatchesWord(const char *word, size_t n) const
    {
        if (n == 0 || static_cast<size_t>(end_ - p_) < n) return false;
        for (size_t i = 0; i < n; i++) {
            if (AsciiLower(p_[i]) != AsciiLower(word[i])) return false;
        }
        return p_ + n >= end_ || !IsNameChar(p_[n]);
    }

    BinaryOp CurrentBinary() const
    {
        switch (kind_) {
        case TK_OR:
            return OP_OR;
        case TK_AND:
            return OP_AND;
        case TK_NE:
            return OP_NE;
        case TK_LE:
            return OP_LE;
        case TK_GE:
            return OP_GE;
        case TK_CONCAT:
            return OP_CONCAT;
        case TK_SHL:
            return OP_SHL;
        case TK_SHR:
            return OP_SHR;
        case TK_CHAR:
            switch (char_) {
            case '=':
                return OP_EQ;
            case '<':
                return OP_LT;
            case '>':
                return OP_GT;
            case '|':
                return OP_BOR;
            case '~':
                return OP_BXOR;
            case '&':
                return OP_BAND;
            case '+':
                return OP_ADD;
            case '-':
                return OP_SUB;
            case '*':
                return OP_MUL;
            case '/':
                return OP_DIV;
            case '\\':
                return OP_IDIV;
            case '%':
                return OP_MOD;
            case '^':
                return OP_POW;
            default:
                return OP_NONE;
            }
        default:
            return OP_NONE;
        }
    }

    ErrorCode SubExpression(int limit, int depth, double *v)
    {
        if (depth >= EVAL_MAXDEPTH) return ERR_COMPLEXEXPR;
        ErrorCode err;
        if (kind_ == TK_NOT || (kind_ == TK_CHAR && (char_ == '-' || char_ == '~'))) {
            TokenKind unaryKind = kind_;
            char unaryChar = char_;
            if ((err = Next()) != 0) return err;
            double x;
            if ((err = SubExpression(UNARY_PRIORITY, depth + 1, &x)) != 0) return err;
            if (unaryKind == TK_NOT)
                *v = x == 0 ? 1 : 0;
            else if (unaryChar == '-')
                *v = -x;
            else
                *v = static_cast<double>(~ToBits(x));
        } else if ((err = Primary(depth, v)) != 0) {
            return err;
        }
        for (;;) {
            BinaryOp op = CurrentBinary();
            if (op == OP_NONE || kPriority[op].left <= limit) break;
            if ((err = Next()) != 0) return err;
            double right;
            if ((err = SubExpression(kPriority[op].right, depth + 1, &right)) != 0) return err;
            if ((err = Combine(op, *v, right, v)) != 0) return err;
        }
        return 0;
    }

    ErrorCode Primary(int depth, double *v)
    {
        if (kind_ == TK_NUMBER) {
            *v = value_;
            return Next();
        }
        if (kind_ == TK_CHAR && char_ == '(') {
            ErrorCode err = Next();
            if (err == 0) err = SubExpression(0, depth + 1, v);
            if (err != 0) return err;
            if (kind_ != TK_CHAR || char_ != ')') return ERR_UNMPARENTHESES;
            return Next();
        }
        return ERR_VALUEEXPECTED;
    }

    static ErrorCode Combine(BinaryOp op, double a, double b, double *v)
    {
        switch (op) {
        case OP_OR:
            *v = a != 0 ? a : b;
            break;
        case OP_AND:
            *v = (a != 0 && b != 0) ? b : 0;
            break;
        case OP_EQ:
            *v = a == b;
            break;
        case OP_NE:
            *v = a != b;
            break;
        case OP_LT:
            *v = a < b;
            break;
        case OP_LE:
            *v = a <= b;
            break;
        case OP_GT:
            *v = a > b;
            break;
        case OP_GE:
            *v = a >= b;
            break;
        case OP_CONCAT:
            return ERR_WRONGOPCST;
        case OP_BOR:
            *v = static_cast<double>(ToBits(a) | ToBits(b));
            break;
        case OP_BXOR:
            *v = static_cast<double>(ToBits(a) ^ ToBits(b));
            break;
        case OP_BAND:
            *v = static_cast<double>(ToBits(a) & ToBits(b));
            break;
        case OP_SHL:
        case OP_SHR: {
            double count = std::trunc(b);
            uint32_t bits = ToBits(a);
            if (!(count >= 0 && count < 32)) {
                *v = 0;
            } else {
                unsigned n = static_cast<unsigned>(count);
                *v = static_cast<double>(op == OP_SHL ? bits << n : bits >> n);
            }
            break;
        }
        case OP_ADD:
            *v = a + b;
            break;
        case OP_SUB:
            *v = a - b;
            break;
        case OP_MUL:
            *v = a * b;
            break;
        case OP_DIV:
            if (b == 0) return ERR_ZERODIVISION;
            *v = a / b;
            break;
        case OP_IDIV:
        case OP_MOD: {
            int32_t x = DoubleToIntSaturated(a);
            int32_t y = DoubleToIntSaturated(b);
            if (y == 0) return ERR_ZERODIVISION;
            if (y == -1) {
                // INT32_MIN / -1 stays INT32_MIN with remainder 0.
                *v = op == OP_IDIV ? (x == INT32_MIN ? INT32_MIN : -x) : 0;
            } else {
                *v = op == OP_IDIV ? x / y : x % y;
            }
            break;
        }
        case OP_POW:
            *v = std::pow(a, b);
            break;
        case OP_NONE:
            break;
        }
        return 0;
    }

    const char *p_;
    const char *end_;
    const EvalVariable *variables_;
    size_t count_;
    TokenKind kind_ = TK_END;
    char char_ = 0;
    double value_ = 0;
};

} // namespace

int EvalValidName(const char *name, size_t length)
{
    if (length == 0 || length > EVAL_MAXNAME) return 0;
    char c = name[0];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')) return 0;
    for (size_t i = 1; i < length; i++) {
        if (!IsNameChar(name[i])) return 0;
    }
    return 1;
}

ErrorCode EvalExpression(const char *text, size_t length, const EvalVariable *variables, size_t count,
                         double *result)
{
    Evaluator evaluator(text, length, variables, count);
    return evaluator.Run(result);
}
