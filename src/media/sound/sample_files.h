// Writing samples to files: RIFF WAVE by the player itself, other formats by the sample
// saver plug-in that registered the format's number.
#pragma once

#include "common/error_code.h"
#include "plugins/vxplugin.h"

#include <cstdint>

struct SampleBuffer;

// The script's constant of the built-in format.
enum : int { SMPFMT_WAVE = 0 };

// The 44-byte header of a PCM RIFF WAVE file whose data chunk holds bytes, followed by up to
// three zero bytes that make it a multiple of four (counted in the RIFF size).
enum : int { WAVE_HEADER_SIZE = 44 };
void MakeWaveHeader(uint8_t *header, int channels, int bits, uint32_t rate, uint32_t bytes);

// Writes the buffer's frames as the format (SMPFMT_WAVE or a plug-in's number) with the
// pitch as the rate. The file is written beside the one it replaces, which stays as it was
// when anything fails. 0, 1000, 1005, 1052, 1055, 1490, 1491 or 1530.
ErrorCode SaveSampleFile(const char *fileName, const SampleBuffer *buffer, int pitch, int format);
