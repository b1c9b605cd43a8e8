// Packing: an installer built from a manifest, its sources compressed one by one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "compress/lh5_encoder.h"
#include "compress/literal_stream.h"
#include "pack/author_sections.h"
#include "pack/command_support.h"
#include "pack/commands.h"
#include "pack/folders.h"
#include "pack/linux_tree.h"
#include "pack/manifest.h"
#include "pack/names.h"
#include "pack/output_file.h"
#include "payload/crc64.h"
#include "payload/folder_table.h"
#include "payload/linux_names.h"

namespace pack {

namespace {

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
    // Written whole: the trailing record's CRC-64 is taken over the bytes as they stand now,
    // records written over included, read back (from the scratch file for a device or FIFO,
    // which is given them on the way).
    void commit() {
        Crc64Tables tables;
        crc64_fill_tables(&tables);
        std::uint64_t crc = 0;
        Bytes piece(std::size_t(1) << 20);
        for (std::uint64_t at = 0; at < size_;) {
            std::size_t want = std::size_t(std::min<std::uint64_t>(piece.size(), size_ - at));
            std::size_t n = scratch_ != nullptr ? read_scratch(at, piece.data(), want)
                                                : out_.read_at(at, piece.data(), want);
            if (n == 0) fail(EIO);
            crc = crc64_update(&tables, crc, piece.data(), std::uint32_t(n));
            if (scratch_ != nullptr) out_.write(piece.data(), n);
            at += n;
        }
        Bytes check = file_check_bytes(crc, size_);
        out_.write(check.data(), check.size());
        size_ += check.size();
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
    std::size_t read_scratch(std::uint64_t offset, std::uint8_t* bytes, std::size_t count) {
        for (;;) {
            ssize_t n = pread(fileno(scratch_), bytes, count, off_t(offset));
            if (n >= 0) return std::size_t(n);
            if (errno != EINTR) fail(errno);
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

} // namespace

int command_pack(const PackOptions& options) {
    try {
        Manifest manifest = load_manifest(options.manifest);
        std::string stub_path =
            options.stub.empty() ? default_stub(options.dos, options.arch) : options.stub;
        std::vector<std::string> inputs = manifest.read_paths;
        inputs.push_back(options.manifest);
        inputs.push_back(stub_path);
        for (const ManifestFile& file : manifest.files) inputs.push_back(file.source);
        refuse_output_over(options.output, inputs);
        // The key and its password before minutes of packing; the signature reads the installer
        // back, which a device or FIFO cannot give.
        std::optional<SecretKey> signing_key;
        if (!options.sign_key.empty()) {
            struct stat info;
            if (stat(options.output.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
                throw std::runtime_error(
                    "--sign needs an output that is a file: " + options.output + " is not one");
            signing_key.emplace(load_secret_key(options.sign_key, options.password));
        }
        Bytes stub = load_stub(stub_path, options.arch);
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
        // So are the Linux names, where the payload keeps them: the record right behind it.
        TableSections sections = author_sections(manifest.author);
        if (!manifest.destination.empty())
            sections[section_destination] =
                Bytes(manifest.destination.begin(), manifest.destination.end());
        if (manifest.linux_names)
            for (const auto& [tag, bytes] : linux_names_sections(manifest)) sections[tag] = bytes;
        std::vector<EntryRecord> records =
            with_folder_table(manifest.linux_names ? with_linux_names(entries, manifest) : entries,
                              manifest.empty_folders, sections);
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
            // Cut short by another program while it was read: what was read is no file that
            // ever stood, so nothing is made of it.
            if (encoded.size < source.size())
                throw std::runtime_error(
                    file.source + " shrank from " + std::to_string(source.size()) + " to " +
                    std::to_string(encoded.size) +
                    " bytes while it was packed; pack it when it stands still");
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
        if (signing_key) write_signature(*signing_key, options.output, "", "");
        if (!options.quiet)
            std::fprintf(report_stream(options.output), "%s packed into %s (%llu bytes)\n",
                         file_count(manifest.files.size()).c_str(), options.output.c_str(),
                         static_cast<unsigned long long>(out.size()));
        return 0;
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

} // namespace pack
