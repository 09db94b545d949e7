// Tab completion of a chat word: the candidates and how they are scored.
#pragma once

// Best completion of a word among the candidates: over their common prefix
// each character scores 2 when equal, 1 when equal ignoring case ("*" in the
// word matches anything); the first mismatch scores the candidate 0. The
// highest positive score wins (the earlier candidate on a tie); null for none.
const char* chat_complete_from(const char* word, const char* const* candidates, int count);
// The game's candidates: connected players' names, the two team names and the
// chat commands.
const char* chat_complete(const char* word);
