// The server's configuration file: INI, read with inih like the client's
// config.ini. [server] holds what the server serves and how it greets players,
// [admin] the remote administrators' password. A value that does not parse is
// an error naming the file, the line and what was expected; an unknown key or
// section is a warning and is skipped.
#pragma once

#include "server_options.h"

#include <cstddef>

// What a read found: counts and the first error's text, for the caller's
// message and for tests (every line is also logged).
struct ServerConfigReport {
    int errors;
    int warnings;
    char first_error[256];
};

// Reads `text` (the file's contents, `name` for the messages) into the
// options. Values not in the text keep what the options held. Returns whether
// no line was bad; the options are then complete, else they are undefined.
bool server_config_read_text(ServerOptions* options, const char* name, const char* text,
                             ServerConfigReport* report);

// Reads the file at `path` (at most 1 MiB) and remembers it as the options'
// configuration path.
bool server_config_read(ServerOptions* options, const char* path, ServerConfigReport* report);

// Fills the rotation from a comma-separated list ("quarry, flat"). Returns
// false, leaving the rotation as it was, on an empty entry, more than
// SERVER_ROTATION_MAX entries or one longer than an entry's room.
bool server_config_set_maps(ServerOptions* options, const char* list);

// The folder of the configuration file ("." without one), where the ban list
// and maps named without a folder are looked up.
void server_config_folder(const ServerOptions* options, char* out, size_t room);

// The file a rotation entry names: "flat" as it is; otherwise the first file
// that exists of the entry beside the configuration, as given, and in
// `maps_folder` (each also with ".vxl"). Returns false when none exists.
bool server_config_map_path(const ServerOptions* options, const char* entry, const char* maps_folder,
                            char* out, size_t room);

// The name players see for a rotation entry: its file name without folder
// and ".vxl" ("maps/pit.vxl" -> "pit").
void server_config_map_name(const char* entry, char* out, size_t room);

// The ban list's file: --bans, else bans.txt in the configuration's folder.
void server_config_bans_path(const ServerOptions* options, char* out, size_t room);
