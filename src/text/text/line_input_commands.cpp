// The InKeyStr command: reads its arguments and hands them to the line input engine.
#include "text/text/line_input_commands.h"

#include "common/memory.h"
#include "kernel/args/args.h"
#include "text/text/line_input.h"
#include "vm/api.h"

int InKeyStrCommand(VmState *state)
{
    CheckArgs(state, 1, 4, 0, 0);
    LineInputOptions options{};
    options.type = VmCheckInt(state, 1);
    options.maxLength = VmOptInt(state, 2, 0);
    options.password = VmOptInt(state, 3, 0);
    options.cursor = VmOptInt(state, 4, 0);
    char *text = nullptr;
    if (ErrorCode code = ReadInputLine(state, options, &text)) return code;
    lua_pushstring(state, text);
    MemFree(text);
    return 1;
}
