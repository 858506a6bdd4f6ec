// The hook tables through which lower floors ask the floors above them for what they cannot
// include: the Os layer's, the asynchronous draws' record, the display's record of the picture
// library, and the layer engine's records of the media and text engines.
#pragma once

// Fills every such table (PumpHooks, ClipboardHooks, ProgramHooks, PathHooks, ImageEncodeHooks,
// TimerHooks, WindowHooks, WindowDrawingHooks, AsyncDrawHooks, PictureHooks, PumpEventHooks,
// OpenCloseHooks, ScriptSteps, LayerContentUpcalls, VfsRequestAdapters, PluginImageSaver,
// CommandEntryHooks) and the engines' and the kernel's single hooks into the command side
// (ErrorRequesterHook, TagConstantLookup, EffectHandlePusher, LayerPositionFrameSetter,
// ButtonReferenceRelease). The player calls it first at start-up, and every test program, tool,
// benchmark and fuzz target before its first call into the runtime; calling it again changes
// nothing.
void InstallPlatformHooks();
