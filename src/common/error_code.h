// The result type of everything that can fail, shared by the engines and the VM without
// either including the other; the codes are named in common/error_codes.h.
#pragma once

// 0 for success, 1000 and up for an error. Commands return a result count (0 to 999),
// an ErrorCode, or one of the label-jump markers -1 and -2.
using ErrorCode = int;
