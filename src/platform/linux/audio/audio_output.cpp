// The audio output device: one SDL callback device of float32 stereo, opened on first use,
// the lock that keeps its callback out while channels change, and the pump's audio service.
#include "platform/audio_output.h"
#include "common/error_codes.h"
#include "platform/app.h"
#include "platform/linux/os_linux.h"

#include <SDL2/SDL.h>
#include <atomic>
#include <dlfcn.h>

namespace
{

SDL_AudioDeviceID Device = 0;
OsAudioRender RenderFn = nullptr;
std::atomic<void (*)()> Service{nullptr};
// A sound ended and the service has not run since.
std::atomic<int> ServiceDue{0};

// Frames per device period: about 11 ms at 48 kHz, short enough for the start latency.
constexpr int kPeriodFrames = 512;

void Callback(void *, Uint8 *stream, int bytes)
{
    RenderFn(reinterpret_cast<float *>(stream), bytes / static_cast<int>(2 * sizeof(float)));
}

void IgnoreAlsaMessage(const char *, int, const char *, int, const char *, ...) {}

// ALSA writes each failed step of its configuration to standard error (eight lines on a
// machine without a sound card) while SDL probes it; SDL's own error says what failed, and
// the player reports that. The library stays loaded, so the handler stays in place.
void QuietAlsa()
{
    static bool quieted = false;
    if (quieted) return;
    quieted = true;
    void *alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!alsa) return;
    using Handler = void (*)(const char *, int, const char *, int, const char *, ...);
    using SetHandler = int (*)(Handler);
    if (void *set = dlsym(alsa, "snd_lib_error_set_handler"))
        reinterpret_cast<SetHandler>(set)(IgnoreAlsaMessage);
}

} // namespace

int OsInitAudio(OsAudioRender render, int *rate)
{
    if (Device) {
        SDL_PauseAudioDevice(Device, 0);
        return 0;
    }
    QuietAlsa();
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return ERR_OPENAUDIO;
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kPeriodFrames;
    want.callback = Callback;
    RenderFn = render;
    // SDL converts anything else the device wants; the rate follows the device.
    Device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!Device) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return ERR_OPENAUDIO;
    }
    *rate = have.freq;
    SDL_PauseAudioDevice(Device, 0);
    return 0;
}

void OsLockAudio()
{
    if (Device) SDL_LockAudioDevice(Device);
}

void OsUnlockAudio()
{
    if (Device) SDL_UnlockAudioDevice(Device);
}

void OsPauseAudio()
{
    if (Device) SDL_PauseAudioDevice(Device, 1);
}

void OsResumeAudio()
{
    if (Device) SDL_PauseAudioDevice(Device, 0);
}

void OsFreeAudio()
{
    if (!Device) return;
    SDL_CloseAudioDevice(Device);
    Device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void OsSetAudioService(void (*service)())
{
    Service.store(service);
}

void OsRequestAudioService()
{
    ServiceDue.store(1);
    OsPostWakeEvent();
}

int OsAudioServiceDue()
{
    return ServiceDue.load();
}

void OsServiceAudio()
{
    // Cleared first: an end reported while the service runs asks again.
    ServiceDue.store(0);
    if (auto service = Service.load()) service();
}
