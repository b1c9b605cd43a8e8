#include "payload/folder_table.h"

#include "payload/dos_name.h"
#include "payload/layout.h"
#include "platform/text.h"

const char folder_table_name[] = "$$$V_EXT.$$$";

namespace {

constexpr u8 folder_table_magic[4] = {'V', 'F', 'L', 'D'};

u16 record_word(const FolderTable& table, u16 record) {
    return read_u16_le(table.bytes + folder_table_header_size + 2u * record);
}

} // namespace

FolderTableCheck folder_table_open(const u8* bytes, u32 length, FolderTable* table) {
    if (length < folder_table_header_size) return FolderTableCheck::damaged;
    for (u32 i = 0; i < 4; ++i)
        if (bytes[i] != folder_table_magic[i]) return FolderTableCheck::damaged;
    if (read_u16_le(bytes + 4) != folder_table_version) return FolderTableCheck::version;
    FolderTable t{bytes, read_u16_le(bytes + 6), read_u16_le(bytes + 8),
                  folder_table_header_size + 2u * read_u16_le(bytes + 6)};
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
    if (at != length) return FolderTableCheck::damaged;
    for (u16 r = 0; r < t.record_count; ++r)
        if ((record_word(t, r) & ~folder_table_executable) > t.folder_count)
            return FolderTableCheck::bad_index;
    *table = t;
    return FolderTableCheck::ok;
}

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

bool near_folder_table_name(const char* name) {
    u32 bits = 0;
    for (u32 i = 0;; ++i) {
        for (u8 x = u8(name[i] ^ folder_table_name[i]); x != 0; x = u8(x & (x - 1))) ++bits;
        if (name[i] == '\0' || folder_table_name[i] == '\0') return bits == 1;
    }
}

bool is_folder_table_name(const char* name) {
    for (u32 i = 0;; ++i) {
        if (name[i] != folder_table_name[i]) return false;
        if (name[i] == '\0') return true;
    }
}
