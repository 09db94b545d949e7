// Fixed key names. The codes are GLFW's (which follow US ASCII for the
// printable keys); they are written out here so that the core needs no
// window library.
#include "core/keyname.h"
#include "shared/text.h"

#include <cctype>
#include <cstdio>
#include <cstring>

const char* (*key_layout_name_hook)(int key) = nullptr;

namespace {

constexpr int KEY_SPACE = 32;
constexpr int KEY_F1 = 290;
constexpr int KEY_F25 = 314;
constexpr int KEY_KP_0 = 320;
constexpr int KEY_KP_9 = 329;

struct Named {
    int key;
    const char* name;
};

constexpr Named NAMES[] = {
    {32, "Space"},         {161, "World 1"},     {162, "World 2"},     {256, "Escape"},
    {257, "Enter"},        {258, "Tab"},         {259, "Backspace"},   {260, "Insert"},
    {261, "Delete"},       {262, "Right"},       {263, "Left"},        {264, "Down"},
    {265, "Up"},           {266, "Page Up"},     {267, "Page Down"},   {268, "Home"},
    {269, "End"},          {280, "Caps Lock"},   {281, "Scroll Lock"}, {282, "Num Lock"},
    {283, "Print Screen"}, {284, "Pause"},       {330, "Keypad ."},    {331, "Keypad /"},
    {332, "Keypad *"},     {333, "Keypad -"},    {334, "Keypad +"},    {335, "Keypad Enter"},
    {336, "Keypad ="},     {340, "Left Shift"},  {341, "Left Ctrl"},   {342, "Left Alt"},
    {343, "Left Super"},   {344, "Right Shift"}, {345, "Right Ctrl"},  {346, "Right Alt"},
    {347, "Right Super"},  {348, "Menu"},
};

char name_buffer[32];

} // namespace

const char* key_fixed_name(int key) {
    for (const Named& n : NAMES) {
        if (n.key == key) {
            return n.name;
        }
    }
    if (key >= KEY_F1 && key <= KEY_F25) {
        snprintf(name_buffer, sizeof name_buffer, "F%i", key - KEY_F1 + 1);
        return name_buffer;
    }
    if (key >= KEY_KP_0 && key <= KEY_KP_9) {
        snprintf(name_buffer, sizeof name_buffer, "Keypad %i", key - KEY_KP_0);
        return name_buffer;
    }
    if (key > KEY_SPACE && key < 127) {
        return ""; // printable: the layout knows its name
    }
    if (key < 0) {
        return "None";
    }
    snprintf(name_buffer, sizeof name_buffer, "Key %i", key);
    return name_buffer;
}

const char* key_display_name(int key) {
    const char* fixed = key_fixed_name(key);
    if (fixed[0]) {
        return fixed;
    }
    const char* layout = key_layout_name_hook ? key_layout_name_hook(key) : nullptr;
    if (layout && layout[0]) {
        text_copy(name_buffer, sizeof name_buffer, layout);
    } else {
        // Without a layout the code itself is the US key cap.
        snprintf(name_buffer, sizeof name_buffer, "%c", static_cast<char>(key));
    }
    // Letter keys read best as their capitals, as printed on the keys.
    if (name_buffer[0] && !name_buffer[1] && islower(static_cast<unsigned char>(name_buffer[0]))) {
        name_buffer[0] = static_cast<char>(toupper(static_cast<unsigned char>(name_buffer[0])));
    }
    return name_buffer;
}
