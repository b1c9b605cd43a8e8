#include "payload/linux_names.h"

#include "payload/layout.h"
#include "platform/platform.h"

const char linux_names_record_name[] = "$$$V_LNX.$$$";
const char linux_names_section[] = "lnam";

namespace {

constexpr u8 linux_names_magic[4] = {'V', 'L', 'N', 'X'};
// More entries than any tree of files needs, few enough that the index below stays small.
constexpr u32 linux_names_max_entries = 1u << 20;

bool is_dot_level(const char* level, u32 length) {
    return (length == 1 && level[0] == '.') || (length == 2 && level[0] == '.' && level[1] == '.');
}

u32 path_hash(const char* path, u32 length) {
    u32 hash = 2166136261u;
    for (u32 i = 0; i < length; ++i) hash = (hash ^ u8(path[i])) * 16777619u;
    return hash;
}

bool same_bytes(const char* a, u32 a_length, const char* b, u32 b_length) {
    if (a_length != b_length) return false;
    for (u32 i = 0; i < a_length; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Every path of the table by its hash, open addressing: each slot holds an entry's offset plus
// one, 0 for none. Twice as many slots as entries, so that a probe ends soon.
struct PathIndex {
    u32* slots;
    u32 mask;
    const u8* bytes;

    // The slot of `path`: the one that holds it, or the empty one where it would go.
    u32* find(const char* path, u32 length) const {
        for (u32 at = path_hash(path, length) & mask;; at = (at + 1) & mask) {
            if (slots[at] == 0) return &slots[at];
            const u8* entry = bytes + slots[at] - 1;
            u32 entry_length = read_u16_le(entry + 15);
            if (same_bytes(reinterpret_cast<const char*>(entry + linux_entry_fixed_size),
                           entry_length, path, length))
                return &slots[at];
        }
    }
};

// The entry at `at` taken apart, with its bounds checked; 0 when it runs past the table.
u32 read_entry(const u8* bytes, u32 length, u32 at, LinuxEntry* entry) {
    if (length - at < linux_entry_fixed_size) return 0;
    const u8* e = bytes + at;
    entry->kind = e[0];
    entry->mode = read_u16_le(e + 1);
    entry->seconds_low = read_u32_le(e + 3);
    entry->seconds_high = i32(read_u32_le(e + 7));
    entry->nanoseconds = read_u32_le(e + 11);
    entry->path_length = read_u16_le(e + 15);
    entry->path = reinterpret_cast<const char*>(e + linux_entry_fixed_size);
    entry->target = nullptr;
    entry->target_length = 0;
    u32 next = at + linux_entry_fixed_size;
    if (length - next < entry->path_length) return 0;
    next += entry->path_length;
    if (entry->kind == linux_link) {
        if (length - next < 2) return 0;
        entry->target_length = read_u16_le(bytes + next);
        next += 2;
        if (length - next < entry->target_length) return 0;
        entry->target = reinterpret_cast<const char*>(bytes + next);
        next += entry->target_length;
    }
    return next;
}

} // namespace

bool linux_path_valid(const char* path, u32 length) {
    if (length == 0 || length > linux_path_limit) return false;
    for (u32 start = 0; start <= length;) {
        u32 end = start;
        while (end < length && path[end] != '/') {
            if (path[end] == '\0') return false;
            ++end;
        }
        u32 level = end - start;
        if (level == 0 || level > linux_level_limit || is_dot_level(path + start, level))
            return false;
        start = end + 1;
    }
    return true;
}

bool linux_target_valid(const char* link_path, u32 link_length, const char* target, u32 length) {
    if (length == 0 || length > linux_path_limit || target[0] == '/') return false;
    // How deep the link's folder lies: the levels a target may climb.
    u32 depth = 0;
    for (u32 i = 0; i < link_length; ++i)
        if (link_path[i] == '/') ++depth;
    bool descended = false;
    for (u32 start = 0; start < length;) {
        u32 end = start;
        while (end < length && target[end] != '/') {
            if (target[end] == '\0') return false;
            ++end;
        }
        u32 level = end - start;
        if (level == 2 && target[start] == '.' && target[start + 1] == '.') {
            // Climbing after a name would climb from wherever that name leads, which may be
            // another link's target: only the link's own folder is known.
            if (descended || depth == 0) return false;
            --depth;
        } else if (level > linux_level_limit) {
            return false;
        } else if (level > 0 && !(level == 1 && target[start] == '.')) {
            descended = true;
        }
        start = end + 1;
    }
    return true;
}

LinuxNamesCheck linux_names_open(const u8* bytes, u32 length, u32 records, LinuxNames* names) {
    if (length < linux_names_header_size || length > linux_names_max_size)
        return LinuxNamesCheck::damaged;
    for (u32 i = 0; i < 4; ++i)
        if (bytes[i] != linux_names_magic[i]) return LinuxNamesCheck::damaged;
    if (read_u16_le(bytes + 4) != linux_names_version) return LinuxNamesCheck::version;
    LinuxNames t{bytes, length, read_u32_le(bytes + 6), read_u32_le(bytes + 10),
                 read_u32_le(bytes + 14)};
    if (t.file_count != records) return LinuxNamesCheck::count;
    // Each entry takes at least linux_entry_fixed_size + 1 bytes, so no count that passes can
    // make the sums below wrap.
    const u32 most = (length - linux_names_header_size) / (linux_entry_fixed_size + 1);
    if (t.folder_count > most || t.file_count > most || t.link_count > most ||
        t.folder_count + t.file_count + t.link_count > most)
        return LinuxNamesCheck::damaged;
    const u32 count = t.folder_count + t.file_count + t.link_count;
    if (count > linux_names_max_entries) return LinuxNamesCheck::damaged;
    u32 slot_count = 2;
    while (slot_count < 2 * count) slot_count *= 2;
    PathIndex index{static_cast<u32*>(mem_alloc_large(slot_count * 4)), slot_count - 1, bytes};
    if (index.slots == nullptr) return LinuxNamesCheck::memory;
    for (u32 i = 0; i < slot_count; ++i) index.slots[i] = 0;

    LinuxNamesCheck result = LinuxNamesCheck::ok;
    u32 at = linux_names_header_size;
    for (u32 k = 0; k < count && result == LinuxNamesCheck::ok; ++k) {
        LinuxEntry entry;
        const u32 next = read_entry(bytes, length, at, &entry);
        const u8 kind = k < t.folder_count                  ? linux_folder
                        : k < t.folder_count + t.file_count ? linux_file
                                                            : linux_link;
        if (next == 0 || entry.kind != kind) {
            result = LinuxNamesCheck::damaged;
        } else if (entry.mode > linux_mode_limit || entry.nanoseconds >= 1000000000u ||
                   !linux_path_valid(entry.path, entry.path_length) ||
                   (kind == linux_link && !linux_target_valid(entry.path, entry.path_length,
                                                              entry.target, entry.target_length))) {
            result = LinuxNamesCheck::bad_name;
        } else {
            u32 parent = entry.path_length;
            while (parent > 0 && entry.path[parent - 1] != '/') --parent;
            if (parent > 0) {
                // Folders come first, each after its own: whatever is found is listed before.
                u32* slot = index.find(entry.path, parent - 1);
                if (*slot == 0 || bytes[*slot - 1] != linux_folder)
                    result = LinuxNamesCheck::no_folder;
            }
            u32* own = index.find(entry.path, entry.path_length);
            if (*own != 0 && result == LinuxNamesCheck::ok) result = LinuxNamesCheck::duplicate;
            *own = at + 1;
        }
        at = next;
    }
    mem_free_large(index.slots);
    if (result == LinuxNamesCheck::ok && at != length) result = LinuxNamesCheck::damaged;
    if (result == LinuxNamesCheck::ok) *names = t;
    return result;
}

u32 linux_names_entry(const LinuxNames& names, u32 at, LinuxEntry* entry) {
    return read_entry(names.bytes, names.length, at, entry);
}
