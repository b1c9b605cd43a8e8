// The packing tool's manifest (TOML): the installer's texts, intro picture, closing text,
// overwrite policy, and its files in installation order. Every limit of the payload format is
// checked here, each with an error that names the field and the limit.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "pack/payload_writer.h"

namespace pack {

// One or more errors, one a line: a manifest is checked whole, so that one run reports every
// mistake in it.
struct ManifestError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ManifestFile {
    std::string source;      // host path, relative paths from the manifest's directory
    std::string name;        // the DOS name
    std::string folder;      // DOS names joined by backslashes; "" for the destination itself
    bool executable = false; // a program: executable once installed on POSIX
    std::string description; // code page 437
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    // Its Linux name: the path in the destination, UTF-8 levels joined by '/', as the payload
    // keeps it when it carries Linux names; its permission bits and its modification time in
    // UTC. A symbolic link is packed as its target's text and brings no record.
    std::string linux_path;
    std::uint16_t mode = 0644;
    long long seconds = 0;
    std::uint32_t nanoseconds = 0;
    bool link = false;
    std::string target;
    // Why it has no DOS form, where it has none: the error of a payload of DOS names.
    std::string no_dos_form;
    bool from_tree = false;
    // Where the manifest gives it (file, line, column and which [[file]] or [[tree]]), for its
    // errors found once every file is known.
    std::string place;
};

// A folder of the Linux names, each after its parent.
struct LinuxFolder {
    std::string path;
    std::uint16_t mode = 0755;
    long long seconds = 0;
    std::uint32_t nanoseconds = 0;
};

// What an author asks of the installer beyond its files; each travels in a section of the
// folder table (author_sections).
struct AuthorFields {
    std::string version;       // code page 437; "" for none
    std::string licence;       // the licence file's path in the payload, such as "LICENSE.TXT"
    Bytes licence_text;        // its bytes, as the pager shows them before the prompt
    std::string run_program;   // the path in the payload of the program run after the last file
    std::string run_arguments; // its arguments as the manifest gives them
};

struct Manifest {
    HeaderFields header;
    AuthorFields author;
    std::vector<ManifestFile> files;
    // Folders that no file brings but that the installation makes all the same.
    std::vector<std::string> empty_folders;
    std::vector<std::string> read_paths; // the intro and closing files it took its texts from
    // Whether the payload carries Linux names: `names = "linux"`, or "auto" (the default) where a
    // name has no DOS form, two differ only in case or a source is a symbolic link.
    bool linux_names = false;
    std::string names_rule = "auto";  // as the manifest gave it: "auto", "dos" or "linux"
    long long source_date_epoch = -1; // SOURCE_DATE_EPOCH: no source's date is later; -1 none
    std::vector<LinuxFolder> linux_folders;
    std::vector<ManifestFile> links;
    // What a payload of DOS names cannot take: errors only where the payload keeps DOS names.
    std::vector<std::string> dos_problems;
    // Where a Linux installation goes (a host path), "" for none: see section_destination.
    std::string destination;
    // Where the packed result will differ from what the manifest gave: texts cut, dates moved.
    std::vector<std::string> warnings;
};

// Without `sources_needed` (for import, whose files come from an archive), a [[file]] may give
// a name and a description alone.
Manifest load_manifest(const std::string& path, bool sources_needed = true);

// A regular file read to its end, whatever its size in stat says (files under /proc say 0 and
// hold more). Throws std::runtime_error "PATH is not a file that can be read", "cannot read
// PATH: reason", or, before more than `limit` bytes are read, "PATH is N bytes, at most LIMIT
// fit" (N the size in stat, or "over LIMIT" where only reading finds it).
Bytes read_file_bounded(const std::string& path, std::uint64_t limit);

// The largest intro file: a picture of 80x25 cells in ANSI art takes far less.
constexpr std::uint64_t max_intro_file = 1 << 20;

// The UTF-8 text in code page 437; throws naming `field` when a character has no glyph there.
std::string to_cp437(const std::string& utf8, const std::string& field);

// DOS date and time (local time) of a Unix time: 1980-01-01 00:00:00 for anything earlier,
// the year 2107 for anything later, seconds rounded down to even ones. Returns what was moved
// ("before 1980", "after 2107"), or nothing when only the seconds were rounded.
std::string dos_date_time(long long unix_time, std::uint16_t* date, std::uint16_t* time);

// A DOS date from "YYYY-MM-DD", a real day from 1980-01-01 to 2107-12-31; throws ManifestError
// naming `field`.
std::uint16_t parse_date(const std::string& text, const std::string& field);

// True when the bytes are UTF-8 with characters beyond ASCII: a text that the installer, which
// shows code page 437, would show as other characters.
bool utf8_beyond_ascii(const Bytes& text);

// Checks the texts, names, paths and sizes that every payload must keep; throws ManifestError.
// Paths that real DOS could not reach go to `warnings` when given.
void check_payload_limits(const HeaderFields& header, const std::vector<EntryRecord>& entries,
                          std::vector<std::string>* warnings = nullptr);

} // namespace pack
