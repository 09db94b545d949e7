// Sound effects: the OpenAL device, the sound table, the source pool and the
// per-frame pass over the playing sources.
#include "audio/sound.h"

#include "core/config.h"
#include "core/modules.h"
#include "render/camera.h"
#include "shared/log.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// Loaded in this order at start-up (the order of SoundId).
const SoundFile SOUND_FILES[SOUND_COUNT] = {
    {"wav/footstep1.wav", 32},     {"wav/footstep2.wav", 32},    {"wav/footstep3.wav", 32},
    {"wav/footstep4.wav", 32},     {"wav/wade1.wav", 32},        {"wav/wade2.wav", 32},
    {"wav/wade3.wav", 32},         {"wav/wade4.wav", 32},        {"wav/jump.wav", 32},
    {"wav/land.wav", 32},          {"wav/waterjump.wav", 32},    {"wav/waterland.wav", 32},
    {"wav/explode.wav", 53},       {"wav/waterexplode.wav", 53}, {"wav/grenadebounce.wav", 48},
    {"wav/pin.wav", 48},           {"wav/fallhurt.wav", 32},     {"wav/pickup.wav", 1024},
    {"wav/horn.wav", 1024},        {"wav/semishoot.wav", 96},    {"wav/semireload.wav", 16},
    {"wav/smgshoot.wav", 96},      {"wav/smgreload.wav", 16},    {"wav/shotgunshoot.wav", 96},
    {"wav/shotgunreload.wav", 16}, {"wav/cock.wav", 16},         {"wav/hitground.wav", 32},
    {"wav/hitplayer.wav", 32},     {"wav/build.wav", 32},        {"wav/woosh.wav", 32},
    {"wav/whack.wav", 32},         {"wav/death.wav", 24},        {"wav/beep1.wav", 1024},
    {"wav/beep2.wav", 1024},       {"wav/switch.wav", 1024},     {"wav/empty.wav", 1024},
    {"wav/intro.wav", 1024},       {"wav/debris.wav", 53},       {"wav/bounce.wav", 32},
    {"wav/impact.wav", 53},
};

// Starts at 1 and drops to 0 when the device or its context fails or after shutdown; the play
// functions then return at once.
int sound_enabled = 1;
Sound sounds[SOUND_COUNT];
// The playing entries are packed from index 0 to count - 1 in no fixed order. Its lock also covers
// the free list of the source pool while sounds play.
LockedArray<PlayingSource> sound_sources;
bool (*sound_player_state)(int player_id, glm::vec3* position, glm::vec3* velocity) = nullptr;

namespace {

// A local source plays at the listener; it never fades with distance.
constexpr float LOCAL_MAX_DISTANCE = 2048.0f;

// Every source of the pool is either in free_sources or held by one entry of sound_sources, so
// taking, replacing and releasing must keep moving it from one to the other.
struct SoundDevice {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    // Sources not playing, ready for the next sound.
    ALuint free_sources[SOUND_SOURCES_MAX] = {};
    int free_count = 0;
    int pool_size = 0;
    uint32_t next_serial = 0;
    glm::vec3 listener = glm::vec3(0.0f); // world position of the last listener update
};
SoundDevice audio;

bool valid_sound(int sound) {
    return sound >= 0 && sound < SOUND_COUNT && sounds[sound].buffer != 0;
}

// The gain a source would have at the listener now, by the linear clamped
// model: how audible taking it over would be.
float audible_gain(const PlayingSource& p) {
    if (p.local) {
        return 1.0f;
    }
    const Sound& s = sounds[p.sound];
    // Position and listener are both in unscaled world units, as are the distances in Sound. With
    // a reference of 1 and a maximum of 32, a source 16.5 away gives 1 - 15.5 / 31 = 0.5.
    float d = glm::length(p.position - audio.listener);
    float span = s.max_distance - s.reference_distance;
    if (span <= 0) {
        return d <= s.reference_distance ? 1.0f : 0.0f;
    }
    return 1.0f - std::clamp((d - s.reference_distance) / span, 0.0f, 1.0f);
}

bool source_stopped(ALuint source) {
    // Starting from AL_STOPPED makes a source count as finished if the query fails and leaves the
    // variable alone. AL_INITIAL marks one that has not been started.
    ALint state = AL_STOPPED;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state == AL_STOPPED || state == AL_INITIAL;
}

// Returns a source to the pool, detached from its buffer.
void source_release(ALuint source) {
    // OpenAL refuses to change the buffer of a playing source, so the stop comes first; detaching
    // matters because a buffer still in use cannot be deleted.
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    if (audio.free_count < SOUND_SOURCES_MAX) {
        audio.free_sources[audio.free_count++] = source;
    }
}

// Index of the entry a new sound takes when the pool is empty: one that has
// finished if any, else the quietest, the oldest among equals. Called with the
// source list locked.
unsigned int choose_victim() {
    unsigned int best = 0;
    float best_gain = 2.0f;
    for (unsigned int i = 0; i < sound_sources.count; i++) {
        const PlayingSource& p = sound_sources.items[i];
        if (source_stopped(p.source)) {
            return i;
        }
        float gain = audible_gain(p);
        const PlayingSource& b = sound_sources.items[best];
        // Gains within 0.0001 count as equal and the lower serial is chosen: 0.50000 with serial 7
        // gives up its source before 0.50005 with serial 9. Local sounds have gain 1, so they go
        // only when nothing quieter plays.
        if (gain < best_gain - 1e-4f || (std::fabs(gain - best_gain) <= 1e-4f && p.serial < b.serial)) {
            best = i;
            best_gain = gain;
        }
    }
    return best;
}

void pool_create() {
    audio.free_count = 0;
    for (int i = 0; i < SOUND_SOURCES_MAX; i++) {
        // Clears any earlier error, so the check below judges this alGenSources alone.
        alGetError();
        ALuint source = 0;
        alGenSources(1, &source);
        if (alGetError() != AL_NO_ERROR) {
            break; // the device allows fewer: the pool is what it gave
        }
        audio.free_sources[audio.free_count++] = source;
    }
    audio.pool_size = audio.free_count;
    log_info("Sound: %d sources", audio.pool_size);
}

} // namespace

bool sound_decode(const char* path, SoundPcm* out) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file) {
        log_error("Sound file %s: %s", path, sf_strerror(nullptr));
        return false;
    }
    bool ok = true;
    // Checked before anything is allocated from these numbers; the division by channels further
    // down also relies on that count being positive.
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 1 || info.frames > SOUND_FRAMES_MAX) {
        log_error("Sound file %s: %d channels, %d Hz, %lld frames is not a playable sound", path,
                  info.channels, info.samplerate, static_cast<long long>(info.frames));
        ok = false;
    }
    std::vector<int16_t> frames;
    if (ok) {
        frames.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
        // Counts frames, not samples: 1000 stereo frames fill 2000 values, which is why the vector
        // is sized by frames times channels.
        sf_count_t got = sf_readf_short(file, frames.data(), info.frames);
        if (got != info.frames) {
            log_error("Sound file %s: %lld of %lld frames decoded", path, static_cast<long long>(got),
                      static_cast<long long>(info.frames));
            ok = false;
        }
    }
    sf_close(file);
    if (!ok) {
        return false;
    }
    // out is touched only from here on, so a failed decode leaves the caller's data as it was.
    out->rate = info.samplerate;
    out->channels = info.channels;
    if (info.channels == 1) {
        out->samples = std::move(frames);
        return true;
    }
    // Every channel counts alike: for stereo this is the average of left and
    // right, and files with more channels keep all of them instead of
    // mistaking pairs of neighbouring channels for frames.
    size_t count = static_cast<size_t>(info.frames);
    size_t channels = static_cast<size_t>(info.channels);
    out->samples.resize(count);
    for (size_t i = 0; i < count; i++) {
        // The sum needs an int: 30000 and 20000 add up to 50000, past the int16_t limit of 32767,
        // while their average of 25000 fits again.
        int sum = 0;
        for (size_t c = 0; c < channels; c++) {
            sum += frames[i * channels + c];
        }
        out->samples[i] = static_cast<int16_t>(sum / info.channels);
    }
    return true;
}

bool sound_load(Sound& sound, const char* path, float max_distance) {
    // Success, not failure, because a silent game has no device to load into and nothing is wrong
    // with the file.
    if (!sound_enabled) {
        return true;
    }
    SoundPcm pcm;
    if (!sound_decode(path, &pcm)) {
        return false;
    }
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR) {
        log_error("Sound file %s: no buffer", path);
        return false;
    }
    // The size is in bytes, two per 16-bit sample. OpenAL copies the data, so pcm may go out of
    // scope afterwards.
    alBufferData(buffer, AL_FORMAT_MONO16, pcm.samples.data(), static_cast<ALsizei>(pcm.samples.size() * 2),
                 pcm.rate);
    if (alGetError() != AL_NO_ERROR) {
        log_error("Sound file %s: the device refused its %d Hz samples", path, pcm.rate);
        alDeleteBuffers(1, &buffer);
        return false;
    }
    // The old buffer goes only once the new one is filled, so a failed reload keeps the earlier
    // sound.
    if (sound.buffer != 0) {
        alDeleteBuffers(1, &sound.buffer);
    }
    sound.buffer = buffer;
    sound.reference_distance = SOUND_REFERENCE_DISTANCE;
    sound.max_distance = max_distance;
    return true;
}

int sound_find(const char* path) {
    if (!path) {
        return -1;
    }
    for (int i = 0; i < SOUND_COUNT; i++) {
        // The whole path must match, case included. An unknown path gives -1, which sound_play_at
        // drops through valid_sound.
        if (strcmp(SOUND_FILES[i].path, path) == 0) {
            return i;
        }
    }
    return -1;
}

bool sound_init() {
    // Set before the rest because sound_set_volume and sound_load do nothing while it is 0, as it
    // is after a shutdown.
    sound_enabled = 1;
    locked_array_init(sound_sources, 256);
    audio.device = alcOpenDevice(nullptr);
    if (!audio.device) {
        sound_enabled = 0;
        log_warn("Could not open sound device!");
        return false;
    }
    audio.context = alcCreateContext(audio.device, nullptr);
    // On failure the context is destroyed before its device is closed, and both pointers are
    // cleared so that sound_shutdown skips them.
    if (!audio.context || !alcMakeContextCurrent(audio.context)) {
        sound_enabled = 0;
        log_warn("Could not enter sound device context!");
        if (audio.context) {
            alcDestroyContext(audio.context);
            audio.context = nullptr;
        }
        alcCloseDevice(audio.device);
        audio.device = nullptr;
        return false;
    }
    // The same linear falloff that audible_gain computes; changing one without the other would let
    // the wrong sound be taken over.
    alDistanceModel(AL_LINEAR_DISTANCE_CLAMPED);
    sound_set_volume(settings.volume);
    audio.listener = glm::vec3(0.0f);
    pool_create();
    for (int i = 0; i < SOUND_COUNT; i++) {
        // A missing device only silences the game, but a sound file that fails to load ends the
        // program.
        if (!sound_load(sounds[i], SOUND_FILES[i].path, SOUND_FILES[i].max_distance)) {
            log_fatal("Could not load sound %s", SOUND_FILES[i].path);
            exit(1);
        }
    }
    return true;
}

void sound_shutdown() {
    if (audio.device) {
        {
            // Playing sources return to the pool first, so the one loop over free_sources below
            // deletes them all; the buffers can go only after that.
            std::lock_guard<std::mutex> guard(sound_sources.lock);
            for (unsigned int i = 0; i < sound_sources.count; i++) {
                source_release(sound_sources.items[i].source);
            }
            sound_sources.count = 0;
        }
        for (int i = 0; i < audio.free_count; i++) {
            alDeleteSources(1, &audio.free_sources[i]);
        }
        audio.free_count = 0;
        audio.pool_size = 0;
        for (Sound& s : sounds) {
            if (s.buffer != 0) {
                alDeleteBuffers(1, &s.buffer);
            }
            s = Sound{};
        }
        alcMakeContextCurrent(nullptr);
        if (audio.context) {
            alcDestroyContext(audio.context);
        }
        alcCloseDevice(audio.device);
    }
    audio.device = nullptr;
    audio.context = nullptr;
    sound_enabled = 0;
}

void sound_play_at(bool local, int sound, int player_id, float x, float y, float z) {
    if (!sound_enabled || !audio.context || !valid_sound(sound)) {
        return;
    }
    const Sound& s = sounds[sound];
    PlayingSource entry{};
    entry.local = local ? 1 : 0;
    entry.player_id = player_id < 0 ? -1 : player_id;
    entry.sound = sound;
    entry.position = glm::vec3(x, y, z);

    // Held to the end, since the pool and the list change together here and in sound_update.
    std::lock_guard<std::mutex> guard(sound_sources.lock);
    // A free source, or the one whose loss is heard least.
    int taken = -1;
    if (audio.free_count > 0) {
        entry.source = audio.free_sources[--audio.free_count];
    } else if (sound_sources.count > 0) {
        taken = static_cast<int>(choose_victim());
        entry.source = sound_sources.items[taken].source;
        alSourceStop(entry.source);
    } else {
        return; // the device gave no sources at all
    }
    ALuint src = entry.source;
    alGetError();
    alSourcef(src, AL_PITCH, 1.0f);
    alSourcef(src, AL_GAIN, 1.0f);
    if (local) {
        alSourcef(src, AL_REFERENCE_DISTANCE, 0.0f);
        alSourcef(src, AL_MAX_DISTANCE, LOCAL_MAX_DISTANCE);
        // Relative to the listener, so (0, 0, 0) is the listener itself and the distance stays 0
        // however the camera moves.
        alSource3f(src, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcei(src, AL_SOURCE_RELATIVE, AL_TRUE);
    } else {
        alSourcef(src, AL_REFERENCE_DISTANCE, s.reference_distance * SOUND_SCALE);
        alSourcef(src, AL_MAX_DISTANCE, s.max_distance * SOUND_SCALE);
        alSource3f(src, AL_POSITION, x * SOUND_SCALE, y * SOUND_SCALE, z * SOUND_SCALE);
        alSourcei(src, AL_SOURCE_RELATIVE, AL_FALSE);
    }
    // A source used before may carry the speed of its previous player; a bound one gets its own
    // player's in the next sound_update.
    alSource3f(src, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    alSourcei(src, AL_LOOPING, AL_FALSE);
    alSourcei(src, AL_BUFFER, static_cast<ALint>(s.buffer));
    alSourcePlay(src);
    entry.serial = audio.next_serial++;
    // OpenAL keeps the first error until it is read, so one check covers the whole set-up since
    // the alGetError above.
    bool failed = alGetError() != AL_NO_ERROR;
    if (taken >= 0) {
        // The taken entry's slot now belongs to the new sound (or is emptied).
        if (failed) {
            sound_sources.items[taken] = sound_sources.items[sound_sources.count - 1];
            sound_sources.count--;
        } else {
            sound_sources.items[taken] = entry;
        }
    }
    if (failed) {
        source_release(src);
        return;
    }
    if (taken < 0) {
        // Never grows past the pool, which is smaller than the initial capacity.
        sound_sources.items[sound_sources.count++] = entry;
    }
}

void sound_play_local(int sound) {
    if (!sound_enabled) {
        return;
    }
    sound_play_at(true, sound, -1, 0.0f, 0.0f, 0.0f);
}

void sound_play_on_player(int sound, glm::vec3 player_position, int player_id) {
    if (!sound_enabled) {
        return;
    }
    // The position counts only until the next sound_update, which moves the source to the
    // connected player with this id.
    sound_play_at(false, sound, player_id, player_position.x, player_position.y, player_position.z);
}

void sound_update() {
    if (!sound_enabled || !audio.context) {
        return;
    }
    glm::vec3 forward = camera_direction();
    audio.listener = camera.pos;
    alListener3f(AL_POSITION, camera.pos.x * SOUND_SCALE, camera.pos.y * SOUND_SCALE,
                 camera.pos.z * SOUND_SCALE);
    alListener3f(AL_VELOCITY, camera.velocity.x * SOUND_SCALE, camera.velocity.y * SOUND_SCALE,
                 camera.velocity.z * SOUND_SCALE);
    float orientation[6] = {forward.x, forward.y, forward.z, 0.0f, 1.0f, 0.0f};
    alListenerfv(AL_ORIENTATION, orientation);

    std::lock_guard<std::mutex> guard(sound_sources.lock);
    unsigned int i = 0;
    // i advances only past entries that stay. With three entries and the first finished, the last
    // moves to index 0, count becomes 2 and index 0 is examined again.
    while (i < sound_sources.count) {
        PlayingSource& p = sound_sources.items[i];
        bool keep = !source_stopped(p.source);
        if (keep && p.player_id >= 0) {
            glm::vec3 position;
            glm::vec3 velocity;
            // A bound sound ends when its player is no longer connected, or when no lookup hook is
            // set, even if the source is still playing.
            keep = sound_player_state && sound_player_state(p.player_id, &position, &velocity);
            if (keep && !p.local) {
                p.position = position;
                alSource3f(p.source, AL_POSITION, position.x * SOUND_SCALE, position.y * SOUND_SCALE,
                           position.z * SOUND_SCALE);
                alSource3f(p.source, AL_VELOCITY, velocity.x * SOUND_SCALE, velocity.y * SOUND_SCALE,
                           velocity.z * SOUND_SCALE);
            }
        }
        if (keep) {
            i++;
            continue;
        }
        // p refers to this slot, so the source is released before the last entry overwrites it.
        source_release(p.source);
        sound_sources.items[i] = sound_sources.items[sound_sources.count - 1];
        sound_sources.count--;
    }
}

void sound_set_volume(int volume) {
    if (!sound_enabled || !audio.context) {
        return;
    }
    // The listener's gain scales every source at once; a volume of 7 gives 0.7, and 12 is held to
    // 10, full loudness.
    volume = std::clamp(volume, 0, 10);
    alListenerf(AL_GAIN, static_cast<float>(volume) / 10.0f);
}

namespace {

void sound_module_init() {
    sound_init(); // without a device the game runs silent
}

// Runs in the frame's service pass, after the simulation and the draws.
void sound_module_frame() {
    sound_update();
}

} // namespace

const Module sound_module = {
    .name = "sound", .init = sound_module_init, .service = sound_module_frame, .shutdown = sound_shutdown};
