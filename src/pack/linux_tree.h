// A payload's Linux names on the packing tool's side: the rules a name must keep, the 8.3 alias
// each record keeps for DOS, and the record and section that carry the names.
#pragma once

#include <string>
#include <vector>

#include "pack/folders.h"
#include "pack/manifest.h"

namespace pack {

// A name as a terminal may show it: UTF-8 as it is, control characters and bytes
// that are not UTF-8 as \xNN, so that a name from anywhere cannot drive the terminal.
std::string escaped_name(const std::string& bytes);

bool valid_utf8(const std::string& bytes);

// What is wrong with a Linux path for the destination, or "" when it keeps every rule: UTF-8,
// levels of 1 to 255 bytes joined by '/', none "." or "..", no NUL, at most 4,095 bytes.
std::string linux_path_problem(const std::string& path);

// What is wrong with a link's target from the link at `link_path`, or "": not absolute, and not
// leading out of the destination (its ".." levels only in front, no more than the link is deep).
std::string link_target_problem(const std::string& link_path, const std::string& target);

// The 8.3 aliases of the names of one folder, given in the order that makes them (their bytes'
// order, so the same tree gives the same aliases): a name that is an 8.3 name in upper case
// keeps that form where no name before took it; every other becomes BASIS~N.EXT, the basis its
// first letters that DOS takes (as many as leave room for ~N), the extension the first three of
// its last one, N the first number not taken. Aliases differ from each other, case aside.
std::vector<std::string> dos_aliases(const std::vector<std::string>& names);

// The DOS form of a payload of Linux names: every file's folder and name become aliases, every
// folder (its parents added, dated as the newest thing in it) is listed in linux_folders and
// made as an empty folder of the table where no file brings it. Throws ManifestError where a
// name breaks the rules, two are the same, or an alias path is longer than the installer takes.
void give_aliases(Manifest& manifest);

// The record of Linux names for the files in `files` order, and the folder table's section
// that points to it.
Bytes linux_names_bytes(const Manifest& manifest);
Bytes linux_names_section_bytes(const Manifest& manifest);

// The entries behind the record of their Linux names, and the folder table's section that
// says it is there: what a payload of Linux names holds.
std::vector<EntryRecord> with_linux_names(std::vector<EntryRecord> entries,
                                          const Manifest& manifest);
TableSections linux_names_sections(const Manifest& manifest);

} // namespace pack
