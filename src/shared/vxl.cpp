// The voxel map store: solid bits, per-chunk sorted colour entries, the VXL
// reader and writer, and the snapshots handed to the meshing workers.
#include "shared/vxl.h"

#include "shared/file.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t MAX_SIZE_XY = 4096; // x and y have 12 bits in a key
constexpr uint32_t MAX_SIZE_Z = 256;   // z has 8 bits in a key

// ---- solid bits ----

inline size_t bit_index(const VxlMap* map, uint32_t x, uint32_t y, uint32_t z) {
    return z + static_cast<size_t>(map->size_z) * (x + static_cast<size_t>(map->size_x) * y);
}

inline bool bit_get(const uint32_t* bits, size_t i) {
    return (bits[i >> 5] >> (i & 31)) & 1u;
}

inline void bit_set(uint32_t* bits, size_t i) {
    bits[i >> 5] |= 1u << (i & 31);
}

inline void bit_clear(uint32_t* bits, size_t i) {
    bits[i >> 5] &= ~(1u << (i & 31));
}

// Clears bits [from, to).
void bits_clear_range(uint32_t* bits, size_t from, size_t to) {
    if (from >= to) {
        return;
    }
    size_t first = from >> 5, last = (to - 1) >> 5;
    uint32_t head = ~0u << (from & 31);
    uint32_t tail = ~0u >> (31 - ((to - 1) & 31));
    if (first == last) {
        bits[first] &= ~(head & tail);
        return;
    }
    bits[first] &= ~head;
    for (size_t w = first + 1; w < last; w++) {
        bits[w] = 0;
    }
    bits[last] &= ~tail;
}

// Reads n (1..32) bits starting at an arbitrary bit offset.
inline uint32_t bits_read(const uint32_t* bits, size_t at, uint32_t n) {
    size_t w = at >> 5;
    uint32_t shift = at & 31;
    uint64_t v = bits[w] >> shift;
    if (shift + n > 32) {
        v |= static_cast<uint64_t>(bits[w + 1]) << (32 - shift);
    }
    return n == 32 ? static_cast<uint32_t>(v) : static_cast<uint32_t>(v) & ((1u << n) - 1);
}

// Writes n (1..32) bits at an arbitrary bit offset.
inline void bits_write(uint32_t* bits, size_t at, uint32_t n, uint32_t value) {
    for (uint32_t i = 0; i < n; i++) {
        if ((value >> i) & 1u) {
            bit_set(bits, at + i);
        } else {
            bit_clear(bits, at + i);
        }
    }
}

// Copies n bits from src at bit s to dst at bit d.
void bits_copy(uint32_t* dst, size_t d, const uint32_t* src, size_t s, size_t n) {
    if ((d & 31) == 0 && (s & 31) == 0) {
        size_t words = n >> 5;
        memcpy(dst + (d >> 5), src + (s >> 5), words * sizeof(uint32_t));
        d += words << 5;
        s += words << 5;
        n &= 31;
        if (n) {
            bits_write(dst, d, static_cast<uint32_t>(n), bits_read(src, s, static_cast<uint32_t>(n)));
        }
        return;
    }
    while (n > 0) {
        uint32_t step = n > 32 ? 32 : static_cast<uint32_t>(n);
        bits_write(dst, d, step, bits_read(src, s, step));
        d += step;
        s += step;
        n -= step;
    }
}

// The first z in [from, end) of the column starting at bit `base` whose cell is
// solid (want_solid) or air; end when there is none.
uint32_t column_scan(const uint32_t* bits, size_t base, uint32_t from, uint32_t end, bool want_solid) {
    uint32_t z = from;
    while (z < end) {
        size_t i = base + z;
        uint32_t word = bits[i >> 5];
        if (!want_solid) {
            word = ~word;
        }
        word >>= (i & 31);
        if (word) {
            uint32_t found = z + static_cast<uint32_t>(__builtin_ctz(word));
            return found < end ? found : end;
        }
        z += 32 - static_cast<uint32_t>(i & 31);
    }
    return end;
}

inline size_t solid_words(uint32_t sx, uint32_t sy, uint32_t sz) {
    return (static_cast<size_t>(sx) * sy * sz + 31) / 32;
}

// ---- coordinates ----

// v modulo n, for any sign of v.
inline uint32_t wrap(int32_t v, uint32_t n) {
    int64_t r = static_cast<int64_t>(v) % static_cast<int64_t>(n);
    return static_cast<uint32_t>(r < 0 ? r + n : r);
}

inline bool in_range(const VxlMap* map, int32_t x, int32_t y, int32_t z) {
    return x >= 0 && y >= 0 && z >= 0 && static_cast<uint32_t>(x) < map->size_x &&
           static_cast<uint32_t>(y) < map->size_y && static_cast<uint32_t>(z) < map->size_z;
}

inline uint32_t chunks_x(const VxlMap* map) {
    return (map->size_x + VXL_CHUNK_SIZE - 1) / VXL_CHUNK_SIZE;
}

inline uint32_t chunks_y(const VxlMap* map) {
    return (map->size_y + VXL_CHUNK_SIZE - 1) / VXL_CHUNK_SIZE;
}

inline VxlChunkBlocks* chunk_of(const VxlMap* map, uint32_t x, uint32_t y) {
    return &map->chunks[(y / VXL_CHUNK_SIZE) * chunks_x(map) + x / VXL_CHUNK_SIZE];
}

inline bool solid_at(const VxlMap* map, uint32_t x, uint32_t y, uint32_t z) {
    return bit_get(map->solid, bit_index(map, x, y, z));
}

// ---- chunk entries ----

// Index of the first entry with a key not below `key`.
uint32_t entries_lower_bound(const VxlBlockEntry* entries, uint32_t count, uint32_t key) {
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (entries[mid].key < key) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

const VxlBlockEntry* entries_find(const VxlBlockEntry* entries, uint32_t count, uint32_t key) {
    uint32_t i = entries_lower_bound(entries, count, key);
    return i < count && entries[i].key == key ? &entries[i] : nullptr;
}

bool chunk_reserve(VxlChunkBlocks* chunk, uint32_t capacity) {
    auto* entries = static_cast<VxlBlockEntry*>(realloc(chunk->entries, sizeof(VxlBlockEntry) * capacity));
    if (!entries) {
        return false;
    }
    chunk->entries = entries;
    chunk->capacity = capacity;
    return true;
}

// Room for one more entry; doubles when full.
inline bool chunk_grow(VxlChunkBlocks* chunk) {
    if (chunk->count < chunk->capacity) {
        return true;
    }
    uint32_t grown = chunk->capacity >= VXL_CHUNK_MIN_CAPACITY ? chunk->capacity * 2 : VXL_CHUNK_MIN_CAPACITY;
    return chunk_reserve(chunk, grown);
}

bool chunk_insert(VxlChunkBlocks* chunk, uint32_t key, uint32_t color) {
    uint32_t i = entries_lower_bound(chunk->entries, chunk->count, key);
    if (i < chunk->count && chunk->entries[i].key == key) {
        chunk->entries[i].color = color;
        return true;
    }
    if (!chunk_grow(chunk)) {
        return false;
    }
    memmove(&chunk->entries[i + 1], &chunk->entries[i], sizeof(VxlBlockEntry) * (chunk->count - i));
    chunk->entries[i] = {key, color};
    chunk->count++;
    return true;
}

void chunk_remove(VxlChunkBlocks* chunk, uint32_t key) {
    uint32_t i = entries_lower_bound(chunk->entries, chunk->count, key);
    if (i < chunk->count && chunk->entries[i].key == key) {
        memmove(&chunk->entries[i], &chunk->entries[i + 1], sizeof(VxlBlockEntry) * (chunk->count - i - 1));
        chunk->count--;
    }
    // Halve a mostly empty array, but keep enough room that a later insert
    // never has to grow from nothing. A failed shrink keeps the larger array.
    if (chunk->capacity >= 4 * chunk->count && chunk->capacity / 2 >= VXL_CHUNK_MIN_CAPACITY) {
        chunk_reserve(chunk, chunk->capacity / 2);
    }
}

// Keeps a colour for a solid cell only while it is exposed (x, y already wrapped).
bool store_color(VxlMap* map, uint32_t x, uint32_t y, uint32_t z, uint32_t color) {
    if (solid_at(map, x, y, z) &&
        !vxl_is_exposed(map, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z))) {
        return true;
    }
    return chunk_insert(chunk_of(map, x, y), vxl_key(x, y, z), color);
}

// Drops the entry of a solid cell (x, y wrapped, z inside the map).
void remove_entry(VxlMap* map, uint32_t x, uint32_t y, uint32_t z) {
    if (!solid_at(map, x, y, z)) {
        return;
    }
    chunk_remove(chunk_of(map, x, y), vxl_key(x, y, z));
}

// ---- VXL reading ----

inline uint32_t read_word(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool alloc_tables(VxlMap* map, uint32_t sx, uint32_t sy, uint32_t sz) {
    map->size_x = sx;
    map->size_y = sy;
    map->size_z = sz;
    uint32_t n = chunks_x(map) * chunks_y(map);
    map->chunks = static_cast<VxlChunkBlocks*>(calloc(n, sizeof(VxlChunkBlocks)));
    map->solid = static_cast<uint32_t*>(calloc(solid_words(sx, sy, sz), sizeof(uint32_t)));
    if (!map->chunks || !map->solid) {
        return false;
    }
    for (uint32_t i = 0; i < n; i++) {
        if (!chunk_reserve(&map->chunks[i], VXL_CHUNK_INITIAL_CAPACITY)) {
            return false;
        }
    }
    return true;
}

enum class ParseResult { ok, short_data, bad_data, no_memory };

// Room for `more` entries beyond the count, doubling as often as needed.
inline bool chunk_reserve_more(VxlChunkBlocks* chunk, uint32_t more) {
    uint64_t need = static_cast<uint64_t>(chunk->count) + more;
    if (need <= chunk->capacity) {
        return true;
    }
    uint64_t grown = chunk->capacity >= VXL_CHUNK_MIN_CAPACITY ? chunk->capacity : VXL_CHUNK_MIN_CAPACITY;
    while (grown < need) {
        grown *= 2;
    }
    return grown <= UINT32_MAX && chunk_reserve(chunk, static_cast<uint32_t>(grown));
}

// Appends `count` colour words (little-endian in the data) for z = z0 ...;
// the reader's file order yields ascending keys, so no search is needed.
inline bool chunk_append_words(VxlChunkBlocks* chunk, uint32_t key, const uint8_t* words, uint32_t count) {
    if (!chunk_reserve_more(chunk, count)) {
        return false;
    }
    VxlBlockEntry* out = chunk->entries + chunk->count;
    for (uint32_t i = 0; i < count; i++) {
        out[i].key = key + i;
        out[i].color = read_word(words + 4 * i);
    }
    chunk->count += count;
    return true;
}

// One column record starting at *offset. Every header is checked before any
// of its bytes are used, so no read leaves [data, data + length) and the z
// order of the column's entries stays ascending.
ParseResult parse_column(VxlMap* map, VxlChunkBlocks* chunk, uint32_t x, uint32_t y, const uint8_t* data,
                         size_t length, size_t* offset) {
    const uint32_t sz = map->size_z;
    const size_t base = bit_index(map, x, y, 0);
    const uint32_t column_key = vxl_key(x, y, 0);
    size_t at = *offset;
    for (;;) {
        if (at + 3 >= length) {
            return ParseResult::short_data;
        }
        uint32_t header = read_word(data + at);
        uint32_t n = header & 0xFF, s = (header >> 8) & 0xFF, e = (header >> 16) & 0xFF, a = header >> 24;
        // The top run [s, e] lies inside the map (it may be empty: e = s - 1),
        // and the air run [a, s) does not run backwards.
        if (e + 1 < s || e >= sz || a > s) {
            return ParseResult::bad_data;
        }
        uint32_t top = e + 1 - s;
        size_t size = n ? static_cast<size_t>(n) * 4 : static_cast<size_t>(top) * 4 + 4;
        if (at + size - 1 >= length) {
            return ParseResult::short_data;
        }
        if (n && n < top + 1) {
            return ParseResult::bad_data; // the span is shorter than its own top run
        }
        bits_clear_range(map->solid, base + a, base + s);
        const uint8_t* words = data + at + 4;
        if (n == 0) {
            if (!chunk_append_words(chunk, column_key | s, words, top)) {
                return ParseResult::no_memory;
            }
            *offset = at + size;
            return ParseResult::ok;
        }
        size_t next = at + size;
        if (next + 3 >= length) {
            return ParseResult::short_data;
        }
        uint32_t next_air = data[next + 3];
        uint32_t bottom = n - 1 - top;
        // The bottom colours sit directly above the next air run and below this top run.
        if (next_air > sz || next_air < bottom || next_air - bottom < e + 1) {
            return ParseResult::bad_data;
        }
        if (!chunk_reserve_more(chunk, top + bottom) ||
            !chunk_append_words(chunk, column_key | s, words, top) ||
            !chunk_append_words(chunk, column_key | (next_air - bottom), words + 4 * top, bottom)) {
            return ParseResult::no_memory;
        }
        at = next;
    }
}

// Up to 32 solid bits of a column, starting at z.
inline uint32_t column_bits(const VxlMap* map, uint32_t x, uint32_t y, uint32_t z) {
    uint32_t n = map->size_z - z < 32 ? map->size_z - z : 32;
    return bits_read(map->solid, bit_index(map, x, y, z), n);
}

// Colours every solid cell of column (x, y) marked in `cells` (bit i = z0 + i)
// that has none yet.
bool fixup_cells(VxlMap* map, uint32_t x, uint32_t y, uint32_t z0, uint32_t cells) {
    VxlChunkBlocks* chunk = chunk_of(map, x, y);
    while (cells) {
        uint32_t z = z0 + static_cast<uint32_t>(__builtin_ctz(cells));
        cells &= cells - 1;
        uint32_t key = vxl_key(x, y, z);
        if (!entries_find(chunk->entries, chunk->count, key) &&
            !chunk_insert(chunk, key, VXL_DEFAULT_COLOR)) {
            return false;
        }
    }
    return true;
}

// The file was made without wrap-around: a solid edge cell whose neighbour
// across the edge is air needs a colour. Where one side is solid and the other
// air, the solid one gets the default colour; 32 cells of a column at a time.
bool wrap_fixup(VxlMap* map) {
    const uint32_t sx = map->size_x, sy = map->size_y;
    for (uint32_t z = 0; z < map->size_z; z += 32) {
        for (uint32_t x = 0; x < sx; x++) {
            uint32_t a = column_bits(map, x, 0, z), b = column_bits(map, x, sy - 1, z);
            if (!fixup_cells(map, x, 0, z, a & ~b) || !fixup_cells(map, x, sy - 1, z, b & ~a)) {
                return false;
            }
        }
        for (uint32_t y = 0; y < sy; y++) {
            uint32_t a = column_bits(map, 0, y, z), b = column_bits(map, sx - 1, y, z);
            if (!fixup_cells(map, 0, y, z, a & ~b) || !fixup_cells(map, sx - 1, y, z, b & ~a)) {
                return false;
            }
        }
    }
    return true;
}

// ---- VXL writing ----

struct Output {
    uint8_t buffer[VXL_WRITE_BUFFER];
    size_t length;
    size_t total;
    bool failed;
    VxlWriteSink sink;
    void* user;
};

void output_emit(Output* out, size_t n) {
    if (out->failed) {
        return;
    }
    if (!out->sink(out->buffer, n, out->user)) {
        out->failed = true;
        return;
    }
    out->total += n;
    memmove(out->buffer, out->buffer + n, out->length - n);
    out->length -= n;
}

// Appends bytes, handing over half the buffer whenever it fills up (only
// columns of very deep maps are that long).
void output_bytes(Output* out, const uint8_t* bytes, size_t n) {
    while (n > 0 && !out->failed) {
        size_t room = VXL_WRITE_BUFFER - out->length;
        size_t step = n < room ? n : room;
        memcpy(out->buffer + out->length, bytes, step);
        out->length += step;
        bytes += step;
        n -= step;
        if (out->length == VXL_WRITE_BUFFER) {
            output_emit(out, VXL_WRITE_BUFFER / 2);
        }
    }
}

// Longest encoding of one column: a header per span (at most one span per
// cell, and the last) and at most one colour word per cell.
constexpr size_t MAX_COLUMN_BYTES = 8 * MAX_SIZE_Z + 4;

inline void put_word(uint8_t*& p, uint32_t w) {
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
    p[2] = static_cast<uint8_t>(w >> 16);
    p[3] = static_cast<uint8_t>(w >> 24);
    p += 4;
}

inline void put_colors(uint8_t*& p, const VxlBlockEntry* entries, uint32_t from, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        put_word(p, (entries[from + i].color & 0xFFFFFF) | 0x7F000000u);
    }
}

// The top run's colours; a synthetic run is the one default-coloured cell.
inline void put_top(uint8_t*& p, const VxlBlockEntry* entries, uint32_t from, uint32_t count,
                    bool synthetic) {
    if (synthetic) {
        put_word(p, VXL_DEFAULT_COLOR | 0x7F000000u);
        return;
    }
    put_colors(p, entries, from, count);
}

// Encodes column (x, y) of `chunk` into scratch and returns its length.
// `cursor` is the chunk's next unread entry, which is the first entry of this
// column because columns go in file order.
[[gnu::always_inline]] inline size_t encode_column(const VxlMap* map, const VxlChunkBlocks* chunk, uint32_t x,
                                                   uint32_t y, uint32_t& cursor, uint8_t* scratch) {
    uint8_t* p = scratch;
    const uint32_t sz = map->size_z;
    const VxlBlockEntry* entries = chunk->entries;
    const uint32_t count = chunk->count;
    const uint32_t column = vxl_key(x, y, 0) >> 8;
    uint32_t c = cursor;
    // This column's entries are [c, end).
    uint32_t end = c;
    while (end < count && (entries[end].key >> 8) == column) {
        end++;
    }
    auto in_column = [&](uint32_t i) { return i < end; };
    // A private copy of the column's solid bits, 32 cells a word.
    uint32_t bits[MAX_SIZE_Z / 32];
    bits[0] = bits[1] = 0;
    if (sz == 64) {
        // The game's depth: a column is two whole words.
        const uint32_t* words = map->solid + 2 * (x + static_cast<size_t>(map->size_x) * y);
        bits[0] = words[0];
        bits[1] = words[1];
    } else {
        for (uint32_t z = 0; z < sz; z += 32) {
            bits[z / 32] = column_bits(map, x, y, z);
        }
    }
    auto solid = [&](uint32_t z) { return bit_get(bits, z); };

    // The usual column: air down to o, solid from there to the bottom, with
    // colours on o, o + 1, ... only. It is one last span.
    if (sz <= 64 && end > c) {
        uint64_t m = bits[0] | (sz > 32 ? static_cast<uint64_t>(bits[1]) << 32 : 0);
        uint64_t full = sz == 64 ? ~0ull : (1ull << sz) - 1;
        uint32_t n = end - c;
        uint32_t o = vxl_key_z(entries[c].key);
        if (m == (full & (~0ull << o)) && vxl_key_z(entries[end - 1].key) == o + n - 1) {
            put_word(p, (o << 8) | (o + n - 1) << 16);
            put_colors(p, entries, c, n);
            cursor = end;
            return static_cast<size_t>(p - scratch);
        }
    }

    uint32_t h = 0; // where this span's air run starts
    bool first = true;
    for (;;) {
        // The top run starts at the first solid cell at or below h.
        uint32_t o = column_scan(bits, 0, h, sz, true);
        // Entries above o would belong to air cells; drop them so the cursor
        // always moves on.
        while (in_column(c) && vxl_key_z(entries[c].key) < o) {
            c++;
        }
        uint32_t top_start = c;
        uint32_t t = o;
        // At most 254 top colours, so that N fits in its byte on deep maps.
        while (in_column(c) && vxl_key_z(entries[c].key) == t && t - o < 254) {
            c++;
            t++;
        }
        // A solid top cell without an entry (only in a map whose data ended
        // early) cannot open a column: E would have to be -1. Give it the
        // default colour it reads back as anyway.
        bool synthetic = o == 0 && t == 0 && sz > 0 && solid(0);
        if (synthetic) {
            t = 1;
        }
        // Next point: where the solid cells after the top run end, either at
        // air or at the next coloured cell (the bottom run).
        uint32_t f;
        if (t >= sz || !solid(t)) {
            f = t;
        } else {
            f = column_scan(bits, 0, t + 1, sz, false);
            if (in_column(c) && vxl_key_z(entries[c].key) < f) {
                f = vxl_key_z(entries[c].key);
            }
        }
        // The header's S is a byte: a 256-deep column that is air to the
        // bottom cannot be expressed and is written with its last cell solid.
        uint32_t s_byte = o < 256 ? o : 255;
        uint32_t a_byte = first ? 0 : h;
        if (f >= sz) {
            put_word(p, (s_byte << 8) | ((t - 1) & 0xFF) << 16 | a_byte << 24);
            put_top(p, entries, top_start, t - o, synthetic);
            break;
        }
        uint32_t bottom_start = c, bottom_end = f;
        if (in_column(c) && vxl_key_z(entries[c].key) == f) {
            uint32_t i = c;
            while (in_column(i) && vxl_key_z(entries[i].key) == bottom_end) {
                i++;
                bottom_end++;
            }
            if (bottom_end < sz && (t - o) + (bottom_end - f) + 1 <= 255) {
                uint32_t n = (t - o) + (bottom_end - f) + 1;
                put_word(p, n | (s_byte << 8) | ((t - 1) & 0xFF) << 16 | a_byte << 24);
                put_top(p, entries, top_start, t - o, synthetic);
                put_colors(p, entries, bottom_start, bottom_end - f);
                c = i;
                h = bottom_end;
                first = false;
                continue;
            }
        }
        // No bottom run: the next span's air run starts at f (empty when f is solid).
        put_word(p, ((t - o) + 1) | (s_byte << 8) | ((t - 1) & 0xFF) << 16 | a_byte << 24);
        put_top(p, entries, top_start, t - o, synthetic);
        h = f;
        first = false;
    }
    // Anything left of this column could not be placed; skip it.
    cursor = end;
    return static_cast<size_t>(p - scratch);
}

bool file_sink(const uint8_t* bytes, size_t length, void* user) {
    return fwrite(bytes, 1, length, static_cast<FILE*>(user)) == length;
}

// ---- snapshots ----

bool snapshot_reserve(VxlChunkSnapshot* snapshot, size_t words, uint32_t entries) {
    if (words > snapshot->solid_capacity) {
        auto* solid = static_cast<uint32_t*>(realloc(snapshot->solid, words * sizeof(uint32_t)));
        if (!solid) {
            return false;
        }
        snapshot->solid = solid;
        snapshot->solid_capacity = words;
    }
    if (entries > snapshot->entry_capacity) {
        auto* copy = static_cast<VxlBlockEntry*>(realloc(snapshot->entries, entries * sizeof(VxlBlockEntry)));
        if (!copy) {
            return false;
        }
        snapshot->entries = copy;
        snapshot->entry_capacity = entries;
    }
    return true;
}

bool snapshot_fill(const VxlMap* map, VxlChunkSnapshot* snapshot, uint32_t x, uint32_t y, uint32_t border,
                   bool whole) {
    if (!map || !snapshot || !map->solid || x >= map->size_x || y >= map->size_y) {
        return false;
    }
    const uint32_t sx = map->size_x, sy = map->size_y, sz = map->size_z;
    uint32_t cx0 = x - x % VXL_CHUNK_SIZE, cy0 = y - y % VXL_CHUNK_SIZE;
    uint32_t cw = sx - cx0 < VXL_CHUNK_SIZE ? sx - cx0 : VXL_CHUNK_SIZE;
    uint32_t ch = sy - cy0 < VXL_CHUNK_SIZE ? sy - cy0 : VXL_CHUNK_SIZE;
    uint64_t rw = whole ? sx : static_cast<uint64_t>(cw) + 2ull * border;
    uint64_t rh = whole ? sy : static_cast<uint64_t>(ch) + 2ull * border;
    uint32_t ox, oy;
    if (rw >= sx) {
        rw = sx;
        ox = 0;
    } else {
        ox = (cx0 + sx - border % sx) % sx;
    }
    if (rh >= sy) {
        rh = sy;
        oy = 0;
    } else {
        oy = (cy0 + sy - border % sy) % sy;
    }
    const VxlChunkBlocks* chunk = chunk_of(map, x, y);
    size_t words = solid_words(static_cast<uint32_t>(rw), static_cast<uint32_t>(rh), sz);
    if (!snapshot_reserve(snapshot, words, chunk->count)) {
        return false;
    }
    snapshot->size_x = sx;
    snapshot->size_y = sy;
    snapshot->size_z = sz;
    snapshot->origin_x = ox;
    snapshot->origin_y = oy;
    snapshot->region_x = static_cast<uint32_t>(rw);
    snapshot->region_y = static_cast<uint32_t>(rh);
    if (rw == sx && rh == sy) {
        memcpy(snapshot->solid, map->solid, words * sizeof(uint32_t));
    } else {
        // Each row of the rectangle is one or two contiguous runs of columns.
        for (uint32_t ly = 0; ly < rh; ly++) {
            uint32_t my = (oy + ly) % sy;
            uint32_t first = static_cast<uint32_t>(sx - ox < rw ? sx - ox : rw);
            size_t dst = static_cast<size_t>(sz) * rw * ly;
            bits_copy(snapshot->solid, dst, map->solid, bit_index(map, ox, my, 0),
                      static_cast<size_t>(sz) * first);
            if (first < rw) {
                bits_copy(snapshot->solid, dst + static_cast<size_t>(sz) * first, map->solid,
                          bit_index(map, 0, my, 0), static_cast<size_t>(sz) * (rw - first));
            }
        }
    }
    if (chunk->count) {
        memcpy(snapshot->entries, chunk->entries, chunk->count * sizeof(VxlBlockEntry));
    }
    snapshot->entry_count = chunk->count;
    return true;
}

} // namespace

bool vxl_create(VxlMap* map, uint32_t size_x, uint32_t size_y, uint32_t size_z, const uint8_t* data,
                size_t length) {
    if (!map) {
        return false;
    }
    memset(map, 0, sizeof *map);
    if (size_x == 0 || size_y == 0 || size_z == 0 || size_x > MAX_SIZE_XY || size_y > MAX_SIZE_XY ||
        size_z > MAX_SIZE_Z) {
        return false;
    }
    if (!alloc_tables(map, size_x, size_y, size_z)) {
        return false;
    }
    if (!data) {
        for (uint32_t y = 0; y < size_y; y++) {
            for (uint32_t x = 0; x < size_x; x++) {
                if (!vxl_set(map, static_cast<int32_t>(x), static_cast<int32_t>(y),
                             static_cast<int32_t>(size_z - 1), VXL_DEFAULT_COLOR)) {
                    return false;
                }
            }
        }
        return true;
    }
    memset(map->solid, 0xFF, solid_words(size_x, size_y, size_z) * sizeof(uint32_t));
    size_t offset = 0;
    const uint32_t cx = chunks_x(map);
    for (uint32_t y = 0; y < size_y; y++) {
        VxlChunkBlocks* row = &map->chunks[(y / VXL_CHUNK_SIZE) * cx];
        for (uint32_t x = 0; x < size_x; x++) {
            if (parse_column(map, &row[x / VXL_CHUNK_SIZE], x, y, data, length, &offset) != ParseResult::ok) {
                return false;
            }
        }
    }
    return wrap_fixup(map);
}

void vxl_free(VxlMap* map) {
    if (!map) {
        return;
    }
    if (map->chunks) {
        uint32_t n = chunks_x(map) * chunks_y(map);
        for (uint32_t i = 0; i < n; i++) {
            free(map->chunks[i].entries);
        }
    }
    free(map->chunks);
    free(map->solid);
    memset(map, 0, sizeof *map);
}

bool vxl_is_solid(const VxlMap* map, int32_t x, int32_t y, int32_t z) {
    if (z < 0) {
        return false;
    }
    if (!map || !map->solid) {
        return true;
    }
    if (static_cast<uint32_t>(z) >= map->size_z) {
        return true;
    }
    return solid_at(map, wrap(x, map->size_x), wrap(y, map->size_y), static_cast<uint32_t>(z));
}

bool vxl_is_exposed(const VxlMap* map, int32_t x, int32_t y, int32_t z) {
    if (!map || !map->solid) {
        return false;
    }
    if (z < 0) {
        return true;
    }
    uint32_t uz = static_cast<uint32_t>(z);
    if (uz < map->size_z) {
        uint32_t wx = wrap(x, map->size_x), wy = wrap(y, map->size_y);
        uint32_t xp = wx + 1 == map->size_x ? 0 : wx + 1, xm = wx == 0 ? map->size_x - 1 : wx - 1;
        uint32_t yp = wy + 1 == map->size_y ? 0 : wy + 1, ym = wy == 0 ? map->size_y - 1 : wy - 1;
        if (!solid_at(map, wx, yp, uz) || !solid_at(map, wx, ym, uz) || !solid_at(map, xp, wy, uz) ||
            !solid_at(map, xm, wy, uz)) {
            return true;
        }
    }
    if (uz + 1 < map->size_z && !vxl_is_solid(map, x, y, z + 1)) {
        return true;
    }
    if (z == 0) {
        return true;
    }
    return !vxl_is_solid(map, x, y, z - 1);
}

uint32_t vxl_get_color(const VxlMap* map, int32_t x, int32_t y, int32_t z) {
    if (!map || !map->solid || !in_range(map, x, y, z)) {
        return 0;
    }
    uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y), uz = static_cast<uint32_t>(z);
    if (!solid_at(map, ux, uy, uz)) {
        return 0;
    }
    const VxlChunkBlocks* chunk = chunk_of(map, ux, uy);
    const VxlBlockEntry* entry = entries_find(chunk->entries, chunk->count, vxl_key(ux, uy, uz));
    return entry ? entry->color : VXL_DEFAULT_COLOR;
}

bool vxl_set(VxlMap* map, int32_t x, int32_t y, int32_t z, uint32_t color) {
    if (!map || !map->solid || !in_range(map, x, y, z)) {
        return true;
    }
    uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y), uz = static_cast<uint32_t>(z);
    bit_set(map->solid, bit_index(map, ux, uy, uz));
    bool ok = store_color(map, ux, uy, uz, color);
    const int32_t neighbours[6][3] = {{x, y + 1, z}, {x, y - 1, z}, {x + 1, y, z},
                                      {x - 1, y, z}, {x, y, z + 1}, {x, y, z - 1}};
    for (const auto& n : neighbours) {
        if (n[2] < 0 || static_cast<uint32_t>(n[2]) >= map->size_z) {
            continue;
        }
        if (!vxl_is_exposed(map, n[0], n[1], n[2])) {
            remove_entry(map, wrap(n[0], map->size_x), wrap(n[1], map->size_y), static_cast<uint32_t>(n[2]));
        }
    }
    return ok;
}

bool vxl_set_air(VxlMap* map, int32_t x, int32_t y, int32_t z) {
    if (!map || !map->solid || !in_range(map, x, y, z) || static_cast<uint32_t>(z) >= map->size_z - 1) {
        return true;
    }
    uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y), uz = static_cast<uint32_t>(z);
    const int32_t neighbours[6][3] = {{x, y + 1, z}, {x, y - 1, z}, {x + 1, y, z},
                                      {x - 1, y, z}, {x, y, z + 1}, {x, y, z - 1}};
    bool hidden[6] = {};
    for (int i = 0; i < 6; i++) {
        const int32_t* n = neighbours[i];
        if (n[2] < 0) {
            continue;
        }
        hidden[i] = vxl_is_solid(map, n[0], n[1], n[2]) && !vxl_is_exposed(map, n[0], n[1], n[2]);
    }
    remove_entry(map, ux, uy, uz);
    bit_clear(map->solid, bit_index(map, ux, uy, uz));
    bool ok = true;
    for (int i = 0; i < 6; i++) {
        const int32_t* n = neighbours[i];
        if (hidden[i] && vxl_is_exposed(map, n[0], n[1], n[2])) {
            ok = store_color(map, wrap(n[0], map->size_x), wrap(n[1], map->size_y),
                             static_cast<uint32_t>(n[2]), VXL_DEFAULT_COLOR) &&
                 ok;
        }
    }
    return ok;
}

size_t vxl_write(const VxlMap* map, VxlWriteSink sink, void* user) {
    if (!map || !map->solid || !sink) {
        return 0;
    }
    uint32_t n = chunks_x(map) * chunks_y(map);
    auto* cursors = static_cast<uint32_t*>(calloc(n, sizeof(uint32_t)));
    auto* out = static_cast<Output*>(malloc(sizeof(Output)));
    if (!cursors || !out) {
        free(cursors);
        free(out);
        return 0;
    }
    out->length = 0;
    out->total = 0;
    out->failed = false;
    out->sink = sink;
    out->user = user;
    const uint32_t cx = chunks_x(map);
    uint8_t scratch[MAX_COLUMN_BYTES];
    // Columns go straight into the output buffer while it has room for the
    // longest one; only deep maps need the scratch copy.
    const size_t column_bytes = 8 * static_cast<size_t>(map->size_z) + 4;
    for (uint32_t y = 0; y < map->size_y && !out->failed; y++) {
        uint32_t row = (y / VXL_CHUNK_SIZE) * cx;
        for (uint32_t k = 0; k < cx; k++) {
            if (k + 1 < cx) {
                // Each column row walks every chunk's array in turn: fetch
                // the next chunk's entries while this one is encoded.
                const VxlChunkBlocks& next = map->chunks[row + k + 1];
                for (uint32_t ahead = 0; ahead < 32; ahead += 8) {
                    __builtin_prefetch(next.entries + cursors[row + k + 1] + ahead);
                }
            }
            const VxlChunkBlocks* chunk = &map->chunks[row + k];
            uint32_t cursor = cursors[row + k];
            uint32_t x_end = (k + 1) * VXL_CHUNK_SIZE < map->size_x ? (k + 1) * VXL_CHUNK_SIZE : map->size_x;
            for (uint32_t x = k * VXL_CHUNK_SIZE; x < x_end; x++) {
                if (VXL_WRITE_BUFFER - out->length >= column_bytes) {
                    out->length += encode_column(map, chunk, x, y, cursor, out->buffer + out->length);
                } else {
                    size_t n = encode_column(map, chunk, x, y, cursor, scratch);
                    output_bytes(out, scratch, n);
                }
                while (out->length >= VXL_WRITE_BUFFER / 2 && !out->failed) {
                    output_emit(out, VXL_WRITE_BUFFER / 2);
                }
            }
            cursors[row + k] = cursor;
        }
    }
    if (out->length && !out->failed) {
        output_emit(out, out->length);
    }
    size_t total = out->failed ? 0 : out->total;
    free(cursors);
    free(out);
    return total;
}

size_t vxl_write_file(const VxlMap* map, const char* path) {
    if (!map || !path || !map->solid) {
        return 0;
    }
    // Written beside the target and renamed over it once whole, so that an
    // export cut short (a full disk) leaves no half map under the name.
    FileSave save;
    if (!file_save_begin(&save, path)) {
        return 0;
    }
    // The encoder hands over 1 KiB at a time; let the C library gather them
    // into fewer system calls.
    setvbuf(save.file, nullptr, _IOFBF, 64 * 1024);
    size_t total = vxl_write(map, file_sink, save.file);
    if (total == 0) {
        file_save_abandon(&save);
        return 0;
    }
    if (!file_save_commit(&save)) {
        return 0;
    }
    return total;
}

size_t vxl_memory_bytes(const VxlMap* map) {
    if (!map || !map->solid || !map->chunks) {
        return 0;
    }
    uint32_t n = chunks_x(map) * chunks_y(map);
    size_t bytes =
        solid_words(map->size_x, map->size_y, map->size_z) * sizeof(uint32_t) + n * sizeof(VxlChunkBlocks);
    for (uint32_t i = 0; i < n; i++) {
        bytes += static_cast<size_t>(map->chunks[i].capacity) * sizeof(VxlBlockEntry);
    }
    return bytes;
}

size_t vxl_entry_count(const VxlMap* map) {
    if (!map || !map->chunks) {
        return 0;
    }
    size_t total = 0;
    uint32_t n = chunks_x(map) * chunks_y(map);
    for (uint32_t i = 0; i < n; i++) {
        total += map->chunks[i].count;
    }
    return total;
}

bool vxl_snapshot_chunk(const VxlMap* map, VxlChunkSnapshot* snapshot, uint32_t x, uint32_t y) {
    return snapshot_fill(map, snapshot, x, y, 0, true);
}

bool vxl_snapshot_region(const VxlMap* map, VxlChunkSnapshot* snapshot, uint32_t x, uint32_t y,
                         uint32_t border) {
    return snapshot_fill(map, snapshot, x, y, border, false);
}

uint32_t vxl_snapshot_get_color(const VxlChunkSnapshot* snapshot, int32_t x, int32_t y, int32_t z) {
    if (!snapshot || !snapshot->entries || static_cast<uint32_t>(x) >= snapshot->size_x ||
        static_cast<uint32_t>(y) >= snapshot->size_y || static_cast<uint32_t>(z) >= snapshot->size_z) {
        return 0;
    }
    const VxlBlockEntry* entry =
        entries_find(snapshot->entries, snapshot->entry_count,
                     vxl_key(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z)));
    return entry ? entry->color & 0xFFFFFF : 0;
}

void vxl_snapshot_free(VxlChunkSnapshot* snapshot) {
    if (!snapshot) {
        return;
    }
    free(snapshot->solid);
    free(snapshot->entries);
    memset(snapshot, 0, sizeof *snapshot);
}

bool vxl_copy_columns(const VxlMap* map, int32_t x0, int32_t y0, uint32_t w, uint32_t h, uint64_t* out) {
    if (!map || !map->solid || !out || map->size_z != 64 || w == 0 || h == 0 || w > map->size_x ||
        h > map->size_y) {
        return false;
    }
    // A 64-cell column is two consecutive little-endian words of the bit
    // array, so a run of columns of one row copies as one block of uint64.
    static_assert(std::endian::native == std::endian::little, "columns are read as little-endian uint64");
    const uint32_t sx = map->size_x, sy = map->size_y;
    // Most rectangles start inside the map: no division for those.
    const uint32_t fx = x0 >= 0 && static_cast<uint32_t>(x0) < sx ? static_cast<uint32_t>(x0) : wrap(x0, sx);
    const uint32_t fy = y0 >= 0 && static_cast<uint32_t>(y0) < sy ? static_cast<uint32_t>(y0) : wrap(y0, sy);
    const bool one_run = fx + w <= sx;
    const size_t row_words = 2 * static_cast<size_t>(sx);
    // The rows lie a whole map row apart: ask for all of them before copying
    // any. Rows advance by wrapping, not by a division per row: a snapshot is
    // a few microseconds, and dividing is a good part of that.
    if (one_run) {
        uint32_t y = fy;
        for (uint32_t r = 0; r < h; r++) {
            const char* first = reinterpret_cast<const char*>(map->solid + y * row_words + 2 * fx);
            for (uint32_t b = 0; b < 8 * w; b += 64) {
                __builtin_prefetch(first + b);
            }
            y = y + 1 == sy ? 0 : y + 1;
        }
    }
    uint32_t y = fy;
    for (uint32_t r = 0; r < h; r++) {
        uint64_t* dst = out + static_cast<size_t>(r) * w;
        const uint32_t* row = map->solid + y * row_words;
        if (one_run) {
            memcpy(dst, row + 2 * static_cast<size_t>(fx), 8 * static_cast<size_t>(w));
        } else {
            uint32_t x = fx;
            for (uint32_t c = 0; c < w; c++) {
                const uint32_t* words = row + 2 * static_cast<size_t>(x);
                dst[c] = words[0] | static_cast<uint64_t>(words[1]) << 32;
                x = x + 1 == sx ? 0 : x + 1;
            }
        }
        y = y + 1 == sy ? 0 : y + 1;
    }
    return true;
}

bool vxl_copy_chunk_entries(const VxlMap* map, uint32_t x, uint32_t y, VxlBlockEntry** entries,
                            uint32_t* count, uint32_t* capacity) {
    if (!map || !map->chunks || !entries || !count || !capacity || x >= map->size_x || y >= map->size_y) {
        return false;
    }
    const VxlChunkBlocks* chunk = chunk_of(map, x, y);
    if (chunk->count > *capacity) {
        auto* grown = static_cast<VxlBlockEntry*>(realloc(*entries, chunk->count * sizeof(VxlBlockEntry)));
        if (!grown) {
            return false;
        }
        *entries = grown;
        *capacity = chunk->count;
    }
    if (chunk->count) {
        memcpy(*entries, chunk->entries, chunk->count * sizeof(VxlBlockEntry));
    }
    *count = chunk->count;
    return true;
}

int vxl_cube_line(VxlCell start, VxlCell end, uint32_t size_x, uint32_t size_y, uint32_t size_z,
                  VxlCell* out) {
    // 64-bit arithmetic, so that coordinates far outside the map cannot
    // overflow; inside the map the values are those of 32 bits.
    const int64_t from[3] = {start.x, start.y, start.z}, to[3] = {end.x, end.y, end.z};
    const int64_t limit[3] = {size_x, size_y, size_z};
    int64_t d[3], s[3], a[3], inc[3], err[3], cell[3];
    for (int i = 0; i < 3; i++) {
        d[i] = to[i] - from[i];
        s[i] = d[i] < 0 ? -1 : 1;
        a[i] = d[i] < 0 ? -d[i] : d[i];
        cell[i] = from[i];
    }
    // The dominant axis: y beats x only when strictly longer, z only when
    // strictly longer than both.
    int dominant = a[1] > a[0] ? 1 : 0;
    if (a[2] > (a[0] > a[1] ? a[0] : a[1])) {
        dominant = 2;
    }
    for (int i = 0; i < 3; i++) {
        if (i == dominant) {
            inc[i] = 1024;
            err[i] = 512;
        } else if (d[i] != 0) {
            inc[i] = d[dominant] * 1024 / d[i];
            inc[i] = inc[i] < 0 ? -inc[i] : inc[i];
            err[i] = inc[i] >> 1;
        } else {
            inc[i] = 0x1FFFFF;
            err[i] = 0xFFFFF;
        }
        if (s[i] == 1) {
            err[i] = inc[i] - err[i];
        }
    }
    int count = 0;
    for (;;) {
        if (out) {
            out[count] = {static_cast<int32_t>(cell[0]), static_cast<int32_t>(cell[1]),
                          static_cast<int32_t>(cell[2])};
        }
        count++;
        if (count == VXL_LINE_MAX) {
            return count;
        }
        if (cell[0] == to[0] && cell[1] == to[1] && cell[2] == to[2]) {
            return count;
        }
        // Step z when its error is lowest, else x before y on a tie of theirs.
        int axis = err[2] <= (err[0] < err[1] ? err[0] : err[1]) ? 2 : (err[0] < err[1] ? 0 : 1);
        cell[axis] += s[axis];
        if (cell[axis] < 0 || cell[axis] >= limit[axis]) {
            return count; // the line would leave the map
        }
        err[axis] += inc[axis];
    }
}
