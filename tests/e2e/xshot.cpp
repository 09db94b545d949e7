// qb_xshot <window id | window name> <out.png>: saves a window of the current X
// display as PNG, for looking at what the client shows during manual runs.
#include "e2e.h"

#include <cctype>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s <window id | window name> <out.png>\n", argv[0]);
        return 2;
    }
    std::string window = argv[1];
    if (!isdigit(static_cast<unsigned char>(window[0]))) {
        window = e2e_find_window(window, 10);
    }
    if (window.empty() || !e2e_screenshot(window, argv[2])) {
        fprintf(stderr, "qb_xshot: no picture of %s\n", argv[1]);
        return 1;
    }
    return 0;
}
