#include "platform/posix/terminfo.h"

#include <fcntl.h>

#include "platform/format.h"
#include "platform/posix/process.h"
#include "platform/posix/system_calls.h"
#include "platform/text.h"

const u8 terminal_key_scans[terminal_string_count - terminal_first_key] = {
    72, 80, 75, 77, 71, 79, 82, 83, 73, 81, 15, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68};

namespace {

// Each capability's place among an entry's standard strings (term(5)'s order); the cursor's
// style is an extended one, found by its name.
constexpr u16 by_name = 0xFFFF;
const u16 standard_index[terminal_string_count] = {
    5,  10,  13,  16,  20,      25,      38, 155, 26, 27, 34, 36, 39,  28,
    40, 146, 359, 360, by_name, by_name, 55, 87,  61, 79, 83, 76, 164, 77,
    59, 82,  81,  148, 66,      68,      69, 70,  71, 72, 73, 74, 75,  67};
constexpr int auto_margins_index = 1;
constexpr int eat_newline_glitch_index = 4;
constexpr int colours_index = 13;

constexpr u16 legacy_magic = 0432;
constexpr u16 wide_number_magic = 01036; // numbers of 32 bits

u32 le16(const u8* at) {
    return u32(at[0]) | u32(at[1]) << 8;
}

i32 signed16(const u8* at) {
    return i32(i16(le16(at)));
}

i32 number_at(const u8* at, bool wide) {
    if (!wide) return signed16(at);
    return i32(le16(at) | le16(at + 2) << 16);
}

// A string of the entry's table; false where it is absent, cancelled or runs off the table.
bool table_string(const u8* table, u32 table_size, i32 offset, const char** text) {
    if (offset < 0 || u32(offset) >= table_size) return false;
    for (u32 i = u32(offset); i < table_size; ++i)
        if (table[i] == 0) {
            *text = reinterpret_cast<const char*>(table + offset);
            return true;
        }
    return false;
}

void clear_capabilities(TerminalCapabilities* out) {
    *out = TerminalCapabilities{};
    out->colours = -1;
}

// The extended part after the standard one: its booleans, numbers and strings, then their
// names, so a capability is found by name. Only the cursor's style is taken from it.
void parse_extended(const u8* at, const u8* end, bool wide, TerminalCapabilities* out) {
    if (end - at < 10) return;
    i32 booleans = signed16(at), numbers = signed16(at + 2), strings = signed16(at + 4);
    i32 table_size = signed16(at + 8);
    if (booleans < 0 || numbers < 0 || strings < 0 || table_size < 0) return;
    at += 10 + booleans + (booleans & 1) + numbers * (wide ? 4 : 2);
    const u8* offsets = at;
    const u8* name_offsets = offsets + strings * 2;
    const u8* table = name_offsets + (booleans + numbers + strings) * 2;
    if (table > end || end - table < table_size) return;
    // The names follow the last string value in the table.
    u32 names_at = 0;
    for (i32 i = 0; i < strings; ++i) {
        const char* text;
        if (table_string(table, u32(table_size), signed16(offsets + i * 2), &text)) {
            u32 after = u32(text - reinterpret_cast<const char*>(table)) + text_length(text) + 1;
            if (after > names_at) names_at = after;
        }
    }
    for (i32 i = 0; i < strings; ++i) {
        const char* name;
        const char* value;
        i32 name_offset = signed16(name_offsets + (booleans + numbers + i) * 2);
        if (name_offset < 0 ||
            !table_string(table + names_at, u32(table_size) - names_at, name_offset, &name) ||
            !table_string(table, u32(table_size), signed16(offsets + i * 2), &value))
            continue;
        if (text_same(name, "Ss")) out->strings[ts_cursor_style] = value;
        if (text_same(name, "Se")) out->strings[ts_cursor_style_reset] = value;
    }
}

} // namespace

bool terminfo_parse(const u8* bytes, u32 size, TerminalCapabilities* out) {
    clear_capabilities(out);
    if (size < 12) return false;
    u32 magic = le16(bytes);
    if (magic != legacy_magic && magic != wide_number_magic) return false;
    const bool wide = magic == wide_number_magic;
    i32 names = signed16(bytes + 2), booleans = signed16(bytes + 4), numbers = signed16(bytes + 6);
    i32 strings = signed16(bytes + 8), table_size = signed16(bytes + 10);
    if (names < 0 || booleans < 0 || numbers < 0 || strings < 0 || table_size < 0) return false;
    const u8* end = bytes + size;
    const u8* at = bytes + 12 + names;
    const u8* boolean_values = at;
    at += booleans + ((names + booleans) & 1);
    const u8* number_values = at;
    at += numbers * (wide ? 4 : 2);
    const u8* offsets = at;
    const u8* table = offsets + strings * 2;
    if (table > end || end - table < table_size) return false;
    out->auto_margins = booleans > auto_margins_index && boolean_values[auto_margins_index] == 1;
    out->eat_newline_glitch =
        booleans > eat_newline_glitch_index && boolean_values[eat_newline_glitch_index] == 1;
    if (numbers > colours_index) {
        i32 colours = number_at(number_values + colours_index * (wide ? 4 : 2), wide);
        out->colours = colours < 0 ? -1 : colours;
    }
    for (int which = 0; which < terminal_string_count; ++which) {
        const char* text;
        i32 index = standard_index[which];
        if (index < strings &&
            table_string(table, u32(table_size), signed16(offsets + index * 2), &text))
            out->strings[which] = text;
    }
    at = table + table_size;
    if ((at - bytes) & 1) ++at;
    if (at < end) parse_extended(at, end, wide, out);
    return true;
}

namespace {

// The largest entry ncurses writes (in the 32-bit format); the found entry's texts stay in it.
u8 entry_bytes[32768];

bool read_entry(const char* directory, const char* name, TerminalCapabilities* out) {
    if (directory == nullptr || directory[0] == '\0') return false;
    // Entries sit under their first letter (systems with names of any case use its number in
    // hexadecimal instead: not Linux).
    {
        char path[1024];
        u32 length = format_text(path, sizeof path, "%s/%c/%s", directory, name[0], name);
        if (length + 1 >= sizeof path) return false;
        long size = read_whole_file(path, entry_bytes, sizeof entry_bytes);
        if (size > 0 && terminfo_parse(entry_bytes, u32(size), out)) return true;
    }
    return false;
}

} // namespace

namespace {

// The first entry for `name` in a list of directories separated by ':', an empty one standing
// for the system's own.
bool read_from_list(const char* list, const char* name, TerminalCapabilities* out) {
    while (list != nullptr) {
        char directory[512];
        u32 length = 0;
        while (list[length] != '\0' && list[length] != ':') ++length;
        if (length == 0
                ? read_from_list("/etc/terminfo:/lib/terminfo:/usr/share/terminfo", name, out)
                : length < sizeof directory &&
                      format_text(directory, length + 1, "%s", list) == length &&
                      read_entry(directory, name, out))
            return true;
        list = list[length] == ':' ? list + length + 1 : nullptr;
    }
    return false;
}

} // namespace

bool terminfo_find(const char* name, TerminalCapabilities* out) {
    clear_capabilities(out);
    // A name is one file's, never a path: ".." or a slash would lead elsewhere.
    if (name == nullptr || name[0] == '\0' || text_same(name, ".") || text_same(name, "..") ||
        text_last(name, '/') != nullptr)
        return false;
    char home[512];
    const char* home_directory = environment_value("HOME");
    format_text(home, sizeof home, "%s/.terminfo", home_directory != nullptr ? home_directory : "");
    const char* const places[] = {environment_value("TERMINFO"), home_directory ? home : nullptr,
                                  environment_value("TERMINFO_DIRS"), ""};
    for (const char* place : places)
        if (place != nullptr && read_from_list(place, name, out)) return true;
    clear_capabilities(out);
    return false;
}

namespace {

// The built-in rows, in pieces that families share: each piece a run of records, a capability's
// number + 1 and its text, ended by an empty record. Keys need none: the decoder knows the
// common forms.
const char shared_piece[] = "\x01\x1b[H\x1b[J\0"                                        // clear
                            "\x02\x1b[%i%p1%d;%p2%dH\0"                                 // cup
                            "\x09\x1b[5m\0"                                             // blink
                            "\x0a\x1b[1m\0"                                             // bold
                            "\x0b\x1b[7m\0"                                             // rev
                            "\x0c\x1b[4m\0"                                             // smul
                            "\x10``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~\0"; // acsc
const char xterm_piece[] = "\x06\x1b(0\0"                                               // smacs
                           "\x07\x1b(B\0"                                               // rmacs
                           "\x0d\x1b(B\x1b[m\0"                                         // sgr0
                           "\x03\x1b[?25l\0"                                            // civis
                           "\x04\x1b[?12l\x1b[?25h\0"                                   // cnorm
                           "\x05\x1b[?12;25h\0";                                        // cvvis
const char alternate_screen_piece[] = "\x0e\x1b[?1049h\0"                               // smcup
                                      "\x0f\x1b[?1049l\0";                              // rmcup
const char colour_piece[] =
    "\x11\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m\0"   // setaf
    "\x12\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m\0"; // setab
const char cursor_style_piece[] = "\x13\x1b[%p1%d q\0"                          // Ss
                                  "\x14\x1b[2 q\0";                             // Se
// Line drawing by shifting to the second set, which enacs makes the DEC graphics.
const char shifted_piece[] = "\x06\x0e\0"             // smacs
                             "\x07\x0f\0"             // rmacs
                             "\x0d\x1b[m\x0f\0";      // sgr0
const char linux_piece[] = "\x08\x1b)0\0"             // enacs
                           "\x03\x1b[?25l\x1b[?1c\0"  // civis
                           "\x04\x1b[?25h\x1b[?0c\0"  // cnorm
                           "\x05\x1b[?25h\x1b[?8c\0"; // cvvis
const char screen_piece[] = "\x03\x1b[?25l\0"         // civis
                            "\x04\x1b[34h\x1b[?25h\0" // cnorm
                            "\x05\x1b[34l\0";         // cvvis
const char designate_piece[] = "\x08\x1b(B\x1b)0\0";  // enacs
const char vt220_piece[] = "\x03\x1b[?25l\0"          // civis
                           "\x04\x1b[?25h\0";         // cnorm
const char* const pieces[] = {xterm_piece,        alternate_screen_piece, colour_piece,
                              cursor_style_piece, shifted_piece,          linux_piece,
                              screen_piece,       designate_piece,        vt220_piece};
enum Piece : u16 {
    xterm = 1,
    alternate_screen = 2,
    colours = 4,
    cursor_style = 8,
    shifted = 16,
    linux_console = 32,
    screen = 64,
    designate = 128,
    vt220 = 256,
};
constexpr u16 xterm_like = xterm | alternate_screen | colours | cursor_style;
constexpr u16 vt100_like = shifted | designate;
// The families by the start of their names, and for each its pieces and colours (8, or 256
// for these terminals and any "-256color" name; none for the VTs).
const char family_names[] =
    "xterm\0rxvt\0vte\0gnome\0konsole\0alacritty\0kitty\0foot\0linux\0screen\0tmux\0"
    "vt100\0vt102\0vt220\0vt320\0vt420\0vt520\0";
const u16 family_pieces[] = {xterm_like,
                             xterm_like,
                             xterm_like,
                             xterm_like,
                             xterm_like,
                             xterm_like,
                             xterm_like,
                             xterm_like,
                             shifted | linux_console | colours,
                             shifted | screen | designate | alternate_screen | colours,
                             shifted | screen | designate | alternate_screen | colours |
                                 cursor_style,
                             vt100_like,
                             vt100_like,
                             vt100_like | vt220,
                             vt100_like | vt220,
                             vt100_like | vt220,
                             vt100_like | vt220};
const u8 family_colours[] = {8, 8, 8, 8, 8, 255, 255, 255, 8, 8, 8, 0, 0, 0, 0, 0, 0};

void keep_piece(TerminalCapabilities* out, const char* piece) {
    while (*piece != '\0') {
        int which = u8(*piece++) - 1;
        out->strings[which] = piece;
        piece += text_length(piece) + 1;
    }
}

bool contains(const char* text, const char* part) {
    for (; *text != '\0'; ++text) {
        u32 i = 0;
        while (part[i] != '\0' && text[i] == part[i]) ++i;
        if (part[i] == '\0') return true;
    }
    return false;
}

} // namespace

bool terminfo_builtin(const char* name, TerminalCapabilities* out) {
    clear_capabilities(out);
    if (name == nullptr) return false;
    const char* prefix = family_names;
    for (int family = 0; *prefix != '\0'; ++family, prefix += text_length(prefix) + 1) {
        u32 length = 0;
        while (prefix[length] != '\0' && name[length] == prefix[length]) ++length;
        // A name's own end counts as the family's: "xterm", "xterm-256color", not "xtermy".
        char after = name[length];
        if (prefix[length] != '\0' ||
            (after != '\0' && after != '-' && after != '.' && after != '+'))
            continue;
        out->auto_margins = true;
        out->eat_newline_glitch = true;
        int colours = family_colours[family];
        out->colours = colours == 0 ? -1 : colours == 8 && !contains(name, "256col") ? 8 : 256;
        keep_piece(out, shared_piece);
        for (u32 piece = 0; piece < sizeof pieces / sizeof pieces[0]; ++piece)
            if ((family_pieces[family] & (1u << piece)) != 0) keep_piece(out, pieces[piece]);
        return true;
    }
    return false;
}

namespace {

// tparm's stack machine, on integers only (no capability here takes a string). Its pieces are
// functions of their own: the stub pays for each once, not at every use.
struct FormatState {
    int stack[16];
    int depth;
    int variables[52]; // a-z dynamic, A-Z static: both live for one call here
    char* out;
    u32 length;
    u32 capacity;
};

[[gnu::noinline]] void push(FormatState* state, int value) {
    if (state->depth < 16) state->stack[state->depth++] = value;
}

[[gnu::noinline]] int pop(FormatState* state) {
    return state->depth > 0 ? state->stack[--state->depth] : 0;
}

[[gnu::noinline]] void emit(FormatState* state, char ch) {
    if (state->length + 1 < state->capacity) state->out[state->length++] = ch;
}

// A number as %d, at least `width` characters (of zeros, with `zeros`; blanks after it, with
// `left`). No capability used here is written with %x or %o.
void emit_number(FormatState* state, int value, int width, bool zeros, bool left) {
    char digits[12];
    int count = 0;
    bool negative = value < 0;
    unsigned magnitude = negative ? 0u - unsigned(value) : unsigned(value);
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int pad = width - count - negative;
    for (int i = 0; i < pad && !zeros && !left; ++i) emit(state, ' ');
    if (negative) emit(state, '-');
    for (int i = 0; i < pad && zeros; ++i) emit(state, '0');
    while (count > 0) emit(state, digits[--count]);
    for (int i = 0; i < pad && left && !zeros; ++i) emit(state, ' ');
}

// Past the rest of a conditional's branch: to its %e (when `to_else`) or its %; at this level.
const char* skip_branch(const char* at, bool to_else) {
    int level = 0;
    while (*at != '\0') {
        if (*at++ != '%' || *at == '\0') continue;
        char ch = *at++;
        if (ch == '?')
            ++level;
        else if (ch == ';') {
            if (level-- == 0) return at;
        } else if (ch == 'e' && to_else && level == 0)
            return at;
    }
    return at;
}

int binary(char operation, int a, int b) {
    switch (operation) {
    case '+':
        return a + b;
    case '-':
        return a - b;
    case '*':
        return a * b;
    case '/':
        return b != 0 ? a / b : 0;
    case 'm':
        return b != 0 ? a % b : 0;
    case '&':
        return a & b;
    case '|':
        return a | b;
    case '^':
        return a ^ b;
    case '=':
        return a == b;
    case '<':
        return a < b;
    case '>':
        return a > b;
    case 'A':
        return a && b;
    default:
        return a || b; // 'O'
    }
}

} // namespace

u32 terminfo_format(const char* capability, const int* parameters, int count, char* out,
                    u32 capacity) {
    FormatState state{};
    state.out = out;
    state.capacity = capacity;
    int parameter[9] = {};
    for (int i = 0; i < count && i < 9; ++i) parameter[i] = parameters[i];
    const char* at = capability;
    // Never past the terminator, whatever the entry holds.
    auto take = [&at] { return *at == '\0' ? '\0' : *at++; };
    while (*at != '\0') {
        char ch = *at++;
        if (ch == '$' && *at == '<') { // padding: nothing a terminal of today waits for
            while (*at != '\0' && *at != '>') ++at;
            take();
            continue;
        }
        if (ch != '%') {
            emit(&state, ch);
            continue;
        }
        // Flags (after ':', which sets them apart from the operators '-' and '+'), a width and
        // a precision, as printf's: only the width and zero padding count.
        int width = 0;
        bool zeros = false, left = false;
        ch = take();
        if (ch == ':')
            for (; text_last(":-+# ", ch) != nullptr && ch != '\0'; ch = take())
                if (ch == '-') left = true;
        for (; (ch >= '0' && ch <= '9') || ch == '.'; ch = take()) {
            if ((ch == '0' && width == 0) || ch == '.') zeros = true;
            if (ch >= '0' && ch <= '9') width = width * 10 + (ch - '0');
        }
        char operand = ch == 'p' || ch == 'P' || ch == 'g' || ch == '\'' ? take() : '\0';
        int slot = operand >= 'a' ? operand - 'a' : operand - 'A' + 26;
        if (slot < 0 || slot >= 52) slot = 0;
        switch (ch) {
        case '\0':
            break;
        case '%':
        case 'c':
            emit(&state, ch == '%' ? '%' : char(pop(&state)));
            break;
        case 'd':
            emit_number(&state, pop(&state), width, zeros, left);
            break;
        case 'p':
            push(&state, operand >= '1' && operand <= '9' ? parameter[operand - '1'] : 0);
            break;
        case 'P':
            state.variables[slot] = pop(&state);
            break;
        case 'g':
            push(&state, state.variables[slot]);
            break;
        case '\'':
            push(&state, u8(operand));
            if (*at == '\'') ++at;
            break;
        case '{': {
            int value = 0;
            while (*at >= '0' && *at <= '9') value = value * 10 + (*at++ - '0');
            if (*at == '}') ++at;
            push(&state, value);
            break;
        }
        case 'i':
            ++parameter[0];
            ++parameter[1];
            break;
        case '!':
        case '~': {
            int value = pop(&state);
            push(&state, ch == '!' ? !value : ~value);
            break;
        }
        case 't':
            if (pop(&state) == 0) at = skip_branch(at, true);
            break;
        case 'e':
            at = skip_branch(at, false);
            break;
        default:
            if (text_last("+-*/m&|^=<>AO", ch) != nullptr) {
                int b = pop(&state);
                push(&state, binary(ch, pop(&state), b));
            }
            break; // %?, %; and what is unknown (%s, %x, %l): nothing
        }
    }
    if (capacity > 0) out[state.length] = '\0';
    return state.length;
}
