// Bounded text copies into fixed buffers: the one way the client copies a
// terminated text into a char array.
#pragma once

#include <cstddef>

// Copies src into dst of `size` bytes: at most size - 1 bytes, then the
// terminating zero, so dst is always a terminated text (a null src copies as
// ""; size 0 copies nothing). Returns the length of src, so that a result of
// size or more tells that the text was cut, as snprintf would.
size_t text_copy(char* dst, size_t size, const char* src);
