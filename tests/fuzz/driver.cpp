// A small stand-alone driver for the fuzz targets, so that they build and run
// with GCC (with the sanitizers of the build) without libFuzzer. It replays the
// seed corpus, then feeds mutated inputs for a bounded number of runs and time.
// Flags follow libFuzzer's: -runs=N -max_len=N -max_total_time=S -seed=N, and
// any other argument is a corpus file or folder.
#include "support_files.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

// Runs a fuzz target in two phases within one process: first each loaded corpus input unchanged,
// then randomly mutated ones until the run count or time limit is reached. One generator drives
// the picks, the mutations and the growth of the pool, so the order of its draws decides what a
// seed produces. The target's return value is ignored; a failure shows only by ending the process,
// as an abort or a sanitizer stop does.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Input = std::vector<uint8_t>;

void add_file(std::vector<Input>& corpus, const std::filesystem::path& path) {
    corpus.push_back(support_read_bytes(path.string()));
}

// Applies one to four steps in place, each working on the result of the one before. A step whose
// guard fails, such as a bit flip on an empty input, changes nothing. Only the insert and splice
// cases can lengthen the input, and both respect max_len provided the input arrives within it.
void mutate(Input& input, const std::vector<Input>& corpus, std::mt19937& rng, size_t max_len) {
    int steps = 1 + static_cast<int>(rng() % 4);
    for (int s = 0; s < steps; s++) {
        switch (rng() % 7) {
        case 0: // flip a bit
            if (!input.empty()) {
                input[rng() % input.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            }
            break;
        case 1: // random byte
            if (!input.empty()) {
                input[rng() % input.size()] = static_cast<uint8_t>(rng());
            }
            break;
        case 2: // interesting byte values
            if (!input.empty()) {
                static const uint8_t values[] = {0, 1, 0x7F, 0x80, 0xFF, 0xFE, 0x40, 0x3F};
                input[rng() % input.size()] = values[rng() % sizeof values];
            }
            break;
        case 3: // insert bytes
            if (input.size() < max_len) {
                size_t at = input.empty() ? 0 : rng() % (input.size() + 1);
                size_t n = 1 + rng() % 16;
                // Every byte goes in at the same position, pushing the earlier ones right, and the
                // limit is checked again before each.
                for (size_t i = 0; i < n && input.size() < max_len; i++) {
                    input.insert(input.begin() + static_cast<long>(at), static_cast<uint8_t>(rng()));
                }
            }
            break;
        case 4: // erase bytes
            if (!input.empty()) {
                size_t at = rng() % input.size();
                // Capped at the tail so the end iterator stays in range: with 10 bytes and at = 8,
                // a draw of 16 erases 2.
                size_t n = std::min<size_t>(1 + rng() % 16, input.size() - at);
                input.erase(input.begin() + static_cast<long>(at), input.begin() + static_cast<long>(at + n));
            }
            break;
        case 5: // truncate
            if (!input.empty()) {
                input.resize(rng() % input.size());
            }
            break;
        case 6: // splice with another corpus entry
            if (!corpus.empty()) {
                const Input& other = corpus[rng() % corpus.size()];
                if (!other.empty()) {
                    size_t from = rng() % other.size();
                    size_t at = input.empty() ? 0 : rng() % input.size();
                    // Keeps the first at bytes and appends the other entry's tail: at = 4 with
                    // from = 6 of 8 bytes gives 6 bytes.
                    input.resize(at);
                    input.insert(input.end(), other.begin() + static_cast<long>(from), other.end());
                    if (input.size() > max_len) {
                        input.resize(max_len);
                    }
                }
            }
            break;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    long runs = 10000;
    size_t max_len = 4096;
    double max_seconds = 60;
    unsigned seed = 12345;
    std::vector<Input> corpus;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (strncmp(arg, "-runs=", 6) == 0) {
            runs = atol(arg + 6);
        } else if (strncmp(arg, "-max_len=", 9) == 0) {
            max_len = static_cast<size_t>(atol(arg + 9));
        } else if (strncmp(arg, "-max_total_time=", 16) == 0) {
            max_seconds = atof(arg + 16);
        } else if (strncmp(arg, "-seed=", 6) == 0) {
            seed = static_cast<unsigned>(atol(arg + 6));
        } else if (arg[0] == '-') {
            fprintf(stderr, "fuzz driver: unknown flag %s ignored\n", arg);
        } else if (std::filesystem::is_directory(arg)) {
            // Subfolders are not entered. The iteration order is unspecified, so the same seed can
            // give different runs where files are listed differently.
            for (const auto& entry : std::filesystem::directory_iterator(arg)) {
                if (entry.is_regular_file()) {
                    add_file(corpus, entry.path());
                }
            }
        } else if (std::filesystem::exists(arg)) {
            add_file(corpus, arg);
        }
    }
    for (const Input& input : corpus) {
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::mt19937 rng(seed);
    // Taken after the seed replay, so the time limit covers only the mutation loop.
    auto start = std::chrono::steady_clock::now();
    long done = 0;
    for (; done < runs; done++) {
        Input input;
        if (!corpus.empty() && rng() % 8 != 0) {
            // A copy, so mutating it leaves the pool entry intact and splicing never reads from
            // the input being changed.
            input = corpus[rng() % corpus.size()];
        } else {
            input.resize(rng() % std::min<size_t>(max_len, 256));
            for (auto& b : input) {
                b = static_cast<uint8_t>(rng());
            }
        }
        // Corpus files are loaded at full length, so trim before mutating.
        if (input.size() > max_len) {
            input.resize(max_len);
        }
        mutate(input, corpus, rng, max_len);
        LLVMFuzzerTestOneInput(input.data(), input.size());
        // Inputs that grew interesting stay in the pool, within a bound.
        if (corpus.size() < 512 && rng() % 64 == 0) {
            // Chosen by chance, not by coverage; a kept input can later serve as a base or a
            // splice source.
            corpus.push_back(input);
        }
        // The clock is read once per 256 runs, so the loop can overshoot max_seconds by that many.
        if ((done & 255) == 0) {
            std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
            if (spent.count() > max_seconds) {
                break;
            }
        }
    }
    printf("fuzz driver: %zu seeds, %ld runs, no failure\n", corpus.size(), done);
    return 0;
}
