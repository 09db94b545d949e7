#include "shared/file.h"

#include "shared/log.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

static char* file_read_all(const char* path, size_t* size, size_t max_size, bool fatal) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        if (fatal) {
            log_fatal("ERROR: failed to open '%s', exiting", path);
            log_flush();
            exit(1);
        }
        return nullptr;
    }
    long length = -1;
    if (fseek(f, 0, SEEK_END) == 0) {
        length = ftell(f);
    }
    if (length < 0 || static_cast<size_t>(length) > max_size || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        if (fatal) {
            log_fatal("ERROR: failed to open '%s', exiting", path);
            log_flush();
            exit(1);
        }
        return nullptr;
    }
    char* buffer = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (!buffer) {
        fclose(f);
        if (fatal) {
            FATAL_ALLOC("file_load");
        }
        return nullptr;
    }
    size_t got = fread(buffer, 1, static_cast<size_t>(length), f);
    fclose(f);
    if (got != static_cast<size_t>(length)) {
        free(buffer);
        if (fatal) {
            log_fatal("ERROR: failed to open '%s', exiting", path);
            log_flush();
            exit(1);
        }
        return nullptr;
    }
    buffer[length] = 0;
    if (size) {
        *size = got;
    }
    return buffer;
}

char* file_load(const char* path, size_t* size) {
    return file_read_all(path, size, static_cast<size_t>(-1) / 2, true);
}

char* file_try_load(const char* path, size_t* size, size_t max_size) {
    return file_read_all(path, size, max_size, false);
}

bool file_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}
