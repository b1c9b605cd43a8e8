#include "platform/posix/key_decoder.h"

#include "platform/cp437.h"
#include "platform/posix/terminfo.h"

namespace {

enum State : u8 {
    ground,
    after_escape,  // ESC: the Escape key, unless a sequence follows at once
    control,       // ESC [ (CSI): parameters, then a final byte
    linux_console, // ESC [ [: the Linux console's F1-F5, one letter follows
    single_shift,  // ESC O (SS3): one letter follows, after optional modifier digits
    utf8_rest,     // the continuation bytes of a UTF-8 character
};

constexpr u8 escape = 27;

DecodedKey none() {
    return {0, {0, 0}};
}

DecodedKey character(u8 code) {
    return {1, {code, 0}};
}

// A key without a character: 0, then its scan code; no key when DOS has none for it.
DecodedKey extended(u8 scan) {
    if (scan == 0) return none();
    return {2, {0, scan}};
}

// Scan codes of the keys that both ESC [ and ESC O end with the same letter: arrows, Home, End,
// the keypad's centre and F1-F4 (modifier parameters, as in ESC [ 1 ; 5 A, are passed over).
u8 scan_of_letter(u8 letter) {
    switch (letter) {
    case 'A':
        return 72;
    case 'B':
        return 80;
    case 'C':
        return 77;
    case 'D':
        return 75;
    case 'H':
        return 71;
    case 'F':
        return 79;
    case 'E':
        return 76;
    case 'P':
        return 59;
    case 'Q':
        return 60;
    case 'R':
        return 61;
    case 'S':
        return 62;
    default:
        return 0;
    }
}

// ESC [ n ~, the VT220 editing and function keys (1 and 7 Home, 4 and 8 End by terminal).
u8 scan_of_tilde(u8 number) {
    switch (number) {
    case 1:
    case 7:
        return 71;
    case 2:
        return 82;
    case 3:
        return 83;
    case 4:
    case 8:
        return 79;
    case 5:
        return 73;
    case 6:
        return 81;
    default:
        break;
    }
    if (number >= 11 && number <= 15) return u8(59 + number - 11); // F1-F5
    if (number >= 17 && number <= 21) return u8(64 + number - 17); // F6-F10
    return 0;
}

DecodedKey end_of_control(const KeyDecoder& decoder, u8 final_byte) {
    if (final_byte == '~') return extended(scan_of_tilde(decoder.number));
    if (final_byte == 'Z') return extended(15); // Shift-Tab, back-tab
    return extended(scan_of_letter(final_byte));
}

DecodedKey from_ground(KeyDecoder* decoder, u8 byte) {
    if (byte == escape) {
        decoder->state = after_escape;
        return none();
    }
    if (decoder->erase != 0 && byte == decoder->erase) return character(8);
    if (byte == 0) return extended(3); // Ctrl-@, an extended key on DOS
    if (decoder->utf8 && byte >= 0xC2 && byte <= 0xF4) {
        decoder->state = utf8_rest;
        decoder->bytes_left = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
        decoder->code_point = byte & (0x3Fu >> decoder->bytes_left);
        return none();
    }
    return character(byte);
}

} // namespace

void key_decoder_start(KeyDecoder* decoder, u8 erase, bool utf8) {
    *decoder = KeyDecoder{};
    decoder->erase = erase;
    decoder->utf8 = utf8;
}

namespace {

// The key of the terminal's entry whose sequence the bytes so far are, or none.
DecodedKey terminal_key(const KeyDecoder& decoder) {
    for (int which = terminal_first_key; which < terminal_string_count; ++which) {
        const char* text = terminal_string(*decoder.terminal, which);
        if (text == nullptr) continue;
        u32 i = 0;
        while (i < decoder.sequence_length && u8(text[i]) == decoder.sequence[i]) ++i;
        if (i == decoder.sequence_length && text[i] == '\0')
            return extended(terminal_key_scans[which - terminal_first_key]);
    }
    return none();
}

DecodedKey feed_common(KeyDecoder* decoder, u8 byte) {
    switch (decoder->state) {
    case ground:
        return from_ground(decoder, byte);
    case after_escape:
        if (byte == '[' || byte == 'O') {
            decoder->state = byte == '[' ? control : single_shift;
            decoder->number = 0;
            decoder->past_first = false;
            return none();
        }
        if (byte == escape) return character(escape); // the first was a key; the second waits
        // Alt and a key, which the terminal sends as ESC and the key: not Escape, and nothing
        // the installer reads.
        decoder->state = ground;
        return none();
    case control:
        if (byte == '[' && decoder->number == 0 && !decoder->past_first) {
            decoder->state = linux_console;
            return none();
        }
        if (byte >= '0' && byte <= '9') {
            if (!decoder->past_first) {
                unsigned number = decoder->number * 10u + (byte - '0');
                decoder->number = u8(number > 255 ? 255 : number);
            }
            return none();
        }
        if (byte >= 0x20 && byte <= 0x3F) { // ';', private markers, intermediates
            if (byte == ';') decoder->past_first = true;
            return none();
        }
        decoder->state = ground;
        if (byte >= 0x40 && byte <= 0x7E) return end_of_control(*decoder, byte);
        // A control byte cuts the sequence short; it counts as the key it is.
        return from_ground(decoder, byte);
    case linux_console:
        decoder->state = ground;
        return byte >= 'A' && byte <= 'E' ? extended(u8(59 + byte - 'A')) : none();
    case single_shift:
        if ((byte >= '0' && byte <= '9') || byte == ';') return none(); // modifiers
        decoder->state = ground;
        if (byte == 'M') return character(13); // the keypad's Enter
        if (byte >= 0x40 && byte <= 0x7E) return extended(scan_of_letter(byte));
        return from_ground(decoder, byte);
    case utf8_rest:
        if ((byte & 0xC0) != 0x80) { // cut short: the character is lost, the byte is a key
            decoder->state = ground;
            return from_ground(decoder, byte);
        }
        decoder->code_point = decoder->code_point << 6 | (byte & 0x3Fu);
        if (--decoder->bytes_left != 0) return none();
        decoder->state = ground;
        {
            u8 code = cp437_from_unicode(decoder->code_point, 0);
            return code != 0 ? character(code) : none();
        }
    default:
        decoder->state = ground;
        return from_ground(decoder, byte);
    }
}

} // namespace

void key_decoder_use_terminal(KeyDecoder* decoder, const TerminalCapabilities* terminal) {
    decoder->terminal = terminal;
}

DecodedKey key_decoder_feed(KeyDecoder* decoder, u8 byte) {
    if (decoder->terminal == nullptr) return feed_common(decoder, byte);
    if (decoder->state == ground) {
        decoder->sequence_length = 0;
        const char* backspace = terminal_string(*decoder->terminal, ts_key_backspace);
        if (backspace != nullptr && u8(backspace[0]) == byte && backspace[1] == '\0')
            return character(8);
    }
    if (decoder->state != ground || byte == escape) {
        if (decoder->sequence_length < sizeof decoder->sequence)
            decoder->sequence[decoder->sequence_length++] = byte;
        DecodedKey key = terminal_key(*decoder);
        if (key.count != 0) {
            decoder->state = ground;
            decoder->sequence_length = 0;
            return key;
        }
    }
    DecodedKey key = feed_common(decoder, byte);
    // A key ended the sequence; a byte that begins the next one is its first.
    if (decoder->state == ground)
        decoder->sequence_length = 0;
    else if (key.count != 0) {
        decoder->sequence[0] = byte;
        decoder->sequence_length = 1;
    }
    return key;
}

bool key_decoder_needs_more(const KeyDecoder& decoder) {
    return decoder.state != ground;
}

DecodedKey key_decoder_wait_over(KeyDecoder* decoder) {
    bool lone_escape = decoder->state == after_escape;
    decoder->state = ground;
    return lone_escape ? character(escape) : none();
}
