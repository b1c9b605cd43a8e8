// The installer's options: read from the command line, and shown as the usage.
#include "app/command_line.h"

#include "payload/layout.h"
#include "platform/format.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

constexpr u8 code_quiet = 16;
constexpr u8 code_overwrite = 17;
constexpr u8 code_accept = 18;
constexpr u8 code_no_run = 19;

// Each option's texts one after another, each ended by '\0': the long form; a short form, or
// ""; the DOS form as the usage shows it, whose letter is what is matched; the value's name in
// the usage, or ""; its line of the usage. The table below holds where each text begins: two
// bytes a text, where a pointer takes eight and fixed-width fields are mostly padding.
constexpr char option_texts[] =
    "--help\0-h\0/?\0\0this text\0"
    "--version\0\0\0\0the version and the title\0"
    "--info\0\0/I\0\0title, version, sizes, files, folders, date\0"
    "--list\0\0/L\0\0the files\0"
    "--check\0\0/C\0\0checks every file, writes nothing\0"
    "--target\0\0/T DIR\0 DIR\0installs into DIR without the screen\0"
    "--yes\0-y\0/Y\0\0installs where the screen would offer, without it\0"
    "--overwrite\0\0/O:N /O:A\0 never|always\0"
    "with --target or --yes: files that exist\0"
    "--quiet\0-q\0/Q\0\0errors only\0"
    "--accept\0\0/A\0\0with --target or --yes: accepts the licence\0"
    "--no-run\0\0/N\0\0with --target or --yes: runs no program after\0";

struct Option {
    u16 dashes, alias, slash, value, usage; // offsets into option_texts
    u8 code;
};

// Where the text numbered `index` (from 0, five to an option) begins.
constexpr u16 text_at(u32 index) {
    u32 at = 0;
    for (; index > 0; --index) {
        while (option_texts[at] != '\0') ++at;
        ++at;
    }
    return u16(at);
}

constexpr Option option_of(u32 number, u8 code) {
    return Option{text_at(number * 5),     text_at(number * 5 + 1), text_at(number * 5 + 2),
                  text_at(number * 5 + 3), text_at(number * 5 + 4), code};
}

constexpr Option options[] = {
    option_of(0, action_help), option_of(1, action_version), option_of(2, action_info),
    option_of(3, action_list), option_of(4, action_check),   option_of(5, action_target),
    option_of(6, action_yes),  option_of(7, code_overwrite), option_of(8, code_quiet),
    option_of(9, code_accept), option_of(10, code_no_run),
};

const char* option_text(u16 at) {
    return option_texts + at;
}

bool same_text(const char* a, const char* b, bool any_case) {
    while (*a != '\0' && (*a == *b || (any_case && ascii_upper(*a) == ascii_upper(*b)))) ++a, ++b;
    return *a == '\0' && *b == '\0';
}

bool refuse(const char* format, const char* word) {
    char text[120];
    format_text(text, sizeof text, format, word);
    stream_error(text);
    return false;
}

// "never" or "always" (or N, A as DOS writes them), in any case.
i16 overwrite_policy(const char* value) {
    if (same_text(value, "never", true) || same_text(value, "n", true)) return overwrite_never;
    if (same_text(value, "always", true) || same_text(value, "a", true)) return overwrite_always;
    return -1;
}

} // namespace

bool parse_command_line(int count, char* const* words, bool slash_forms, CommandLine* line) {
    *line = CommandLine{action_screen, nullptr, -1, false, false, false};
    bool yes = false;
    for (int i = 0; i < count; ++i) {
        const char* word = words[i];
        if (same_text(word, "--", false)) {
            // The installer takes no operands: whatever follows is a mistake, not a path.
            if (i + 1 < count) return refuse("nothing may follow --: %s; try --help", words[i + 1]);
            break;
        }
        // "--name=value": the name is matched without its value.
        char name[16];
        const char* value = nullptr;
        u32 length = 0;
        if (word[0] == '-' && word[1] == '-') {
            while (word[length] != '\0' && word[length] != '=') ++length;
            if (word[length] == '=') value = word + length + 1;
        }
        if (value != nullptr && length < sizeof name) {
            for (u32 k = 0; k < length; ++k) name[k] = word[k];
            name[length] = '\0';
        }
        const char* named = value != nullptr ? name : word;
        char letter = ascii_upper(word[1]);
        bool slashed =
            slash_forms && word[0] == '/' && ((letter >= 'A' && letter <= 'Z') || letter == '?');
        const Option* option = nullptr;
        for (const Option& candidate : options) {
            if ((value == nullptr || length < sizeof name) &&
                same_text(named, option_text(candidate.dashes), false)) {
                option = &candidate;
            } else if (value == nullptr && option_text(candidate.alias)[0] != '\0' &&
                       same_text(word, option_text(candidate.alias), false)) {
                option = &candidate;
            } else if (slashed && option_text(candidate.slash)[1] == letter) {
                // "/O:N" carries its value; every other DOS form is two characters.
                if (word[2] == ':' && candidate.code == code_overwrite) value = word + 3;
                if (word[2] == '\0' || value != nullptr) option = &candidate;
            }
        }
        if (option == nullptr) return refuse("unknown option %s; try --help", word);
        const char* long_name = option_text(option->dashes);
        if (option_text(option->value)[0] == '\0') {
            if (value != nullptr) return refuse("%s takes no value; try --help", long_name);
        } else {
            // An option's word is no value (`--target --quiet` lacks one), and "--" ends the
            // options.
            const char* next = i + 1 < count ? words[i + 1] : "";
            if (value == nullptr && !(next[0] == '-' && next[1] == '-') && i + 1 < count)
                value = words[++i];
            if (value == nullptr || value[0] == '\0')
                return refuse("%s needs a value; try --help", long_name);
            bool given =
                option->code == code_overwrite ? line->overwrite >= 0 : line->target != nullptr;
            if (given) return refuse("%s is given twice; try --help", long_name);
        }
        if (option->code == code_quiet) {
            line->quiet = true;
        } else if (option->code == code_accept) {
            line->accept = true;
        } else if (option->code == code_no_run) {
            line->no_run = true;
        } else if (option->code == code_overwrite) {
            line->overwrite = overwrite_policy(value);
            if (line->overwrite < 0)
                return refuse("%s takes never or always; try --help", long_name);
        } else if (option->code == action_yes) {
            yes = true;
        } else {
            if (line->action != action_screen && line->action != option->code)
                return refuse("%s cannot go with another action; try --help", long_name);
            line->action = option->code;
            if (option->code == action_target) line->target = value;
        }
    }
    // --yes says what --target says already: with it, it changes nothing.
    if (yes && line->action == action_screen) line->action = action_yes;
    if (yes && line->action != action_yes && line->action != action_target)
        return refuse("%s cannot go with another action; try --help", "--yes");
    if (line->overwrite >= 0 && line->action != action_target && line->action != action_yes)
        return refuse("%s needs --target or --yes; try --help", "--overwrite");
    return true;
}

void show_usage() {
    stream_line(1, "Without options the installer runs on the screen. Options:");
    char names[48];
    char text[128];
    for (const Option& option : options) {
        const char* slash_form = option_text(option.slash);
        const char* alias = option_text(option.alias);
        bool slash = slash_options && slash_form[0] != '\0';
        format_text(names, sizeof names, "%s%s%s%s%s%s", option_text(option.dashes),
                    option_text(option.value), alias[0] != '\0' ? ", " : "", alias,
                    slash ? ", " : "", slash ? slash_form : "");
        format_text(text, sizeof text, "  %-30s %s", names, option_text(option.usage));
        stream_line(1, text);
    }
    stream_line(
        1, "A value may also follow its option after '=' (--target=DIR); -- ends the options.");
    stream_line(1, "Keys: Escape leaves the picture, the destination and the read-me; the");
    stream_line(1, "overwrite question takes Y, N or A.");
    stream_line(1,
                "Exit status: 0 installed, 1 Escape at the picture or the licence refused, 2 not");
    stream_line(1,
                "installed or a wrong option, 3 the input ended, 4 installed but the program run");
    stream_line(1, "after it failed.");
    if (!slash_options) stream_line(1, "VANTREL_DRIVE_C=DIR: host directory DIR is drive C:, etc.");
}
