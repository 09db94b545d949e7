/*
 * Logs a single line with the name and returns status 0.
 */
#include "log.h"

int main() {
    log_info("Quarrybound");
    return 0;
}
