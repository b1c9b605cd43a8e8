#include "destination/destination.h"

#include "dialogs/dialogs.h"
#include "payload/layout.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

constexpr u16 attribute_directory = 0x10;

bool path_exists(const char* path) {
    u16 attributes = 0;
    return file_get_attributes(path, &attributes);
}

// A level that another program (another installer into the same destination) made between the
// test and dir_create: it stands as the path needs, and is not this run's to remove.
bool made_meanwhile(const char* path) {
    u16 attributes = 0;
    return file_get_attributes(path, &attributes) && (attributes & attribute_directory) != 0;
}

// The working copy of a path that make_path splits at its backslashes: runs of backslashes, and
// ones at the start or the end, make no empty levels.
struct PathLevels {
    char copy[256];
    u32 length;
    u32 at;
    u32 tokens; // how many next() has given

    explicit PathLevels(const char* path) : length(0), at(0), tokens(0) {
        while (path[length] != '\0' && length + 1 < sizeof copy) {
            copy[length] = path[length];
            ++length;
        }
        copy[length] = '\0';
    }
    bool next(u32* start, u32* end) {
        while (at < length && copy[at] == '\\') ++at;
        if (at == length) return false;
        *start = at;
        while (at < length && copy[at] != '\\') ++at;
        *end = at;
        ++tokens;
        return true;
    }
};

// A drive such as "C:" is not tested. Only the first token can be one: a later "X:Y" is a name
// DOS refuses, which must fail its test rather than pass untested.
bool drive_level(const PathLevels& levels, u32 start, u32 end) {
    return levels.tokens == 1 && end - start >= 2 && levels.copy[start + 1] == ':';
}

// The path's levels in turn, each as the prefix of the path that names it (in `prefix`), until
// `visit` refuses one: -1 then, else how many names the path holds. A drive such as "C:" starts
// the prefixes without being a level of its own.
i32 each_level(const char* path, char (&prefix)[256],
               bool (*visit)(const char* prefix, u32 level, void* context), void* context) {
    PathLevels levels(path);
    u32 prefix_length = 0;
    if (levels.copy[0] == '\\') prefix[prefix_length++] = '\\';
    u32 start = 0, end = 0;
    for (u32 level = 0; levels.next(&start, &end);) {
        if (prefix_length > 0 && prefix[prefix_length - 1] != '\\') prefix[prefix_length++] = '\\';
        for (u32 i = start; i < end && prefix_length + 2 < sizeof prefix; ++i)
            prefix[prefix_length++] = levels.copy[i];
        prefix[prefix_length] = '\0';
        if (drive_level(levels, start, end)) continue;
        if (!visit(prefix, level++, context)) return -1;
    }
    return i32(levels.tokens);
}

// Why make_path failed last: a level that stands as a file, or the host's reason for a level it
// could not make, taken before another call can fail for its own.
const char* path_reason = "";
constexpr char not_a_directory[] = "Not a directory";

// A level that is a directory already, or one made now (and counted in `context`, when there).
bool make_level(const char* prefix, u32 level, void* context) {
    u16 attributes = 0;
    path_reason = not_a_directory;
    if (file_get_attributes(prefix, &attributes)) return (attributes & attribute_directory) != 0;
    if (!dir_create(prefix)) {
        path_reason = platform_last_error();
        return made_meanwhile(prefix);
    }
    auto* created = static_cast<CreatedLevels*>(context);
    if (created != nullptr) {
        if (created->count == 0) created->first = level;
        ++created->count;
    }
    return true;
}

// Stops the walk at the level numbered `*context`.
bool before_wanted(const char*, u32 level, void* context) {
    return level != *static_cast<const u32*>(context);
}

} // namespace

i16 make_path(const char* path, CreatedLevels* created) {
    if (created != nullptr) *created = CreatedLevels{0, 0};
    char prefix[256];
    i32 names = each_level(path, prefix, make_level, created);
    if (names != 0) return names < 0 ? -1 : 0;
    // Nothing but backslashes, or nothing: the path as it stands.
    PathLevels levels(path);
    const char* copy = levels.copy;
    if (path_exists(copy)) return 0;
    if (dir_create(copy)) return 0;
    path_reason = platform_last_error();
    return made_meanwhile(copy) ? 0 : -1;
}

const char* make_path_reason() {
    return path_reason;
}

void remove_created_levels(const char* path, const CreatedLevels& created) {
    char prefix[256];
    for (u32 n = created.count; n > 0; --n) {
        u32 wanted = created.first + n - 1;
        if (each_level(path, prefix, before_wanted, &wanted) < 0) dir_remove(prefix);
    }
}

char destination_drive(const char* typed) {
    if (typed[0] == '\0' || typed[1] != ':') return char('A' + current_drive());
    return ascii_upper(typed[0]);
}

bool destination_full_path(const char* typed, char* full, u32 capacity) {
    u32 length = 0;
    auto add = [&](char c) {
        if (length + 1 >= capacity) return false;
        full[length++] = c;
        return true;
    };
    const char letter = destination_drive(typed);
    const char* rest = typed[0] != '\0' && typed[1] == ':' ? typed + 2 : typed;
    if (letter < 'A' || letter > 'Z' || !add(letter) || !add(':') || !add('\\')) return false;
    if (rest[0] != '\\') {
        // DOS's current directory of that drive, which has no drive and no leading backslash.
        char current[128];
        if (!current_directory(u8(letter - 'A' + 1), current, sizeof current)) return false;
        for (const char* c = current; *c != '\0'; ++c)
            if (!add(*c)) return false;
        if (current[0] != '\0' && !add('\\')) return false;
    }
    for (const char* c = rest; *c != '\0'; ++c) {
        if (*c == '\\' && full[length - 1] == '\\') continue;
        if (!add(*c)) return false;
    }
    // "C:\" stays the root; below it no level ends in a backslash.
    if (length > 3 && full[length - 1] == '\\') --length;
    full[length] = '\0';
    return true;
}

u32 disk_free_bytes(char letter) {
    u8 drive = letter >= 'A' && letter <= 'Z' ? u8(letter - 0x40) : 0;
    return disk_free(drive);
}

i16 may_write_file(const char* target_path, u16* mode) {
    switch (*mode) {
    case overwrite_never:
        return path_exists(target_path) ? 0 : 1;
    case overwrite_always:
        file_set_attributes(target_path, 0);
        return 1;
    case overwrite_ask:
    default: { // a mode the installer does not know is the default one: writing nothing at
               // all would end as an installation that installed nothing
        if (!path_exists(target_path)) return 1;
        u8 answer = ask_question("YNA", target_path, "Overwrite this file [Yes/No/Always]? ");
        if (answer == 'N') return 0;
        if (answer == 'A') *mode = overwrite_always;
        file_set_attributes(target_path, 0);
        return 1;
    }
    }
}
