#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/key_decoder.h"
#include "platform/posix/terminfo.h"
#include "support/temp_dir.h"

namespace {

// The system's compiled entries: ncurses-base puts the common ones under /lib/terminfo,
// ncurses-term the rest under /usr/share/terminfo.
std::string system_entry(const std::string& name) {
    for (const char* directory : {"/usr/share/terminfo", "/lib/terminfo", "/etc/terminfo"}) {
        std::string path = std::string(directory) + "/" + name[0] + "/" + name;
        if (file_exists(path)) return path;
    }
    return "";
}

TerminalCapabilities parsed(const pack::Bytes& bytes, bool* ok = nullptr) {
    static std::deque<pack::Bytes> kept; // the capabilities' texts lie in the entry's bytes
    kept.push_back(bytes);
    TerminalCapabilities terminal;
    bool parsed_ok = terminfo_parse(kept.back().data(), u32(bytes.size()), &terminal);
    if (ok != nullptr) *ok = parsed_ok;
    return terminal;
}

std::string text_of(const TerminalCapabilities& terminal, int which) {
    const char* text = terminal_string(terminal, which);
    return text == nullptr ? "(none)" : text;
}

// What tput prints for a capability of the terminal `name` (nothing where it has none).
std::string run_tput(const std::string& name, const std::string& capability,
                     const std::vector<int>& parameters) {
    std::string command = "tput -T " + name + " " + capability;
    for (int parameter : parameters) command += " " + std::to_string(parameter);
    command += " 2>/dev/null";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[256];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

int run_tput_status(const std::string& name, const std::string& capability) {
    return std::system(("tput -T " + name + " " + capability + " >/dev/null 2>&1").c_str());
}

std::string formatted(const char* capability, std::vector<int> parameters) {
    char out[128];
    terminfo_format(capability, parameters.data(), int(parameters.size()), out, sizeof out);
    return out;
}

// An entry made by hand, as tic writes one: the header, names, booleans, numbers (16 or 32
// bits), string offsets and table, then an extended part with its names.
struct EntryParts {
    bool wide_numbers = false;
    std::vector<u8> booleans;
    std::vector<int> numbers;
    std::vector<std::pair<int, std::string>> strings; // index, text
    std::vector<std::pair<std::string, std::string>> extended_strings;
};

void put16(pack::Bytes& out, int value) {
    out.push_back(u8(value & 0xFF));
    out.push_back(u8((value >> 8) & 0xFF));
}

void put32(pack::Bytes& out, int value) {
    put16(out, value & 0xFFFF);
    put16(out, (value >> 16) & 0xFFFF);
}

pack::Bytes compiled_entry(const EntryParts& parts) {
    const std::string names = "hand|a terminal made by hand";
    int string_count = 0;
    for (const auto& [index, text] : parts.strings)
        string_count = std::max(string_count, index + 1);
    std::vector<int> offsets(string_count, -1);
    std::string table;
    for (const auto& [index, text] : parts.strings) {
        offsets[index] = int(table.size());
        table += text + '\0';
    }
    pack::Bytes out;
    put16(out, parts.wide_numbers ? 01036 : 0432);
    put16(out, int(names.size() + 1));
    put16(out, int(parts.booleans.size()));
    put16(out, int(parts.numbers.size()));
    put16(out, string_count);
    put16(out, int(table.size()));
    out.insert(out.end(), names.begin(), names.end());
    out.push_back(0);
    out.insert(out.end(), parts.booleans.begin(), parts.booleans.end());
    if (out.size() % 2 != 0) out.push_back(0);
    for (int number : parts.numbers) parts.wide_numbers ? put32(out, number) : put16(out, number);
    for (int offset : offsets) put16(out, offset);
    out.insert(out.end(), table.begin(), table.end());
    if (parts.extended_strings.empty()) return out;
    if (out.size() % 2 != 0) out.push_back(0);
    std::string values, extended_names;
    std::vector<int> value_offsets, name_offsets;
    for (const auto& [name, value] : parts.extended_strings) {
        value_offsets.push_back(int(values.size()));
        values += value + '\0';
        name_offsets.push_back(int(extended_names.size()));
        extended_names += name + '\0';
    }
    int count = int(parts.extended_strings.size());
    put16(out, 0);         // booleans
    put16(out, 0);         // numbers
    put16(out, count);     // strings
    put16(out, count * 2); // offsets in all
    put16(out, int(values.size() + extended_names.size()));
    for (int offset : value_offsets) put16(out, offset);
    for (int offset : name_offsets) put16(out, offset);
    out.insert(out.end(), values.begin(), values.end());
    out.insert(out.end(), extended_names.begin(), extended_names.end());
    return out;
}

} // namespace

// ncurses' own tput reads the same entries and formats their parameters: what it prints is what
// the entry holds (padding left out), and what our formatting must make of it. (Not clear: tput
// adds the clearing of the scroll-back to it.)
TEST(Terminfo, ReadsTheSystemsEntriesAsNcursesDoes) {
    if (std::system("tput -T xterm cup 1 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tput";
    struct Capability {
        const char* name;
        int which;
        std::vector<int> parameters;
    };
    const Capability capabilities[] = {
        {"cup", ts_cursor_address, {4, 7}},
        {"cup", ts_cursor_address, {23, 79}},
        {"civis", ts_cursor_invisible, {}},
        {"cnorm", ts_cursor_normal, {}},
        {"cvvis", ts_cursor_visible, {}},
        {"smacs", ts_enter_alt_charset, {}},
        {"rmacs", ts_exit_alt_charset, {}},
        {"enacs", ts_enable_alt_charset, {}},
        {"blink", ts_blink, {}},
        {"bold", ts_bold, {}},
        {"rev", ts_reverse, {}},
        {"smul", ts_underline, {}},
        {"sgr0", ts_attributes_off, {}},
        {"smcup", ts_enter_ca_mode, {}},
        {"rmcup", ts_exit_ca_mode, {}},
        {"acsc", ts_alt_charset_pairs, {}},
        {"setaf", ts_foreground, {1}},
        {"setaf", ts_foreground, {9}},
        {"setaf", ts_foreground, {200}},
        {"setab", ts_background, {4}},
        {"setab", ts_background, {12}},
        {"Ss", ts_cursor_style, {3}},
        {"Se", ts_cursor_style_reset, {}},
        {"kbs", ts_key_backspace, {}},
        {"kcuu1", ts_key_up, {}},
        {"kcud1", ts_key_down, {}},
        {"kcub1", ts_key_left, {}},
        {"kcuf1", ts_key_right, {}},
        {"khome", ts_key_home, {}},
        {"kend", ts_key_end, {}},
        {"kich1", ts_key_insert, {}},
        {"kdch1", ts_key_delete, {}},
        {"kpp", ts_key_page_up, {}},
        {"knp", ts_key_page_down, {}},
        {"kcbt", ts_key_back_tab, {}},
        {"kf1", ts_key_f1, {}},
        {"kf5", ts_key_f5, {}},
        {"kf10", ts_key_f10, {}},
    };
    int entries = 0;
    for (const char* name : {"xterm", "xterm-256color", "tmux-256color", "screen", "linux", "vt100",
                             "vt220", "rxvt-unicode-256color", "ansi", "dumb"}) {
        std::string path = system_entry(name);
        if (path.empty()) continue;
        SCOPED_TRACE(name);
        ++entries;
        bool ok = false;
        TerminalCapabilities terminal = parsed(read_file(path), &ok);
        ASSERT_TRUE(ok);
        std::string colours = run_tput(name, "colors", {});
        EXPECT_EQ(terminal.colours, colours.empty() ? -1 : std::stoi(colours));
        EXPECT_EQ(terminal.auto_margins, run_tput_status(name, "am") == 0);
        EXPECT_EQ(terminal.eat_newline_glitch, run_tput_status(name, "xenl") == 0);
        for (const Capability& capability : capabilities) {
            SCOPED_TRACE(capability.name);
            std::string expected = run_tput(name, capability.name, capability.parameters);
            const char* ours = terminal_string(terminal, capability.which);
            if (expected.empty()) { // none, or an empty one (rxvt's enacs)
                EXPECT_TRUE(ours == nullptr || ours[0] == '\0');
                continue;
            }
            ASSERT_NE(ours, nullptr);
            EXPECT_EQ(formatted(ours, capability.parameters), expected);
        }
    }
    EXPECT_GE(entries, 5);
}

TEST(Terminfo, ReadsEntriesMadeByHandWith32BitNumbersAndExtendedStrings) {
    EntryParts parts;
    parts.wide_numbers = true;
    parts.booleans = {0, 1, 0, 0, 1}; // am, xenl
    parts.numbers = {80, 8, 24, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0x1000000};
    parts.strings = {{10, "\x1b[%i%p1%d;%p2%dH"}, {39, "\x1b[m"}, {87, "\x1b[A"}, {359, "S"}};
    parts.extended_strings = {{"AX", ""}, {"Se", "\x1b[2 q"}, {"Ss", "\x1b[%p1%d q"}};
    bool ok = false;
    TerminalCapabilities terminal = parsed(compiled_entry(parts), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(terminal.colours, 0x1000000);
    EXPECT_TRUE(terminal.auto_margins);
    EXPECT_TRUE(terminal.eat_newline_glitch);
    EXPECT_EQ(text_of(terminal, ts_cursor_address), "\x1b[%i%p1%d;%p2%dH");
    EXPECT_EQ(text_of(terminal, ts_foreground), "S");
    EXPECT_EQ(text_of(terminal, ts_key_up), "\x1b[A");
    EXPECT_EQ(text_of(terminal, ts_cursor_style), "\x1b[%p1%d q");
    EXPECT_EQ(text_of(terminal, ts_cursor_style_reset), "\x1b[2 q");
    EXPECT_EQ(text_of(terminal, ts_clear), "(none)");

    // The same in the legacy format: a number past 16 bits cannot be written there.
    parts.wide_numbers = false;
    parts.numbers.back() = 256;
    terminal = parsed(compiled_entry(parts), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(terminal.colours, 256);
    EXPECT_EQ(text_of(terminal, ts_cursor_style), "\x1b[%p1%d q");
}

TEST(Terminfo, DamagedEntriesGiveNoCapabilities) {
    EntryParts parts;
    parts.numbers = {80};
    parts.strings = {{10, "\x1b[%i%p1%d;%p2%dH"}};
    pack::Bytes good = compiled_entry(parts);
    ASSERT_NE(terminal_string(parsed(good), ts_cursor_address), nullptr);
    bool ok = true;
    pack::Bytes bad_magic = good;
    bad_magic[0] = 0x1B;
    parsed(bad_magic, &ok);
    EXPECT_FALSE(ok);
    for (std::size_t cut : {std::size_t(0), std::size_t(11), good.size() - 1}) {
        SCOPED_TRACE(cut);
        pack::Bytes short_entry(good.begin(), good.begin() + std::ptrdiff_t(cut));
        TerminalCapabilities terminal = parsed(short_entry, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(terminal_string(terminal, ts_cursor_address), nullptr);
    }
    // A string's offset past its table, and an unterminated last string, are no strings.
    parts.strings = {{10, "\x1b[H"}};
    pack::Bytes unterminated = compiled_entry(parts);
    unterminated.back() = 'x';
    EXPECT_EQ(terminal_string(parsed(unterminated), ts_cursor_address), nullptr);
    pack::Bytes far_offset = compiled_entry(parts);
    std::size_t offsets_at = far_offset.size() - 4 - 11 * 2;
    far_offset[offsets_at + 20] = 0x7F;
    EXPECT_EQ(terminal_string(parsed(far_offset), ts_cursor_address), nullptr);
}

TEST(Terminfo, FindsEntriesWhereNcursesLooksFirstOneFirst) {
    std::string xterm = system_entry("xterm");
    std::string linux_entry = system_entry("linux");
    if (xterm.empty() || linux_entry.empty()) GTEST_SKIP() << "no xterm or linux entry here";
    TempDir dir;
    // The same name, four times: each place holds another terminal's entry under it.
    for (const char* place : {"terminfo", "home/.terminfo", "first", "second"}) {
        make_dirs(dir / place + "/m");
    }
    write_file(dir / "terminfo/m/mine", read_file(linux_entry));
    write_file(dir / "home/.terminfo/m/mine", read_file(xterm));
    write_file(dir / "second/m/mine", read_file(linux_entry));
    write_file(dir / "second/m/mine2", read_file(xterm));
    auto colours_and_cursor = [](const char* name) {
        TerminalCapabilities terminal;
        if (!terminfo_find(name, &terminal)) return std::string("none");
        return text_of(terminal, ts_cursor_invisible);
    };
    const std::string linux_civis = "\x1b[?25l\x1b[?1c", xterm_civis = "\x1b[?25l";
    setenv("TERMINFO", (dir / "terminfo").c_str(), 1);
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("TERMINFO_DIRS", (dir / "first:" + dir.path() + "/second").c_str(), 1);
    EXPECT_EQ(colours_and_cursor("mine"), linux_civis);
    unsetenv("TERMINFO");
    EXPECT_EQ(colours_and_cursor("mine"), xterm_civis);
    setenv("HOME", "/nonexistent", 1);
    EXPECT_EQ(colours_and_cursor("mine"), linux_civis);
    EXPECT_EQ(colours_and_cursor("mine2"), xterm_civis);
    // The system's own directories come after all those, and where the list has an empty entry.
    EXPECT_EQ(colours_and_cursor("linux"), linux_civis);
    setenv("TERMINFO_DIRS", ":", 1);
    EXPECT_EQ(colours_and_cursor("linux"), linux_civis);
    // A name is never a path.
    setenv("TERMINFO", (dir / "terminfo").c_str(), 1);
    for (const char* name : {"../m/mine", "m/mine", "..", ".", ""})
        EXPECT_EQ(colours_and_cursor(name), "none") << name;
    EXPECT_EQ(colours_and_cursor("no-such-terminal"), "none");
    unsetenv("TERMINFO");
    unsetenv("TERMINFO_DIRS");
}

TEST(Terminfo, BuiltInRowsForTheCommonFamilies) {
    struct Case {
        const char* name;
        int colours;
        bool alternate_screen;
        const char* enter_line_drawing;
    };
    for (const Case& c :
         {Case{"xterm", 8, true, "\x1b(0"}, Case{"xterm-256color", 256, true, "\x1b(0"},
          Case{"rxvt-unicode-256color", 256, true, "\x1b(0"}, Case{"linux", 8, false, "\x0e"},
          Case{"screen", 8, true, "\x0e"}, Case{"screen.xterm-256color", 256, true, "\x0e"},
          Case{"tmux-256color", 256, true, "\x0e"}, Case{"vt100", -1, false, "\x0e"},
          Case{"vt220", -1, false, "\x0e"}}) {
        SCOPED_TRACE(c.name);
        TerminalCapabilities terminal;
        ASSERT_TRUE(terminfo_builtin(c.name, &terminal));
        EXPECT_EQ(terminal.colours, c.colours);
        EXPECT_EQ(terminal_string(terminal, ts_enter_ca_mode) != nullptr, c.alternate_screen);
        EXPECT_EQ(text_of(terminal, ts_enter_alt_charset), c.enter_line_drawing);
        EXPECT_EQ(formatted(terminal_string(terminal, ts_cursor_address), {2, 5}), "\x1b[3;6H");
        if (c.colours > 0) {
            EXPECT_EQ(formatted(terminal_string(terminal, ts_foreground), {3}), "\x1b[33m");
            EXPECT_EQ(formatted(terminal_string(terminal, ts_background), {12}), "\x1b[104m");
        }
    }
    TerminalCapabilities terminal;
    for (const char* name : {"dumb", "xtermy", "vt52", "unknown", ""})
        EXPECT_FALSE(terminfo_builtin(name, &terminal)) << name;
    EXPECT_FALSE(terminfo_builtin(nullptr, &terminal));
}

TEST(Terminfo, FormatsParametersAsTparmDoes) {
    struct Case {
        const char* capability;
        std::vector<int> parameters;
        const char* out;
    };
    const char* xterm_foreground =
        "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
    for (const Case& c : {
             Case{"\x1b[%i%p1%d;%p2%dH", {0, 0}, "\x1b[1;1H"},
             Case{"\x1b[%i%p1%d;%p2%dH$<5>", {23, 79}, "\x1b[24;80H"},
             Case{xterm_foreground, {1}, "\x1b[31m"},
             Case{xterm_foreground, {9}, "\x1b[91m"},
             Case{xterm_foreground, {200}, "\x1b[38;5;200m"},
             Case{"\x1b[%p1%d q", {3}, "\x1b[3 q"},
             Case{"%p1%02d|%p1%3d|%p1%:-3d|%p1%.2d", {7}, "07|  7|7  |07"},
             Case{"%p1%c%p2%' '%+%c", {'A', 1}, "A!"},
             Case{"%p1%PA%gA%gA%*%d", {6}, "36"},
             Case{"%?%p1%p2%>%tbig%esmall%;", {2, 1}, "big"},
             Case{"%?%p1%p2%>%tbig%esmall%;", {1, 2}, "small"},
             Case{"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;.", {2}, "two."},
             Case{"%?%p1%t%?%p2%tboth%;%eneither%;", {1, 0}, ""},
             Case{"%p1%{3}%m%d %p1%{3}%/%d %p1%!%d %p1%{6}%&%d %p1%{2}%|%d %p1%{1}%^%d",
                  {7},
                  "1 2 0 6 7 6"},
             Case{"%%%p1%d", {-12}, "%-12"},
             Case{"cut at the end %", {}, "cut at the end "},
             Case{"%p9%d %{99999}%d $<1*/>x", {}, "0 99999 x"},
         }) {
        SCOPED_TRACE(c.capability);
        EXPECT_EQ(formatted(c.capability, c.parameters), c.out);
    }
    char small[4];
    EXPECT_EQ(terminfo_format("\x1b[%p1%dm", std::vector<int>{123}.data(), 1, small, sizeof small),
              3u);
    EXPECT_EQ(std::string(small), "\x1b[1");
}

TEST(Terminfo, KeysComeFromTheEntryAsWellAsTheCommonForms) {
    EntryParts parts;
    // An odd terminal: Home is ESC h, F1 ESC [ 1 1 ~ x, Backspace is ^H.
    parts.strings = {{55, "\x08"}, {76, "\x1bh"}, {66, "\x1b[11~x"}, {87, "\x1bOA"}};
    TerminalCapabilities terminal = parsed(compiled_entry(parts));
    KeyDecoder decoder;
    key_decoder_start(&decoder, 127);
    key_decoder_use_terminal(&decoder, &terminal);
    auto codes = [&decoder](const std::string& bytes) {
        std::vector<u8> out;
        for (char byte : bytes) {
            DecodedKey key = key_decoder_feed(&decoder, u8(byte));
            out.insert(out.end(), key.codes, key.codes + key.count);
        }
        if (key_decoder_needs_more(decoder)) {
            DecodedKey key = key_decoder_wait_over(&decoder);
            out.insert(out.end(), key.codes, key.codes + key.count);
        }
        return out;
    };
    EXPECT_EQ(codes("\x1bh"), (std::vector<u8>{0, 71}));
    EXPECT_EQ(codes("\x1b[H"), (std::vector<u8>{0, 71})); // the common form still
    EXPECT_EQ(codes("\x1bOA\x1b[B"), (std::vector<u8>{0, 72, 0, 80}));
    EXPECT_EQ(codes("\x08\x7f"), (std::vector<u8>{8, 8}));
    EXPECT_EQ(codes("\x1b\x1bh"), (std::vector<u8>{27, 0, 71}));
    EXPECT_EQ(codes("\x1b"), (std::vector<u8>{27}));
}
