// The installation of a host that keeps no names beyond DOS's 8.3 ones (the DOS build): the
// record of Linux names is passed over unread and the 8.3 aliases are installed.
#include "app/host_install.h"
#include "decompress/extract.h"

bool linux_names_read = false;

const char* linux_file_shown(u32) {
    return "";
}

bool linux_make_folders(InstallerRun*) {
    return false;
}

void linux_finish(InstallerRun*) {}

bool linux_file_exists(const char*, u32) {
    return false;
}

HostEntry linux_host_entry(const char*) {
    return host_other;
}

bool install_host_entry(InstallerRun*, u16, const char*) {
    return false;
}
