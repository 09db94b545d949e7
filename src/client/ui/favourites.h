// The player's favourite servers, kept in the "favourites" section of
// config.ini as pairs "serverN" (the identifier) and "serverN_name" (the name
// last seen), and handed to discovery, which lists and pings them whether or
// not the master list carries them.
#pragma once

constexpr char FAVOURITES_SECTION[] = "favourites";

// Reads the section from the configuration entries into discovery's pins.
void favourites_load();
bool favourites_has(const char* identifier);
// Adds or removes the server, rewrites the section and saves config.ini.
// False (nothing changes) for an identifier that cannot be stored safely.
bool favourites_toggle(const char* identifier, const char* name);
// Rewrites the section of the configuration entries from discovery's pins
// (without saving).
void favourites_store();
