// Whole-file reads, and whole-file writes that never leave a file half
// written. Resource files are loaded once at start-up and must exist.
#pragma once

#include <cstddef>
#include <cstdio>

// Returns a malloc'd buffer with the whole file and one terminating zero byte
// (free it with free()); stores the file's length in *size when given.
// A file that cannot be opened or read is fatal: it logs and exits with status 1.
char* file_load(const char* path, size_t* size = nullptr);

// Like file_load, but reports failure by returning nullptr (for optional files
// such as cached maps). Files larger than max_size are refused.
char* file_try_load(const char* path, size_t* size, size_t max_size);

bool file_exists(const char* path);

// A file being replaced: the bytes go to a temporary file next to the target,
// which takes the target's name only once every byte is written and flushed
// to the disk. Until then, and whenever a write fails (a full disk), the old
// file stays as it was. The new file keeps the old one's permission bits (a
// new one gets the usual 0666 less the umask).
struct FileSave {
    FILE* file = nullptr;
    char temp[4096] = {};
    char path[4096] = {};
};

// Opens the temporary file; false (and nothing created) when it cannot be
// made, as in a read-only folder or for a path too long.
bool file_save_begin(FileSave* save, const char* path);
// Flushes, syncs and renames over the target; false when any write failed, in
// which case the temporary file is removed and the target is untouched.
bool file_save_commit(FileSave* save);
// Drops the temporary file without touching the target.
void file_save_abandon(FileSave* save);
// The whole of `data` as the new content of `path`, the same way.
bool file_save_whole(const char* path, const void* data, size_t size);

// The first free name for a new file: base + extension, else base_2 +
// extension, ... up to base_1000. Claims it by creating the file exclusively
// (O_EXCL), so that two captures or recordings started within the same second
// never share a name. False when no file can be created.
bool file_claim_name(const char* base, const char* extension, char* out, size_t size);

// Opens a path for reading only if it names a regular file: the open does not
// block (a FIFO or a terminal would wait for a writer or a key), and anything
// that is not a regular file is closed again at once. Returns the descriptor
// (blocking again, ready to read) or -1, with *not_regular telling a refused
// kind of file from a path that cannot be opened at all.
int file_open_regular(const char* path, bool* not_regular = nullptr);
// The same as a stdio stream ("rb"), or nullptr.
FILE* file_fopen_regular(const char* path, bool* not_regular = nullptr);
