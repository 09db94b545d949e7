// The immediate-mode UI toolkit: ids, input, the command buffer, clipping,
// containers, layout and the controls. All state lives in the UiContext; the
// toolkit makes no allocation and no drawing call.
#include "microui/microui.h"

#include "shared/log.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

// A failed check is a programming error in the screen code: report the
// condition as written and stop.
[[noreturn]] static void ui_fail(const char* file, int line, const char* condition) {
    fprintf(stderr, "Fatal error: %s:%d: assertion '%s' failed\n", file, line, condition);
    // abort need not flush open streams, so the message is pushed out first.
    fflush(stderr);
    abort();
}

// Active in every build, unlike assert under NDEBUG: the stack and buffer bounds below rely on it.
// The do/while makes it a single statement after an if.
#define UI_EXPECT(x)                                                                                         \
    do {                                                                                                     \
        if (!(x)) {                                                                                          \
            ui_fail(__FILE_NAME__, __LINE__, #x);                                                            \
        }                                                                                                    \
    } while (0)

// The capacity comes from sizeof, so items must be a real array and not a pointer. The index moves
// only after val has been evaluated, which lets ui_push_id hash its id against the parent entry
// still on top.
#define UI_PUSH(stk, val)                                                                                    \
    do {                                                                                                     \
        UI_EXPECT((stk).idx < (int)(sizeof((stk).items) / sizeof(*(stk).items)));                            \
        (stk).items[(stk).idx] = (val);                                                                      \
        (stk).idx++;                                                                                         \
    } while (0)

#define UI_POP(stk)                                                                                          \
    do {                                                                                                     \
        UI_EXPECT((stk).idx > 0);                                                                            \
        (stk).idx--;                                                                                         \
    } while (0)

namespace {

// Large enough to stand for no clipping, yet small enough that x + w stays far from int overflow.
// It starts at 0, so whatever lies left of or above the origin is still cut off.
constexpr UiRect UNCLIPPED_RECT = {0, 0, 0x1000000, 0x1000000};
constexpr uint32_t FNV_OFFSET = 2166136261u;
constexpr uint32_t FNV_PRIME = 16777619u;

// Both values are non-zero because next_type 0 means that no rectangle has been set.
enum { LAYOUT_RELATIVE = 1, LAYOUT_ABSOLUTE = 2 };

// The colours are positional and must follow the UI_COLOR order. Button and base each need their
// normal, hover and focus entries side by side, since ui_draw_control_frame reaches them by adding
// 1 or 2.
const UiStyle DEFAULT_STYLE = {
    nullptr,  // font
    {68, 10}, // size
    5,        // padding
    4,        // spacing
    24,       // indent
    24,       // title height
    12,       // scrollbar size
    8,        // thumb size
    {
        {230, 230, 230, 255}, // text
        {25, 25, 25, 255},    // border
        {50, 50, 50, 255},    // window background
        {25, 25, 25, 255},    // title background
        {240, 240, 240, 255}, // title text
        {0, 0, 0, 0},         // panel background
        {75, 75, 75, 255},    // button
        {95, 95, 95, 255},    // button hover
        {115, 115, 115, 255}, // button focus
        {30, 30, 30, 255},    // base
        {35, 35, 35, 255},    // base hover
        {40, 40, 40, 255},    // base focus
        {43, 43, 43, 255},    // scroll base
        {30, 30, 30, 255},    // scroll thumb
    },
};

int imin(int a, int b) {
    return a < b ? a : b;
}
int imax(int a, int b) {
    return a > b ? a : b;
}
// When lo is above hi the result is hi, because the upper bound is applied last.
int iclamp(int x, int lo, int hi) {
    return imin(hi, imax(lo, x));
}

UiRect expand_rect(UiRect r, int n) {
    return {r.x - n, r.y - n, r.w + n * 2, r.h + n * 2};
}

// Rectangles that do not meet give a zero size, not a negative one: x ranges 0..10 and 20..25 give
// x1 = 20 and x2 = 10, which is raised to 20 for a width of 0.
UiRect intersect_rects(UiRect a, UiRect b) {
    int x1 = imax(a.x, b.x);
    int y1 = imax(a.y, b.y);
    int x2 = imin(a.x + a.w, b.x + b.w);
    int y2 = imin(a.y + a.h, b.y + b.h);
    if (x2 < x1) {
        x2 = x1;
    }
    if (y2 < y1) {
        y2 = y1;
    }
    return {x1, y1, x2 - x1, y2 - y1};
}

// The right and bottom edges are exclusive, so two rectangles side by side never both claim a
// point, and an empty one contains none.
bool rect_overlaps_vec2(UiRect r, UiVec2 p) {
    return p.x >= r.x && p.x < r.x + r.w && p.y >= r.y && p.y < r.y + r.h;
}

// Ids made from the address of the value a control edits use its low four bytes.
uint32_t address_key(const void* p) {
    // The id follows the address: a value that moves between frames becomes a different control
    // and loses its focus, and addresses a multiple of 4 GiB apart share a key.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// ---- command buffer -------------------------------------------------------
// Commands have exact byte sizes and sit at any byte offset, so their fields
// are copied in and out rather than accessed through typed pointers.

void cmd_put(UiContext* ctx, int pos, int offset, const void* src, size_t n) {
    // Does no bounds check of its own; the bytes must already have been reserved by push_command.
    memcpy(ctx->command_list.items + pos + offset, src, n);
}

template <typename T>
T cmd_get(const UiContext* ctx, int pos, int offset) {
    T value;
    memcpy(&value, ctx->command_list.items + pos + offset, sizeof value);
    return value;
}

// Reserves size bytes and writes the common header: type at offset 0, total size at offset 4, with
// the fields following from 8. The size includes the header, so it is also the distance to the
// next command. Returns an offset, which later serves as a jump target.
int push_command(UiContext* ctx, int type, int size) {
    UI_EXPECT(ctx->command_list.idx + size < MU_COMMANDLIST_SIZE);
    int pos = ctx->command_list.idx;
    cmd_put(ctx, pos, 0, &type, 4);
    cmd_put(ctx, pos, 4, &size, 4);
    ctx->command_list.idx += size;
    return pos;
}

// The target sits at offset 8. Roots push their jumps with target 0 and have set_jump fill it in
// once the real one is known.
int push_jump(UiContext* ctx, int dst) {
    int pos = push_command(ctx, UI_COMMAND_JUMP, UI_JUMP_COMMAND_SIZE);
    cmd_put(ctx, pos, 8, &dst, 4);
    return pos;
}

void set_jump(UiContext* ctx, int pos, int dst) {
    cmd_put(ctx, pos, 8, &dst, 4);
}

// ---- pools ------------------------------------------------------------------

int pool_get(const UiPoolItem* items, int len, UiId id) {
    for (int i = 0; i < len; i++) {
        if (items[i].id == id) {
            return i;
        }
    }
    return -1;
}

// Takes the entry used least recently; entries used in this frame are not free.
int pool_init(UiContext* ctx, UiPoolItem* items, int len, UiId id) {
    int n = -1;
    // Starting from the current frame with a strict comparison skips entries already used in it:
    // in frame 7, entries last used in 7, 3 and 5 yield the second. Before the first ui_begin the
    // frame is 0, no zeroed entry counts as older, and the check below stops the program.
    int f = ctx->frame;
    for (int i = 0; i < len; i++) {
        if (items[i].last_update < f) {
            f = items[i].last_update;
            n = i;
        }
    }
    UI_EXPECT(n > -1);
    items[n].id = id;
    items[n].last_update = ctx->frame;
    return n;
}

// ---- layout -----------------------------------------------------------------

UiLayout* get_layout(UiContext* ctx) {
    UI_EXPECT((ctx->layout_stack).idx > 0);
    return &ctx->layout_stack.items[ctx->layout_stack.idx - 1];
}

// The scroll moves the layout's origin, so controls need no knowledge of scrolling. The extent
// starts far below any real coordinate so that the first item sets it. The push must come before
// ui_layout_row, which works on the top layout.
void push_layout(UiContext* ctx, UiRect body, UiVec2 scroll) {
    UiLayout layout;
    memset(&layout, 0, sizeof layout);
    layout.body = {body.x - scroll.x, body.y - scroll.y, body.w, body.h};
    layout.max = {-0x1000000, -0x1000000};
    UI_PUSH(ctx->layout_stack, layout);
    const int width = 0;
    ui_layout_row(ctx, 1, &width, 0);
}

// ---- containers -------------------------------------------------------------

void pop_container(UiContext* ctx) {
    UiContainer* cnt = ui_get_current_container(ctx);
    UiLayout* layout = get_layout(ctx);
    // Measured before the layout is popped, for next frame's scrollbars and auto-sizing. Both
    // terms carry the same scroll shift, so it cancels out: an origin of 100 scrolled by 20 is 80,
    // and a right edge at 280 gives 200 at any scroll.
    cnt->content_size.x = layout->max.x - layout->body.x;
    cnt->content_size.y = layout->max.y - layout->body.y;
    UI_POP(ctx->container_stack);
    UI_POP(ctx->layout_stack);
    ui_pop_id(ctx);
}

// Tells whether the innermost root being built is the one under the mouse. A panel has no jump of
// its own, so the walk passes through it to its window; a window begun inside another does not
// count the outer one as its own.
bool in_hover_root(UiContext* ctx) {
    for (int i = ctx->container_stack.idx - 1; i >= 0; i--) {
        const UiContainer* c = ctx->container_stack.items[i];
        if (c == ctx->hover_root) {
            return true;
        }
        // Only root containers have a head jump; the walk stops at the first.
        if (c->head >= 0) {
            break;
        }
    }
    return false;
}

void begin_root_container(UiContext* ctx, UiContainer* cnt) {
    UI_PUSH(ctx->container_stack, cnt);
    UI_PUSH(ctx->root_list, cnt);
    cnt->head = push_jump(ctx, 0);
    // Among the roots under the mouse the one with the highest z-index wins. That is known only
    // when all have begun, so the result goes into next_hover_root and takes effect at the next
    // ui_begin.
    if (rect_overlaps_vec2(cnt->rect, ctx->mouse_pos) &&
        (!ctx->next_hover_root || cnt->zindex > ctx->next_hover_root->zindex)) {
        ctx->next_hover_root = cnt;
    }
    // Windows draw over anything, so their clipping starts from the whole screen.
    UI_PUSH(ctx->clip_stack, UNCLIPPED_RECT);
}

// The tail jump goes in right after the content, and the head is then pointed past it. The clip
// popped here is the unclipped one that begin_root_container pushed.
void end_root_container(UiContext* ctx) {
    UiContainer* cnt = ui_get_current_container(ctx);
    cnt->tail = push_jump(ctx, 0);
    // Until ui_end links the roots in z order, a walk skips this container.
    set_jump(ctx, cnt->head, ctx->command_list.idx);
    ui_pop_clip_rect(ctx);
    pop_container(ctx);
}

// One scrollbar; the vertical call passes the fields as written, the
// horizontal one swaps x with y and w with h through the member pointers.
void scrollbar(UiContext* ctx, UiContainer* cnt, UiRect* b, UiVec2 cs, const char* idname, int UiVec2::*y,
               int UiRect::*rx, int UiRect::*ry, int UiRect::*rw, int UiRect::*rh) {
    // The example numbers below use content 400 high in a body 100 high, so maxscroll is 300.
    // Content that fits has no bar and its scroll goes back to 0.
    int maxscroll = cs.*y - b->*rh;
    if (maxscroll > 0 && b->*rh > 0) {
        UiRect base = *b;
        // The bar lies just past the body's edge, in the strip that scrollbars took off the body
        // before this call.
        base.*rx = b->*rx + b->*rw;
        base.*rw = ctx->style->scrollbar_size;
        UiId id = ui_get_id(ctx, idname, static_cast<int>(strlen(idname)));
        ui_update_control(ctx, id, base, 0);
        if (ctx->focus == id && (ctx->mouse_down & UI_MOUSE_LEFT)) {
            // Pointer travel is scaled from track to content: 10 pixels on a track of 100 scroll
            // content of 400 by 40. The product is made in 64 bits so that long content cannot
            // overflow it.
            cnt->scroll.*y += static_cast<int>(static_cast<int64_t>(ctx->mouse_delta.*y) * cs.*y / base.*rh);
        }
        // Also brings back into range the wheel movement that ui_end added without a limit.
        cnt->scroll.*y = iclamp(cnt->scroll.*y, 0, maxscroll);

        ctx->draw_frame(ctx, base, UI_COLOR_SCROLLBASE);
        UiRect thumb = base;
        // The thumb covers the visible share of the track, 100 * 100 / 400 = 25, but is no smaller
        // than thumb_size. It moves over what is left: at scroll 150 its offset is 150 * 75 / 300
        // = 37.
        thumb.*rh =
            imax(ctx->style->thumb_size, static_cast<int>(static_cast<int64_t>(base.*rh) * b->*rh / cs.*y));
        thumb.*ry +=
            static_cast<int>(static_cast<int64_t>(cnt->scroll.*y) * (base.*rh - thumb.*rh) / maxscroll);
        ctx->draw_frame(ctx, thumb, UI_COLOR_SCROLLTHUMB);

        // An outer container runs this before the panels inside it, so the innermost scrollable
        // one under the mouse is left as the target.
        if (ui_mouse_over(ctx, *b)) {
            ctx->scroll_target = cnt;
        }
    } else {
        cnt->scroll.*y = 0;
    }
}

void scrollbars(UiContext* ctx, UiContainer* cnt, UiRect* body) {
    int sz = ctx->style->scrollbar_size;
    UiVec2 cs = cnt->content_size;
    // The layout is inset by the padding on both sides, so the content needs that much more room
    // than was measured.
    cs.x += ctx->style->padding * 2;
    cs.y += ctx->style->padding * 2;
    // Popped again below: this clip covers the body before it is narrowed, so the bars still fall
    // inside it.
    ui_push_clip_rect(ctx, *body);
    // Make room for the bars, judged by last frame's body.
    if (cs.y > cnt->body.h) {
        body->w -= sz;
    }
    if (cs.x > cnt->body.w) {
        body->h -= sz;
    }
    scrollbar(ctx, cnt, body, cs, "!scrollbary", &UiVec2::y, &UiRect::x, &UiRect::y, &UiRect::w, &UiRect::h);
    scrollbar(ctx, cnt, body, cs, "!scrollbarx", &UiVec2::x, &UiRect::y, &UiRect::x, &UiRect::h, &UiRect::w);
    ui_pop_clip_rect(ctx);
}

// Tests of the form ~opt & FLAG are true when the flag is not set. The body is stored after the
// bars have narrowed it, because the callers clip the content to cnt->body.
void push_container_body(UiContext* ctx, UiContainer* cnt, UiRect body, int opt) {
    if (~opt & UI_OPT_NOSCROLL) {
        scrollbars(ctx, cnt, &body);
    }
    push_layout(ctx, expand_rect(body, -ctx->style->padding), cnt->scroll);
    cnt->body = body;
}

void draw_frame_default(UiContext* ctx, UiRect rect, int colorid) {
    // A frame wholly outside the clip rectangle (border included) emits
    // nothing; skipping it early keeps long scrolled lists cheap.
    if (ui_check_clip(ctx, expand_rect(rect, 1)) == UI_CLIP_ALL) {
        return;
    }
    ui_draw_rect(ctx, rect, ctx->style->colors[colorid]);
    if (colorid == UI_COLOR_SCROLLBASE || colorid == UI_COLOR_SCROLLTHUMB || colorid == UI_COLOR_TITLEBG) {
        return;
    }
    // A border colour with alpha 0 turns borders off. The box is drawn one pixel outside the fill,
    // which is why the clip test above uses the enlarged rectangle.
    if (ctx->style->colors[UI_COLOR_BORDER].a) {
        ui_draw_box(ctx, expand_rect(rect, 1), ctx->style->colors[UI_COLOR_BORDER]);
    }
}

// Slider and number switch to typing on a shift-click; while typing they are
// a text box over the context's number-edit text. Returns true while typing;
// *changed tells that a typed value was just stored.
bool number_textbox(UiContext* ctx, float* value, UiRect r, UiId id, bool* changed) {
    *changed = false;
    // The edit starts from three significant digits, so 0.12345 appears as 0.123. This same press
    // gives the control focus inside ui_textbox_raw, so the test for lost focus does not end the
    // edit at once.
    if ((ctx->mouse_pressed & UI_MOUSE_LEFT) && (ctx->key_down & UI_KEY_SHIFT) && ctx->hover == id) {
        ctx->number_edit = id;
        snprintf(ctx->number_edit_buf, sizeof ctx->number_edit_buf, "%.3g", static_cast<double>(*value));
    }
    if (ctx->number_edit == id) {
        int res = ui_textbox_raw(ctx, ctx->number_edit_buf, sizeof ctx->number_edit_buf, id, r, 0);
        // Return and loss of focus both commit. Control then falls through to return false, so the
        // caller draws its normal control in the same frame.
        if ((res & UI_RES_SUBMIT) || ctx->focus != id) {
            // The typed value is kept even outside a slider's range; text that
            // holds no finite number leaves the value as it was.
            char* end = nullptr;
            double typed = strtod(ctx->number_edit_buf, &end);
            // The end pointer catches text with no number in front; "12abc" still stores 12. The
            // finite test is made on the float because 1e39 fits a double but not a float.
            if (end != ctx->number_edit_buf && std::isfinite(static_cast<float>(typed))) {
                float v = static_cast<float>(typed);
                *changed = v != *value;
                *value = v;
            } else {
                log_warn("ignoring typed value \"%s\": not a number", ctx->number_edit_buf);
            }
            ctx->number_edit = 0;
        } else {
            return true;
        }
    }
    return false;
}

// Thumb offset within the free track; the value may lie outside the range
// (typed in) or the range may be empty, and the thumb stays on the track.
int slider_offset(float value, float low, float high, int track) {
    float range = high - low;
    // An empty range gives 0 instead of a division by zero, and the negated test below also sends
    // NaN to 0. Value 15 in 10..20 on a track of 60 gives 30.
    float t = range != 0.0f ? (value - low) / range : 0.0f;
    if (!(t > 0.0f)) {
        t = 0.0f;
    }
    if (t > 1.0f) {
        t = 1.0f;
    }
    return static_cast<int>(static_cast<float>(track) * t);
}

} // namespace

static_assert(std::is_trivially_copyable_v<UiContext>, "the context is zeroed and copied as plain bytes");

UiRect ui_rect(int x, int y, int w, int h) {
    return {x, y, w, h};
}

// Components are expected in 0..255. The casts keep the low eight bits, so 256 becomes 0 and is
// not clamped.
UiColor ui_color(int r, int g, int b, int a) {
    return {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
            static_cast<uint8_t>(a)};
}

// Clears everything, so the text_width and text_height callbacks must be set after this call;
// ui_begin checks for them. The style pointer refers to this very context, so a byte copy of the
// context keeps using the original's style until it is pointed elsewhere.
void ui_init(UiContext* ctx) {
    memset(ctx, 0, sizeof *ctx);
    ctx->draw_frame = draw_frame_default;
    ctx->style_value = DEFAULT_STYLE;
    ctx->style = &ctx->style_value;
}

void ui_begin(UiContext* ctx) {
    UI_EXPECT(ctx->text_width && ctx->text_height);
    ctx->command_list.idx = 0;
    ctx->root_list.idx = 0;
    ctx->scroll_target = nullptr;
    // The hover root was found during the previous frame, since which root is on top is known only
    // after all have begun. The delta below likewise measures from the position saved by the last
    // ui_end.
    ctx->hover_root = ctx->next_hover_root;
    ctx->next_hover_root = nullptr;
    ctx->mouse_delta.x = ctx->mouse_pos.x - ctx->last_mouse_pos.x;
    ctx->mouse_delta.y = ctx->mouse_pos.y - ctx->last_mouse_pos.y;
    ctx->frame++;
}

void ui_end(UiContext* ctx) {
    // Each begin or push needs its matching end or pop within the frame. ui_begin does not reset
    // these stacks, so an entry left over would carry into the next frame.
    UI_EXPECT(ctx->container_stack.idx == 0);
    UI_EXPECT(ctx->clip_stack.idx == 0);
    UI_EXPECT(ctx->id_stack.idx == 0);
    UI_EXPECT(ctx->layout_stack.idx == 0);

    if (ctx->scroll_target) {
        ctx->scroll_target->scroll.x += ctx->scroll_delta.x;
        ctx->scroll_target->scroll.y += ctx->scroll_delta.y;
    }

    // A control confirms its focus through ui_update_control in each frame it is built. If the
    // focused one was not built, its focus ends here.
    if (!ctx->updated_focus) {
        ctx->focus = 0;
    }
    ctx->updated_focus = false;

    // A press into a window behind others raises it.
    if (ctx->mouse_pressed && ctx->next_hover_root && ctx->next_hover_root->zindex < ctx->last_zindex &&
        ctx->next_hover_root->zindex >= 0) {
        ui_bring_to_front(ctx, ctx->next_hover_root);
    }

    // These hold events for a single frame and are dropped here, so input belongs between ui_end
    // and the next ui_begin. mouse_down and key_down describe held state and stay until released.
    ctx->key_pressed = 0;
    ctx->input_text[0] = '\0';
    ctx->mouse_pressed = 0;
    ctx->scroll_delta = {0, 0};
    ctx->last_mouse_pos = ctx->mouse_pos;

    // Insertion sort by z-index (at most 32 roots; stable, no allocation).
    int n = ctx->root_list.idx;
    UiContainer** roots = ctx->root_list.items;
    for (int i = 1; i < n; i++) {
        UiContainer* c = roots[i];
        int j = i - 1;
        while (j >= 0 && roots[j]->zindex > c->zindex) {
            roots[j + 1] = roots[j];
            j--;
        }
        roots[j + 1] = c;
    }

    // Chain the roots back to front: the buffer's first command (the head
    // jump of the first container begun) enters the lowest, each tail jumps
    // into the next, the last tail jumps to the end of the buffer.
    for (int i = 0; i < n; i++) {
        // With A begun first at z 2 and B at z 1, the jump at offset 0 enters B, B's tail enters
        // A, and A's tail goes to the end. Targets skip the head jumps, whose own targets lead
        // past the content.
        UiContainer* cnt = roots[i];
        int body = cnt->head + UI_JUMP_COMMAND_SIZE;
        if (i == 0) {
            set_jump(ctx, 0, body);
        } else {
            set_jump(ctx, roots[i - 1]->tail, body);
        }
        if (i == n - 1) {
            set_jump(ctx, cnt->tail, ctx->command_list.idx);
        }
    }
}

// Setting updated_focus keeps ui_end from dropping a focus given to a control that was already
// built, or not built at all, in this frame.
void ui_set_focus(UiContext* ctx, UiId id) {
    ctx->focus = id;
    ctx->updated_focus = true;
}

UiId ui_get_id(UiContext* ctx, const void* data, int size) {
    int idx = ctx->id_stack.idx;
    // An FNV-1a hash that continues from the id on top of the stack, so the same label in two
    // windows gives two ids. The same label twice in one scope gives the same id, and the two
    // controls then share hover and focus.
    uint32_t h = idx > 0 ? ctx->id_stack.items[idx - 1] : FNV_OFFSET;
    const auto* p = static_cast<const uint8_t*>(data);
    for (int i = 0; i < size; i++) {
        h = (h ^ p[i]) * FNV_PRIME;
    }
    ctx->last_id = h;
    return h;
}

void ui_push_id(UiContext* ctx, const void* data, int size) {
    UI_PUSH(ctx->id_stack, ui_get_id(ctx, data, size));
}

void ui_pop_id(UiContext* ctx) {
    UI_POP(ctx->id_stack);
}

// Intersecting with the current rectangle means a nested clip can only shrink. A clip must already
// be in place, which is why a root pushes its first one directly.
void ui_push_clip_rect(UiContext* ctx, UiRect rect) {
    UiRect last = ui_get_clip_rect(ctx);
    UI_PUSH(ctx->clip_stack, intersect_rects(rect, last));
}

void ui_pop_clip_rect(UiContext* ctx) {
    UI_POP(ctx->clip_stack);
}

UiRect ui_get_clip_rect(UiContext* ctx) {
    UI_EXPECT(ctx->clip_stack.idx > 0);
    return ctx->clip_stack.items[ctx->clip_stack.idx - 1];
}

// Rectangles that only touch count as fully clipped. Drawing code tests the result as a plain
// condition, so UI_CLIP_NONE has to stay zero.
int ui_check_clip(UiContext* ctx, UiRect r) {
    UiRect cr = ui_get_clip_rect(ctx);
    if (r.x >= cr.x + cr.w || r.x + r.w <= cr.x || r.y >= cr.y + cr.h || r.y + r.h <= cr.y) {
        return UI_CLIP_ALL;
    }
    if (r.x >= cr.x && r.x + r.w <= cr.x + cr.w && r.y >= cr.y && r.y + r.h <= cr.y + cr.h) {
        return UI_CLIP_NONE;
    }
    return UI_CLIP_PART;
}

UiContainer* ui_get_current_container(UiContext* ctx) {
    UI_EXPECT(ctx->container_stack.idx > 0);
    return ctx->container_stack.items[ctx->container_stack.idx - 1];
}

// Finds a container by id or, unless opt has UI_OPT_CLOSED, takes the least recently used slot and
// clears it, which forgets the previous owner's position and scroll. The pool entry and the
// container share an index.
UiContainer* ui_get_container(UiContext* ctx, UiId id, int opt) {
    int idx = pool_get(ctx->container_pool, MU_CONTAINERPOOL_SIZE, id);
    if (idx >= 0) {
        // A closed container looked up with UI_OPT_CLOSED is not refreshed, so its slot ages and
        // can be reused.
        if (ctx->containers[idx].open || (~opt & UI_OPT_CLOSED)) {
            ctx->container_pool[idx].last_update = ctx->frame;
        }
        return &ctx->containers[idx];
    }
    if (opt & UI_OPT_CLOSED) {
        return nullptr;
    }
    idx = pool_init(ctx, ctx->container_pool, MU_CONTAINERPOOL_SIZE, id);
    UiContainer* cnt = &ctx->containers[idx];
    memset(cnt, 0, sizeof *cnt);
    cnt->head = cnt->tail = -1;
    cnt->open = true;
    ui_bring_to_front(ctx, cnt);
    return cnt;
}

UiContainer* ui_get_container(UiContext* ctx, const char* name) {
    UiId id = ui_get_id(ctx, name, static_cast<int>(strlen(name)));
    return ui_get_container(ctx, id, 0);
}

void ui_bring_to_front(UiContext* ctx, UiContainer* cnt) {
    cnt->zindex = ++ctx->last_zindex;
}

// ---- input ------------------------------------------------------------------

void ui_input_mousemove(UiContext* ctx, int x, int y) {
    ctx->mouse_pos = {x, y};
}

void ui_input_mousedown(UiContext* ctx, int x, int y, int btn) {
    ui_input_mousemove(ctx, x, y);
    ctx->mouse_down |= btn;
    // mouse_pressed survives a release and is cleared only by ui_end, so a press and release that
    // both arrive between two frames are still seen.
    ctx->mouse_pressed |= btn;
}

void ui_input_mouseup(UiContext* ctx, int x, int y, int btn) {
    ui_input_mousemove(ctx, x, y);
    ctx->mouse_down &= ~btn;
}

// Movement adds up over several events until ui_end applies the sum.
void ui_input_scroll(UiContext* ctx, int x, int y) {
    ctx->scroll_delta.x += x;
    ctx->scroll_delta.y += y;
}

void ui_input_keydown(UiContext* ctx, int key) {
    ctx->key_pressed |= key;
    ctx->key_down |= key;
}

void ui_input_keyup(UiContext* ctx, int key) {
    ctx->key_down &= ~key;
}

void ui_input_text(UiContext* ctx, const char* text) {
    int len = static_cast<int>(strnlen(ctx->input_text, sizeof ctx->input_text - 1));
    int size = static_cast<int>(strlen(text));
    int room = static_cast<int>(sizeof ctx->input_text) - 1 - len;
    int n = size;
    if (n > room) {
        // Typing faster than a frame can hold is the user's doing, not a
        // programming error: keep whole characters that fit, drop the rest.
        n = room;
        // text[n] is the first byte to be dropped. If it is a UTF-8 continuation byte (10xxxxxx)
        // the cut lies inside a character: with one byte of room and a two-byte character, n steps
        // back from 1 to 0.
        while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) {
            n--;
        }
        log_warn("typed text beyond %d bytes in one frame dropped (%d bytes)",
                 static_cast<int>(sizeof ctx->input_text) - 1, size - n);
    }
    memcpy(ctx->input_text + len, text, static_cast<size_t>(n));
    ctx->input_text[len + n] = '\0';
}

// ---- commands -----------------------------------------------------------------

bool ui_next_command(UiContext* ctx, int* pos, UiCommand* cmd) {
    int end = ctx->command_list.idx;
    // Every jump either moves forward or is one of at most two per root, so a
    // sound chain ends within a bounded number of jumps; a broken one stops.
    int jumps = 0;
    while (*pos >= 0 && *pos + 8 <= end) {
        int p = *pos;
        int type = cmd_get<int>(ctx, p, 0);
        int size = cmd_get<int>(ctx, p, 4);
        // A size below the header's 8 bytes could leave the walk in place forever, and one past
        // the end would read bytes that were not written in this frame.
        if (size < 8 || p + size > end) {
            return false;
        }
        if (type == UI_COMMAND_JUMP) {
            int dst = cmd_get<int>(ctx, p, 8);
            if (dst < 0 || dst > end || ++jumps > 2 * MU_ROOTLIST_SIZE + 2) {
                return false;
            }
            *pos = dst;
            continue;
        }
        // Fields that the command type does not use read as zero.
        memset(cmd, 0, sizeof *cmd);
        cmd->type = type;
        cmd->size = size;
        switch (type) {
        case UI_COMMAND_CLIP:
            cmd->rect = cmd_get<UiRect>(ctx, p, 8);
            break;
        case UI_COMMAND_RECT:
            cmd->rect = cmd_get<UiRect>(ctx, p, 8);
            cmd->color = cmd_get<UiColor>(ctx, p, 24);
            break;
        case UI_COMMAND_TEXT:
            cmd->font = cmd_get<UiFont>(ctx, p, 8);
            cmd->pos = cmd_get<UiVec2>(ctx, p, 16);
            cmd->color = cmd_get<UiColor>(ctx, p, 24);
            // Points into the command buffer and is not a copy, so the text lasts only until a
            // later frame overwrites the buffer.
            cmd->text = ctx->command_list.items + p + UI_TEXT_COMMAND_SIZE;
            break;
        case UI_COMMAND_ICON:
            cmd->rect = cmd_get<UiRect>(ctx, p, 8);
            cmd->icon = cmd_get<int>(ctx, p, 24);
            cmd->color = cmd_get<UiColor>(ctx, p, 28);
            break;
        default:
            break;
        }
        *pos = p + size;
        return true;
    }
    return false;
}

// Records a clip change for whoever draws the buffer; the toolkit's own clip stack is not touched.
void ui_set_clip(UiContext* ctx, UiRect rect) {
    int pos = push_command(ctx, UI_COMMAND_CLIP, UI_CLIP_COMMAND_SIZE);
    cmd_put(ctx, pos, 8, &rect, sizeof rect);
}

void ui_draw_rect(UiContext* ctx, UiRect rect, UiColor color) {
    // The rectangle itself is cut to the clip, so no clip command is needed, and nothing is
    // recorded when no part is left.
    rect = intersect_rects(rect, ui_get_clip_rect(ctx));
    if (rect.w > 0 && rect.h > 0) {
        int pos = push_command(ctx, UI_COMMAND_RECT, UI_RECT_COMMAND_SIZE);
        cmd_put(ctx, pos, 8, &rect, sizeof rect);
        cmd_put(ctx, pos, 24, &color, sizeof color);
    }
}

// The horizontal edges leave out both end pixels, which belong to the vertical ones. Each corner
// is thus drawn once and a translucent colour does not darken there.
void ui_draw_box(UiContext* ctx, UiRect rect, UiColor color) {
    ui_draw_rect(ctx, {rect.x + 1, rect.y, rect.w - 2, 1}, color);
    ui_draw_rect(ctx, {rect.x + 1, rect.y + rect.h - 1, rect.w - 2, 1}, color);
    ui_draw_rect(ctx, {rect.x, rect.y, 1, rect.h}, color);
    ui_draw_rect(ctx, {rect.x + rect.w - 1, rect.y, 1, rect.h}, color);
}

void ui_draw_text(UiContext* ctx, UiFont font, const char* str, int len, UiVec2 pos, UiColor color) {
    if (len < 0) {
        len = static_cast<int>(strlen(str));
    }
    if (len == 0) {
        return; // nothing to show (empty labels, blank lines of wrapped text)
    }
    UiRect rect = {pos.x, pos.y, ctx->text_width(font, str, len), ctx->text_height(font)};
    int clipped = ui_check_clip(ctx, rect);
    if (clipped == UI_CLIP_ALL) {
        return;
    }
    if (clipped == UI_CLIP_PART) {
        // Text cannot be cut by changing its rectangle, so a partly hidden string is placed
        // between two clip commands. The second returns to no clipping, the state that commands
        // without their own clip rely on.
        ui_set_clip(ctx, ui_get_clip_rect(ctx));
    }
    // The size varies with the string, which is stored behind the fixed fields with a closing zero
    // byte. The string is copied, so the caller may reuse its buffer at once.
    int at = push_command(ctx, UI_COMMAND_TEXT, UI_TEXT_COMMAND_SIZE + len + 1);
    cmd_put(ctx, at, 8, &font, sizeof font);
    cmd_put(ctx, at, 16, &pos, sizeof pos);
    cmd_put(ctx, at, 24, &color, sizeof color);
    cmd_put(ctx, at, UI_TEXT_COMMAND_SIZE, str, static_cast<size_t>(len));
    ctx->command_list.items[at + UI_TEXT_COMMAND_SIZE + len] = '\0';
    if (clipped) {
        ui_set_clip(ctx, UNCLIPPED_RECT);
    }
}

void ui_draw_icon(UiContext* ctx, int id, UiRect rect, UiColor color) {
    int clipped = ui_check_clip(ctx, rect);
    if (clipped == UI_CLIP_ALL) {
        return;
    }
    if (clipped == UI_CLIP_PART) {
        ui_set_clip(ctx, ui_get_clip_rect(ctx));
    }
    int pos = push_command(ctx, UI_COMMAND_ICON, UI_ICON_COMMAND_SIZE);
    cmd_put(ctx, pos, 8, &rect, sizeof rect);
    cmd_put(ctx, pos, 24, &id, 4);
    cmd_put(ctx, pos, 28, &color, sizeof color);
    if (clipped) {
        ui_set_clip(ctx, UNCLIPPED_RECT);
    }
}

// ---- layout -----------------------------------------------------------------

void ui_layout_row(UiContext* ctx, int items, const int* widths, int height) {
    UiLayout* layout = get_layout(ctx);
    // The widths array holds one row; a longer row would read past it.
    UI_EXPECT(items <= MU_MAX_WIDTHS);
    if (widths && items > 0) {
        memcpy(layout->widths, widths, static_cast<size_t>(items) * sizeof widths[0]);
    }
    layout->items = items;
    layout->position = {layout->indent, layout->next_row};
    layout->size.y = height;
    layout->item_index = 0;
}

void ui_layout_width(UiContext* ctx, int width) {
    get_layout(ctx)->size.x = width;
}

void ui_layout_height(UiContext* ctx, int height) {
    get_layout(ctx)->size.y = height;
}

// The column takes one cell of the current layout as its body, so rows inside it wrap
// independently of the parent's row.
void ui_layout_begin_column(UiContext* ctx) {
    push_layout(ctx, ui_layout_next(ctx), {0, 0});
}

void ui_layout_end_column(UiContext* ctx) {
    UiLayout* b = get_layout(ctx);
    UiLayout column = *b;
    UI_POP(ctx->layout_stack);
    UiLayout* a = get_layout(ctx);
    // Position and next_row are relative to each layout's body and must be converted: next_row 40
    // in a column at y 50 is 80 for a parent at y 10. The extents are screen coordinates already
    // and compare directly.
    a->position.x = imax(a->position.x, column.position.x + column.body.x - a->body.x);
    a->next_row = imax(a->next_row, column.next_row + column.body.y - a->body.y);
    a->max.x = imax(a->max.x, column.max.x);
    a->max.y = imax(a->max.y, column.max.y);
}

// Applies to the next ui_layout_next only and does not advance the row. A relative rectangle is
// offset by the body and counts towards the content size; an absolute one is returned as given and
// does not.
void ui_layout_set_next(UiContext* ctx, UiRect r, bool relative) {
    UiLayout* layout = get_layout(ctx);
    layout->next = r;
    layout->next_type = relative ? LAYOUT_RELATIVE : LAYOUT_ABSOLUTE;
}

UiRect ui_layout_next(UiContext* ctx) {
    UiLayout* layout = get_layout(ctx);
    const UiStyle* style = ctx->style;
    UiRect res;

    if (layout->next_type) {
        int type = layout->next_type;
        layout->next_type = 0;
        res = layout->next;
        if (type == LAYOUT_ABSOLUTE) {
            ctx->last_rect = res;
            return res;
        }
    } else {
        if (layout->item_index == layout->items) {
            ui_layout_row(ctx, layout->items, nullptr, layout->size.y);
        }
        res.x = layout->position.x;
        res.y = layout->position.y;
        res.w = layout->items > 0 ? layout->widths[layout->item_index] : layout->size.x;
        res.h = layout->size.y;
        // Zero asks for the default: with the default style 68 + 2 * 5 = 78 wide and 10 + 2 * 5 =
        // 20 high.
        if (res.w == 0) {
            res.w = style->size.x + style->padding * 2;
        }
        if (res.h == 0) {
            res.h = style->size.y + style->padding * 2;
        }
        // Negative sizes count back from the far edge, with -1 filling up to it: in a body 200
        // wide at x = 40 the result is -1 + 200 - 40 + 1 = 160, and -11 leaves 10 pixels free.
        if (res.w < 0) {
            res.w += layout->body.w - res.x + 1;
        }
        if (res.h < 0) {
            res.h += layout->body.h - res.y + 1;
        }
        layout->item_index++;
        layout->position.x += res.w + style->spacing;
        layout->next_row = imax(layout->next_row, res.y + res.h + style->spacing);
    }

    // Up to here the rectangle was relative to the body, whose origin already includes the scroll.
    // From here on it is in screen coordinates, like the extent it updates.
    res.x += layout->body.x;
    res.y += layout->body.y;
    layout->max.x = imax(layout->max.x, res.x + res.w);
    layout->max.y = imax(layout->max.y, res.y + res.h);
    ctx->last_rect = res;
    return res;
}

// ---- controls -----------------------------------------------------------------

void ui_draw_control_frame(UiContext* ctx, UiId id, UiRect rect, int colorid, int opt) {
    if (opt & UI_OPT_NOFRAME) {
        return;
    }
    // Focus wins over hover. colorid must be the normal colour of a group of three, or the offset
    // lands on an unrelated entry.
    colorid += (ctx->focus == id) ? 2 : (ctx->hover == id) ? 1 : 0;
    ctx->draw_frame(ctx, rect, colorid);
}

void ui_draw_control_text(UiContext* ctx, const char* str, UiRect rect, int colorid, int opt) {
    // Text is clipped to its rectangle, so nothing shows when that is hidden.
    if (ui_check_clip(ctx, rect) == UI_CLIP_ALL) {
        return;
    }
    UiFont font = ctx->style->font;
    int tw = ctx->text_width(font, str, -1);
    ui_push_clip_rect(ctx, rect);
    UiVec2 pos;
    pos.y = rect.y + (rect.h - ctx->text_height(font)) / 2;
    if (opt & UI_OPT_ALIGNCENTER) {
        pos.x = rect.x + (rect.w - tw) / 2;
    } else if (opt & UI_OPT_ALIGNRIGHT) {
        pos.x = rect.x + rect.w - tw - ctx->style->padding;
    } else {
        pos.x = rect.x + ctx->style->padding;
    }
    ui_draw_text(ctx, font, str, -1, pos, ctx->style->colors[colorid]);
    ui_pop_clip_rect(ctx);
}

// The clip test keeps a control that is scrolled out of view from reacting, and the root test one
// that is covered by another window.
bool ui_mouse_over(UiContext* ctx, UiRect rect) {
    return rect_overlaps_vec2(rect, ctx->mouse_pos) &&
           rect_overlaps_vec2(ui_get_clip_rect(ctx), ctx->mouse_pos) && in_hover_root(ctx);
}

void ui_update_control(UiContext* ctx, UiId id, UiRect rect, int opt) {
    if (ctx->focus == id) {
        ctx->updated_focus = true;
    }
    if (opt & UI_OPT_NOINTERACT) {
        return;
    }
    bool over = ui_mouse_over(ctx, rect);
    // Hover is gained only while no button is held, so dragging a held button onto a control does
    // not activate it.
    if (over && !ctx->mouse_down) {
        ctx->hover = id;
    }
    if (ctx->focus == id) {
        // Focus ends on a press elsewhere, or on release unless UI_OPT_HOLDFOCUS is set, as text
        // boxes do to stay focused while typing.
        if (ctx->mouse_pressed && !over) {
            ui_set_focus(ctx, 0);
        }
        if (!ctx->mouse_down && (~opt & UI_OPT_HOLDFOCUS)) {
            ui_set_focus(ctx, 0);
        }
    }
    // A press turns hover into focus. Callers therefore detect a click after this call, by testing
    // mouse_pressed together with focus.
    if (ctx->hover == id) {
        if (ctx->mouse_pressed) {
            ui_set_focus(ctx, id);
        } else if (!over) {
            ctx->hover = 0;
        }
    }
}

// Wraps at spaces and newlines, taking one layout cell per line in a column of its own. A newline
// at the very end adds a blank line.
void ui_text(UiContext* ctx, const char* text) {
    UiFont font = ctx->style->font;
    UiColor color = ctx->style->colors[UI_COLOR_TEXT];
    ui_layout_begin_column(ctx);
    const int width = -1;
    ui_layout_row(ctx, 1, &width, ctx->text_height(font));
    const char* p = text;
    for (;;) {
        UiRect r = ui_layout_next(ctx);
        const char* line = p;
        const char* line_end = p;
        int w = 0;
        while (*p && *p != '\n') {
            const char* word = p;
            while (*p && *p != ' ' && *p != '\n') {
                p++;
            }
            int ww = ctx->text_width(font, word, static_cast<int>(p - word));
            // A line always takes at least one word, however long.
            if (line_end != line && w + ww > r.w) {
                p = word;
                break;
            }
            w += ww;
            // Set before the space is counted, so spaces at the end of a line are not drawn.
            line_end = p;
            if (*p == ' ') {
                w += ctx->text_width(font, " ", 1);
                p++;
            }
        }
        ui_draw_text(ctx, font, line, static_cast<int>(line_end - line), {r.x, r.y}, color);
        if (*p == '\0') {
            break;
        }
        if (*p == '\n') {
            p++;
        }
    }
    ui_layout_end_column(ctx);
}

void ui_label(UiContext* ctx, const char* text) {
    ui_draw_control_text(ctx, text, ui_layout_next(ctx), UI_COLOR_TEXT, 0);
}

int ui_button(UiContext* ctx, const char* label, int icon, int opt) {
    int res = 0;
    bool has_label = label && label[0];
    // Without a label the icon number makes the id, so two such buttons with the same icon in one
    // scope need a ui_push_id around them to stay distinct.
    UiId id = has_label ? ui_get_id(ctx, label, static_cast<int>(strlen(label))) : ui_get_id(ctx, &icon, 4);
    UiRect r = ui_layout_next(ctx);
    ui_update_control(ctx, id, r, opt);
    // Reports on the press, not on the release.
    if ((ctx->mouse_pressed & UI_MOUSE_LEFT) && ctx->focus == id) {
        res |= UI_RES_SUBMIT;
    }
    ui_draw_control_frame(ctx, id, r, UI_COLOR_BUTTON, opt);
    if (has_label) {
        ui_draw_control_text(ctx, label, r, UI_COLOR_TEXT, opt);
    }
    if (icon) {
        ui_draw_icon(ctx, icon, r, ctx->style->colors[UI_COLOR_TEXT]);
    }
    return res;
}

int ui_checkbox(UiContext* ctx, const char* label, int* state) {
    int res = 0;
    uint32_t key = address_key(state);
    UiId id = ui_get_id(ctx, &key, 4);
    UiRect r = ui_layout_next(ctx);
    UiRect box = {r.x, r.y, r.h, r.h};
    // The whole row is the click area, label included, though only the square box is framed.
    ui_update_control(ctx, id, r, 0);
    if ((ctx->mouse_pressed & UI_MOUSE_LEFT) && ctx->focus == id) {
        res |= UI_RES_CHANGE;
        *state = !*state;
    }
    ui_draw_control_frame(ctx, id, box, UI_COLOR_BASE, 0);
    if (*state) {
        ui_draw_icon(ctx, UI_ICON_CHECK, box, ctx->style->colors[UI_COLOR_TEXT]);
    }
    if (label && label[0]) {
        ui_draw_control_text(ctx, label, {r.x + box.w, r.y, r.w - box.w, r.h}, UI_COLOR_TEXT, 0);
    }
    return res;
}

// Edits at the end of the text only; there is no movable caret. The id is passed in so that
// number_textbox can turn a slider or number into a text box without its focus changing hands.
int ui_textbox_raw(UiContext* ctx, char* buf, int bufsz, UiId id, UiRect r, int opt) {
    int res = 0;
    if (bufsz <= 0) {
        return 0;
    }
    ui_update_control(ctx, id, r, opt | UI_OPT_HOLDFOCUS);

    if (ctx->focus == id) {
        // At most bufsz - 1 bytes are text. Writing the terminator here makes the string functions
        // below work even on a buffer that came without one.
        int len = static_cast<int>(strnlen(buf, static_cast<size_t>(bufsz - 1)));
        buf[len] = '\0';
        int n = imin(bufsz - len - 1, static_cast<int>(strlen(ctx->input_text)));
        // Never cut a multi-byte character in two.
        while (n > 0 && (static_cast<uint8_t>(ctx->input_text[n]) & 0xC0) == 0x80) {
            n--;
        }
        if (n > 0) {
            memcpy(buf + len, ctx->input_text, static_cast<size_t>(n));
            len += n;
            buf[len] = '\0';
            res |= UI_RES_CHANGE;
        }
        // Runs after the insertion, so text and a backspace arriving in one frame remove the last
        // character just typed.
        if ((ctx->key_pressed & UI_KEY_BACKSPACE) && len > 0) {
            // Step back over UTF-8 continuation bytes to remove a whole character.
            len--;
            while (len > 0 && (static_cast<uint8_t>(buf[len]) & 0xC0) == 0x80) {
                len--;
            }
            buf[len] = '\0';
            res |= UI_RES_CHANGE;
        }
        if (ctx->key_pressed & UI_KEY_RETURN) {
            // Focus is gone before the drawing below, so the box already appears without its caret
            // in this frame.
            ui_set_focus(ctx, 0);
            res |= UI_RES_SUBMIT;
        }
    }

    ui_draw_control_frame(ctx, id, r, UI_COLOR_BASE, opt);
    if (ctx->focus == id) {
        UiColor color = ctx->style->colors[UI_COLOR_TEXT];
        UiFont font = ctx->style->font;
        int textw = ctx->text_width(font, buf, -1);
        int texth = ctx->text_height(font);
        // Right-aligned once the text is wider than the box, so the caret stays visible.
        int ofx = r.w - ctx->style->padding - textw - 1;
        // In a box 100 wide with padding 5, text 120 wide gives an offset of 100 - 5 - 120 - 1 =
        // -26, and the caret lands at 94. Short text takes the padding as its offset.
        int textx = r.x + imin(ofx, ctx->style->padding);
        int texty = r.y + (r.h - texth) / 2;
        ui_push_clip_rect(ctx, r);
        ui_draw_text(ctx, font, buf, -1, {textx, texty}, color);
        ui_draw_rect(ctx, {textx + textw, texty, 1, texth}, color);
        ui_pop_clip_rect(ctx);
    } else {
        ui_draw_control_text(ctx, buf, r, UI_COLOR_TEXT, opt);
    }
    return res;
}

int ui_textbox(UiContext* ctx, char* buf, int bufsz, int opt) {
    uint32_t key = address_key(buf);
    UiId id = ui_get_id(ctx, &key, 4);
    UiRect r = ui_layout_next(ctx);
    return ui_textbox_raw(ctx, buf, bufsz, id, r, opt);
}

int ui_slider(UiContext* ctx, float* value, float low, float high, const char* fmt, int opt) {
    int res = 0;
    float last = *value;
    uint32_t key = address_key(value);
    UiId id = ui_get_id(ctx, &key, 4);
    UiRect base = ui_layout_next(ctx);

    bool typed = false;
    // While typing, the text box has already been drawn and handles the input, so the slider part
    // is skipped and no change is reported until the value is committed.
    if (number_textbox(ctx, value, base, id, &typed)) {
        return res;
    }
    if (typed) {
        res |= UI_RES_CHANGE;
    }

    ui_update_control(ctx, id, base, opt);
    // mouse_pressed is included so that a click released before this frame still moves the value.
    // The width test prevents a division by zero.
    if (ctx->focus == id && ((ctx->mouse_down | ctx->mouse_pressed) & UI_MOUSE_LEFT) && base.w > 0) {
        float v =
            low + static_cast<float>(ctx->mouse_pos.x - base.x) * (high - low) / static_cast<float>(base.w);
        // On a base 200 wide starting at x = 100, the mouse at 150 in a range of 0..10 gives 2.5.
        // Dragging past either end stays at the limit, unlike a typed value.
        v = v < low ? low : v > high ? high : v;
        *value = v;
        if (v != last) {
            res |= UI_RES_CHANGE;
        }
    }

    ui_draw_control_frame(ctx, id, base, UI_COLOR_BASE, opt);
    int w = ctx->style->thumb_size;
    // The track is shorter than the base by the thumb's width, so the thumb ends flush with the
    // right edge.
    int x = slider_offset(*value, low, high, base.w - w);
    ui_draw_control_frame(ctx, id, {base.x + x, base.y, w, base.h}, UI_COLOR_BUTTON, opt);
    if (fmt && fmt[0]) {
        char buf[MU_MAX_FMT + 1];
        // fmt gets a single double, so it must hold one floating-point conversion; longer output
        // is cut to the buffer.
        snprintf(buf, sizeof buf, fmt, static_cast<double>(*value));
        ui_draw_control_text(ctx, buf, base, UI_COLOR_TEXT, opt | UI_OPT_ALIGNCENTER);
    }
    return res;
}

int ui_number(UiContext* ctx, float* value, float step, const char* fmt, int opt) {
    int res = 0;
    float last = *value;
    uint32_t key = address_key(value);
    UiId id = ui_get_id(ctx, &key, 4);
    UiRect base = ui_layout_next(ctx);

    bool typed = false;
    if (number_textbox(ctx, value, base, id, &typed)) {
        return res;
    }

    ui_update_control(ctx, id, base, opt);
    // Each pixel of horizontal drag adds one step, with no lower or upper limit.
    if (ctx->focus == id && (ctx->mouse_down & UI_MOUSE_LEFT)) {
        *value += static_cast<float>(ctx->mouse_delta.x) * step;
    }
    // Compared with the value on entry, so a number committed by number_textbox above is reported
    // as well.
    if (*value != last) {
        res |= UI_RES_CHANGE;
    }

    ui_draw_control_frame(ctx, id, base, UI_COLOR_BASE, opt);
    if (fmt && fmt[0]) {
        char buf[MU_MAX_FMT + 1];
        snprintf(buf, sizeof buf, fmt, static_cast<double>(*value));
        ui_draw_control_text(ctx, buf, base, UI_COLOR_TEXT, opt);
    }
    return res;
}

// Stores only collapsed headers, so a new one starts expanded. One that is not built for a while
// can lose its pool entry to another and then shows expanded again.
int ui_header(UiContext* ctx, const char* label) {
    UiId id = ui_get_id(ctx, label, static_cast<int>(strlen(label)));
    int idx = pool_get(ctx->treenode_pool, MU_TREENODEPOOL_SIZE, id);
    const int width = -1;
    ui_layout_row(ctx, 1, &width, 0);

    // A header is collapsed while its id is in the pool.
    bool collapsed = idx >= 0;
    // Taken before the click is handled: the icon and the return value keep the old state for this
    // frame and the toggle shows in the next.
    bool expanded = !collapsed;
    UiRect r = ui_layout_next(ctx);
    ui_update_control(ctx, id, r, 0);
    if ((ctx->mouse_pressed & UI_MOUSE_LEFT) && ctx->focus == id) {
        collapsed = !collapsed;
    }
    if (idx >= 0) {
        if (collapsed) {
            ctx->treenode_pool[idx].last_update = ctx->frame;
        } else {
            // Zeroing last_update makes the entry the oldest, so it is among the first to be
            // reused.
            ctx->treenode_pool[idx] = {0, 0};
        }
    } else if (collapsed) {
        pool_init(ctx, ctx->treenode_pool, MU_TREENODEPOOL_SIZE, id);
    }

    ui_draw_control_frame(ctx, id, r, UI_COLOR_BUTTON, 0);
    ui_draw_icon(ctx, expanded ? UI_ICON_EXPANDED : UI_ICON_COLLAPSED, {r.x, r.y, r.h, r.h},
                 ctx->style->colors[UI_COLOR_TEXT]);
    // ui_draw_control_text adds the padding again, so the label starts exactly where the square
    // icon ends.
    r.x += r.h - ctx->style->padding;
    r.w -= r.h - ctx->style->padding;
    ui_draw_control_text(ctx, label, r, UI_COLOR_TEXT, 0);
    return expanded ? UI_RES_ACTIVE : 0;
}

// ---- windows, popups, panels ----------------------------------------------------

int ui_begin_window(UiContext* ctx, const char* title, UiRect rect, int opt) {
    UiId id = ui_get_id(ctx, title, static_cast<int>(strlen(title)));
    UiContainer* cnt = ui_get_container(ctx, id, opt);
    if (!cnt || !cnt->open) {
        return 0;
    }
    UI_PUSH(ctx->id_stack, id);

    // The caller's rectangle is used only the first time; after that the container keeps its own,
    // as changed by dragging and auto-sizing.
    if (cnt->rect.w == 0) {
        cnt->rect = rect;
    }
    begin_root_container(ctx, cnt);
    UiRect body = cnt->rect;
    rect = cnt->rect;

    if (~opt & UI_OPT_NOFRAME) {
        ctx->draw_frame(ctx, rect, UI_COLOR_WINDOWBG);
    }

    if (~opt & UI_OPT_NOTITLE) {
        UiRect tr = rect;
        tr.h = ctx->style->title_height;
        ctx->draw_frame(ctx, tr, UI_COLOR_TITLEBG);

        UiId title_id = ui_get_id(ctx, "!title", 6);
        ui_update_control(ctx, title_id, tr, opt);
        ui_draw_control_text(ctx, title, tr, UI_COLOR_TITLETEXT, opt);
        // Only the stored rectangle moves. This frame goes on with the copies taken above, so the
        // window appears at its new place in the next one.
        if (title_id == ctx->focus && (ctx->mouse_down & UI_MOUSE_LEFT)) {
            cnt->rect.x += ctx->mouse_delta.x;
            cnt->rect.y += ctx->mouse_delta.y;
        }
        body.y += tr.h;
        body.h -= tr.h;

        if (~opt & UI_OPT_NOCLOSE) {
            UiId close_id = ui_get_id(ctx, "!close", 6);
            UiRect r = {tr.x + tr.w - tr.h, tr.y, tr.h, tr.h};
            ui_draw_icon(ctx, UI_ICON_CLOSE, r, ctx->style->colors[UI_COLOR_TITLETEXT]);
            // Must follow the title's update: the button lies on the title bar, and the later call
            // takes the hover over from it, so a press there closes the window and does not drag
            // it.
            ui_update_control(ctx, close_id, r, opt);
            if ((ctx->mouse_pressed & UI_MOUSE_LEFT) && close_id == ctx->focus) {
                // The window is still built and reported active in this frame; the next
                // ui_begin_window returns 0.
                cnt->open = false;
            }
        }
    }

    push_container_body(ctx, cnt, body, opt);

    // Auto-size: fit what was laid out last frame.
    if (opt & UI_OPT_AUTOSIZE) {
        // The difference between window and layout size is the frame around the content. A window
        // 200 wide with a layout of 190 and content of 150 becomes 150 + 10 = 160.
        UiRect r = get_layout(ctx)->body;
        cnt->rect.w = cnt->content_size.x + (cnt->rect.w - r.w);
        cnt->rect.h = cnt->content_size.y + (cnt->rect.h - r.h);
    }

    // A popup closes on any press outside it.
    if ((opt & UI_OPT_POPUP) && ctx->mouse_pressed && ctx->hover_root != cnt) {
        cnt->open = false;
    }

    ui_push_clip_rect(ctx, cnt->body);
    return UI_RES_ACTIVE;
}

// Pops the body clip that ui_begin_window pushed last, then closes the root, which removes the
// unclipped entry below it.
void ui_end_window(UiContext* ctx) {
    ui_pop_clip_rect(ctx);
    end_root_container(ctx);
}

// The name is hashed with the current id stack, so this must be called in the same id scope as the
// matching ui_begin_popup.
void ui_open_popup(UiContext* ctx, const char* name) {
    UiContainer* cnt = ui_get_container(ctx, name);
    // The press that opens a popup must not close it again.
    ctx->hover_root = ctx->next_hover_root = cnt;
    // The width of 1 is deliberately not 0, since ui_begin_window would replace a zero-width
    // rectangle with the empty one that ui_begin_popup passes. Auto-sizing then grows it from the
    // mouse position.
    cnt->rect = {ctx->mouse_pos.x, ctx->mouse_pos.y, 1, 1};
    cnt->open = true;
    ui_bring_to_front(ctx, cnt);
}

// UI_OPT_CLOSED makes the lookup return null until ui_open_popup has created the container, so a
// popup that was never opened takes no pool slot.
int ui_begin_popup(UiContext* ctx, const char* name) {
    int opt =
        UI_OPT_POPUP | UI_OPT_AUTOSIZE | UI_OPT_NORESIZE | UI_OPT_NOSCROLL | UI_OPT_NOTITLE | UI_OPT_CLOSED;
    return ui_begin_window(ctx, name, {0, 0, 0, 0}, opt);
}

void ui_end_popup(UiContext* ctx) {
    ui_end_window(ctx);
}

void ui_begin_panel(UiContext* ctx, const char* name, int opt) {
    ui_push_id(ctx, name, static_cast<int>(strlen(name)));
    // last_id is still the panel's own id because ui_push_id has just computed it; another id made
    // in between would select the wrong container.
    UiContainer* cnt = ui_get_container(ctx, ctx->last_id, 0);
    cnt->head = cnt->tail = -1; // not a root: no jumps of its own
    cnt->rect = ui_layout_next(ctx);
    if (~opt & UI_OPT_NOFRAME) {
        ctx->draw_frame(ctx, cnt->rect, UI_COLOR_PANELBG);
    }
    UI_PUSH(ctx->container_stack, cnt);
    push_container_body(ctx, cnt, cnt->rect, opt);
    // Intersected with the parent's clip, so a panel partly scrolled out of its window stays cut
    // off there.
    ui_push_clip_rect(ctx, cnt->body);
}

// Leaves the parent's layout on top again and stores the content size that the panel's scrollbars
// use next frame.
void ui_end_panel(UiContext* ctx) {
    ui_pop_clip_rect(ctx);
    pop_container(ctx);
}
