// The ErrorCodes the VM itself raises. The kernel's message table gives their texts;
// the numbers are fixed by the script's ERR_ constants.
#pragma once

#include "vm/vm.h"

namespace vmcode
{
constexpr ErrorCode MEM = 1000;           // "Out of memory!"
constexpr ErrorCode USERABORT = 1003;     // "User abort!"
constexpr ErrorCode VALUEEXPECTED = 1024; // "Value expected!"
constexpr ErrorCode WRONGOP = 1030;       // "Wrong operator for this type!"
constexpr ErrorCode RETWOGOSUB = 1040;    // "Return without Gosub!"
constexpr ErrorCode INTERNAL = 1066;      // "Internal limit encountered! ..."
constexpr ErrorCode ZERODIVISION = 1089;  // "Division by zero!"
constexpr ErrorCode NUMSTRCMP = 1130;     // "Attempt to compare a number with a string!"
constexpr ErrorCode CONCAT = 1131;        // "Wrong data types for concatenation!"
constexpr ErrorCode TABLEDECLA = 1132;    // "Table %s not found!"
constexpr ErrorCode FUNCDECLA = 1133;     // "Function %s not found!"
constexpr ErrorCode INTERNAL1 = 1134;     // "Internal limit reached! Error code %s."
constexpr ErrorCode STACK = 1135;         // "Stack overflow!"
constexpr ErrorCode FIELDINIT = 1159;     // "Table field %s was not initialized!"
constexpr ErrorCode FUNCEXPECTED = 1185;  // "Function expected in argument %d!"
constexpr ErrorCode UNEXPECTEDEOF = 1198; // "Unexpected end of file!"
constexpr ErrorCode VMMISMATCH = 1199;    // "Virtual machine data type mismatch!"
constexpr ErrorCode BADINTEGER = 1200;    // "Bad integer in bytecode!"
constexpr ErrorCode BADUPVALUES = 1201;   // "Bad upvalues in bytecode!"
constexpr ErrorCode BADCONSTANT = 1202;   // "Bad constant type in bytecode!"
constexpr ErrorCode BADBYTECODE = 1203;   // "Bad bytecode!"
constexpr ErrorCode BADSIGNATURE = 1204;  // "Bad bytecode signature!"
constexpr ErrorCode UNKNUMFMT = 1205;     // "Unknown number format in bytecode!"
constexpr ErrorCode INVNEXTKEY = 1206;    // "Invalid key for next table item!"
constexpr ErrorCode TABLEOVERFLOW = 1207; // "Table overflow!"
constexpr ErrorCode TABLEINDEX = 1208;    // "Table index is NaN!"
constexpr ErrorCode NOVXFUNC = 1324;      // "Specified function is not a user function!"
} // namespace vmcode
