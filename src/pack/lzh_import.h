// LZH archives and payloads of Linux names: the members an export writes for them, the way
// lhasa writes a Unix tree, and an import that keeps an archive's long names, modes, dates and
// links.
#pragma once

#include <string>
#include <vector>

#include "pack/installer_reader.h"
#include "pack/lzh_reader.h"
#include "pack/lzh_writer.h"
#include "pack/manifest.h"

namespace pack {

// The member's stream as the installer takes it (-lh5-): taken as it is, or decoded, checked
// against its CRC-16 and compressed again. Throws naming the member as `shown`.
void take_member_stream(const Bytes& archive, const LzhMember& member, const std::string& shown,
                        EntryRecord& entry);

// The member's data as the payload holds the entry: its -lh5- stream as it is (behind the size
// prefix), or, for an empty file, stored with nothing to decode; and the entry's size and CRC.
void give_entry_stream(LzhOutMember& member, const Bytes& file, const EntryRecord& entry);

// Every folder, file and link of the payload by its Linux name: level-2 headers with the Unix
// mode and time, a folder as a -lhd- member, a link as a -lhd- member named "name|target".
std::vector<LzhOutMember> linux_members(const InstallerContents& contents, const Bytes& file);

// Whether the archive needs Linux names: a name that is no DOS 8.3 one, names that differ only
// in case, or a symbolic link that it keeps.
bool needs_linux_names(const LzhArchive& archive);
std::size_t linux_file_count(const LzhArchive& archive);

// The installer of the archive's members by their Linux names, with the manifest's texts and
// the descriptions of the files it names. A link that leads out, or that another member would
// go beneath or in place of, is left out with a warning (unless `quiet`). Throws naming what
// cannot be taken.
Bytes import_linux_names(const LzhArchive& listing, const Bytes& archive, const Manifest& manifest,
                         const Bytes& stub, bool quiet);

} // namespace pack
