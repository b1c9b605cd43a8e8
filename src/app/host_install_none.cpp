// The installation of a host that keeps no names beyond DOS's 8.3 ones (the DOS build): the
// record of Linux names is passed over unread and the 8.3 aliases are installed.
#include "app/host_install.h"
#include "decompress/extract.h"
#include "payload/linux_names.h"
#include "platform/text.h"

bool linux_names_read = false;

i16 linux_names_take(InstallerRun* run, u32) {
    if (!text_same(run->entry.name, linux_names_record_name)) return extract_damaged;
    return file_seek_forward(run->payload.file, 4 + run->entry.compressed_size)
               ? extract_ok
               : extract_incomplete;
}

void linux_names_release() {}

const char* linux_file_path(u32) {
    return "";
}

const char* linux_file_shown(u32) {
    return "";
}

HostStamp linux_file_stamp(u32) {
    return HostStamp{0, 0, 0, 0};
}

bool linux_make_folders(InstallerRun*) {
    return false;
}

void linux_finish(InstallerRun*) {}

HostEntry linux_host_entry(const char*) {
    return host_other;
}

FileHandle linux_create_file(const char*, const HostStamp&) {
    return no_file;
}

i16 may_write_host(const char*, const char*, u16*) {
    return 0;
}

void linux_remember_readme(const char*) {}

const char* linux_readme() {
    return nullptr;
}

void linux_forget_readme() {}
