// Bytecode assembler and disassembler for tests and demos: readable assembly text
// (tools/vxasm/SYNTAX.md) to compiled chunk bytes and back. Not part of the player.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vxasm
{

struct AsmOptions {
    // Name used in error messages: "NAME:LINE: message".
    std::string file_name = "asm";
    // Source string of the main function when the text gives no `.source`.
    std::string default_source = "=asm";
    // Load the assembled chunk into a fresh VM state so that the VM's own loader and
    // verifier check it. Negative tests that build bad chunks on purpose switch it off.
    bool verify = true;
};

// An assembly error (line > 0), or a chunk the VM refused (vm_code != 0; line > 0 when the
// verifier named the instruction or function at fault, else 0).
class AsmError : public std::runtime_error
{
  public:
    AsmError(std::string file, int line, std::string message, int vm_code = 0);
    int line() const { return line_; }
    // The message without the "NAME:LINE: " prefix.
    const std::string &message() const { return message_; }
    // The VM's ErrorCode when its loader or verifier refused the chunk, else 0.
    int vm_code() const { return vm_code_; }

  private:
    int line_;
    std::string message_;
    int vm_code_;
};

// Something the assembler accepts but that is most likely a fault in the text.
struct AsmWarning {
    int line = 0; // source line
    std::string message;
};

// Text in, chunk bytes out; throws AsmError. With warnings given, the warnings go there
// (a register read after a call at a lower register without being written again).
std::vector<uint8_t> Assemble(std::string_view source, const AsmOptions &options = {},
                              std::vector<AsmWarning> *warnings = nullptr);

// The same without exceptions, convenient in table-driven tests.
struct AsmResult {
    bool ok = false;
    std::vector<uint8_t> bytes;
    int line = 0;        // source line of the error, 0 when none or not tied to a line
    std::string message; // error message without prefix, empty on success
    int vm_code = 0;     // VM ErrorCode when the VM refused the chunk
};
AsmResult TryAssemble(std::string_view source, const AsmOptions &options = {});

// A chunk the disassembler cannot read (truncated, bad counts, bad constant type).
class DisError : public std::runtime_error
{
  public:
    DisError(size_t offset, const std::string &message);
    size_t offset() const { return offset_; }

  private:
    size_t offset_;
};

// Chunk bytes to assembly text that assembles back to the same bytes; throws DisError.
std::string Disassemble(const uint8_t *data, size_t size);
inline std::string Disassemble(const std::vector<uint8_t> &chunk)
{
    return Disassemble(chunk.data(), chunk.size());
}

// Where the VM's verifier refused a chunk: the function, as the indices of nested functions
// from the main function (in block order), the instruction (-1 for the function as a whole)
// and the rule broken (empty when the chunk was refused for something else).
struct VerifyFault {
    std::vector<int> path;
    int pc = -1;
    std::string rule;
};

// Loads the chunk into a fresh VM state and returns the loader's ErrorCode (0 when the
// chunk loads and verifies), with the verifier's fault when one is asked for. Returns -1
// when this build has no VM loader to call.
int VerifyWithVm(const uint8_t *data, size_t size, VerifyFault *fault = nullptr);
bool VmVerifierAvailable();

} // namespace vxasm
