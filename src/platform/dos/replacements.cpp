// Files written whole or not at all: a temporary file beside the target takes its place only
// when committed, and an early end removes it.
#include "platform/dos/replacements.h"

#include "platform/dos/exit.h"
#include "platform/dos/file_calls.h"
#include "platform/platform.h"

namespace {

// A file being written in place of a target: "VNEWnnnn.$$$" beside it until committed.
struct Replacement {
    FileHandle file;
    DosPath temporary;
    DosPath target;
};
// The installer writes one file at a time; one more is room to spare. Each costs its paths in
// the one 64 KiB segment that code, data and stack share.
constexpr int max_replacements = 2;
Replacement replacements[max_replacements];
u16 name_counter;

Replacement* replacement_of(FileHandle file) {
    for (Replacement& r : replacements)
        if (file > 0 && r.file == file) return &r;
    return nullptr;
}

// `path` with its last component replaced by PREFIXnnnn.$$$.
bool sibling_name(const DosPath& path, const char* prefix, u16 number, DosPath* out) {
    u32 directory_length = 0;
    for (u32 i = 0; path.text[i] != 0; ++i)
        if (path.text[i] == '\\' || path.text[i] == ':') directory_length = i + 1;
    if (directory_length + 13 >= path_capacity) return false;
    u32 length = 0;
    for (; length < directory_length; ++length) out->text[length] = path.text[length];
    for (u32 i = 0; prefix[i] != 0; ++i) out->text[length++] = prefix[i];
    const char digits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4)
        out->text[length++] = digits[(number >> shift) & 15];
    for (const char* ext = ".$$$"; *ext != 0; ++ext) out->text[length++] = *ext;
    out->text[length] = 0;
    return true;
}

} // namespace

FileHandle file_create_replacement(const char* dos_target_path) {
    Replacement* slot = nullptr; // handle 0 is standard input, never a replacement
    for (Replacement& r : replacements)
        if (r.file == 0) slot = &r;
    if (slot == nullptr || !dos_normal_path(dos_target_path, &slot->target)) return no_file;
    u16 attributes;
    if (dos_get_attributes(slot->target, &attributes) &&
        (attributes & (attribute_read_only | attribute_volume | attribute_directory)) != 0)
        return no_file;
    // Create-new fails on a name that exists, so a leftover temporary file is never reused.
    for (int attempt = 0; attempt < 64; ++attempt) {
        if (!sibling_name(slot->target, "VNEW", name_counter++, &slot->temporary)) return no_file;
        DosRegs regs = dos_regs(0x5B00);
        if (dos_path_call(regs, slot->temporary)) {
            slot->file = FileHandle(regs.eax & 0xFFFF);
            return slot->file;
        }
        if ((regs.eax & 0xFFFF) != 0x50) return no_file; // not "file exists"
    }
    return no_file;
}

void replacement_options(bool, bool) {}

void file_expect_size(FileHandle, u32) {}

i32 file_write(FileHandle file, const void* buffer, u32 count) {
    return dos_transfer(0x4000, file, buffer, count);
}

// DOS cannot rename over a file: an existing target steps aside under a temporary name first,
// and comes back if the new file cannot take its place.
bool file_commit_replacement(FileHandle file) {
    Replacement* r = replacement_of(file);
    if (r == nullptr) return false;
    r->file = 0;
    bool closed = dos_close_handle(file);
    u16 attributes;
    bool target_exists = dos_get_attributes(r->target, &attributes);
    DosPath old_target;
    bool stepped_aside = false;
    if (closed && target_exists) {
        for (int attempt = 0; attempt < 64 && !stepped_aside; ++attempt) {
            if (!sibling_name(r->target, "VOLD", name_counter++, &old_target)) break;
            u16 ignored;
            if (!dos_get_attributes(old_target, &ignored))
                stepped_aside = dos_rename_path(r->target, old_target);
        }
    }
    if (closed && (!target_exists || stepped_aside) && dos_rename_path(r->temporary, r->target)) {
        if (stepped_aside) dos_delete_path(old_target);
        return true;
    }
    if (stepped_aside) dos_rename_path(old_target, r->target);
    dos_delete_path(r->temporary);
    return false;
}

void file_discard_replacement(FileHandle file) {
    Replacement* r = replacement_of(file);
    if (r == nullptr) return;
    r->file = 0;
    dos_close_handle(file);
    dos_delete_path(r->temporary);
}

namespace {

void discard_open_replacements() {
    for (Replacement& r : replacements)
        if (r.file != 0) file_discard_replacement(r.file);
}

} // namespace

void dos_replacements_start() {
    dos_at_early_end(discard_open_replacements);
}
