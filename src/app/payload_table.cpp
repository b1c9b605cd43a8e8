#include "app/payload_table.h"

#include "app/host_install.h"
#include "decompress/extract.h"
#include "payload/linux_names.h"

bool folder_tables_read = true;

namespace {

u8* table_bytes = nullptr;
FolderTable table{};
TableLoad state = TableLoad::flat;
u32 unpacked_size = 0;
// The record the load read that was no table: it is the first file's, or the end.
bool record_kept = false;
RecordRead kept_read = RecordRead::end;

// A first record with the table's name is the table, unless this reader is to know only flat
// payloads (as tests make it).
bool is_table(const EntryRecord& entry) {
    return folder_tables_read && is_folder_table_name(entry.name);
}

TableLoad decode_table(InstallerRun* run) {
    const EntryRecord& entry = run->entry;
    const u32 size = entry.uncompressed_size;
    const bool fits = size <= folder_table_max_size;
    if (fits && (table_bytes = static_cast<u8*>(mem_alloc(size + 1))) == nullptr)
        platform_fatal("not enough memory to unpack the files");
    i16 result = fits ? extract_to_memory(&run->payload, table_bytes, entry.compressed_size, size,
                                          entry.crc, nullptr)
                      : extract_file(&run->payload, nullptr, entry.compressed_size, size, entry.crc,
                                     nullptr);
    if (result == extract_incomplete) return TableLoad::incomplete;
    // A NUL behind the table's last byte: a section's text read to its NUL stays in the block.
    if (fits) table_bytes[size] = 0;
    // One answer for every table that cannot be used: damaged, hostile or of a later version.
    if (result != extract_ok || !fits ||
        folder_table_open(table_bytes, size, &table) != FolderTableCheck::ok)
        return TableLoad::unusable;
    unpacked_size = size;
    return TableLoad::loaded;
}

// The records behind the table counted by their sizes alone, before anything is made, so that a
// table that describes more or fewer of them is refused before the first write. A payload cut
// short among them is left to the installation, which installs what comes before the cut.
bool table_counts_records(InstallerRun* run) {
    FileHandle file = run->payload.file;
    u32 start = 0;
    if (!file_position(file, &start)) return true;
    EntryRecord entry;
    u32 count = 0;
    bool fits = true;
    for (;;) {
        RecordRead read = payload_read_record(&run->payload, &entry);
        if (read == RecordRead::entry && count < table.record_count) {
            ++count;
            if (!file_seek_forward(file, 4 + entry.compressed_size)) break;
            continue;
        }
        fits = read == RecordRead::incomplete ||
               (read == RecordRead::end && count == table.record_count);
        break;
    }
    return file_seek_start(file, start) && fits;
}

// The record of Linux names the table says follows it: loaded and checked whole where they are
// installed, passed over where the 8.3 names are.
TableLoad take_names(InstallerRun* run) {
    // The table has counted its records: behind it there is one, unless the payload is cut.
    i16 taken = payload_read_record(&run->payload, &run->entry) == RecordRead::entry
                    ? linux_names_take(run, table.record_count - 1u)
                    : i16(extract_incomplete);
    if (taken != extract_ok)
        return taken == extract_incomplete ? TableLoad::incomplete : TableLoad::unusable;
    unpacked_size += run->entry.uncompressed_size;
    // From here on the table is the files' view of it: the names' record word left out, so that
    // record k of the view is the k-th file (its words, paths and sections read as before).
    table.bytes += 2;
    table.record_count = u16(table.record_count - 1u);
    table.paths -= 2;
    table.sections -= 2;
    table.length -= 2;
    return TableLoad::loaded;
}

} // namespace

TableLoad payload_table_load(InstallerRun* run) {
    payload_table_release();
    RecordRead read = payload_read_record(&run->payload, &run->entry);
    // One bit from the table's name is damage, not a file of that name: read as a file, it
    // would put every file at the top of the destination.
    if (read == RecordRead::entry && folder_tables_read && near_folder_table_name(run->entry.name))
        return state = TableLoad::damaged;
    if (read == RecordRead::entry && is_table(run->entry)) {
        state = decode_table(run);
        if (state == TableLoad::loaded && !table_counts_records(run)) state = TableLoad::unusable;
        const u8* names = nullptr;
        u32 names_length = 0;
        if (state == TableLoad::loaded &&
            folder_table_section(table, linux_names_section, &names, &names_length))
            state = take_names(run);
        if (state != TableLoad::loaded && table_bytes != nullptr) {
            mem_free(table_bytes);
            table_bytes = nullptr;
        }
        return state;
    }
    // A first record cut short is no table: the payload is taken as a flat one, whose run meets
    // the cut where it always did, at that record.
    record_kept = true;
    kept_read = read;
    state = TableLoad::flat;
    return state;
}

TableLoad payload_table_state() {
    return state;
}

const char* payload_table_problem() {
    if (state == TableLoad::unusable) return "The installation's list of folders cannot be used.";
    if (state == TableLoad::incomplete) return "The installation file is incomplete.";
    if (state == TableLoad::damaged) return "The installation file is damaged.";
    return nullptr;
}

const FolderTable* payload_table() {
    return state == TableLoad::loaded ? &table : nullptr;
}

bool payload_section(const char* tag, const u8** bytes, u32* length) {
    return state == TableLoad::loaded && folder_table_section(table, tag, bytes, length);
}

bool section_text(const char* tag, char* text, u32 capacity) {
    const u8* bytes = nullptr;
    u32 length = 0;
    if (!payload_section(tag, &bytes, &length)) return false;
    u32 n = 0;
    for (; n < length && n + 1 < capacity && bytes[n] != 0; ++n) text[n] = char(bytes[n]);
    text[n] = '\0';
    return true;
}

u32 payload_table_unpacked_size() {
    return state == TableLoad::loaded ? unpacked_size : 0;
}

RecordRead payload_next_record(InstallerRun* run) {
    if (record_kept) {
        record_kept = false;
        return kept_read;
    }
    return payload_read_record(&run->payload, &run->entry);
}

bool payload_records_mark(InstallerRun* run, RecordsMark* mark) {
    mark->kept = record_kept;
    mark->read = kept_read;
    mark->entry = run->entry;
    return file_position(run->payload.file, &mark->position);
}

void payload_records_back(InstallerRun* run, const RecordsMark& mark) {
    file_seek_start(run->payload.file, mark.position);
    record_kept = mark.kept;
    kept_read = mark.read;
    run->entry = mark.entry;
}

void payload_table_release() {
    if (table_bytes != nullptr) mem_free(table_bytes);
    table_bytes = nullptr;
    table = FolderTable{};
    state = TableLoad::flat;
    unpacked_size = 0;
    record_kept = false;
    linux_names_release();
}
