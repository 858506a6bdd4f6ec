// Least stand-ins for the platform hooks around start-up and shutdown (declared in os.h)
// that the Linux layer does not provide yet.
#include "platform/os.h"

#include "kernel/errors/error_codes.h"
#include "kernel/errors/error_slots.h"
#include "kernel/startup/player_records.h"

// Stands for the platform's hook after the early header walk: nothing to show.
int OsHeaderReadHook(CmdLineRecord *, AppletRecord *)
{
    return 0;
}

// Stands for the audio output's service in the pump: no channels play yet.
void OsServiceAudio() {}

// ---- Movies -------------------------------------------------------------------------------

// Stand for the native movies: no file is recognised.
int OsOpenMovie(const char *path, const char *, OsMovie **movie, int *, int *, int *, int *)
{
    *movie = nullptr;
    SetErrorString(path);
    return ERR_LOADVIDEO;
}
void OsCloseMovie(OsMovie *) {}
const char *OsMovieFormatName(OsMovie *)
{
    return "";
}
int OsSeekMovie(OsMovie *, int)
{
    return 0;
}
int OsGetMoviePosition(OsMovie *)
{
    return 0;
}
int OsMovieFrameCount(OsMovie *)
{
    return 0;
}
void OsSetMovieVolume(OsMovie *, int) {}
int OsGetMovieFrame(OsMovie *, int, int, int, uint32_t **, int *, int *, int *)
{
    return ERR_VIDEOFRAME;
}
int OsDumpMovie(OsMovie *)
{
    return ERR_WRONGUSAGE;
}

// ---- Joysticks -----------------------------------------------------------------------------

// Stand for the joysticks: none is found, and a read reports no direction and no button.
int OsOpenJoysticks(int *count)
{
    if (count) *count = 0;
    return 0;
}
int OsReadJoystick(int, int *direction, uint32_t *buttons)
{
    if (direction) *direction = 8;
    if (buttons) *buttons = 0;
    return 0;
}
