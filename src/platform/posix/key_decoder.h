// Bytes from a terminal, read as DOS direct console input delivers keys: the common escape
// sequences of xterm-like terminals, the Linux console and the VT220, and those the terminal's
// terminfo entry names. A pure piece: it is fed bytes and told when the
// wait for the next one is over, and reads nothing itself.
#pragma once

#include "platform/types.h"

struct TerminalCapabilities;

struct KeyDecoder {
    u8 erase;  // the terminal's erase character (termios VERASE), read as Backspace; 0 for none
    bool utf8; // the terminal sends UTF-8: a character of several bytes is one key
    u8 state;  // where in an escape sequence (or a UTF-8 character) the bytes so far stand
    u8 number; // a control sequence's first parameter, saturated at 255
    bool past_first;                      // a ';' ended the first parameter
    u8 bytes_left;                        // of the UTF-8 character begun
    u32 code_point;                       // its bits so far
    const TerminalCapabilities* terminal; // its keys' sequences, or nullptr
    u8 sequence[8];                       // the escape sequence's bytes so far
    u8 sequence_length;
};

// The key that bytes made: `count` DOS codes (0 for none yet, 1 for a character, 2 for 0 and a
// scan code).
struct DecodedKey {
    int count;
    u8 codes[2];
};

// A character of UTF-8 becomes its code page 437 byte, or no key where the set has none; without
// `utf8` every byte is a key of its own.
void key_decoder_start(KeyDecoder* decoder, u8 erase, bool utf8 = false);
// The terminal's own sequences of its keys (and its Backspace) are those keys too.
void key_decoder_use_terminal(KeyDecoder* decoder, const TerminalCapabilities* terminal);
// One more byte from the terminal.
DecodedKey key_decoder_feed(KeyDecoder* decoder, u8 byte);
// True while the bytes so far may begin a longer sequence: the caller then waits a short time
// for the next byte and, when none comes, calls key_decoder_wait_over.
bool key_decoder_needs_more(const KeyDecoder& decoder);
// No byte came in time: a lone Escape is the Escape key, and a sequence cut short is no key.
DecodedKey key_decoder_wait_over(KeyDecoder* decoder);
