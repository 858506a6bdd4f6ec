// Joysticks through SDL2's joystick subsystem, started on the first count or read. The list
// is made once, in SDL's order, and kept until shutdown: controllers attached later are not
// seen. Axes calibrate themselves: a value outside the known range widens it.
#include "platform/joysticks.h"
#include "common/memory.h"

#include "common/error_codes.h"
#include "platform/linux/lazy/lazy_libraries.h"
#include "platform/linux/windows/joysticks.h"

#include <SDL2/SDL.h>

namespace
{

constexpr int kButtons = 32;

struct JoystickNode {
    JoystickNode *next;
    SDL_Joystick *device;
    int axisCount;
    JoystickAxis x, y;
    int buttonCount;
};

JoystickNode *First;
int Count;
bool Listed;
bool Started;

void FreeNodes()
{
    while (JoystickNode *node = First) {
        First = node->next;
        SDL_JoystickClose(node->device);
        MemFree(node);
    }
    Count = 0;
}

// 0, or ERR_JOYSTICK when the joystick subsystem cannot start, ERR_MEM without a node.
int BuildList()
{
    if (Listed) return 0;
    if (!LazyLibraryReady(VxLazySdl2)) return ERR_JOYSTICK;
    // SDL would turn SIGINT into a quit event that nobody pumps while a script computes.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return ERR_JOYSTICK;
    Started = true;
    // Read on demand: axis and button events would only fill the event queue.
    SDL_JoystickEventState(SDL_IGNORE);
    JoystickNode **tail = &First;
    const int found = SDL_NumJoysticks();
    for (int index = 0; index < found; index++) {
        SDL_Joystick *device = SDL_JoystickOpen(index);
        if (!device) continue;
        auto *node = static_cast<JoystickNode *>(MemAlloc(sizeof(JoystickNode), 1));
        if (!node) {
            SDL_JoystickClose(device);
            FreeNodes();
            return ERR_MEM;
        }
        node->device = device;
        node->axisCount = SDL_JoystickNumAxes(device);
        node->x = node->y = JoystickAxis{SDL_JOYSTICK_AXIS_MIN, SDL_JOYSTICK_AXIS_MAX};
        node->buttonCount = SDL_JoystickNumButtons(device);
        if (node->buttonCount > kButtons) node->buttonCount = kButtons;
        *tail = node;
        tail = &node->next;
        Count++;
    }
    Listed = true;
    return 0;
}

JoystickNode *Node(int n)
{
    JoystickNode *node = First;
    for (int index = 0; node && index < n; index++)
        node = node->next;
    return n < 0 ? nullptr : node;
}

} // namespace

int ReadJoystickAxis(JoystickAxis *axis, int32_t v)
{
    if (v < axis->minimum) axis->minimum = v;
    if (v > axis->maximum) axis->maximum = v;
    const int64_t range = int64_t{axis->maximum} - axis->minimum;
    if (range == 0) return 0;
    return static_cast<int>((int64_t{v} - axis->minimum) * 2000 / range - 1000);
}

int JoystickDirection(int x, int y)
{
    const int column = x < -500 ? 0 : x > 500 ? 2 : 1;
    const int row = y < -500 ? 0 : y > 500 ? 2 : 1;
    // Rows up, middle, down; columns left, middle, right.
    static const int kDirections[3][3] = {{7, 0, 1}, {6, 8, 2}, {5, 4, 3}};
    return kDirections[row][column];
}

JoystickAxis *JoystickAxisOf(int n, int axis)
{
    JoystickNode *node = BuildList() == 0 ? Node(n) : nullptr;
    return node ? (axis == 0 ? &node->x : &node->y) : nullptr;
}

int OsOpenJoysticks(int *count)
{
    const int error = BuildList();
    if (count) *count = Count;
    return error;
}

int OsReadJoystick(int n, int *direction, uint32_t *buttons)
{
    if (const int error = BuildList()) return error;
    JoystickNode *node = Node(n);
    if (!node) return ERR_NOJOYATPORT;
    SDL_JoystickUpdate();
    if (buttons) {
        uint32_t mask = 0;
        for (int index = 0; index < node->buttonCount; index++)
            if (SDL_JoystickGetButton(node->device, index)) mask |= uint32_t{1} << index;
        *buttons = mask;
    }
    if (direction) {
        const int x =
            node->axisCount > 0 ? ReadJoystickAxis(&node->x, SDL_JoystickGetAxis(node->device, 0)) : 0;
        const int y =
            node->axisCount > 1 ? ReadJoystickAxis(&node->y, SDL_JoystickGetAxis(node->device, 1)) : 0;
        *direction = JoystickDirection(x, y);
    }
    return 0;
}

void OsFreeJoysticks()
{
    FreeNodes();
    Listed = false;
    if (Started) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    Started = false;
}
