// Chunks loaded for the player (the applet's main chunk, serialized functions): where the
// verifier refuses one, "Bad bytecode!" says where and why, as the assembler does.
#include "kernel/errors/errors.h"
#include "vm/opcodes.h"
#include "vm/verify.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace
{

// "jump" for OpJump: the assembler's spelling.
std::string OpcodeName(int opcode)
{
    if (opcode < 0 || opcode >= VM_NUM_OPCODES) return "opcode " + std::to_string(opcode);
    std::string name = VmOpNames[opcode] + 2;
    for (char &c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

std::string Describe(const VmVerifyReport &report)
{
    std::string text = report.source;
    if (!text.empty() && (text[0] == '@' || text[0] == '=')) text.erase(0, 1);
    if (!text.empty()) text += ", ";
    if (report.depth == 0 && report.lineDefined == 0) {
        text += "main chunk";
    } else {
        // A serialized function is the chunk's first function; nested ones go by their
        // index in each enclosing function, as the chunk orders them.
        text += "function";
        if (report.lineDefined > 0) text += " defined at line " + std::to_string(report.lineDefined);
        if (report.depth > 0) {
            text += " (nested ";
            for (int i = 0; i < report.depth; i++)
                text += (i ? "/" : "") + std::to_string(report.path[i]);
            text += ")";
        }
    }
    if (report.pc >= 0) {
        text += ", instruction " + std::to_string(report.pc) + " (" + OpcodeName(report.opcode) + ")";
        if (report.line >= 0) text += " at line " + std::to_string(report.line);
    }
    text += ": ";
    text += report.rule;
    return text;
}

} // namespace

ErrorCode LoadChunkBuffer(VmState *state, const void *bytes, size_t size, const char *chunkName)
{
    VmVerifyReport report;
    const ErrorCode error = VmLoadBufferReport(state, bytes, size, chunkName, &report);
    if (error == ERR_BADBYTECODE && report.rule) SetErrorDetail(error, Describe(report).c_str());
    return error;
}
