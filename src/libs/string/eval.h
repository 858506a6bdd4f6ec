// The expression evaluator behind Eval: arithmetic, bitwise, comparison and logical
// operators over numbers and named variables, read from text.
#pragma once

#include "vm/vm.h"

#include <cstddef>

constexpr size_t EVAL_MAXNAME = 64;
// Deepest nesting of parentheses and unary operators; deeper is ERR_COMPLEXEXPR.
constexpr int EVAL_MAXDEPTH = 200;

struct EvalVariable {
    char name[EVAL_MAXNAME + 1];
    double value;
};

// 1 when the text is a usable variable name: 1 to 64 characters, a letter or "_" first,
// then letters, digits, "!", "$" and "_".
int EvalValidName(const char *name, size_t length);

// Evaluates the text up to its end (or its first NUL byte); a NUL byte must follow the
// text at text[length] at the latest, as it does in script strings. Returns 0 with *result set, or
// ERR_SYNTAXERROR, ERR_VALUEEXPECTED, ERR_UNMPARENTHESES, ERR_WRONGOPCST, ERR_ZERODIVISION
// or ERR_COMPLEXEXPR.
ErrorCode EvalExpression(const char *text, size_t length, const EvalVariable *variables, size_t count,
                         double *result);
