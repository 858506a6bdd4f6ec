// The running applet's version as the engines ask about it, without the VM.
#pragma once

// 1 when the running applet's version was never read or is at least major.minor; else sets
// the error string to "major.minor" and returns 0 (callers then fail with ERR_OLDAPPLET).
int CheckAppletVersion(int major, int minor);
