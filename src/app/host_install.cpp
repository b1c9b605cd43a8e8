#include "app/host_install.h"

#include "app/author_steps.h"
#include "app/entry_install.h"
#include "app/payload_table.h"
#include "app/run_messages.h"
#include "screen/window.h"

#include "decompress/extract.h"
#include "destination/destination.h"
#include "dialogs/dialogs.h"
#include "payload/layout.h"
#include "payload/linux_names.h"
#include "platform/cp437.h"
#include "platform/format.h"
#include "platform/text.h"

// A build that installs no Linux names (the DOS program, the aarch64 stub) has the inline forms
// of host_install.h and none of this.
#if !VANTREL_NO_HOST_NAMES

bool linux_names_read = true;

namespace {

// The record's bytes while the files are installed, checked whole; where each file's entry
// begins; the buffers that hold a path and its screen form with their NULs.
u8* names_bytes = nullptr;
LinuxNames names{};
u32* entry_offsets = nullptr; // every folder's and file's
u32* file_entries = nullptr;
char* path_buffer = nullptr;   // linux_path_limit + 1
char* target_buffer = nullptr; // linux_path_limit + 1
char* shown = nullptr;         // shown_size
constexpr u32 shown_size = 104;
bool active = false;
// Kept past the release, for the pager at the end: the DOS build has no room to spare for it.
char* readme = nullptr;

HostStamp stamp_of(const LinuxEntry& entry) {
    return HostStamp{entry.mode, entry.seconds_low, entry.seconds_high, entry.nanoseconds};
}

const char* copy_path(const char* bytes, u32 length, char* out) {
    for (u32 i = 0; i < length; ++i) out[i] = bytes[i];
    out[length] = '\0';
    return out;
}

// The path in code page 437 for the screen and the messages: a character without a glyph
// there as '?', a long path cut at its front.
const char* shown_form(const char* path, u32 length) {
    char full[linux_path_limit + 1];
    u32 count = 0;
    for (u32 i = 0; i < length && count < linux_path_limit;) {
        u32 c = u8(path[i++]);
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more > 0) c &= 0x3Fu >> more;
        for (; more > 0 && i < length && (u8(path[i]) & 0xC0) == 0x80; --more)
            c = c << 6 | (u8(path[i++]) & 0x3F);
        full[count++] = char(c < 0x20 || more > 0 ? '?'
                             : c < 0x80           ? c
                                                  : cp437_from_unicode(c, '?'));
    }
    const u32 most = shown_size - 1;
    if (count <= most) {
        copy_path(full, count, shown);
    } else {
        shown[0] = shown[1] = shown[2] = '.';
        copy_path(full + count - (most - 3), most - 3, shown + 3);
    }
    return shown;
}

void entry_at(u32 at, LinuxEntry* entry) {
    linux_names_entry(names, at, entry);
}

} // namespace

i16 linux_names_take(InstallerRun* run, u32 records) {
    const EntryRecord& entry = run->entry;
    if (!text_same(entry.name, linux_names_record_name)) return extract_damaged;
    // Where the 8.3 names are installed, the record is of no use: passed over unread.
    if (!linux_names_read)
        return file_seek_forward(run->payload.file, 4 + entry.compressed_size) ? extract_ok
                                                                               : extract_incomplete;
    const u32 size = entry.uncompressed_size;
    if (size > linux_names_max_size) return extract_damaged;
    names_bytes = static_cast<u8*>(mem_alloc_large(size + 1));
    path_buffer = static_cast<char*>(mem_alloc_large(2 * (linux_path_limit + 1) + shown_size));
    if (names_bytes == nullptr || path_buffer == nullptr)
        platform_fatal("not enough memory to unpack the files");
    target_buffer = path_buffer + linux_path_limit + 1;
    shown = target_buffer + linux_path_limit + 1;
    i16 result = extract_to_memory(&run->payload, names_bytes, entry.compressed_size, size,
                                   entry.crc, nullptr);
    if (result != extract_ok) return result;
    if (linux_names_open(names_bytes, size, records, &names) != LinuxNamesCheck::ok)
        return extract_damaged;
    entry_offsets =
        static_cast<u32*>(mem_alloc_large(4 * (names.folder_count + names.file_count + 1)));
    if (entry_offsets == nullptr) platform_fatal("not enough memory to unpack the files");
    file_entries = entry_offsets + names.folder_count;
    u32 at = linux_names_header_size;
    LinuxEntry each;
    for (u32 k = 0; k < names.folder_count + names.file_count; ++k) {
        entry_offsets[k] = at;
        at = linux_names_entry(names, at, &each);
    }
    active = true;
    return extract_ok;
}

bool linux_names_active() {
    return active;
}

void linux_names_release() {
    active = false;
    mem_free_large(names_bytes);
    mem_free_large(path_buffer);
    mem_free_large(entry_offsets);
    names_bytes = nullptr;
    path_buffer = nullptr;
    entry_offsets = nullptr;
    file_entries = nullptr;
    host_names_end();
}

const char* linux_file_path(u32 file) {
    LinuxEntry entry;
    entry_at(file_entries[file], &entry);
    return copy_path(entry.path, entry.path_length, path_buffer);
}

const char* linux_file_shown(u32 file) {
    LinuxEntry entry;
    entry_at(file_entries[file], &entry);
    return shown_form(entry.path, entry.path_length);
}

HostStamp linux_file_stamp(u32 file) {
    LinuxEntry entry;
    entry_at(file_entries[file], &entry);
    return stamp_of(entry);
}

bool linux_make_folders(InstallerRun* run) {
    if (!host_names_begin(run->destination)) {
        run->not_installed = true;
        report(run, "That drive and directory is invalid: %s", run->destination);
        return false;
    }
    u32 at = linux_names_header_size;
    for (u32 k = 0; k < names.folder_count; ++k) {
        LinuxEntry entry;
        at = linux_names_entry(names, at, &entry);
        if (!host_make_folder(copy_path(entry.path, entry.path_length, path_buffer))) {
            run->not_installed = true;
            report(run, "%s could not be written.", shown_form(entry.path, entry.path_length));
        }
    }
    return true;
}

namespace {

bool same_dos_path(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = ascii_upper(*a);
        char y = ascii_upper(*b);
        if (x != y) return false;
        if (x == '\0') return true;
    }
}

} // namespace

// An entry of a payload's Linux names, by its name beneath the destination (its name and the
// rest of the table checked when it was loaded): written with its mode and date, or passed over.
bool install_host_entry(InstallerRun* run, u16 record_index, const char* relative_path) {
    EntryRecord& entry = run->entry;
    const u32 file = record_index;
    const char* host_path = linux_file_path(file);
    const char* path = linux_file_shown(file);
    if (run->header.readme_name[0] != '\0' && same_dos_path(relative_path, run->header.readme_name))
        linux_remember_readme(host_path);
    bool write = run->unattended && run->header.overwrite_mode == overwrite_ask
                     ? ask_overwrite_on_a_line(run, path, host_path)
                     : may_write_host(host_path, path, &run->header.overwrite_mode) == 1;
    i16 result = extract_not_written;
    if (write && room_for_file(run, entry.uncompressed_size)) {
        const HostStamp stamp = linux_file_stamp(file);
        host_replacement_next(host_path, stamp);
        const ExtractProgress gauges{move_gauges, run};
        result =
            extract_file(&run->payload, host_path, entry.compressed_size, entry.uncompressed_size,
                         entry.crc, run->unattended ? nullptr : &gauges);
        // A stream found damaged before the file was made leaves the request: it goes.
        host_replacement_next(nullptr, stamp);
        display_refresh(true);
        if (result == extract_incomplete) return false;
    } else if (!file_seek_forward(run->payload.file, 4 + entry.compressed_size)) {
        return false;
    }
    if (result == extract_ok) {
        const FolderTable* folders = payload_table();
        run_after_note_written(relative_path, folders != nullptr && folder_table_record_executable(
                                                                        *folders, record_index));
        note(run, "%s ... %s bytes", path, entry.uncompressed_size);
    } else if (!write && host_entry(host_path) == host_file) {
        note(run, "%s exists and was kept.", path, 0);
    } else {
        run->not_installed = true;
        report(run,
               result == extract_damaged ? "%s is damaged and was not installed."
                                         : "%s could not be written.",
               path);
    }
    if (!run->unattended) window_scroll_up(run->list_window);
    run->done_before += entry.uncompressed_size;
    return true;
}

bool linux_file_exists(const char* dos_destination, u32 file) {
    return host_names_begin(dos_destination) && host_entry(linux_file_path(file)) != host_absent;
}

HostEntry linux_host_entry(const char* path) {
    return host_entry(path);
}

namespace {

// The overwrite question on the screen; an answer of A turns the mode into "always".
bool asked_to_overwrite(const char* shown_path, u16* mode) {
    u8 answer = ask_question("YNA", shown_path, "Overwrite this file [Yes/No/Always]? ");
    if (answer == 'A') *mode = overwrite_always;
    return answer != 'N';
}

} // namespace

i16 may_write_host(const char* path, const char* shown_path, u16* mode) {
    HostEntry there = host_entry(path);
    if (there == host_absent) return 1;
    if (there != host_file || *mode == overwrite_never) return 0;
    if (*mode == overwrite_always) return 1;
    return asked_to_overwrite(shown_path, mode) ? 1 : 0;
}

void linux_finish(InstallerRun* run) {
    u32 at = linux_names_header_size;
    LinuxEntry entry;
    for (u32 k = 0; k < names.folder_count + names.file_count; ++k)
        at = linux_names_entry(names, at, &entry);
    for (u32 k = 0; k < names.link_count; ++k) {
        at = linux_names_entry(names, at, &entry);
        const char* path = copy_path(entry.path, entry.path_length, path_buffer);
        const char* target = copy_path(entry.target, entry.target_length, target_buffer);
        const char* shown_path = shown_form(entry.path, entry.path_length);
        // A link or a file of that name is one that exists, as for a file; a folder stays.
        HostEntry there = host_entry(path);
        const bool exists = there == host_file || there == host_link;
        u16* mode = &run->header.overwrite_mode;
        bool write = there == host_absent || (exists && *mode == overwrite_always) ||
                     (exists && *mode != overwrite_never && !run->unattended &&
                      asked_to_overwrite(shown_path, mode));
        if (!write) {
            if (!exists) {
                run->not_installed = true;
                report(run, "%s could not be written.", shown_path);
            } else if (!run->unattended || !run->quiet) {
                report(run, "%s exists and was kept.", shown_path);
            }
            continue;
        }
        if (!host_make_link(path, target, stamp_of(entry))) {
            run->not_installed = true;
            report(run, "%s could not be written.", shown_path);
        }
    }
    // Deepest first: a folder's date is set once nothing more is made in it, and a folder
    // that takes no writes any more gets its mode last.
    for (u32 k = names.folder_count; k > 0; --k) {
        entry_at(entry_offsets[k - 1], &entry);
        if (!host_set_folder(copy_path(entry.path, entry.path_length, path_buffer),
                             stamp_of(entry))) {
            run->not_installed = true;
            report(run, "%s could not be written.", shown_form(entry.path, entry.path_length));
        }
    }
}

void linux_remember_readme(const char* host_path) {
    if (readme == nullptr) readme = static_cast<char*>(mem_alloc(128));
    if (readme == nullptr) return;
    u32 i = 0;
    for (; host_path[i] != '\0' && i + 1 < 128; ++i) {
        char c = host_path[i];
        if (u8(c) <= ' ' || u8(c) >= 0x7F || text_last("\"*+,:;<=>?[]|\\", c) != nullptr) {
            readme[0] = '\0';
            return;
        }
        readme[i] = c == '/' ? '\\' : c;
    }
    readme[host_path[i] == '\0' ? i : 0] = '\0';
}

const char* linux_readme() {
    return readme != nullptr && readme[0] != '\0' ? readme : nullptr;
}

void linux_forget_readme() {
    if (readme != nullptr) readme[0] = '\0';
}

#endif // !VANTREL_NO_HOST_NAMES
