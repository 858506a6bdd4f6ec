/* The first sound's peer: a bare SDL2 program that opens the audio output as the player does
   (48 kHz float stereo, periods of 512 frames) and starts a tone again and again. Each start
   is asked for at a phase swept across one period after the last sounding callback, and the
   milliseconds from the request to the callback that writes the tone are printed, one line
   each. Argument: the number of starts (default 40). */
#include <SDL2/SDL.h>

#include <math.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static atomic_int Wanted;
static _Atomic double SoundedAt;

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static void SleepUntil(double when)
{
    const double left = when - Now();
    if (left <= 0) return;
    struct timespec t = {(time_t)(left / 1e3), (long)(fmod(left, 1e3) * 1e6)};
    nanosleep(&t, NULL);
}

static void Callback(void *unused, Uint8 *stream, int bytes)
{
    float *out = (float *)stream;
    const int on = atomic_load(&Wanted);
    (void)unused;
    for (int i = 0; i < bytes / 4; i++)
        out[i] = on ? 0.25f * sinf((float)i * 0.05f) : 0.0f;
    if (on && SoundedAt == 0) SoundedAt = Now();
}

int main(int argc, char **argv)
{
    const int starts = argc > 1 ? atoi(argv[1]) : 40;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 1;
    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = Callback;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(NULL, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!device) return 1;
    SDL_PauseAudioDevice(device, 0);
    const double period = have.samples * 1000.0 / have.freq;
    double last = Now();
    for (int k = 0; k < starts; k++) {
        SleepUntil(last + 2 * period + period * k / starts);
        SoundedAt = 0;
        const double asked = Now();
        atomic_store(&Wanted, 1);
        while (SoundedAt == 0)
            SDL_Delay(1);
        last = SoundedAt;
        printf("%.4f\n", last - asked);
        atomic_store(&Wanted, 0);
    }
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
}
