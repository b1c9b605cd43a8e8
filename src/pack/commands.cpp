#include "pack/commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <stdexcept>

#include "compress/lh5_encoder.h"
#include "compress/literal_stream.h"
#include "pack/folders.h"
#include "pack/installer_reader.h"
#include "pack/lzh_decoder.h"
#include "pack/lzh_reader.h"
#include "pack/lzh_writer.h"
#include "pack/manifest.h"
#include "pack/names.h"
#include "pack/output_file.h"
#include "payload/dos_name.h"
#include "payload/folder_table.h"
#include "platform/cp437.h"
#include "platform/posix/host_basics.h"

namespace pack {

namespace {

// An installer or an archive, read whole: no size limit but the machine's.
Bytes read_all(const std::string& path) {
    return read_file_bounded(path, std::uint64_t(1) << 48);
}

void write_whole(const std::string& path, const Bytes& bytes, bool executable) {
    write_output(path, bytes.data(), bytes.size(), executable);
}

// The installer as it is made. Records are written over once their streams are known, so a
// device or FIFO, which takes bytes only in order, is given the installer from a scratch file
// once it is whole.
class InstallerOut {
public:
    explicit InstallerOut(const std::string& path) : out_(path, true) {
        if (out_.rewritable()) return;
        scratch_ = std::tmpfile();
        if (scratch_ == nullptr) fail(errno);
    }
    InstallerOut(const InstallerOut&) = delete;
    InstallerOut& operator=(const InstallerOut&) = delete;
    ~InstallerOut() {
        if (scratch_ != nullptr) std::fclose(scratch_);
    }
    std::uint64_t size() const { return size_; }
    void append(const std::uint8_t* bytes, std::size_t count) {
        if (scratch_ != nullptr)
            write_at(size_, bytes, count);
        else
            out_.write(bytes, count);
        size_ += count;
    }
    void append(const Bytes& bytes) { append(bytes.data(), bytes.size()); }
    void write_at(std::uint64_t offset, const Bytes& bytes) {
        write_at(offset, bytes.data(), bytes.size());
    }
    void commit() {
        if (scratch_ != nullptr) {
            Bytes piece(std::size_t(1) << 20);
            for (std::uint64_t at = 0; at < size_;) {
                ssize_t n = pread(fileno(scratch_), piece.data(),
                                  std::size_t(std::min<std::uint64_t>(piece.size(), size_ - at)),
                                  off_t(at));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) fail(n < 0 ? errno : EIO);
                out_.write(piece.data(), std::size_t(n));
                at += std::uint64_t(n);
            }
        }
        out_.commit();
    }

private:
    void write_at(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
        if (scratch_ == nullptr) {
            out_.write_at(offset, bytes, count);
            return;
        }
        for (std::size_t done = 0; done < count;) {
            ssize_t n = pwrite(fileno(scratch_), bytes + done, count - done, off_t(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fail(n < 0 ? errno : EIO);
            done += std::size_t(n);
        }
    }
    [[noreturn]] void fail(int error) {
        throw std::runtime_error("cannot write " + out_.path() +
                                 " by way of a scratch file: " + std::strerror(error));
    }

    OutputFile out_;
    std::FILE* scratch_ = nullptr;
    std::uint64_t size_ = 0;
};

// A source read a piece at a time; only a regular file, as its size is what the progress shows.
class SourceFile {
public:
    explicit SourceFile(const std::string& path) : path_(path) {
        // Not blocking on a pipe or device put in the file's place: it is refused below.
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat info;
        if (fd_ < 0 || fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) ||
            fcntl(fd_, F_SETFL, O_RDONLY) != 0) {
            if (fd_ >= 0) close(fd_);
            throw std::runtime_error(path + " is not a file that can be read");
        }
        size_ = std::uint64_t(info.st_size);
    }
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;
    ~SourceFile() { close(fd_); }
    std::uint64_t size() const { return size_; }
    std::size_t read_some(std::uint8_t* into, std::size_t capacity) {
        for (;;) {
            ssize_t n = ::read(fd_, into, capacity);
            if (n >= 0) return std::size_t(n);
            if (errno != EINTR)
                throw std::runtime_error("cannot read " + path_ + ": " + std::strerror(errno));
        }
    }

private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Replacing one of a command's own inputs with its output would lose that input, so such an
// output is refused before any work is done.
void refuse_output_over(const std::string& output, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) {
        std::error_code error;
        if (std::filesystem::equivalent(output, input, error))
            throw std::runtime_error(output + " would replace " + input +
                                     ", which this command reads; name another output");
    }
}

// A stream is decoded only to be checked.
void discard_chunk(const std::uint8_t*, std::size_t) {}

// "1 file", "2 files".
std::string file_count(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

// A read-me that no file of the installation brings is shown only where the destination
// already has one: most likely a misspelt name, which the packer should hear of.
void warn_of_missing_readme(const Manifest& manifest) {
    const std::string readme = dos_upper(manifest.header.readme_name);
    if (readme.empty()) return;
    for (const ManifestFile& file : manifest.files)
        if (dos_upper(relative_path(file.folder, file.name)) == readme) return;
    std::fprintf(stderr,
                 "vantrel: warning: readme %s is none of the files; the installer shows it only "
                 "where the destination already has it\n",
                 printable(readme).c_str());
}

// The progress of the whole packing on a terminal, redrawn only when the bar would change.
struct Progress {
    bool shown;
    mutable int last_percent = -1;
    mutable std::string last_name;
    explicit Progress(bool quiet) : shown(!quiet && isatty(STDERR_FILENO)) {}
    void step(double done, std::size_t total, const std::string& name) const {
        if (!shown) return;
        int percent = total == 0 ? 100 : int(done * 100 / double(total));
        if (percent == last_percent && name == last_name) return;
        last_percent = percent;
        last_name = name;
        int filled = total == 0 ? 30 : int(done / double(total) * 30);
        std::fprintf(stderr, "\r[%-30s] %3d%% %-12s", std::string(std::size_t(filled), '#').c_str(),
                     percent, printable(name).c_str());
        std::fflush(stderr);
    }
    ~Progress() {
        if (shown) std::fprintf(stderr, "\r%60s\r", "");
    }
};

// The start of the payload's marker as a packer writes it; an installer holds it, a stub never
// does (it builds its own copy at run time).
const std::string payload_marker = "$$$V_START$$$";

Bytes load_stub(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        std::uint64_t(info.st_size) > max_stub_size)
        throw std::runtime_error("the stub " + path + " is " + std::to_string(info.st_size) +
                                 " bytes; the payload must begin by offset 74987, so at most " +
                                 std::to_string(max_stub_size) + " fit");
    Bytes stub = read_file_bounded(path, max_stub_size);
    // An installer would install its old payload, since the installer takes the first marker;
    // anything else is not a program at all.
    auto begins_with = [&](const std::string& magic) {
        return stub.size() >= magic.size() && std::equal(magic.begin(), magic.end(), stub.begin());
    };
    if (!begins_with("\x7f"
                     "ELF") &&
        !begins_with("MZ") && !begins_with("ZM"))
        throw std::runtime_error("the stub " + path +
                                 " is not a program (neither an ELF nor an MZ executable)");
    if (std::search(stub.begin(), stub.end(), payload_marker.begin(), payload_marker.end()) !=
        stub.end())
        throw std::runtime_error("the stub " + path +
                                 " already holds an installation payload: it is an installer, "
                                 "not a stub; name vantrel-sfx or vantrel-sfx.exe");
    return stub;
}

std::string date_text(std::uint16_t date, std::uint16_t time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", (date >> 9) + 1980,
                  (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63);
    return text;
}

// Each line of the message on a line of its own: a manifest reports all its errors at once.
int fail(const std::string& message) {
    for (std::size_t at = 0; at <= message.size();) {
        std::size_t end = std::min(message.find('\n', at), message.size());
        std::fprintf(stderr, "vantrel: %s\n", message.substr(at, end - at).c_str());
        at = end + 1;
    }
    return 1;
}

void warn(const std::string& warning) {
    std::fprintf(stderr, "vantrel: warning: %s\n", warning.c_str());
}

// An overwrite mode of the header's that is none of 0, 1 and 2.
std::string unknown_mode_text(std::uint16_t mode) {
    return "unknown (" + std::to_string(mode) + "); the installer asks, as for \"ask\"";
}

// A ratio in the listing's six columns, however far a stream outgrows its file.
std::string ratio_text(unsigned long long packed, unsigned long long size) {
    if (size == 0) return "  0.0%";
    double ratio = 100.0 * double(packed) / double(size);
    if (ratio >= 1000) return " >999%";
    char text[16];
    std::snprintf(text, sizeof text, "%5.1f%%", ratio);
    return text;
}

// The folders of the payload that no file lies in, nor in any folder below.
std::vector<std::string> empty_folders(const InstallerContents& contents) {
    std::vector<std::string> empty = contents.folders;
    for (const EntryRecord& entry : contents.entries)
        for (std::size_t at = 0; at != std::string::npos && !entry.folder.empty();) {
            at = entry.folder.find('\\', at + 1);
            std::string level = dos_upper(entry.folder.substr(0, at));
            std::erase_if(empty, [&](const std::string& f) { return dos_upper(f) == level; });
        }
    return empty;
}

void check_installer_limits(const HeaderFields& header, const std::vector<EntryRecord>& entries,
                            const std::vector<std::string>& empty_folders) {
    check_payload_limits(header, entries);
    // A folder the installer would refuse makes it refuse the whole table.
    for (const std::string& folder : empty_folders)
        if (folder.size() > folder_path_limit || !plain_folder_path(folder))
            throw std::runtime_error("the folder \"" + printable(folder) +
                                     "\" is not a DOS path of at most " +
                                     std::to_string(folder_path_limit) + " characters");
}

Bytes build_installer(const Bytes& stub, const HeaderFields& header,
                      const std::vector<EntryRecord>& entries,
                      const std::vector<std::string>& empty_folders = {}) {
    check_installer_limits(header, entries, empty_folders);
    return installer_bytes(stub, payload_bytes(header, with_folder_table(entries, empty_folders)));
}

} // namespace

std::string default_stub(bool dos) {
    const std::string name = dos ? "vantrel-sfx.exe" : "vantrel-sfx";
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        // Beside vantrel, or where an install puts the stubs: PREFIX/lib/vantrel for
        // PREFIX/bin/vantrel.
        std::filesystem::path bin = std::filesystem::path(self).parent_path();
        for (const std::filesystem::path& beside : {bin / name, bin / "../lib/vantrel" / name})
            if (std::filesystem::exists(beside)) return beside.lexically_normal().string();
    }
#ifdef VANTREL_BUILD_STUB
    if (!dos && std::filesystem::exists(VANTREL_BUILD_STUB)) return VANTREL_BUILD_STUB;
#endif
#ifdef VANTREL_BUILD_DOS_STUB
    if (dos && std::filesystem::exists(VANTREL_BUILD_DOS_STUB)) return VANTREL_BUILD_DOS_STUB;
#endif
    throw std::runtime_error("no " + name +
                             " found beside vantrel or in ../lib/vantrel: name one with --stub");
}

int command_pack(const PackOptions& options) {
    try {
        Manifest manifest = load_manifest(options.manifest);
        std::string stub_path = options.stub.empty() ? default_stub(options.dos) : options.stub;
        std::vector<std::string> inputs = manifest.read_paths;
        inputs.push_back(options.manifest);
        inputs.push_back(stub_path);
        for (const ManifestFile& file : manifest.files) inputs.push_back(file.source);
        refuse_output_over(options.output, inputs);
        Bytes stub = load_stub(stub_path);
        // The names, texts and sizes checked before any work is done; the sizes again from the
        // pass that packs each file, as a file may change meanwhile.
        std::vector<EntryRecord> entries;
        std::uint64_t total = 0;
        for (const ManifestFile& file : manifest.files) {
            struct stat info;
            if (stat(file.source.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
                throw std::runtime_error(file.source + " is not a file that can be read");
            if (std::uint64_t(info.st_size) > 0xFFFFFFFFull)
                throw std::runtime_error(file.name + " is over 4 GiB");
            EntryRecord entry;
            entry.name = file.name;
            entry.folder = file.folder;
            entry.executable = file.executable;
            entry.description = file.description;
            entry.uncompressed_size = std::uint32_t(info.st_size);
            entry.file_date = file.date;
            entry.file_time = file.time;
            entries.push_back(std::move(entry));
            total += std::uint64_t(info.st_size);
            if (!manifest.header.readme_name.empty() &&
                dos_upper(relative_path(file.folder, file.name)) ==
                    dos_upper(manifest.header.readme_name) &&
                utf8_beyond_ascii(read_all(file.source)))
                manifest.warnings.push_back(
                    "readme " + printable(file.name) +
                    " is UTF-8 with characters beyond ASCII; the installer shows its bytes in "
                    "code page 437, so those characters will look wrong");
        }
        check_installer_limits(manifest.header, entries, manifest.empty_folders);
        if (!options.quiet) {
            warn_of_missing_readme(manifest);
            for (const std::string& warning : manifest.warnings) warn(warning);
        }
        // The folder table, where there is one, is the first record; it names the files and
        // their folders, not what they hold.
        std::vector<EntryRecord> records = with_folder_table(entries, manifest.empty_folders);
        const std::size_t first_file = records.size() - entries.size();
        compress::EncodeOptions encode;
        encode.best = options.best;
        // Each record goes out in front of its stream and is written over once the stream's
        // pass has given its sizes and CRC; the header's total likewise.
        InstallerOut out(options.output);
        out.append(stub);
        if (stub.size() < min_stub_size) out.append(Bytes(min_stub_size - stub.size(), 0));
        const std::uint64_t header_at = out.size();
        out.append(payload_start_bytes(manifest.header, 0));
        std::uint64_t in_records = 0; // the header's total: every record's size
        for (std::size_t i = 0; i < first_file; ++i) {
            out.append(entry_record_bytes(records[i], std::uint32_t(records[i].stream.size())));
            out.append(records[i].stream);
            in_records += records[i].uncompressed_size;
        }
        Progress progress(options.quiet);
        std::uint64_t done = 0;
        for (std::size_t i = 0; i < manifest.files.size(); ++i) {
            const ManifestFile& file = manifest.files[i];
            EntryRecord& entry = records[first_file + i];
            progress.step(double(done), total, file.name);
            SourceFile source(file.source);
            const std::uint64_t record_at = out.size();
            out.append(entry_record_bytes(entry, 0));
            compress::EncodedInput encoded;
            try {
                // Within the file too: one large file at --best takes a minute.
                const double expected = double(source.size());
                encoded = compress::encode_lh5_stream(
                    [&](std::uint8_t* into, std::size_t capacity) {
                        return source.read_some(into, capacity);
                    },
                    source.size(),
                    [&](const std::uint8_t* bytes, std::size_t count) { out.append(bytes, count); },
                    encode,
                    [&](double fraction) {
                        progress.step(double(done) + fraction * expected, total, file.name);
                    });
            } catch (const std::bad_alloc&) {
                throw std::runtime_error("not enough memory to compress " + file.name +
                                         (options.best ? " at --best" : ""));
            }
            if (encoded.size > 0xFFFFFFFFull || encoded.packed > 0xFFFFFFFFull)
                throw std::runtime_error(file.name + " is over 4 GiB");
            entry.uncompressed_size = std::uint32_t(encoded.size);
            entry.crc = encoded.crc;
            out.write_at(record_at, entry_record_bytes(entry, std::uint32_t(encoded.packed)));
            done += encoded.size;
        }
        in_records += done;
        if (in_records > 0xFFFFFFFFull)
            throw std::runtime_error("file: the files add up to more than 4 GiB - 1 bytes");
        out.append(end_record_bytes());
        out.write_at(header_at, payload_start_bytes(manifest.header, std::uint32_t(in_records)));
        progress.step(double(total), total, "");
        out.commit();
        return 0;
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

int command_list(const std::string& setup) {
    try {
        InstallerContents contents = read_installer_with_folders(read_all(setup));
        const HeaderFields& h = contents.header;
        const char* modes[] = {"never", "always", "ask"};
        std::printf("Title:       %s\n", printable(h.title_text).c_str());
        std::printf("Directory:   C:%s\n", printable(h.default_dir).c_str());
        std::printf("Completion:  %s\n", printable(h.completion_text).c_str());
        std::printf("Failure:     %s\n", printable(h.failure_text).c_str());
        std::printf("Read-me:     %s\n", printable(h.readme_name).c_str());
        std::printf("Overwrite:   %s\n", h.overwrite_mode < 3
                                             ? modes[h.overwrite_mode]
                                             : unknown_mode_text(h.overwrite_mode).c_str());
        // Ten digits hold any size a record can give (up to 4,294,967,295). A program's path
        // ends with '*', an empty folder's with '\\'.
        std::size_t width = 12;
        for (const EntryRecord& entry : contents.entries)
            width = std::max(width, relative_path(entry.folder, entry.name).size() +
                                        (entry.executable ? 1 : 0));
        std::vector<std::string> empty = empty_folders(contents);
        for (const std::string& folder : empty) width = std::max(width, folder.size() + 1);
        const int w = int(width);
        std::printf("\n%-*s  %10s  %10s  %6s  %-4s  %-16s  %s\n", w, "Name", "Size", "Packed",

                    "Ratio", "CRC", "Date", "Description");
        unsigned long long size = 0, packed = 0;
        for (const EntryRecord& entry : contents.entries) {
            std::string shown =
                printable(relative_path(entry.folder, entry.name)) + (entry.executable ? "*" : "");
            std::printf("%-*s  %10u  %10u  %s  %04X  %-16s  %s\n", w, shown.c_str(),
                        entry.uncompressed_size, entry.compressed_size,
                        ratio_text(entry.compressed_size, entry.uncompressed_size).c_str(),
                        entry.crc, date_text(entry.file_date, entry.file_time).c_str(),
                        printable(entry.description).c_str());
            size += entry.uncompressed_size;
            packed += entry.compressed_size;
        }
        for (const std::string& folder : empty)
            std::printf("%-*s  %10s\n", w, (printable(folder) + "\\").c_str(), "folder");
        std::string ratio = ratio_text(packed, size);
        std::printf("%s, %llu bytes, %llu packed (%s)\n",
                    file_count(contents.entries.size()).c_str(), size, packed,
                    ratio.substr(ratio.find_first_not_of(' ')).c_str());
        return 0;
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

int command_test(const std::string& setup, bool quiet) {
    try {
        Bytes file = read_all(setup);
        InstallerContents contents = read_installer_with_folders(file);
        int damaged = 0;
        // What the installer would not do as the header and the records say fails the test
        // as a damaged file does.
        if (contents.header.overwrite_mode > 2) {
            std::fprintf(stderr, "vantrel: the overwrite mode is %s\n",
                         unknown_mode_text(contents.header.overwrite_mode).c_str());
            ++damaged;
        }
        for (const EntryRecord& entry : contents.entries) {
            if (!plain_dos_name(entry.name)) {
                std::fprintf(stderr,
                             "vantrel: \"%s\" is not a valid file name and would not be "
                             "installed\n",
                             printable(entry.name).c_str());
                ++damaged;
                continue;
            }
            try {
                decode_entry(file, entry, discard_chunk);
                if (!quiet)
                    std::printf("%-12s  ok\n",
                                printable(relative_path(entry.folder, entry.name)).c_str());
            } catch (const std::exception& error) {
                std::fprintf(stderr, "vantrel: %s\n", error.what());
                ++damaged;
            }
        }
        if (damaged > 0) return 1;
        if (!quiet) std::printf("%s ok\n", file_count(contents.entries.size()).c_str());
        return 0;
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

namespace {

// The name a DOS name has in a host directory, by the installer's own rule: its characters in
// UTF-8, matched to an existing entry whatever its case (the same name first, then its lower
// case, then the first match in byte order), else in lower case for a new file.
std::string host_name(const std::string& directory, const std::string& dos_name) {
    std::string name;
    for (char c : dos_name) {
        char utf8[3];
        name.append(utf8, cp437_to_utf8(u8(c), utf8));
    }
    auto ascii_lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    std::string lower = name;
    for (char& c : lower) c = ascii_lower(c);
    auto exists = [&](const std::string& candidate) {
        struct stat info;
        return lstat((std::filesystem::path(directory) / candidate).c_str(), &info) == 0;
    };
    if (exists(name)) return name;
    if (exists(lower)) return lower;
    std::string found;
    if (DIR* listing = opendir(directory.c_str())) {
        while (dirent* entry = readdir(listing)) {
            std::string candidate = entry->d_name;
            if (candidate.size() != name.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < name.size() && same; ++i)
                same = ascii_lower(candidate[i]) == ascii_lower(name[i]);
            if (same && (found.empty() || std::strcmp(candidate.c_str(), found.c_str()) < 0))
                found = candidate;
        }
        closedir(listing);
    }
    return found.empty() ? lower : found;
}

// The entries that the names select, in payload order. Names are DOS names or globs (* ? [...]),
// compared as DOS compares names, whatever their case; each must select at least one file.
std::vector<const EntryRecord*> select_entries(const InstallerContents& contents,
                                               const ExtractOptions& options) {
    std::vector<const EntryRecord*> selected;
    std::vector<std::string> patterns;
    for (const std::string& name : options.names) {
        std::string pattern = name;
        try { // the command line is UTF-8, the payload's names code page 437
            pattern = to_cp437(name, "name");
        } catch (const ManifestError&) {
        }
        patterns.push_back(dos_upper(pattern));
    }
    std::vector<bool> used(patterns.size(), false);
    for (const EntryRecord& entry : contents.entries) {
        bool chosen = patterns.empty();
        for (std::size_t i = 0; i < patterns.size(); ++i)
            // By its name, or by its path for a file in a folder.
            if (fnmatch(patterns[i].c_str(), dos_upper(entry.name).c_str(), FNM_NOESCAPE) == 0 ||
                fnmatch(patterns[i].c_str(),
                        dos_upper(relative_path(entry.folder, entry.name)).c_str(),
                        FNM_NOESCAPE) == 0)
                chosen = used[i] = true;
        if (chosen) selected.push_back(&entry);
    }
    std::string unmatched;
    for (std::size_t i = 0; i < patterns.size(); ++i)
        if (!used[i])
            unmatched += (unmatched.empty() ? "" : "\n") + std::string("no file of ") +
                         options.setup + " is named " + options.names[i];
    if (!unmatched.empty()) throw std::runtime_error(unmatched);
    return selected;
}

void write_standard_output(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
        ssize_t n = write(STDOUT_FILENO, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw std::runtime_error(std::string("cannot write to standard output: ") +
                                     std::strerror(n < 0 ? errno : EIO));
        done += std::size_t(n);
    }
}

enum class Policy { never, always, ask };

// The question for a file that exists, on the terminal: Yes, No or Always. The end of input
// keeps this file and every later one.
bool answer_overwrite(const std::string& path, Policy* policy) {
    for (;;) {
        std::fprintf(stderr, "vantrel: %s exists; overwrite it? [Yes/No/Always] ", path.c_str());
        std::fflush(stderr);
        std::string answer;
        if (!std::getline(std::cin, answer)) {
            std::fprintf(stderr, "\n");
            *policy = Policy::never;
            return false;
        }
        answer = dos_upper(answer);
        if (answer == "Y" || answer == "YES") return true;
        if (answer == "N" || answer == "NO" || answer.empty()) return false;
        if (answer == "A" || answer == "ALWAYS") {
            *policy = Policy::always;
            return true;
        }
    }
}

} // namespace

int command_extract(const ExtractOptions& options) {
    try {
        Bytes file = read_all(options.setup);
        InstallerContents contents = read_installer_with_folders(file);
        std::vector<const EntryRecord*> selected = select_entries(contents, options);
        if (options.to_standard_output) {
            if (selected.size() != 1)
                throw std::runtime_error(options.names[0] + " names " +
                                         file_count(selected.size()) +
                                         "; -c writes one file to standard output");
            // The bytes go out as they are decoded: a damaged file's beginning may have gone
            // out before the damage is found, and the status says so.
            decode_entry(file, *selected[0], write_standard_output);
            return 0;
        }
        Policy policy = options.overwrite == "always"  ? Policy::always
                        : options.overwrite == "never" ? Policy::never
                        : options.overwrite == "ask"   ? Policy::ask
                        : isatty(STDIN_FILENO)         ? Policy::ask
                                                       : Policy::never;
        std::error_code made;
        std::filesystem::create_directories(options.directory, made);
        if (made)
            throw std::runtime_error("cannot make the directory " + options.directory + ": " +
                                     made.message());
        int failures = 0;
        // Each folder level found whatever its case, as a file is, else made in lower case as
        // the installer makes it; the folder table's check has kept every level a plain DOS
        // name, so none leads out of the directory.
        auto host_folder = [&](const std::string& folder) {
            std::filesystem::path at = options.directory;
            for (std::size_t start = 0; start < folder.size();) {
                std::size_t end = std::min(folder.find('\\', start), folder.size());
                at /= host_name(at.string(), folder.substr(start, end - start));
                start = end + 1;
            }
            return at;
        };
        auto make_folder = [&](const std::string& folder) {
            std::filesystem::create_directories(host_folder(folder), made);
            if (!made) return true;
            std::fprintf(stderr, "vantrel: cannot make the directory %s: %s\n",
                         host_folder(folder).c_str(), made.message().c_str());
            ++failures;
            return false;
        };
        // Every folder, empty ones too, when the whole installation is extracted.
        if (options.names.empty())
            for (const std::string& folder : contents.folders) make_folder(folder);
        for (const EntryRecord* entry : selected) {
            // Names decide where files go: only a plain DOS name is written.
            if (!plain_dos_name(entry->name)) {
                std::fprintf(stderr,
                             "vantrel: \"%s\" is not a valid file name and was not extracted\n",
                             printable(entry->name).c_str());
                ++failures;
                continue;
            }
            if (!entry->folder.empty() && !make_folder(entry->folder)) continue;
            const std::string directory = host_folder(entry->folder).string();
            const std::string path =
                (std::filesystem::path(directory) / host_name(directory, entry->name)).string();
            try {
                refuse_output_over(path, {options.setup});
                struct stat existing;
                if (lstat(path.c_str(), &existing) == 0) {
                    bool replace = policy == Policy::always ||
                                   (policy == Policy::ask && answer_overwrite(path, &policy));
                    if (!replace) {
                        if (!options.quiet)
                            std::fprintf(stderr, "vantrel: %s exists and was kept\n", path.c_str());
                        continue;
                    }
                }
                OutputFile output(path, entry->executable, false);
                decode_entry(file, *entry, [&](const std::uint8_t* bytes, std::size_t count) {
                    output.write(bytes, count);
                });
                output.commit(unix_time_of_dos(entry->file_date, entry->file_time));
                if (!options.quiet) std::printf("%s\n", path.c_str());
            } catch (const std::exception& error) {
                std::fprintf(stderr, "vantrel: %s\n", error.what());
                ++failures;
            }
        }
        return failures > 0 ? 1 : 0;
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

int command_export(const std::string& setup, const std::string& archive, bool quiet) {
    try {
        refuse_output_over(archive, {setup});
        Bytes file = read_all(setup);
        InstallerContents contents = read_installer_with_folders(file);
        std::vector<LzhOutMember> members;
        // A payload with folders and programs gives each member its directory and Unix mode,
        // and each empty folder a directory member; a flat one exports as it always did.
        const bool tree = contents.has_folder_table;
        for (const EntryRecord& entry : contents.entries) {
            LzhOutMember member;
            member.name = entry.name;
            member.directory = entry.folder;
            if (tree) member.unix_mode = entry.executable ? 0100755 : 0100644;
            member.original_size = entry.uncompressed_size;
            member.crc = entry.crc;
            member.unix_time = std::uint32_t(unix_time_of_dos(entry.file_date, entry.file_time));
            if (entry.uncompressed_size == 0) {
                member.method = "-lh0-"; // an empty file is stored: no stream to decode
            } else {
                member.method = "-lh5-";
                auto begin = file.begin() + std::ptrdiff_t(entry.stream_offset + 4);
                member.data.assign(begin, begin + std::ptrdiff_t(entry.compressed_size));
            }
            members.push_back(std::move(member));
        }
        for (const std::string& folder : empty_folders(contents)) {
            LzhOutMember member;
            member.directory = folder;
            member.method = "-lhd-";
            member.unix_mode = 040755;
            member.unix_time = std::uint32_t(unix_time_of_dos(1 << 5 | 1, 0));
            members.push_back(std::move(member));
        }
        write_whole(archive, write_lzh(members), false);
        if (!quiet)
            std::printf("%s written to %s\n", file_count(contents.entries.size()).c_str(),
                        archive.c_str());
        return 0;
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

int command_import(const std::string& archive_path, const std::string& output,
                   const std::string& manifest_path, const std::string& stub_path, bool dos,
                   bool quiet, bool flatten) {
    try {
        Manifest manifest = load_manifest(manifest_path, false);
        std::string stub = stub_path.empty() ? default_stub(dos) : stub_path;
        std::vector<std::string> inputs = manifest.read_paths;
        inputs.insert(inputs.end(), {archive_path, manifest_path, stub});
        refuse_output_over(output, inputs);
        if (!quiet)
            for (const std::string& warning : manifest.warnings) warn(warning);
        Bytes archive = read_all(archive_path);
        LzhArchive listing = read_lzh(archive);
        if (!listing.error.empty()) throw std::runtime_error(archive_path + ": " + listing.error);
        std::vector<EntryRecord> entries;
        std::vector<std::string> folders;
        for (const LzhMember& member : listing.members) {
            std::string shown = printable(member.name);
            // The format has no links: a link is left out, and said so, never followed.
            bool link = member.unix_mode && (*member.unix_mode & 0170000) == 0120000;
            if (link || (member.method == "-lhd-" && member.name.find('|') != std::string::npos)) {
                std::string target = shown.substr(0, shown.find('|'));
                if (!quiet)
                    warn(target + " is a symbolic link, which an installer cannot hold; left out");
                continue;
            }
            // A path that would climb out or starts at the root is refused outright.
            std::vector<std::string> parts(1);
            for (char c : member.name) {
                if (c == '/' || c == '\\' || c == '\xFF')
                    parts.emplace_back();
                else
                    parts.back() += c;
            }
            for (std::size_t i = 0; i < parts.size(); ++i)
                if (parts[i] == ".." || (i == 0 && parts[i].empty() && parts.size() > 1))
                    throw std::runtime_error("\"" + shown + "\" leaves the archive's directory");
            std::erase_if(parts,
                          [](const std::string& part) { return part.empty() || part == "."; });
            const bool directory = member.method == "-lhd-";
            std::string folder;
            const std::size_t levels = directory ? parts.size() : parts.size() - 1;
            for (std::size_t i = 0; i < levels && !flatten; ++i) {
                std::string level = dos_upper(parts[i]);
                if (!plain_dos_name(level)) // devices too
                    throw std::runtime_error("\"" + shown + "\": the folder " + printable(level) +
                                             " is not a DOS 8.3 name; --flatten puts every file "
                                             "at the top instead");
                folder += (folder.empty() ? "" : "\\") + level;
            }
            if (directory) {
                if (!folder.empty()) folders.push_back(folder);
                continue;
            }
            if (parts.empty()) throw std::runtime_error("a member has no name");
            std::string name = dos_upper(parts.back());
            if (dos_device_name(name))
                throw std::runtime_error("\"" + shown +
                                         "\" is a DOS device's name; DOS would open the device");
            if (!plain_dos_name(name))
                throw std::runtime_error("\"" + shown + "\" is not a DOS 8.3 name");
            EntryRecord entry;
            entry.name = name;
            entry.folder = folder;
            entry.executable = member.unix_mode && (*member.unix_mode & 0111) != 0;
            entry.uncompressed_size = member.original_size;
            entry.crc = member.crc;
            entry.file_date = std::uint16_t(member.dos_time >> 16);
            entry.file_time = std::uint16_t(member.dos_time);
            const std::uint8_t* data = archive.data() + member.data_offset;
            if (member.method == "-lh5-") {
                entry.stream.assign(data, data + member.compressed_size);
            } else if (member.method == "-lh0-" || lzh_window_bits(member.method) != 0) {
                // Stored, or the same method over a wider window: decoded here, checked, and
                // compressed again as -lh5-, the installer's one method.
                Bytes bytes;
                if (member.method == "-lh0-") {
                    if (member.compressed_size != member.original_size)
                        throw std::runtime_error(shown + " is damaged: its sizes differ");
                    bytes.assign(data, data + member.compressed_size);
                } else if (!decode_lzh_stream(data, member.compressed_size,
                                              lzh_window_bits(member.method), member.original_size,
                                              &bytes)) {
                    throw std::runtime_error(shown + " is damaged");
                }
                if (compress::crc16(bytes) != member.crc)
                    throw std::runtime_error(shown + " is damaged: its CRC-16 differs");
                if (!bytes.empty()) entry.stream = compress::encode_lh5(bytes);
            } else {
                throw std::runtime_error(shown + ": method " + printable(member.method) +
                                         " cannot be imported; only -lh0-, -lh5-, -lh6-, -lh7- "
                                         "and -lhd- members are");
            }
            if (entry.uncompressed_size == 0 && member.method != "-lh5-") entry.stream.clear();
            // The manifest may describe the files it knows by their path.
            for (const ManifestFile& file : manifest.files)
                if (dos_upper(relative_path(file.folder, file.name)) ==
                    relative_path(entry.folder, entry.name))
                    entry.description = file.description;
            entries.push_back(std::move(entry));
        }
        Bytes installer = build_installer(load_stub(stub), manifest.header, entries, folders);
        // Every stream is decoded once, from the installer's bytes, before anything is
        // written: a damaged archive is refused here, not found out at the user's.
        InstallerContents contents = read_installer(installer);
        for (const EntryRecord& entry : contents.entries)
            decode_entry(installer, entry, discard_chunk);
        write_whole(output, installer, true);
        if (!quiet)
            std::printf("%s imported into %s\n", file_count(entries.size()).c_str(),
                        output.c_str());
        return 0;
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

} // namespace pack
