// The hook tables through which lower floors ask the floors above them for what they cannot
// include: the Os layer's, and the layer engine's records of the media and text engines.
#pragma once

// Fills every such table (PumpHooks, ClipboardHooks, ProgramHooks, PathHooks, ImageEncodeHooks,
// TimerHooks, WindowHooks, WindowDrawingHooks, MediaHooks, TextHooks, VfsRequestAdapters) and the
// engines' and the kernel's single hooks into the command side (ErrorRequesterHook,
// TagConstantLookup, EffectHandlePusher, LayerPositionFrameSetter, ButtonReferenceRelease). The
// player calls it first at start-up, and every test program before its first test; calling it
// again changes nothing.
void InstallPlatformHooks();
