#include "pack/folders.h"

#include <set>
#include <stdexcept>

#include "compress/lh5_encoder.h"
#include "compress/literal_stream.h"
#include "pack/names.h"
#include "payload/folder_table.h"

namespace pack {

std::vector<std::string> folders_of(const std::vector<EntryRecord>& entries,
                                    const std::vector<std::string>& empty_folders) {
    std::vector<std::string> folders;
    std::set<std::string> seen;
    auto add = [&](const std::string& folder) {
        // The path is cut at one backslash after another: "A\B\C" gives "A", "A\B" and "A\B\C", so
        // parents come first. The last search finds none, which makes substr take the whole path
        // and ends the loop. An empty path adds nothing.
        for (std::size_t at = 0; at != std::string::npos && !folder.empty();) {
            at = folder.find('\\', at + 1);
            std::string level = folder.substr(0, at);
            // Compared in upper case but kept as first spelled: after "Docs", a later "DOCS" is a
            // duplicate.
            if (seen.insert(dos_upper(level)).second) folders.push_back(level);
        }
    };
    for (const EntryRecord& entry : entries) add(entry.folder);
    for (const std::string& folder : empty_folders) add(folder);
    return folders;
}

Bytes folder_table_bytes(const std::vector<EntryRecord>& entries,
                         const std::vector<std::string>& folders, const TableSections& sections) {
    if (entries.size() > folder_table_max_count || folders.size() > folder_table_max_count)
        throw std::runtime_error("more than 32767 files or folders in one installation");
    Bytes out(folder_table_header_size + 2 * entries.size());
    const char magic[] = "VFLD";
    std::copy(magic, magic + 4, out.begin());
    write_u16_le(&out[4], sections.empty() ? folder_table_version : folder_table_sections_version);
    write_u16_le(&out[6], std::uint16_t(entries.size()));
    write_u16_le(&out[8], std::uint16_t(folders.size()));
    std::size_t at = folder_table_header_size;
    for (const EntryRecord& entry : entries) {
        std::uint16_t number = 0;
        for (std::size_t k = 0; k < folders.size() && !entry.folder.empty(); ++k)
            if (dos_upper(folders[k]) == dos_upper(entry.folder)) number = std::uint16_t(k + 1);
        if (!entry.folder.empty() && number == 0)
            throw std::logic_error("a file's folder is not among the folders");
        write_u16_le(&out[at], std::uint16_t(number | (entry.executable ? 0x8000 : 0)));
        at += 2;
    }
    for (const std::string& folder : folders) {
        out.insert(out.end(), folder.begin(), folder.end());
        out.push_back(0);
    }
    if (sections.size() > folder_table_max_sections)
        throw std::logic_error("more sections than a folder table holds");
    for (const auto& [tag, bytes] : sections) {
        if (tag.size() != 4) throw std::logic_error("a section's tag is not four characters");
        out.insert(out.end(), tag.begin(), tag.end());
        const std::size_t length_at = out.size();
        out.resize(length_at + 4);
        write_u32_le(&out[length_at], std::uint32_t(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    if (out.size() > folder_table_max_size)
        throw std::runtime_error("the list of folders and files is over 60000 bytes");
    return out;
}

std::vector<EntryRecord> with_folder_table(std::vector<EntryRecord> entries,
                                           const std::vector<std::string>& empty_folders,
                                           const TableSections& sections) {
    bool needed = !empty_folders.empty() || !sections.empty();
    for (const EntryRecord& entry : entries)
        if (!entry.folder.empty() || entry.executable) needed = true;
    if (!needed) return entries;
    Bytes table = folder_table_bytes(entries, folders_of(entries, empty_folders), sections);
    EntryRecord record;
    record.name = folder_table_name;
    record.description = "folders and programs of this installation";
    record.uncompressed_size = std::uint32_t(table.size());
    record.crc = compress::crc16(table);
    record.file_date = 1 << 5 | 1; // 1980-01-01, so that the same input packs the same bytes
    record.stream = compress::encode_lh5(table, compress::EncodeOptions{});
    entries.insert(entries.begin(), std::move(record));
    return entries;
}

std::vector<std::string> apply_folder_table(const Bytes& bytes, std::vector<EntryRecord>& entries,
                                            TableSections* sections) {
    FolderTable table{};
    if (bytes.size() > folder_table_max_size)
        throw std::runtime_error("the list of folders is damaged");
    switch (folder_table_open(bytes.data(), std::uint32_t(bytes.size()), &table)) {
    case FolderTableCheck::ok:
        break;
    case FolderTableCheck::version:
        throw std::runtime_error("the list of folders is of a later version than this vantrel, "
                                 "or holds what this vantrel cannot install");
    case FolderTableCheck::bad_folder:
        throw std::runtime_error("the list of folders names a folder that is not a plain DOS "
                                 "path inside the destination");
    default:
        throw std::runtime_error("the list of folders is damaged");
    }
    if (table.record_count != entries.size())
        throw std::runtime_error("the list of folders describes " +
                                 std::to_string(table.record_count) + " files, the payload has " +
                                 std::to_string(entries.size()));
    for (std::uint16_t i = 0; i < table.record_count; ++i) {
        entries[i].folder = folder_table_record_folder(table, i);
        entries[i].executable = folder_table_record_executable(table, i);
    }
    std::vector<std::string> folders;
    for (std::uint16_t k = 1; k <= table.folder_count; ++k)
        folders.push_back(folder_table_folder(table, k));
    if (sections != nullptr) {
        sections->clear();
        for (std::uint32_t at = table.sections; at < table.length;) {
            const std::uint32_t size = read_u32_le(&bytes[at + 4]);
            const auto body = bytes.begin() + at + folder_table_section_header_size;
            (*sections)[std::string(bytes.begin() + at, bytes.begin() + at + 4)] =
                Bytes(body, body + size);
            at += folder_table_section_header_size + size;
        }
    }
    return folders;
}

} // namespace pack
