// Chunks loaded for the player (the applet's main chunk, serialized functions): where the
// loader refuses one, its message goes on to say where and why: the function and the
// instruction the verifier refused, as the assembler names them, or the byte whose field
// could not be read.
#include "kernel/errors/errors.h"
#include "kernel/vfs/vfs.h"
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

// The function the report is about: "main chunk" or "function defined at line N (nested
// i/j)", after its source name.
std::string FunctionName(const VmVerifyReport &report)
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
    return text;
}

std::string Describe(const VmVerifyReport &report)
{
    if (!report.rule) {
        std::string text = report.inHeader ? "chunk header" : FunctionName(report);
        return text + ", byte " + std::to_string(report.offset) + ": " + report.fault;
    }
    std::string text = FunctionName(report);
    if (report.pc >= 0) {
        text += ", instruction " + std::to_string(report.pc) + " (" + OpcodeName(report.opcode) + ")";
        if (report.line >= 0) text += " at line " + std::to_string(report.line);
    }
    text += ": ";
    text += report.rule;
    return text;
}

} // namespace

ErrorCode LoadChunkBuffer(VmState *state, const void *bytes, size_t size, const char *chunkName,
                          const char *file)
{
    VmVerifyReport report;
    const ErrorCode error = VmLoadBufferReport(state, bytes, size, chunkName, &report);
    if (error && (report.rule || report.fault[0])) {
        std::string detail = Describe(report);
        if (file && *file) detail = std::string(GetDisplayFilePart(file)) + ": " + detail;
        SetErrorDetail(error, detail.c_str());
    }
    return error;
}
