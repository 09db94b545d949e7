// The real drawing behind the UI pass's text, flag and icon hooks and the
// toolkit's text-width hook: the font renderer and the textures. Installed
// once at start-up, after the fonts and pictures are loaded.
#pragma once

void ui_text_install();
// The module record: its init is ui_text_install.
struct Module;
extern const Module ui_text_module;
