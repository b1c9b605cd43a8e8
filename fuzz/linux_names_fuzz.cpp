// The check of a payload's Linux names on arbitrary bytes: a table it takes holds only entries
// that keep every rule, each inside the table, so the installer can make them as they are.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "payload/layout.h"
#include "payload/linux_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < linux_names_header_size || size > linux_names_max_size) return 0;
    // The table's own count of files, so that the check goes past it as often as it can.
    LinuxNames names{};
    if (linux_names_open(data, u32(size), read_u32_le(data + 10), &names) != LinuxNamesCheck::ok)
        return 0;
    u32 at = linux_names_header_size;
    const u32 count = names.folder_count + names.file_count + names.link_count;
    for (u32 k = 0; k < count; ++k) {
        LinuxEntry entry;
        at = linux_names_entry(names, at, &entry);
        if (at == 0 || at > size || entry.mode > linux_mode_limit ||
            !linux_path_valid(entry.path, entry.path_length))
            std::abort();
        if (entry.kind == linux_link &&
            !linux_target_valid(entry.path, entry.path_length, entry.target, entry.target_length))
            std::abort();
    }
    if (at != size) std::abort();
    return 0;
}
