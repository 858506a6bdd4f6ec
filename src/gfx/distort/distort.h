// The distortion engine: perspective, arc, polar and barrel distortions of a bitmap with
// its mask or alpha channel, by reverse mapping from each result pixel to the source, either
// taking one source pixel or an elliptical weighted average around the mapped position.
#pragma once

#include "gfx/bitmap/bitmap.h"

#include <cstdint>

enum DistortMethod : int32_t {
    DISTORT_PERSPECTIVE = 4,
    DISTORT_ARC = 9,
    DISTORT_POLAR = 10,
    DISTORT_BARREL = 12,
};

constexpr int DISTORT_COEFFICIENTS = 10;

// A locked bitmap with its planes (none when absent).
struct DistortImage {
    int32_t width;
    int32_t height;
    void *pixels;
    int32_t rowLength; // pixels
    int32_t pixelFormat;
    int32_t bytesPerPixel;
    uint8_t *mask;
    int32_t maskBytesPerRow;
    uint8_t *alpha;
    int32_t alphaBytesPerRow;
};

struct DistortRequest {
    int32_t method;
    int32_t argumentCount;
    const double *arguments;
    DistortImage source;
    DistortImage destination;
    double *coefficients; // owned: FreeDistortRequest releases it
    int32_t resultWidth;
    int32_t resultHeight;
    int32_t smooth;
    ErrorCode error;
    // Where the result's top-left pixel lies in the mapping's coordinates.
    double resultX;
    double resultY;
};

void FreeDistortRequest(DistortRequest *request);

// Zeroed rows x columns, or none when memory runs out.
double **NewMatrix(int rows, int columns);
void FreeMatrix(double **matrix, int rows);
bool GaussJordanSolve(double **matrix, double **vectors, int rank, int vectorCount);
void AddLeastSquaresTerms(double **matrix, double **vectors, const double *terms, const double *results,
                          int rank, int vectorCount);
void InvertPerspectiveCoefficients(const double *coefficients, double *inverse);

constexpr int RESAMPLE_WEIGHTS = 1024;

struct ResampleFilter {
    double weights[RESAMPLE_WEIGHTS];
    double A, B, C, F;
    double uLimit; // column half-width
    double vLimit; // row half-height
    double slope;
    int tooSmall;
    int tooLarge;
    int64_t sourcePixels;
};

void InitResampleFilter(ResampleFilter *filter, int64_t sourcePixels);
void SetResampleEllipse(ResampleFilter *filter, double dudx, double dudy, double dvdx, double dvdy);
// Bilinear: red, green, blue and alpha, 0 to 255 (not rounded).
void InterpolatePixel(const DistortImage *source, double u, double v, double *rgba);

void GenerateDistortCoefficients(DistortRequest *request);
void DistortPixels(DistortRequest *request);

ErrorCode DistortBitMap(BitMap *bitmap, BitMap *mask, BitMap *alpha, int width, int height, int method,
                        int argumentCount, const double *arguments, int smooth, BitMap **outBitMap,
                        BitMap **outMask, BitMap **outAlpha, int *outWidth, int *outHeight);
