// The helpers the packing tool's commands share: reading and writing whole files, checks on
// outputs and stubs, messages, and the installer's assembly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pack/installer_reader.h"
#include "pack/payload_writer.h"

namespace pack {

// An installer or an archive, read whole: no size limit but the machine's.
Bytes read_all(const std::string& path);
void write_whole(const std::string& path, const Bytes& bytes, bool executable);
// Replacing one of a command's own inputs with its output would lose that input, so such an
// output is refused before any work is done.
void refuse_output_over(const std::string& output, const std::vector<std::string>& inputs);
// A stream is decoded only to be checked.
void discard_chunk(const std::uint8_t*, std::size_t);
// "1 file", "2 files".
std::string file_count(std::size_t count);
// Where a command says what it wrote: standard output, unless the output itself went there
// (-o /dev/stdout), which the line would spoil; then standard error.
std::FILE* report_stream(const std::string& output);
// The stub at `path`, checked: a program without a payload, of `arch`'s processor where one
// is named ("aarch64").
Bytes load_stub(const std::string& path, const std::string& arch = "");
// The processors the installer is built for, by the names --arch takes, and the one of this
// machine (of the tool).
extern const std::vector<std::string> known_architectures;
std::string host_architecture();
// What a program (its first bytes: an ELF or MZ header) runs on: "aarch64 Linux", "MS-DOS", or
// "" where the header says neither; its processor alone ("aarch64", "" for another).
std::string program_system(const Bytes& program);
std::string program_architecture(const Bytes& program);
// Each line of the message on a line of its own: a manifest reports all its errors at once.
int fail(const std::string& message);
void warn(const std::string& warning);
// An overwrite mode of the header's that is none of 0, 1 and 2.
std::string unknown_mode_text(std::uint16_t mode);
// The folders of the payload that no file lies in, nor in any folder below.
std::vector<std::string> empty_folders(const InstallerContents& contents);
void check_installer_limits(const HeaderFields& header, const std::vector<EntryRecord>& entries,
                            const std::vector<std::string>& empty_folders);
Bytes build_installer(const Bytes& stub, const HeaderFields& header,
                      const std::vector<EntryRecord>& entries,
                      const std::vector<std::string>& empty_folders = {});

} // namespace pack
