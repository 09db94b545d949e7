// Whole-file reads. Resource files are loaded once at start-up and must exist.
#pragma once

#include <cstddef>

// Returns a malloc'd buffer with the whole file and one terminating zero byte
// (free it with free()); stores the file's length in *size when given.
// A file that cannot be opened or read is fatal: it logs and exits with status 1.
char* file_load(const char* path, size_t* size = nullptr);

// Like file_load, but reports failure by returning nullptr (for optional files
// such as cached maps). Files larger than max_size are refused.
char* file_try_load(const char* path, size_t* size, size_t max_size);

bool file_exists(const char* path);
