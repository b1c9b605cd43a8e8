// The keys curses reports, as DOS direct console input delivers them. A pure mapping: it reads
// nothing and keeps no state.
#pragma once

#include "platform/types.h"

// Maps a key reported by curses (`is_key_code` for KEY_* values, else a character) to DOS codes.
// Returns the number of codes stored in `codes`: 1 for a character, 2 (0 and the scan code) for
// a key without one, 0 for a key DOS has no code for.
int dos_key_from_curses(bool is_key_code, u32 key, u8 codes[2]);
