// Files for tests and benchmarks (see support_files.h).
#include "support_files.h"

#include "shared/file.h"

#include <cstdlib>
#include <filesystem>

namespace {

// Gives tests whole-file reads and a scratch folder of their own; a failed read comes back empty,
// so callers cannot tell it from an empty file.
constexpr size_t SUPPORT_FILE_MAX = 256u << 20;

} // namespace

std::string support_read_text(const std::string& path) {
    size_t size = 0;
    char* data = file_try_load(path.c_str(), &size, SUPPORT_FILE_MAX);
    if (data == nullptr) {
        return {};
    }
    std::string text(data, size);
    free(data);
    return text;
}

std::vector<uint8_t> support_read_bytes(const std::string& path) {
    std::string text = support_read_text(path);
    return {text.begin(), text.end()};
}

TempDir::TempDir() {
    char pattern[] = "/tmp/qb_test_XXXXXX";
    const char* dir = mkdtemp(pattern);
    path = dir != nullptr ? dir : "/tmp";
}

TempDir::~TempDir() {
    // When mkdtemp fails the path is the shared /tmp itself, which must survive the test.
    if (path != "/tmp") {
        std::filesystem::remove_all(path);
    }
}
