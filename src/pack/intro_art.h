// The intro picture from a file: a raw 4,000-byte dump of the 80x25 cells, ANSI art (with its
// optional SAUCE record), or plain text shown in one attribute.
#pragma once

#include <array>
#include <cstdint>

#include "pack/payload_writer.h"

namespace pack {

using Screen = std::array<std::uint8_t, 4000>;

// Draws ANSI art: code page 437 text with ESC [ sequences for colours (SGR), cursor moves and
// erasing; stops at Ctrl-Z, where a SAUCE record may follow. What falls off the 80x25 screen
// is dropped.
Screen ansi_to_screen(const Bytes& art);

// Plain text lines in one attribute; tabs to the next multiple of 8.
Screen text_to_screen(const Bytes& text, std::uint8_t attribute);

// Decides by content: exactly 4,000 bytes is a dump, an escape sequence or SAUCE record ANSI,
// anything else plain text in light grey on black.
Screen intro_from_file(const Bytes& file);

} // namespace pack
