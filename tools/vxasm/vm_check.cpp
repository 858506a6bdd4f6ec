// The assembler's last check: hand the chunk to the VM's own loader and verifier.
#include "vm/vm.h"
#include "vxasm/vxasm.h"

namespace vxasm
{

bool VmVerifierAvailable()
{
    return true;
}

int VerifyWithVm(const uint8_t *data, size_t size)
{
    // A fresh state each time: nothing of an earlier chunk can hide a fault.
    VmState *state = VmOpen();
    if (!state) return 1000;
    ErrorCode code = VmLoadBuffer(state, data, size, "=vxasm");
    VmClose(state);
    return code;
}

} // namespace vxasm
