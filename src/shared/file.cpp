/*
 * Loads whole files into memory, replaces files through a temporary sibling, and opens paths on
 * the condition that they are regular files. Both loaders share one reader, which opens through
 * the regular-file check; they differ in the size limit and in whether a failure ends the process.
 * A save runs file_save_begin, writes to save->file, then file_save_commit or file_save_abandon,
 * with FileSave carrying the stream and both names between the calls. file_save_whole is that
 * sequence for one block of memory.
 */
#include "shared/file.h"

#include "shared/log.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static char* file_read_all(const char* path, size_t* size, size_t max_size, bool fatal) {
    FILE* f = file_fopen_regular(path);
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
    // A length still at -1 means a seek or ftell failed, so it must be tested before the cast,
    // which would turn it into a huge size. With max_size 100, a 100-byte file passes and a
    // 101-byte one is refused.
    if (length < 0 || static_cast<size_t>(length) > max_size || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        if (fatal) {
            log_fatal("ERROR: failed to open '%s', exiting", path);
            log_flush();
            exit(1);
        }
        return nullptr;
    }
    // The extra byte holds the terminator and also keeps an empty file from asking for malloc(0),
    // which may return null.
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
    // A file that shrank after it was measured ends here, so a caller does not get a partly filled
    // buffer.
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
    // Half of the size_t range leaves room for the reader's extra byte without overflow.
    return file_read_all(path, size, static_cast<size_t>(-1) / 2, true);
}

char* file_try_load(const char* path, size_t* size, size_t max_size) {
    return file_read_all(path, size, max_size, false);
}

// Follows symbolic links and is true for folders and devices too, not just for files that can be
// loaded.
bool file_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

bool file_save_begin(FileSave* save, const char* path) {
    *save = {};
    // Only a regular file is replaced: a device, a FIFO or a folder under the
    // name is refused (a rename would put a plain file in its place). A
    // symbolic link is followed, so the link stays and its target is replaced.
    struct stat old;
    bool exists = stat(path, &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        return false;
    }
    char resolved[PATH_MAX];
    const char* target = exists && realpath(path, resolved) ? resolved : path;
    // The temporary name is in the target's own folder because rename cannot cross file systems.
    // snprintf returns the length it wanted, so a result at or above the buffer size means the
    // name was cut.
    int written = snprintf(save->temp, sizeof save->temp, "%s.XXXXXX", target);
    if (written < 0 || size_t(written) >= sizeof save->temp) {
        return false;
    }
    snprintf(save->path, sizeof save->path, "%s", target);
    int fd = mkstemp(save->temp);
    if (fd < 0) {
        return false;
    }
    // mkstemp makes the file 0600; the saved file keeps the mode the user
    // gave the old one, or the mode a plain fopen would have given a new one.
    mode_t mode = 0;
    if (exists) {
        mode = old.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is put back at once. A mask of 022 gives
        // mode 0644.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    save->file = fdopen(fd, "wb");
    if (!save->file) {
        close(fd);
        unlink(save->temp);
        return false;
    }
    return true;
}

bool file_save_commit(FileSave* save) {
    if (!save->file) {
        return false;
    }
    // fflush hands stdio's buffer to the kernel before fsync, which knows nothing of that buffer;
    // ferror catches an earlier fwrite that failed unnoticed.
    bool ok = fflush(save->file) == 0 && ferror(save->file) == 0;
    // The data reaches the disk before the name does: after a crash the
    // target is either the old file or the whole new one.
    ok = ok && fsync(fileno(save->file)) == 0;
    // fclose stands left of && so that it runs even after a failed step; the other way round the
    // stream would leak.
    ok = fclose(save->file) == 0 && ok;
    save->file = nullptr;
    ok = ok && rename(save->temp, save->path) == 0;
    if (!ok) {
        unlink(save->temp);
    }
    return ok;
}

void file_save_abandon(FileSave* save) {
    // After a commit the stream is null, so a late call does nothing and leaves the new file
    // alone.
    if (save->file) {
        fclose(save->file);
        save->file = nullptr;
        unlink(save->temp);
    }
}

bool file_save_whole(const char* path, const void* data, size_t size) {
    FileSave save;
    if (!file_save_begin(&save, path)) {
        return false;
    }
    if (size > 0 && fwrite(data, 1, size, save.file) != size) {
        file_save_abandon(&save);
        return false;
    }
    return file_save_commit(&save);
}

bool file_claim_name(const char* base, const char* extension, char* out, size_t size) {
    constexpr int tries = 1000;
    for (int n = 1; n <= tries; n++) {
        int written = n == 1 ? snprintf(out, size, "%s%s", base, extension)
                             : snprintf(out, size, "%s_%i%s", base, n, extension);
        if (written < 0 || static_cast<size_t>(written) >= size) {
            return false;
        }
        int fd = open(out, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        // Only a taken name is worth another number; a missing folder or lack of permission ends
        // the search.
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

int file_open_regular(const char* path, bool* not_regular) {
    if (not_regular) {
        *not_regular = false;
    }
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    // The check is made on the open descriptor, so it judges the very file that will be read, even
    // if the path is renamed meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        if (not_regular) {
            *not_regular = true;
        }
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

FILE* file_fopen_regular(const char* path, bool* not_regular) {
    int fd = file_open_regular(path, not_regular);
    if (fd < 0) {
        return nullptr;
    }
    FILE* file = fdopen(fd, "rb");
    // fdopen takes over the descriptor only when it succeeds.
    if (!file) {
        close(fd);
    }
    return file;
}
