// Sound effects through OpenAL: the device and its context, the table of the
// game's sounds decoded once at start-up, and the sources that are playing.
//
// Sources are positional (a point in the world), bound to a player (they
// follow that player until it leaves) or local (no position, same loudness
// wherever the listener is). World coordinates are scaled by SOUND_SCALE on
// their way to OpenAL; the distance model is linear and clamped, so a sound is
// silent beyond its maximum distance.
//
// Sources come from a fixed pool made at start-up: when every one of them
// plays, a new sound takes the quietest (or, among equally quiet ones, the
// oldest) instead of allocating more.
//
// Without an audio device sound_enabled is 0 after sound_init and every call
// below does nothing. All calls are made on the main thread; the source list
// is guarded by its lock for readers elsewhere.
#pragma once

#include "core/list.h"

#include <cstdint>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

// The sounds in the order they are loaded (the file table in sound.cpp).
enum SoundId : int {
    SOUND_FOOTSTEP1,
    SOUND_FOOTSTEP2,
    SOUND_FOOTSTEP3,
    SOUND_FOOTSTEP4,
    SOUND_WADE1,
    SOUND_WADE2,
    SOUND_WADE3,
    SOUND_WADE4,
    SOUND_JUMP,
    SOUND_LAND,
    SOUND_WATERJUMP,
    SOUND_WATERLAND,
    SOUND_EXPLODE,
    SOUND_WATEREXPLODE,
    SOUND_GRENADEBOUNCE,
    SOUND_PIN,
    SOUND_FALLHURT,
    SOUND_PICKUP,
    SOUND_HORN,
    SOUND_SEMISHOOT,
    SOUND_SEMIRELOAD,
    SOUND_SMGSHOOT,
    SOUND_SMGRELOAD,
    SOUND_SHOTGUNSHOOT,
    SOUND_SHOTGUNRELOAD,
    SOUND_COCK,
    SOUND_HITGROUND,
    SOUND_HITPLAYER,
    SOUND_BUILD,
    SOUND_WOOSH,
    SOUND_WHACK,
    SOUND_DEATH,
    SOUND_BEEP1,
    SOUND_BEEP2,
    SOUND_SWITCH,
    SOUND_EMPTY,
    SOUND_INTRO,
    SOUND_DEBRIS,
    SOUND_BOUNCE,
    SOUND_IMPACT,
    SOUND_COUNT,
};

// World coordinates (positions, velocities, distances) times this are OpenAL units.
constexpr float SOUND_SCALE = 0.6f;
// Within this distance (world units) a positional sound plays at full gain.
constexpr float SOUND_REFERENCE_DISTANCE = 0.1f;
// The most sources that play at once. Below OpenAL Soft's default limit of
// 256, so that the pool is made whole on any device that limit allows.
constexpr int SOUND_SOURCES_MAX = 128;

struct Sound {
    uint32_t buffer;          // OpenAL buffer name, 0 when not loaded
    float reference_distance; // world units, always SOUND_REFERENCE_DISTANCE
    float max_distance;       // world units
};

struct SoundFile {
    const char* path; // relative to the working folder
    float max_distance;
};
extern const SoundFile SOUND_FILES[SOUND_COUNT];

struct PlayingSource {
    uint32_t source;    // OpenAL source name, owned by the pool
    uint8_t local;      // plays relative to the listener, without position
    int32_t player_id;  // -1 when not bound to a player
    int32_t sound;      // SoundId
    uint32_t serial;    // play order: a larger serial started later
    glm::vec3 position; // world position of a positional source (for choosing one to take)
};

extern int sound_enabled; // 1 until the device or its context cannot be set up
extern Sound sounds[SOUND_COUNT];
// Every source that plays, packed at the front; its lock is the source list's lock.
extern LockedArray<PlayingSource> sound_sources;

// Where a bound player is now: position in the render frame and velocity in
// blocks per 1/32 s. Returns false when the player has left (the source is
// then released). Installed by the game, which owns the player table; while
// it is null every bound source counts as gone.
extern bool (*sound_player_state)(int player_id, glm::vec3* position, glm::vec3* velocity);

// Opens the default device and makes a context, sets the distance model and the
// listener gain from the volume setting and loads SOUND_FILES. Without a
// device or context: one WARN line, sound_enabled 0, returns false. A sound
// file that cannot be loaded logs FATAL "Could not load sound <path>" and ends
// the process with status 1.
bool sound_init();
// Stops every source, frees sources and buffers, and closes the context and
// the device (the process exit handler; tests reopen afterwards).
void sound_shutdown();

// Decoded audio, downmixed to one channel of signed 16-bit samples.
struct SoundPcm {
    std::vector<int16_t> samples;
    int rate = 0;
    int channels = 0; // of the file
};
// Decodes a whole sound file. Files with several channels are averaged, frame
// by frame, over all their channels. False (with an ERROR line) when the file
// is missing, does not decode, is empty or is longer than SOUND_FRAMES_MAX.
bool sound_decode(const char* path, SoundPcm* out);
constexpr int64_t SOUND_FRAMES_MAX = 1 << 23; // over three minutes at 44.1 kHz

// Decodes the file and makes its buffer; reference distance
// SOUND_REFERENCE_DISTANCE, the given maximum distance. Does nothing and
// returns true while sound is off; false when the file cannot be loaded.
bool sound_load(Sound& sound, const char* path, float max_distance);
// The id of the sound loaded from `path` ("wav/build.wav"), -1 for none.
int sound_find(const char* path);

// Plays a sound once. Local: without position, relative to the listener.
// Otherwise at (x, y, z) in the render frame. A player id >= 0 binds the
// source to that player: a positional one follows the player, and either kind
// ends when the player leaves. An id outside the table plays nothing.
void sound_play_at(bool local, int sound, int player_id, float x, float y, float z);
void sound_play_local(int sound);
// At the player's position, following the player.
void sound_play_on_player(int sound, glm::vec3 player_position, int player_id);

// Once a frame after the simulation: the listener follows the camera, bound
// sources follow their players, finished sources go back to the pool.
void sound_update();
// Listener gain volume / 10; volume is clamped to 0..10.
void sound_set_volume(int volume);

// The frame's record (core/modules.h): init opens the device and loads the
// sounds, the frame's service pass runs sound_update, shutdown closes it all.
struct Module;
extern const Module sound_module;
