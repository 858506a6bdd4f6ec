// The move engine: one MoveRequest carries an object from a start point to a target a few
// pixels per frame, with an effect curve. Commands make requests and run them to the end;
// transition effects keep their own requests and drive them step by step.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_id.h"

#include <cstdint>

struct BGPicRecord;
struct BitMap;
struct SpriteRecord;
struct VmState;
struct vxLayer;

// Effects of a move.
enum : int {
    MOVEFX_LINEAR = 0,
    MOVEFX_BOUNCE = 1,
    MOVEFX_SMOOTHOUT = 2,
    MOVEFX_DAMPED = 3,
    MOVEFX_SINE = 4,
    MOVEFX_BIGSINE = 5,
    MOVEFX_LOWERCURVE = 6,
    MOVEFX_UPPERCURVE = 7,
};

// The speed constants of moves and anim frames.
enum : int { SPEED_NORMAL = -1, SPEED_FAST = -2, SPEED_SLOW = -3, SPEED_DEFAULT = -4 };

// Values a sine wave's table holds.
constexpr int kMoveCurvePoints = 79;

struct MoveRequest;
using MoveStepFunction = ErrorCode (*)(MoveRequest *request, int32_t *done);
using MoveFinishFunction = void (*)(MoveRequest *request);

struct MoveRequest {
    VmState *state;
    BitMap *bitmap, *mask, *alpha;         // the image drawn in the current step
    BitMap *workBitMap, *backgroundBitMap; // moves without layers, at the picture's size
    int32_t kind;                          // BRUSH, ANIM, TEXTOBJECT, LAYER or SPRITE
    ObjectId object;                       // a layer move: the 1-based index as id
    int32_t effect;                        // MOVEFX_*
    int32_t x, y;                          // where the object is now
    int32_t targetX, targetY;
    int32_t previousX, previousY; // what the previous step drew
    int32_t width, height;
    int32_t step;      // signed pixels per step along the major axis
    int32_t curveStep; // signed pixels per step of a horizontal curve
    int32_t baseSpeed;
    int32_t animSpeed;   // ms between frames, SPEED_DEFAULT: the frames' own
    int32_t effectState; // 0 running, 1..6 bounce, 7..8 damping, 9 arrived
    int32_t brakingDistance, brakingRate;
    int32_t frame, frameCount; // from 0
    int32_t direction;         // 0 up, clockwise to 7 up left
    int32_t curvePhaseStep, curvePhase;
    double curveTable[kMoveCurvePoints]; // sine waves' y values; arcs: [0] the angle per pixel
    int32_t curve;                       // prepared as a horizontal curve
    void *anim;
    vxLayer *layer;
    int32_t layerIndex;
    int32_t async;
    BGPicRecord *picture;                // an async move: the picture it began on, and its size
    int32_t pictureWidth, pictureHeight; // then; another one ends the move undrawn
    int32_t callerOwned;                 // the caller drives and frees the request
    int32_t ownFrames;                   // the frame planes are private copies
    int64_t nextFrameTime;               // ms of the platform clock
    int32_t frameAdvanced;
    MoveStepFunction stepFunction;
    MoveFinishFunction finishFunction;
    int32_t blitFlags;  // extra SafeBlt flags of the blit to the display
    int32_t *lockCount; // raised for the move's duration
    SpriteRecord *sprite;
    // The line: the minor coordinate follows the major one, worked out per step from the
    // end with the smaller major coordinate, so no table bounds the move's length.
    int32_t yMajor;
    int32_t lineMajor, lineMinor; // the end with the smaller major coordinate
    int32_t lineMajorLength, lineMinorDelta;
    int32_t major;   // the major coordinate now
    int32_t forward; // 1 toward larger major coordinates, else -1
};

// Validates, prepares and runs the move: synchronous moves return when the object arrived,
// an async one gives the handle of its async draw object, a caller-owned one is returned
// ready for its step function. The request is the engine's unless caller-owned (also when
// this fails).
ErrorCode MoveObject(MoveRequest *request, void **asyncHandle);
// The synchronous loop: events polled, the background re-made when the picture's size
// changed, a step, the vertical blank, until the object has arrived or the poll says stop.
ErrorCode RunMoveSynchronously(MoveRequest *request);
// One step; done is set once the object has arrived.
ErrorCode DrawMoveStep(MoveRequest *request, int32_t *done);
// Releases locks, bitmaps and private frame planes; frees the request unless caller-owned.
void FinishMove(MoveRequest *request);
// The async draw query: 0 re-points the request at a replacing layer, 6 answers the layer.
intptr_t MoveQuery(int message, void *data, void *request);
// The work and background bitmaps at the current picture's size (1522), the display's
// background copy in the latter.
ErrorCode AllocMoveBackground(MoveRequest *request);

// Shows the frame (1-based; 0 the next) of an anim layer at x, y through the style setter;
// with norefresh the repaint is the caller's. The layer record is replaced.
ErrorCode SetLayerPositionFrame(VmState *state, vxLayer *layer, int x, int y, int frame, int norefresh);
// What the move engine asks of the command side, filled at start-up by InstallUpcalls
// (src/player/).
struct MoveUpcallRecord {
    // The style setter reads a script table, so the command side does the work.
    ErrorCode (*setLayerPositionFrame)(VmState *state, vxLayer *layer, int x, int y, int frame,
                                       int norefresh);
};
extern MoveUpcallRecord MoveUpcalls;

// ---- The path alone, for the engine and its tests ---------------------------------------------

// Resolves the speed constants (1055 for other values below 1) and sets up direction, line
// or curve, step and braking from x, y to the target; background height is for BIGSINE.
// 1055 when a swing would leave the coordinate range.
ErrorCode PrepareMovePath(MoveRequest *request, int speed, int backgroundHeight);
// Advances the position by one step; true once the object is at its target.
bool AdvanceMovePosition(MoveRequest *request);
