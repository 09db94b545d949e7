// Files for tests and benchmarks: whole-file reads through the project's one
// reader (shared/file.h), and a folder of a test's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The whole file as text, or "" when it cannot be read (at most 256 MiB).
std::string support_read_text(const std::string& path);
// The whole file as bytes, or none when it cannot be read.
std::vector<uint8_t> support_read_bytes(const std::string& path);

// A fresh folder under /tmp, removed with everything in it at the end.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};
