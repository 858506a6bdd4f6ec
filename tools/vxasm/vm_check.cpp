// The assembler's last check: hand the chunk to the VM's own loader and verifier.
#include "vm/verify.h"
#include "vm/vm.h"
#include "vxasm/vxasm.h"

namespace vxasm
{

bool VmVerifierAvailable()
{
    return true;
}

int VerifyWithVm(const uint8_t *data, size_t size, VerifyFault *fault)
{
    // A fresh state each time: nothing of an earlier chunk can hide a fault.
    VmState *state = VmOpen();
    if (!state) return 1000;
    VmVerifyReport report;
    ErrorCode code = VmLoadBufferReport(state, data, size, "=vxasm", &report);
    VmClose(state);
    if (fault) {
        *fault = VerifyFault{};
        if (code != 0 && report.rule) {
            fault->path.assign(report.path, report.path + report.depth);
            fault->pc = report.pc;
            fault->rule = report.rule;
        }
    }
    return code;
}

} // namespace vxasm
