// The intro picture from a file: a raw dump of the 80x25 cells, ANSI art (with its optional SAUCE
// record), or plain text shown in one attribute.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pack/payload_writer.h"

namespace pack {

// One byte of character and one of attribute a cell, as the payload's intro field holds them.
using Screen = std::array<std::uint8_t, intro_screen_size>;

// Draws ANSI art: code page 437 text with ESC [ sequences for colours (SGR), cursor moves and
// erasing; stops at Ctrl-Z, where a SAUCE record may follow. What falls off the 80x25 screen
// is dropped, and ANSI music (ESC [ M ... Ctrl-N) is passed over. Where the picture differs
// from what the art holds, a line that says how goes to `warnings`.
Screen ansi_to_screen(const Bytes& art, std::vector<std::string>* warnings = nullptr);

// Plain text lines in one attribute; tabs to the next multiple of 8. Columns past 80 and rows
// past 25 are cut, each cut said in `warnings`.
Screen text_to_screen(const Bytes& text, std::uint8_t attribute,
                      std::vector<std::string>* warnings = nullptr);

// The first screen of an installation without a picture of its own, in the colours of the
// installer's main screen: its title bar and backdrop, and a box with the title, the version
// (where there is one) and the keys.
Screen default_intro(const std::string& title, const std::string& version);

// Decides by content: exactly intro_screen_size bytes is a dump, an escape sequence or SAUCE record
// ANSI, anything else plain text in light grey on black.
Screen intro_from_file(const Bytes& file, std::vector<std::string>* warnings = nullptr);

} // namespace pack
