// The server's command line: the configuration file named by --config is
// read first, then the other flags, which win over it.
#pragma once

#include "server_options.h"

// Fills the options from the configuration file named by --config, if any,
// then from the other flags, which win over the file. Returns false (after
// logging why) on an unknown option, a missing or malformed value, or a bad
// configuration file.
bool server_command_line_parse(ServerOptions* options, int argc, const char* const* argv);

// The --help text.
const char* server_command_line_usage();
