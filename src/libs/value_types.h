// The value-type numbers that GetType returns and that the string, math and memory-block
// commands take to name a number layout. Each is also the script constant of that name.
#pragma once

enum : int {
    VALUETYPE_NIL = 0,
    VALUETYPE_INTEGER = 1, // also LONG: 32 bits
    VALUETYPE_NUMBER = 2,
    VALUETYPE_STRING = 3,
    VALUETYPE_TABLE = 4,
    VALUETYPE_FUNCTION = 5,
    VALUETYPE_SHORT = 6, // also WORD: 16 bits
    VALUETYPE_BYTE = 7,
    VALUETYPE_USERDATA = 8,
    VALUETYPE_LIGHTUSERDATA = 9,
    VALUETYPE_THREAD = 10,
    VALUETYPE_FLOAT = 11,
    VALUETYPE_DOUBLE = 12,
    VALUETYPE_BOOLEAN = 13,
    VALUETYPE_VOID = 14,
};
