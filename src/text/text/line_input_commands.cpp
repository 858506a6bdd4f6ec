// The InKeyStr command: reads its arguments and hands them to the line input engine.
#include "text/text/line_input_commands.h"

#include "kernel/errors/error_codes.h"

// Stands for the line input until it is built: nothing can be read yet.
int InKeyStrCommand(VmState *)
{
    return ERR_WRONGUSAGE;
}
