// The assembler's last check: hand the chunk to the VM's own loader and verifier.
#include "vxasm/vxasm.h"

namespace vxasm {

// The VM's loader is not wired in yet: the check reports itself unavailable and the
// assembler then skips it.
bool VmVerifierAvailable() { return false; }

int VerifyWithVm(const uint8_t* data, size_t size) {
  (void)data;
  (void)size;
  return -1;
}

}  // namespace vxasm
