// The Os layer's hook tables, which ask the floors above it for what it cannot include.
#pragma once

// Fills every hook table of the Os layer (PumpHooks, ClipboardHooks, ProgramHooks, PathHooks,
// ImageEncodeHooks, TimerHooks, WindowHooks, WindowDrawingHooks). The player calls it first
// at start-up, and every test program before its first test; calling it again changes nothing.
void InstallPlatformHooks();
