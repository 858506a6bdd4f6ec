// Images from loaders (plug-in, built-in or native), reference-counted, that can be rendered
// again at any size or transform.
#pragma once

struct BitMap;
struct LoadedImage;
struct TransformMatrix;
struct VmState;
using ErrorCode = int;

ErrorCode RenderLoadedImage(VmState *state, LoadedImage *image, const TransformMatrix *matrix, int offsetX,
                            int offsetY, int width, int height, BitMap **outBitMap, BitMap **outMask,
                            BitMap **outAlpha);
