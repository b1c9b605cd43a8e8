#include "payload/folder_table.h"

#include "payload/dos_name.h"
#include "payload/layout.h"
#include "platform/text.h"

const char folder_table_name[] = "$$$V_EXT.$$$";

namespace {

constexpr u8 folder_table_magic[4] = {'V', 'F', 'L', 'D'};

// The sections this reader knows, each a four-character tag. One that is not here is passed
// over where its tag says it may be, and refuses the table where it says it is essential.
constexpr const char* known_sections[] = {
    section_version, section_licence, section_run, section_destination,
    nullptr, // the list's end; each feature that stores a section adds its tag above
};

bool tag_is(const u8* at, const char* tag) {
    for (u32 i = 0; i < 4; ++i)
        if (at[i] != u8(tag[i])) return false;
    return true;
}

bool known_section(const u8* tag) {
    for (const char* known : known_sections)
        if (known != nullptr && tag_is(tag, known)) return true;
    return false;
}

bool tag_character(u8 c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The sections from `at` to the table's end: each whole, of a well-formed tag, no tag twice,
// none essential that this reader does not know.
FolderTableCheck check_sections(const u8* bytes, u32 at, u32 length) {
    u32 count = 0;
    for (u32 section = at; section < length;) {
        if (++count > folder_table_max_sections) return FolderTableCheck::damaged;
        if (length - section < folder_table_section_header_size) return FolderTableCheck::damaged;
        const u8* tag = bytes + section;
        for (u32 i = 0; i < 4; ++i)
            if (!tag_character(tag[i])) return FolderTableCheck::damaged;
        const u32 size = read_u32_le(bytes + section + 4);
        const u32 body = section + folder_table_section_header_size;
        if (size > length - body) return FolderTableCheck::damaged;
        for (u32 earlier = at; earlier < section;
             earlier += folder_table_section_header_size + read_u32_le(bytes + earlier + 4))
            if (tag_is(bytes + earlier, reinterpret_cast<const char*>(tag)))
                return FolderTableCheck::damaged;
        if (tag[0] >= 'A' && tag[0] <= 'Z' && !known_section(tag)) return FolderTableCheck::version;
        section = body + size;
    }
    return FolderTableCheck::ok;
}

u16 record_word(const FolderTable& table, u16 record) {
    return read_u16_le(table.bytes + folder_table_header_size + 2u * record);
}

} // namespace

FolderTableCheck folder_table_open(const u8* bytes, u32 length, FolderTable* table) {
    if (length < folder_table_header_size) return FolderTableCheck::damaged;
    for (u32 i = 0; i < 4; ++i)
        if (bytes[i] != folder_table_magic[i]) return FolderTableCheck::damaged;
    const u16 version = read_u16_le(bytes + 4);
    if (version != folder_table_version && version != folder_table_sections_version)
        return FolderTableCheck::version;
    FolderTable t{bytes,
                  read_u16_le(bytes + 6),
                  read_u16_le(bytes + 8),
                  folder_table_header_size + 2u * read_u16_le(bytes + 6),
                  length,
                  length};
    // At most 60000 bytes hold fewer than 2^15 records or folders: no count needs a check of
    // its own, and no sum here can wrap.
    if (t.paths > length) return FolderTableCheck::damaged;
    // The paths follow each other, each ended by its NUL, and the last ends with the table.
    u32 at = t.paths;
    for (u16 k = 0; k < t.folder_count; ++k) {
        u32 end = at;
        while (end < length && bytes[end] != 0) ++end;
        if (end == length) return FolderTableCheck::damaged;
        if (end - at > folder_path_limit ||
            !plain_relative_path(reinterpret_cast<const char*>(bytes + at)))
            return FolderTableCheck::bad_folder;
        at = end + 1;
    }
    if (version == folder_table_version) {
        if (at != length) return FolderTableCheck::damaged;
    } else {
        FolderTableCheck sections = check_sections(bytes, at, length);
        if (sections != FolderTableCheck::ok) return sections;
        t.sections = at;
    }
    for (u16 r = 0; r < t.record_count; ++r)
        if ((record_word(t, r) & ~folder_table_executable) > t.folder_count)
            return FolderTableCheck::bad_index;
    *table = t;
    return FolderTableCheck::ok;
}

// Paths have no index, so this steps over folder - 1 of them from the first. Folder 0 would wrap
// round in the decrement, which is why folder_table_record_folder answers it beforehand.
const char* folder_table_folder(const FolderTable& table, u16 folder) {
    const char* path = reinterpret_cast<const char*>(table.bytes + table.paths);
    while (--folder > 0) path += text_length(path) + 1;
    return path;
}

const char* folder_table_record_folder(const FolderTable& table, u16 record) {
    u16 folder = u16(record_word(table, record) & ~folder_table_executable);
    return folder == 0 ? "" : folder_table_folder(table, folder);
}

bool folder_table_record_executable(const FolderTable& table, u16 record) {
    return (record_word(table, record) & folder_table_executable) != 0;
}

bool folder_table_section(const FolderTable& table, const char* tag, const u8** bytes,
                          u32* length) {
    // The sections were checked whole when the table was opened.
    for (u32 at = table.sections; at < table.length;) {
        const u32 size = read_u32_le(table.bytes + at + 4);
        if (tag_is(table.bytes + at, tag)) {
            *bytes = table.bytes + at + folder_table_section_header_size;
            *length = size;
            return true;
        }
        at += folder_table_section_header_size + size;
    }
    return false;
}

bool near_folder_table_name(const char* name) {
    u32 bits = 0;
    for (u32 i = 0;; ++i) {
        for (u8 x = u8(name[i] ^ folder_table_name[i]); x != 0; x = u8(x & (x - 1))) ++bits;
        if (name[i] == '\0' || folder_table_name[i] == '\0') return bits == 1;
    }
}

// The NUL is compared too: a longer name with the same beginning does not match, and a shorter one
// ends the loop at its own NUL.
bool is_folder_table_name(const char* name) {
    for (u32 i = 0;; ++i) {
        if (name[i] != folder_table_name[i]) return false;
        if (name[i] == '\0') return true;
    }
}
