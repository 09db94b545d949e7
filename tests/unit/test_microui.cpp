// The UI toolkit driven frame by frame with fed input: layout arithmetic, the
// command stream, z-order and the jump chain, focus, popups, text entry,
// number typing, scrolling, dragging and the pool limits.
#include "microui/microui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline bool operator==(UiRect a, UiRect b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}
inline std::ostream& operator<<(std::ostream& os, UiRect r) {
    return os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

namespace {

// Every character is 8 pixels wide and 10 high, so rectangles can be worked by hand.
int text_width(UiFont, const char* text, int len) {
    return 8 * (len < 0 ? static_cast<int>(strlen(text)) : len);
}
int text_height(UiFont) {
    return 10;
}

struct Cmd {
    int type;
    UiRect rect;
    UiColor color;
    UiVec2 pos;
    std::string text;
    int icon;
};

class Ui : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx = std::make_unique<UiContext>();
        ui_init(ctx.get());
        ctx->text_width = text_width;
        ctx->text_height = text_height;
    }

    void frame(const std::function<void(UiContext*)>& draw) {
        ui_begin(ctx.get());
        draw(ctx.get());
        ui_end(ctx.get());
    }

    std::vector<Cmd> commands() {
        std::vector<Cmd> out;
        int pos = 0;
        UiCommand c;
        while (ui_next_command(ctx.get(), &pos, &c)) {
            out.push_back({c.type, c.rect, c.color, c.pos, c.text ? c.text : "", c.icon});
        }
        return out;
    }

    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const Cmd& c : commands()) {
            if (c.type == UI_COMMAND_TEXT) {
                out.push_back(c.text);
            }
        }
        return out;
    }

    // A press lands on the control that was hovered in the frame before, and
    // hovering needs the window under the mouse a frame earlier still; each
    // step is one frame, as with a real mouse.
    void click(int x, int y, const std::function<void(UiContext*)>& draw) {
        ui_input_mousemove(ctx.get(), x, y);
        frame(draw);
        frame(draw);
        ui_input_mousedown(ctx.get(), x, y, UI_MOUSE_LEFT);
        frame(draw);
        ui_input_mouseup(ctx.get(), x, y, UI_MOUSE_LEFT);
        frame(draw);
    }

    std::unique_ptr<UiContext> ctx;
};

constexpr int BARE = UI_OPT_NOTITLE | UI_OPT_NOSCROLL | UI_OPT_NOFRAME;

TEST_F(Ui, IdsAreFnv1aFromTheTopOfTheIdStack) {
    frame([](UiContext* c) {
        EXPECT_EQ(ui_get_id(c, "a", 1), 0xe40c292cu); // FNV-1a of "a"
        EXPECT_EQ(c->last_id, 0xe40c292cu);
        ui_push_id(c, "a", 1);
        // Continues the hash from the pushed id: the same as hashing "ab".
        EXPECT_EQ(ui_get_id(c, "b", 1), 0x4d2505cau);
        ui_pop_id(c);
    });
}

// A 410-wide bare window at (10, 20) has a layout body of 400 at (15, 25).
TEST_F(Ui, LayoutRowsWidthsColumnsAndForcedPlacement) {
    struct Case {
        const char* name;
        std::function<void(UiContext*, std::vector<UiRect>&)> lay;
        std::vector<UiRect> want;
    };
    auto next = [](UiContext* c, std::vector<UiRect>& out, int n) {
        for (int i = 0; i < n; i++) {
            out.push_back(ui_layout_next(c));
        }
    };
    const std::vector<Case> cases = {
        {"fixed and fill: -1 ends at the body's right edge",
         [&](UiContext* c, std::vector<UiRect>& out) {
             int w[] = {100, -1};
             ui_layout_row(c, 2, w, 30);
             next(c, out, 2);
         },
         {{15, 25, 100, 30}, {119, 25, 296, 30}}},
        {"zero width and height take the style size plus padding",
         [&](UiContext* c, std::vector<UiRect>& out) {
             int w[] = {0};
             ui_layout_row(c, 1, w, 0);
             next(c, out, 1);
         },
         {{15, 25, 78, 20}}},
        {"negative width leaves that much room; a full row starts the next",
         [&](UiContext* c, std::vector<UiRect>& out) {
             int w[] = {-300, -1};
             ui_layout_row(c, 2, w, 10);
             next(c, out, 3);
         },
         {{15, 25, 101, 10}, {120, 25, 295, 10}, {15, 39, 101, 10}}},
        {"rows of different heights stack by the tallest",
         [&](UiContext* c, std::vector<UiRect>& out) {
             int w[] = {50, 50};
             ui_layout_row(c, 2, w, 10);
             next(c, out, 1);
             ui_layout_height(c, 40);
             next(c, out, 1);
             ui_layout_row(c, 1, w, 10);
             next(c, out, 1);
         },
         {{15, 25, 50, 10}, {69, 25, 50, 40}, {15, 69, 50, 10}}},
        {"a column folds its extent back into the parent row",
         [&](UiContext* c, std::vector<UiRect>& out) {
             int w[] = {100, 60};
             ui_layout_row(c, 2, w, 0);
             ui_layout_begin_column(c);
             int inner[] = {30};
             ui_layout_row(c, 1, inner, 10);
             next(c, out, 3); // three stacked items inside the 100-wide cell
             ui_layout_end_column(c);
             next(c, out, 1); // the second cell sits right of the column
             int one[] = {10};
             ui_layout_row(c, 1, one, 10);
             next(c, out, 1); // and the next row starts below the column
         },
         {{15, 25, 30, 10}, {15, 39, 30, 10}, {15, 53, 30, 10}, {119, 25, 60, 20}, {15, 67, 10, 10}}},
        {"set_next: absolute as given, relative to the body, neither moves the cursor",
         [&](UiContext* c, std::vector<UiRect>& out) {
             int w[] = {40};
             ui_layout_row(c, 1, w, 10);
             ui_layout_set_next(c, ui_rect(1, 2, 3, 4), false);
             next(c, out, 1);
             ui_layout_set_next(c, ui_rect(1, 2, 3, 4), true);
             next(c, out, 2);
         },
         {{1, 2, 3, 4}, {16, 27, 3, 4}, {15, 25, 40, 10}}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        std::vector<UiRect> got;
        frame([&](UiContext* c) {
            ASSERT_TRUE(ui_begin_window(c, "L", ui_rect(10, 20, 410, 300), BARE));
            tc.lay(c, got);
            ui_end_window(c);
        });
        ASSERT_EQ(got.size(), tc.want.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i], tc.want[i]) << "item " << i;
        }
    }
}

// Hand-worked: window "W" at (10, 20, 200, 150), title 24, padding 5, border
// drawn one pixel outside every frame but title and scrollbars; text 8 x 10.
TEST_F(Ui, SmallWindowCommandStream) {
    int check = 1;
    float value = 0.5f;
    auto draw = [&](UiContext* c) {
        ASSERT_TRUE(ui_begin_window(c, "W", ui_rect(10, 20, 200, 150), 0));
        int w[] = {-1};
        ui_layout_row(c, 1, w, 0);
        ui_button(c, "Go", 0, UI_OPT_ALIGNCENTER);
        ui_checkbox(c, "On", &check);
        ui_slider(c, &value, 0.0f, 1.0f, "%.2f", 0);
        ui_end_window(c);
    };
    // The first frame judges scrollbars by an empty last body; from the
    // second on the window is settled.
    frame(draw);
    frame(draw);

    const UiColor text = {230, 230, 230, 255}, border = {25, 25, 25, 255}, title = {240, 240, 240, 255};
    const UiColor button = {75, 75, 75, 255}, base = {30, 30, 30, 255};
    struct Want {
        int type;
        UiRect rect;
        UiColor color;
        const char* text;
        int icon;
    };
    const std::vector<Want> want = {
        {UI_COMMAND_RECT, {10, 20, 200, 150}, {50, 50, 50, 255}, nullptr, 0}, // window
        {UI_COMMAND_RECT, {10, 19, 200, 1}, border, nullptr, 0},
        {UI_COMMAND_RECT, {10, 170, 200, 1}, border, nullptr, 0},
        {UI_COMMAND_RECT, {9, 19, 1, 152}, border, nullptr, 0},
        {UI_COMMAND_RECT, {210, 19, 1, 152}, border, nullptr, 0},
        {UI_COMMAND_RECT, {10, 20, 200, 24}, {25, 25, 25, 255}, nullptr, 0}, // title bar, no border
        {UI_COMMAND_TEXT, {15, 27, 0, 0}, title, "W", 0},
        {UI_COMMAND_ICON, {186, 20, 24, 24}, title, nullptr, UI_ICON_CLOSE},
        {UI_COMMAND_RECT, {15, 49, 190, 20}, button, nullptr, 0}, // button
        {UI_COMMAND_RECT, {15, 48, 190, 1}, border, nullptr, 0},
        {UI_COMMAND_RECT, {15, 69, 190, 1}, border, nullptr, 0},
        {UI_COMMAND_RECT, {14, 48, 1, 22}, border, nullptr, 0},
        {UI_COMMAND_RECT, {205, 48, 1, 22}, border, nullptr, 0},
        {UI_COMMAND_TEXT, {102, 54, 0, 0}, text, "Go", 0},
        {UI_COMMAND_RECT, {15, 73, 20, 20}, base, nullptr, 0}, // check box
        {UI_COMMAND_RECT, {15, 72, 20, 1}, border, nullptr, 0},
        {UI_COMMAND_RECT, {15, 93, 20, 1}, border, nullptr, 0},
        {UI_COMMAND_RECT, {14, 72, 1, 22}, border, nullptr, 0},
        {UI_COMMAND_RECT, {35, 72, 1, 22}, border, nullptr, 0},
        {UI_COMMAND_ICON, {15, 73, 20, 20}, text, nullptr, UI_ICON_CHECK},
        {UI_COMMAND_TEXT, {40, 78, 0, 0}, text, "On", 0},
        {UI_COMMAND_RECT, {15, 97, 190, 20}, base, nullptr, 0}, // slider track
        {UI_COMMAND_RECT, {15, 96, 190, 1}, border, nullptr, 0},
        {UI_COMMAND_RECT, {15, 117, 190, 1}, border, nullptr, 0},
        {UI_COMMAND_RECT, {14, 96, 1, 22}, border, nullptr, 0},
        {UI_COMMAND_RECT, {205, 96, 1, 22}, border, nullptr, 0},
        {UI_COMMAND_RECT, {106, 97, 8, 20}, button, nullptr, 0}, // thumb at (190 - 8) / 2
        {UI_COMMAND_RECT, {106, 96, 8, 1}, border, nullptr, 0},
        {UI_COMMAND_RECT, {106, 117, 8, 1}, border, nullptr, 0},
        {UI_COMMAND_RECT, {105, 96, 1, 22}, border, nullptr, 0},
        {UI_COMMAND_RECT, {114, 96, 1, 22}, border, nullptr, 0},
        {UI_COMMAND_TEXT, {94, 102, 0, 0}, text, "0.50", 0}, // centred
    };
    std::vector<Cmd> got = commands();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE("command " + std::to_string(i));
        const Want& w = want[i];
        const Cmd& g = got[i];
        EXPECT_EQ(g.type, w.type);
        if (w.type == UI_COMMAND_TEXT) {
            EXPECT_EQ(g.pos.x, w.rect.x);
            EXPECT_EQ(g.pos.y, w.rect.y);
            EXPECT_EQ(g.text, w.text);
        } else {
            EXPECT_EQ(g.rect, w.rect);
        }
        if (w.type == UI_COMMAND_ICON) {
            EXPECT_EQ(g.icon, w.icon);
        }
        EXPECT_EQ(memcmp(&g.color, &w.color, sizeof w.color), 0)
            << int(g.color.r) << "," << int(g.color.g) << "," << int(g.color.b) << "," << int(g.color.a);
    }

    // The raw buffer: a head jump into the window, exact command sizes, and a
    // tail jump to the end.
    auto word = [&](int at) {
        int v;
        memcpy(&v, ctx->command_list.items + at, 4);
        return v;
    };
    EXPECT_EQ(word(0), UI_COMMAND_JUMP);
    EXPECT_EQ(word(4), 12);
    EXPECT_EQ(word(8), 12);
    EXPECT_EQ(word(12), UI_COMMAND_RECT);
    EXPECT_EQ(word(16), 28);
    int pos = 12;
    std::vector<int> sizes;
    while (word(pos) != UI_COMMAND_JUMP) {
        sizes.push_back(word(pos + 4));
        pos += word(pos + 4);
    }
    EXPECT_EQ(sizes[6], 28 + 1 + 1); // "W" and its terminator
    EXPECT_EQ(sizes[7], 32);         // icon
    EXPECT_EQ(word(pos + 4), 12);
    EXPECT_EQ(word(pos + 8), ctx->command_list.idx);
    EXPECT_EQ(pos + 12, ctx->command_list.idx);
}

TEST_F(Ui, ClipRectangleDecidesWhatIsEmitted) {
    frame([&](UiContext* c) {
        ASSERT_TRUE(ui_begin_window(c, "C", ui_rect(0, 0, 100, 100), BARE));
        ui_push_clip_rect(c, ui_rect(10, 10, 50, 50));
        EXPECT_EQ(ui_check_clip(c, ui_rect(20, 20, 10, 10)), UI_CLIP_NONE);
        EXPECT_EQ(ui_check_clip(c, ui_rect(55, 20, 10, 10)), UI_CLIP_PART);
        EXPECT_EQ(ui_check_clip(c, ui_rect(60, 20, 10, 10)), UI_CLIP_ALL); // touching the edge only
        EXPECT_EQ(ui_check_clip(c, ui_rect(0, 0, 10, 100)), UI_CLIP_ALL);
        ui_push_clip_rect(c, ui_rect(0, 0, 20, 20)); // intersected with the one below
        EXPECT_EQ(ui_get_clip_rect(c), ui_rect(10, 10, 10, 10));
        ui_pop_clip_rect(c);
        ui_draw_rect(c, ui_rect(0, 0, 20, 15), ui_color(1, 2, 3, 4));             // cut to the clip
        ui_draw_rect(c, ui_rect(70, 70, 5, 5), ui_color(1, 2, 3, 4));             // outside: nothing
        ui_draw_text(c, nullptr, "abcdefgh", -1, {50, 20}, ui_color(9, 9, 9, 9)); // partly: clip around it
        ui_draw_text(c, nullptr, "x", -1, {0, 0}, ui_color(9, 9, 9, 9));          // outside: nothing
        ui_draw_icon(c, 7, ui_rect(20, 20, 5, 5), ui_color(9, 9, 9, 9));          // inside: no clip commands
        ui_pop_clip_rect(c);
        ui_end_window(c);
    });
    std::vector<Cmd> got = commands();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].type, UI_COMMAND_RECT);
    EXPECT_EQ(got[0].rect, ui_rect(10, 10, 10, 5));
    EXPECT_EQ(got[1].type, UI_COMMAND_CLIP);
    EXPECT_EQ(got[1].rect, ui_rect(10, 10, 50, 50));
    EXPECT_EQ(got[2].type, UI_COMMAND_TEXT);
    EXPECT_EQ(got[2].text, "abcdefgh");
    EXPECT_EQ(got[3].type, UI_COMMAND_CLIP);
    EXPECT_EQ(got[3].rect, ui_rect(0, 0, 16777216, 16777216));
    EXPECT_EQ(got[4].type, UI_COMMAND_ICON);
    EXPECT_EQ(got[4].icon, 7);
}

TEST_F(Ui, WindowsDrawInZOrderAndAPressRaisesTheBackOne) {
    bool a_first = true;
    auto draw = [&](UiContext* c) {
        for (int i = 0; i < 2; i++) {
            bool a = (i == 0) == a_first;
            ASSERT_TRUE(ui_begin_window(c, a ? "A" : "B",
                                        a ? ui_rect(0, 0, 100, 100) : ui_rect(50, 50, 100, 100),
                                        UI_OPT_NOSCROLL | UI_OPT_NOCLOSE));
            ui_end_window(c);
        }
    };
    frame(draw); // A is created first, so B is in front
    EXPECT_EQ(texts(), (std::vector<std::string>{"A", "B"}));
    a_first = false; // begin order no longer matches z order
    frame(draw);
    EXPECT_EQ(texts(), (std::vector<std::string>{"A", "B"}));

    // A press into A where B does not cover it brings A to the front by the
    // end of that same frame.
    ui_input_mousemove(ctx.get(), 20, 60);
    frame(draw);
    ui_input_mousedown(ctx.get(), 20, 60, UI_MOUSE_LEFT);
    frame(draw);
    EXPECT_EQ(texts(), (std::vector<std::string>{"B", "A"}));
    EXPECT_GT(ui_get_container(ctx.get(), "A")->zindex, ui_get_container(ctx.get(), "B")->zindex);

    // Only the top window under the mouse takes the hover: the overlap belongs to A now.
    ui_input_mouseup(ctx.get(), 20, 60, UI_MOUSE_LEFT);
    ui_input_mousemove(ctx.get(), 75, 75);
    frame(draw);
    frame(draw);
    EXPECT_EQ(ctx->hover_root, ui_get_container(ctx.get(), "A"));
}

TEST_F(Ui, PopupOpensAtTheMouseAndClosesOnAPressOutside) {
    bool popup_drawn = false;
    UiContainer* pop = nullptr;
    UiContainer* main = nullptr;
    // As the screens do it: the popup is opened and begun in the same id scope.
    auto draw = [&](UiContext* c) {
        ASSERT_TRUE(ui_begin_window(c, "Main", ui_rect(0, 0, 300, 300), UI_OPT_NOSCROLL));
        main = ui_get_current_container(c);
        if (ui_button(c, "Open", 0, 0) & UI_RES_SUBMIT) {
            ui_open_popup(c, "Pop");
        }
        popup_drawn = false;
        if (ui_begin_popup(c, "Pop")) {
            popup_drawn = true;
            pop = ui_get_current_container(c);
            ui_label(c, "inside");
            ui_end_popup(c);
        }
        ui_end_window(c);
    };
    frame(draw);
    EXPECT_FALSE(popup_drawn); // starts closed
    // The button is the first cell: (5, 29, 78, 20).
    ui_input_mousemove(ctx.get(), 20, 35);
    frame(draw);
    ui_input_mousedown(ctx.get(), 20, 35, UI_MOUSE_LEFT);
    frame(draw);
    EXPECT_TRUE(popup_drawn); // the opening press does not close it
    ASSERT_TRUE(pop);
    EXPECT_EQ(pop->rect.x, 20);
    EXPECT_EQ(pop->rect.y, 35);
    ui_input_mouseup(ctx.get(), 20, 35, UI_MOUSE_LEFT);
    frame(draw);
    frame(draw);
    EXPECT_TRUE(popup_drawn);
    EXPECT_EQ(pop->rect.x, 20);
    // Auto-size: a label cell (78 x 20) plus padding.
    EXPECT_EQ(pop->rect.w, 88);
    EXPECT_EQ(pop->rect.h, 30);
    EXPECT_GT(pop->zindex, main->zindex);

    // A press inside keeps it; a press outside closes it within that frame.
    ui_input_mousedown(ctx.get(), 30, 45, UI_MOUSE_LEFT);
    frame(draw);
    ui_input_mouseup(ctx.get(), 30, 45, UI_MOUSE_LEFT);
    EXPECT_TRUE(pop->open);
    ui_input_mousemove(ctx.get(), 250, 250);
    frame(draw);
    ui_input_mousedown(ctx.get(), 250, 250, UI_MOUSE_LEFT);
    frame(draw);
    EXPECT_FALSE(pop->open);
    ui_input_mouseup(ctx.get(), 250, 250, UI_MOUSE_LEFT);
    frame(draw);
    EXPECT_FALSE(popup_drawn);
}

TEST_F(Ui, TextBoxTakesWhatFitsAndBackspaceRemovesWholeCharacters) {
    char buf[8] = "";
    int res = 0;
    int width = -1;
    auto draw = [&](UiContext* c) {
        ASSERT_TRUE(ui_begin_window(c, "T", ui_rect(0, 0, 300, 100), BARE));
        ui_layout_row(c, 1, &width, 0);
        res = ui_textbox(c, buf, sizeof buf, 0);
        ui_end_window(c);
    };
    click(20, 10, draw); // the box is (5, 5, 290, 20); it keeps focus after the release
    ui_input_text(ctx.get(), "abcdefghij");
    frame(draw);
    EXPECT_STREQ(buf, "abcdefg"); // size 8: seven characters and the terminator
    EXPECT_EQ(res, UI_RES_CHANGE);

    ui_input_keydown(ctx.get(), UI_KEY_BACKSPACE);
    frame(draw);
    ui_input_keyup(ctx.get(), UI_KEY_BACKSPACE);
    EXPECT_STREQ(buf, "abcdef");

    strcpy(buf, "a\xc3\xa9"); // "aé": the é is two bytes
    ui_input_keydown(ctx.get(), UI_KEY_BACKSPACE);
    frame(draw);
    ui_input_keyup(ctx.get(), UI_KEY_BACKSPACE);
    EXPECT_STREQ(buf, "a");

    // A multi-byte character that does not fit whole is not cut in half.
    strcpy(buf, "abcdef");
    ui_input_text(ctx.get(), "\xc3\xa9");
    frame(draw);
    EXPECT_STREQ(buf, "abcdef");

    // Focused text wider than the box is right-aligned with the caret at the end.
    width = 50;
    strcpy(buf, "abcdefg"); // 56 pixels in a 50-pixel box
    frame(draw);
    std::vector<Cmd> got = commands();
    const Cmd* text = nullptr;
    const Cmd* caret = nullptr;
    for (size_t i = 0; i < got.size(); i++) {
        if (got[i].type == UI_COMMAND_TEXT) {
            text = &got[i];
            caret = i + 2 < got.size() ? &got[i + 2] : nullptr; // after the closing clip
        }
    }
    ASSERT_TRUE(text && caret);
    EXPECT_EQ(text->pos.x, 5 + 50 - 5 - 56 - 1);
    EXPECT_EQ(text->pos.y, 10);
    EXPECT_EQ(caret->type, UI_COMMAND_RECT);
    EXPECT_EQ(caret->rect, ui_rect(5 + 50 - 5 - 1, 10, 1, 10));

    ui_input_keydown(ctx.get(), UI_KEY_RETURN);
    frame(draw);
    EXPECT_EQ(res, UI_RES_SUBMIT);
    EXPECT_EQ(ctx->focus, 0u);
}

TEST_F(Ui, TypedTextBeyondAFrameIsDroppedAtACharacterBoundary) {
    ui_input_text(ctx.get(), "0123456789012345678901234567"); // 28 bytes
    ui_input_text(ctx.get(), "\xc3\xa9\xc3\xa9");             // room for one é only
    EXPECT_EQ(strlen(ctx->input_text), 30u);
    EXPECT_STREQ(ctx->input_text + 28, "\xc3\xa9");
    ui_input_text(ctx.get(), "z");
    EXPECT_STREQ(ctx->input_text + 28, "\xc3\xa9z");
}

TEST_F(Ui, ShiftClickTypesANumberAndReturnStoresItOutsideTheRange) {
    float value = 0.25f;
    int res = 0;
    auto draw = [&](UiContext* c) {
        ASSERT_TRUE(ui_begin_window(c, "S", ui_rect(0, 0, 200, 100), BARE));
        int w[] = {-1};
        ui_layout_row(c, 1, w, 0);
        res = ui_slider(c, &value, 0.0f, 1.0f, "%.2f", 0);
        ui_end_window(c);
    };
    auto key = [&](int k) {
        ui_input_keydown(ctx.get(), k);
        frame(draw);
        ui_input_keyup(ctx.get(), k);
    };
    auto shift_click = [&]() {
        ui_input_mousemove(ctx.get(), 150, 10);
        frame(draw);
        ui_input_keydown(ctx.get(), UI_KEY_SHIFT);
        ui_input_mousedown(ctx.get(), 150, 10, UI_MOUSE_LEFT);
        frame(draw);
        ui_input_keyup(ctx.get(), UI_KEY_SHIFT);
        ui_input_mouseup(ctx.get(), 150, 10, UI_MOUSE_LEFT);
        frame(draw);
    };
    frame(draw);
    shift_click();
    EXPECT_EQ(value, 0.25f); // the press did not drag the value
    EXPECT_STREQ(ctx->number_edit_buf, "0.25");
    EXPECT_EQ(texts(), std::vector<std::string>{"0.25"}); // shown as a text box
    for (int i = 0; i < 4; i++) {
        key(UI_KEY_BACKSPACE);
    }
    ui_input_text(ctx.get(), "7.5");
    frame(draw);
    EXPECT_EQ(res, 0); // still typing
    EXPECT_EQ(value, 0.25f);
    key(UI_KEY_RETURN);
    EXPECT_EQ(value, 7.5f);
    EXPECT_EQ(res, UI_RES_CHANGE);
    frame(draw);
    EXPECT_EQ(value, 7.5f); // not clamped afterwards
    EXPECT_EQ(texts(), std::vector<std::string>{"7.50"});

    // Text that is no number leaves the value alone.
    shift_click();
    EXPECT_STREQ(ctx->number_edit_buf, "7.5");
    for (int i = 0; i < 3; i++) {
        key(UI_KEY_BACKSPACE);
    }
    ui_input_text(ctx.get(), "x");
    frame(draw);
    key(UI_KEY_RETURN);
    EXPECT_EQ(value, 7.5f);

    // A plain press drags, clamped to the range: x 150 of a 190 track from 5.
    click(150, 10, draw);
    EXPECT_FLOAT_EQ(value, 145.0f / 190.0f);
    ui_input_mousedown(ctx.get(), 150, 10, UI_MOUSE_LEFT);
    frame(draw);
    ui_input_mousemove(ctx.get(), 400, 10);
    frame(draw);
    EXPECT_EQ(value, 1.0f);
    ui_input_mouseup(ctx.get(), 400, 10, UI_MOUSE_LEFT);
}

TEST_F(Ui, NumberDragsByTheMouseDeltaTimesItsStep) {
    float value = 2.0f;
    auto draw = [&](UiContext* c) {
        ASSERT_TRUE(ui_begin_window(c, "N", ui_rect(0, 0, 200, 100), BARE));
        ui_number(c, &value, 0.5f, "%.1f", 0);
        ui_end_window(c);
    };
    frame(draw);
    ui_input_mousemove(ctx.get(), 20, 10);
    frame(draw);
    ui_input_mousedown(ctx.get(), 20, 10, UI_MOUSE_LEFT);
    frame(draw);
    ui_input_mousemove(ctx.get(), 30, 10);
    frame(draw);
    EXPECT_EQ(value, 7.0f); // +10 pixels x 0.5
    ui_input_mouseup(ctx.get(), 30, 10, UI_MOUSE_LEFT);
    frame(draw);
    EXPECT_EQ(texts(), std::vector<std::string>{"7.0"});
}

TEST_F(Ui, CheckboxTogglesAndHeaderCollapsesThroughTheTreeNodePool) {
    int state = 0;
    int expanded = -1;
    int res = 0;
    auto draw = [&](UiContext* c) {
        ASSERT_TRUE(ui_begin_window(c, "H", ui_rect(0, 0, 200, 200), BARE));
        expanded = ui_header(c, "Section");
        int w[] = {-1};
        ui_layout_row(c, 1, w, 0);
        res = ui_checkbox(c, "tick", &state);
        ui_end_window(c);
    };
    frame(draw);
    EXPECT_EQ(expanded, UI_RES_ACTIVE); // starts expanded
    click(20, 35, draw);                // the checkbox row is (5, 29, 190, 20)
    EXPECT_EQ(state, 1);
    ui_input_mousemove(ctx.get(), 20, 35);
    frame(draw);
    ui_input_mousedown(ctx.get(), 20, 35, UI_MOUSE_LEFT);
    frame(draw);
    EXPECT_EQ(res, UI_RES_CHANGE);
    EXPECT_EQ(state, 0);
    ui_input_mouseup(ctx.get(), 20, 35, UI_MOUSE_LEFT);

    // Clicking the header: the click frame still reports expanded, the next ones collapsed.
    ui_input_mousemove(ctx.get(), 20, 10);
    frame(draw);
    ui_input_mousedown(ctx.get(), 20, 10, UI_MOUSE_LEFT);
    frame(draw);
    EXPECT_EQ(expanded, UI_RES_ACTIVE);
    ui_input_mouseup(ctx.get(), 20, 10, UI_MOUSE_LEFT);
    frame(draw);
    EXPECT_EQ(expanded, 0);
    int icons = 0;
    for (const Cmd& c : commands()) {
        if (c.type == UI_COMMAND_ICON) {
            EXPECT_EQ(c.icon, UI_ICON_COLLAPSED);
            EXPECT_EQ(c.rect, ui_rect(5, 5, 20, 20));
            icons++;
        }
    }
    EXPECT_EQ(icons, 1);
    click(20, 10, draw);
    EXPECT_EQ(expanded, UI_RES_ACTIVE);
    for (const UiPoolItem& item : ctx->treenode_pool) {
        EXPECT_EQ(item.id, 0u); // expanding cleared the entry
    }
}

TEST_F(Ui, FocusExpiresWhenItsControlIsNotSeen) {
    char buf[16] = "";
    bool show = true;
    auto draw = [&](UiContext* c) {
        ASSERT_TRUE(ui_begin_window(c, "F", ui_rect(0, 0, 200, 100), BARE));
        if (show) {
            ui_textbox(c, buf, sizeof buf, 0);
        }
        ui_end_window(c);
    };
    click(20, 10, draw);
    EXPECT_NE(ctx->focus, 0u);
    show = false;
    frame(draw);
    EXPECT_EQ(ctx->focus, 0u);
}

TEST_F(Ui, DraggingTheTitleBarMovesTheWindowAndTheCloseButtonClosesIt) {
    auto draw = [&](UiContext* c) {
        if (ui_begin_window(c, "Drag", ui_rect(50, 50, 200, 150), 0)) {
            ui_end_window(c);
        }
    };
    ui_input_mousemove(ctx.get(), 60, 60);
    frame(draw);
    frame(draw);
    ui_input_mousedown(ctx.get(), 60, 60, UI_MOUSE_LEFT);
    frame(draw);
    ui_input_mousemove(ctx.get(), 90, 80);
    frame(draw);
    ui_input_mousemove(ctx.get(), 95, 70);
    frame(draw);
    UiContainer* w = ui_get_container(ctx.get(), "Drag");
    EXPECT_EQ(w->rect, ui_rect(85, 60, 200, 150));
    ui_input_mouseup(ctx.get(), 95, 70, UI_MOUSE_LEFT);
    frame(draw);
    ui_input_mousemove(ctx.get(), 120, 120); // moving without the button no longer drags
    frame(draw);
    EXPECT_EQ(w->rect, ui_rect(85, 60, 200, 150));

    // The close button is the title-high square at the right end: (261, 60, 24, 24).
    click(270, 70, draw);
    EXPECT_FALSE(w->open);
    frame(draw);
    EXPECT_EQ(ctx->command_list.idx, 0);
}

// 200 x 100 window without title: body (0, 0, 200, 100); 40 rows of 20 + 4.
TEST_F(Ui, ScrollingABodyTallerThanItsContent) {
    char labels[40][8];
    for (int i = 0; i < 40; i++) {
        snprintf(labels[i], sizeof labels[i], "r%d", i);
    }
    auto draw = [&](UiContext* c) {
        ASSERT_TRUE(ui_begin_window(c, "Scroll", ui_rect(0, 0, 200, 100), UI_OPT_NOTITLE));
        int w[] = {-1};
        ui_layout_row(c, 1, w, 0);
        for (int i = 0; i < 40; i++) {
            ui_label(c, labels[i]);
        }
        ui_end_window(c);
    };
    frame(draw);
    frame(draw);
    UiContainer* cnt = ui_get_container(ctx.get(), "Scroll");
    // Content: 40 rows, the last ending at 39 * 24 + 20; plus padding on both sides.
    int content = 39 * 24 + 20;
    EXPECT_EQ(cnt->content_size.y, content);
    EXPECT_EQ(cnt->body.w, 200 - 12); // room made for the vertical bar
    EXPECT_EQ(texts().front(), "r0");

    ui_input_mousemove(ctx.get(), 50, 50);
    frame(draw);
    ui_input_scroll(ctx.get(), 0, 30);
    frame(draw); // the wheel goes to the container under the mouse at frame end
    EXPECT_EQ(cnt->scroll.y, 30);
    frame(draw);
    // Rows 0 (0..20 scrolled to -25..-5) is gone; row 1 is cut by the top edge.
    std::vector<std::string> shown = texts();
    EXPECT_EQ(shown.front(), "r1");
    EXPECT_LE(shown.size(), 6u);

    ui_input_scroll(ctx.get(), 0, 100000);
    frame(draw);
    frame(draw); // clamped by the scrollbar on the next frame
    EXPECT_EQ(cnt->scroll.y, content + 10 - 100);
    EXPECT_EQ(texts().back(), "r39");

    // Dragging the thumb scrolls by delta x content / track height.
    ui_input_scroll(ctx.get(), 0, -100000);
    frame(draw);
    frame(draw);
    EXPECT_EQ(cnt->scroll.y, 0);
    ui_input_mousemove(ctx.get(), 194, 5);
    frame(draw);
    ui_input_mousedown(ctx.get(), 194, 5, UI_MOUSE_LEFT);
    frame(draw);
    ui_input_mousemove(ctx.get(), 194, 15);
    frame(draw);
    EXPECT_EQ(cnt->scroll.y, 10 * (content + 10) / 100);
    ui_input_mouseup(ctx.get(), 194, 15, UI_MOUSE_LEFT);
}

TEST_F(Ui, RowsOutsideTheClipRectangleEmitNoCommands) {
    static const char* names[6] = {"Players", "Name", "Map", "Mode", "Ping", "Flag"};
    int rows = 0;
    auto draw = [&](UiContext* c) {
        ASSERT_TRUE(ui_begin_window(c, "List", ui_rect(0, 0, 600, 400), UI_OPT_NOTITLE | UI_OPT_NOSCROLL));
        int one[] = {-1};
        ui_layout_row(c, 1, one, -1);
        ui_begin_panel(c, "Rows", 0);
        int w[] = {90, 90, 90, 90, 90, -1};
        ui_layout_row(c, 6, w, 0);
        for (int row = 0; row < rows; row++) {
            ui_push_id(c, &row, sizeof row);
            for (const char* n : names) {
                ui_button(c, n, 0, 0);
            }
            ui_pop_id(c);
        }
        ui_end_panel(c);
        ui_end_window(c);
    };
    auto stream = [&](int n) {
        rows = n;
        frame(draw);
        frame(draw);
        return commands();
    };
    // The panel body (5, 5, 578, 390) shows 17 rows of 24 at most.
    std::vector<Cmd> many = stream(500);
    int text_count = 0;
    for (const Cmd& c : many) {
        if (c.type == UI_COMMAND_TEXT) {
            text_count++;
            EXPECT_LT(c.pos.y, 395);
        }
    }
    EXPECT_GT(text_count, 0);
    EXPECT_LE(text_count, 17 * 6);
    // The stream does not grow with the rows hidden below.
    EXPECT_EQ(stream(40).size(), many.size());
}

TEST_F(Ui, ContainersUnusedLongestAreRecycledFirst) {
    char names[48][8];
    for (int i = 0; i < 48; i++) {
        snprintf(names[i], sizeof names[i], "p%d", i);
    }
    UiContainer* seen[48] = {};
    auto draw = [&](int from, int to) {
        frame([&](UiContext* c) {
            ASSERT_TRUE(ui_begin_window(c, "W", ui_rect(0, 0, 100, 100), BARE));
            for (int i = from; i < to; i++) {
                ui_begin_panel(c, names[i], 0);
                seen[i] = ui_get_current_container(c);
                ui_end_panel(c);
            }
            ui_end_window(c);
        });
    };
    draw(0, 47); // the window and 47 panels fill the pool
    UiContainer* first = seen[0];
    UiContainer* second = seen[1];
    draw(1, 47);             // p0 rests one frame longer than the others
    second->scroll.x = 1234; // marks the panel that must survive
    draw(47, 48);            // a new panel takes p0's place, not p1's
    EXPECT_EQ(seen[47], first);
    EXPECT_EQ(second->scroll.x, 1234);
}

using UiDeathTest = Ui;

TEST_F(UiDeathTest, TheFortyNinthContainerInOneFrameIsFatal) {
    char names[48][8];
    for (int i = 0; i < 48; i++) {
        snprintf(names[i], sizeof names[i], "p%d", i);
    }
    EXPECT_DEATH(frame([&](UiContext* c) {
                     ui_begin_window(c, "W", ui_rect(0, 0, 100, 100), BARE);
                     for (int i = 0; i < 48; i++) {
                         ui_begin_panel(c, names[i], 0);
                         ui_end_panel(c);
                     }
                     ui_end_window(c);
                 }),
                 "Fatal error: microui.cpp:[0-9]+: assertion 'n > -1' failed");
}

TEST_F(UiDeathTest, UnbalancedFramesAndMisuseAreFatal) {
    EXPECT_DEATH(frame([](UiContext* c) { ui_begin_window(c, "W", ui_rect(0, 0, 100, 100), 0); }),
                 "Fatal error: microui.cpp:[0-9]+: assertion 'ctx->container_stack.idx == 0' failed");
    EXPECT_DEATH(frame([](UiContext* c) { ui_layout_next(c); }),
                 "assertion '\\(ctx->layout_stack\\).idx > 0' failed");
    EXPECT_DEATH(frame([](UiContext* c) {
                     for (int i = 0; i < 33; i++) {
                         ui_push_id(c, &i, sizeof i);
                     }
                 }),
                 "assertion '\\(ctx->id_stack\\).idx < ");
    EXPECT_DEATH(
        {
            ctx->text_width = nullptr;
            ui_begin(ctx.get());
        },
        "assertion 'ctx->text_width && ctx->text_height' failed");
    // A command that does not fit in the buffer.
    EXPECT_DEATH(frame([](UiContext* c) {
                     ui_begin_window(c, "W", ui_rect(0, 0, 100, 100), BARE);
                     for (int i = 0; i < 20000; i++) {
                         ui_draw_rect(c, ui_rect(0, 0, 10, 10), ui_color(1, 1, 1, 1));
                     }
                 }),
                 "assertion 'ctx->command_list.idx \\+ size < MU_COMMANDLIST_SIZE' failed");
}

TEST_F(Ui, TextWrapsWordsIntoLinesOfTheCell) {
    int width = 60;
    auto draw = [&](UiContext* c) {
        ASSERT_TRUE(ui_begin_window(c, "T", ui_rect(0, 0, 300, 300), BARE));
        ui_layout_row(c, 1, &width, 0);
        ui_text(c, "aaa bbb ccc\n\ndddddddddd e");
        ui_end_window(c);
    };
    frame(draw);
    std::vector<Cmd> got = commands();
    std::vector<std::string> lines;
    std::vector<int> ys;
    for (const Cmd& c : got) {
        if (c.type == UI_COMMAND_TEXT) {
            lines.push_back(c.text);
            ys.push_back(c.pos.y);
        }
    }
    // "aaa bbb" is 56 pixels of 60; a word longer than the line still takes a line.
    EXPECT_EQ(lines, (std::vector<std::string>{"aaa bbb", "ccc", "dddddddddd", "e"}));
    // Lines are text-high rows with spacing; the empty line draws nothing but takes its row.
    EXPECT_EQ(ys, (std::vector<int>{5, 19, 47, 61}));
}

} // namespace
