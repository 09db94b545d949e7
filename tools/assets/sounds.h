// Every sound effect the game loads, synthesized.
#pragma once

#include <string>
#include <vector>

constexpr int SOUND_RATE = 44100;

struct SoundClip {
    std::string name;           // file name without ".wav"
    std::vector<float> samples; // mono, -1 .. 1, already normalised
};

std::vector<SoundClip> sounds_build();
// 16-bit PCM mono WAV through libsndfile.
bool sound_write_wav(const SoundClip& clip, const std::string& path);
