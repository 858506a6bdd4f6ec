// What the processor offers (and the system has enabled), as the C library found it when it
// started: reading that costs nothing. The compiler's own check runs processor queries in a
// constructor of every start, and in a virtual machine each query traps to the host.
#pragma once

bool CpuHasFma();
bool CpuHasAvx2();
bool CpuHasAvx512F();
bool CpuHasAvx512BW();
