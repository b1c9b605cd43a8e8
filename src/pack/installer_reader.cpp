#include "pack/installer_reader.h"

#include "payload/linux_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>

#include "decompress/decode_stream.h"
#include "pack/folders.h"
#include "pack/names.h"
#include "payload/crc64.h"
#include "payload/folder_table.h"
#include "payload/layout.h"

namespace pack {

namespace {

// Both the amount read to refill the window and the size from which a request bypasses it.
constexpr std::size_t window_size = 64 * 1024;

} // namespace

InstallerInput::InstallerInput(const std::string& path) : path_(path) {
    struct stat info;
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer; the check below then
    // refuses whatever is not a regular file.
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0 || fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        // The destructor does not run for an object whose constructor throws, so the descriptor is
        // closed here.
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        throw std::runtime_error(path + " is not a file that can be read");
    }
    size_ = std::uint64_t(info.st_size);
}

InstallerInput::~InstallerInput() {
    if (fd_ >= 0) close(fd_);
}

// Returns how many bytes were copied, fewer than asked at the end of the file and 0 from there on.
// The size is the one seen at opening. Though const, a call may move the window.
std::size_t InstallerInput::read(std::uint64_t offset, std::uint8_t* out, std::size_t count) const {
    // Tested first, as the unsigned subtraction below would wrap for an offset past the end.
    if (offset >= size_) return 0;
    count = std::size_t(std::min<std::uint64_t>(count, size_ - offset));
    if (memory_ != nullptr) {
        std::copy_n(memory_->data() + offset, count, out);
        return count;
    }
    // Records and streams are read front to back, so the window mostly holds what is asked.
    std::size_t done = 0;
    while (done < count) {
        std::uint64_t at = offset + done;
        // A request may straddle the window's end: with 65536 bytes held from offset 0, 100 bytes
        // at 65500 take 36 from the window, and the next round refills it at 65536 for the other
        // 64.
        if (at >= window_offset_ && at - window_offset_ < window_.size()) {
            std::size_t n =
                std::min<std::size_t>(count - done, window_.size() - (at - window_offset_));
            std::copy_n(window_.data() + (at - window_offset_), n, out + done);
            done += n;
            continue;
        }
        if (count - done >= window_size) { // as large as the window: straight in
            std::size_t n = read_file(at, out + done, count - done);
            if (n == 0) break;
            done += n;
            continue;
        }
        window_.resize(window_size);
        // Shrunk to what was really read, so that the test above never takes the unread tail for
        // file data. An empty window means the file ended early.
        window_.resize(read_file(at, window_.data(), window_size));
        window_offset_ = at;
        if (window_.empty()) break;
    }
    return done;
}

// One pread at an explicit offset, which may return less than asked; read loops until it has
// enough or gets 0. Only an interrupted call is repeated here.
std::size_t InstallerInput::read_file(std::uint64_t offset, std::uint8_t* out,
                                      std::size_t count) const {
    for (;;) {
        ssize_t n = pread(fd_, out, count, off_t(offset));
        if (n >= 0) return std::size_t(n);
        if (errno != EINTR)
            throw std::runtime_error("cannot read " + path_ + ": " + std::strerror(errno));
    }
}

// For parts that must be there whole: cut_short is the message thrown when fewer bytes come back.
void InstallerInput::read_exactly(std::uint64_t offset, std::uint8_t* out, std::size_t count,
                                  const char* cut_short) const {
    if (read(offset, out, count) != count) throw std::runtime_error(cut_short);
}

std::size_t payload_marker_offset(const InstallerInput& file) {
    if (file.size() <= marker_window_offset) return 0;
    Bytes window(std::size_t(
        std::min<std::uint64_t>(marker_window_length, file.size() - marker_window_offset)));
    window.resize(file.read(marker_window_offset, window.data(), window.size()));
    char marker[marker_length + 1];
    start_marker_make(marker);
    u16 at = find_marker(marker, window.data(), u16(window.size()));
    return at == 0 ? 0 : marker_window_offset + at;
}

InstallerContents read_installer(const InstallerInput& file) {
    InstallerContents contents;
    contents.marker_offset = payload_marker_offset(file);
    if (contents.marker_offset == 0) throw std::runtime_error("no installation payload found");
    std::uint64_t pos = contents.marker_offset + marker_length;
    if (file.size() - pos < payload_header_size)
        throw std::runtime_error("the payload header is cut short");
    Bytes header_bytes(payload_header_size);
    file.read_exactly(pos, header_bytes.data(), header_bytes.size(),
                      "the payload header is cut short");
    auto header = std::make_unique<PayloadHeader>();
    payload_header_parse(header_bytes.data(), header.get());
    HeaderFields& h = contents.header;
    h.title_text = header->title_text;
    h.default_dir = header->default_dir;
    h.completion_text = header->completion_text;
    h.reserved_text = header->reserved_text;
    h.failure_text = header->failure_text;
    h.readme_name = header->readme_name;
    h.overwrite_mode = header->overwrite_mode;
    std::copy_n(header->intro_screen, intro_screen_size, h.intro_screen.begin());
    h.closing_text = header->closing_text;
    contents.total_size = header->total_size;
    h.total_size = contents.total_size;
    pos += payload_header_size;
    for (;;) {
        u8 record_bytes[entry_record_size];
        if (file.size() - pos < entry_record_size)
            throw std::runtime_error("the payload ends inside a record");
        file.read_exactly(pos, record_bytes, entry_record_size, "the payload ends inside a record");
        if (is_end_record_name(record_bytes)) break;
        ::EntryRecord record;
        entry_record_parse(record_bytes, &record);
        EntryRecord entry;
        entry.name = record.name;
        entry.description = record.description;
        entry.compressed_size = record.compressed_size;
        entry.uncompressed_size = record.uncompressed_size;
        entry.crc = record.crc;
        entry.file_date = record.file_date;
        entry.file_time = record.file_time;
        entry.stream_offset = pos + entry_record_size;
        if (file.size() - entry.stream_offset < stream_size_prefix ||
            file.size() - entry.stream_offset - stream_size_prefix < entry.compressed_size)
            throw std::runtime_error("the payload ends inside the stream of " +
                                     printable(entry.name));
        pos = entry.stream_offset + stream_size_prefix + entry.compressed_size;
        contents.entries.push_back(entry);
    }
    return contents;
}

FileEnd check_whole_file(const InstallerInput& file) {
    Crc64Tables tables;
    crc64_fill_tables(&tables);
    const std::uint64_t size = file.size();
    const std::uint64_t covered = size >= file_check_size ? size - file_check_size : 0;
    std::uint64_t crc = 0;
    Bytes piece(std::size_t(1) << 20);
    for (std::uint64_t at = 0; at < covered;) {
        std::size_t n = file.read(at, piece.data(),
                                  std::size_t(std::min<std::uint64_t>(piece.size(), covered - at)));
        if (n == 0) return FileEnd::incomplete; // cut short since it was opened
        crc = crc64_update(&tables, crc, piece.data(), std::uint32_t(n));
        at += n;
    }
    const std::size_t tail_length = std::size_t(std::min<std::uint64_t>(size, file_end_span));
    u8 tail[file_end_span];
    if (file.read(size - tail_length, tail, tail_length) != tail_length) return FileEnd::incomplete;
    return judge_file_end(tail, u32(tail_length), size, crc);
}

namespace {

// The sink of decode_entry: called from the decoder, which has no unwinding, so what the
// packing tool's sink throws is kept and the chunk refused, then thrown again once the decoder
// has returned.
struct SinkContext {
    const ChunkSink* take;
    u32 taken = 0; // bytes handed on
    std::exception_ptr error;
};

// The stream's bytes from the installer, as the decoder asks for them. A read that fails is kept
// for decode_entry to throw, as the sink's errors are.
struct StreamBytes {
    const InstallerInput* input;
    std::uint64_t offset;
    // Starts at the entry's compressed size and caps each read, so the decoder cannot run on into
    // the next record.
    u32 left;
    std::exception_ptr error;
};

// Returns the bytes delivered, 0 once the stream is used up, or -1 when the read threw.
i32 read_stream(void* context, u8* buffer, u32 count) {
    auto* stream = static_cast<StreamBytes*>(context);
    try {
        std::size_t n = stream->input->read(stream->offset, buffer, std::min(count, stream->left));
        stream->offset += n;
        stream->left -= u32(n);
        return i32(n);
    } catch (...) {
        stream->error = std::current_exception();
        return -1;
    }
}

bool hand_on(void* context, const u8* bytes, u32 count) {
    auto* sink = static_cast<SinkContext*>(context);
    try {
        (*sink->take)(bytes, count);
        // Counted after the sink has returned, so a chunk it refused is not included.
        sink->taken += count;
        return true;
    } catch (...) {
        sink->error = std::current_exception();
        return false;
    }
}

} // namespace

void decode_entry(const InstallerInput& installer, const EntryRecord& entry,
                  const ChunkSink& take) {
    if (!decoder_alloc()) throw std::runtime_error("not enough memory to decode");
    // read_installer has seen the size prefix and the stream inside the file; a file cut short
    // since ends them early.
    const std::string name = printable(entry.name);
    const std::string cut_short = "the payload ends inside the stream of " + name;
    u8 prefix[stream_size_prefix];
    installer.read_exactly(entry.stream_offset, prefix, stream_size_prefix, cut_short.c_str());
    // The installer refuses a file whose size prefix is not its record's size, so it is damaged
    // here as well.
    if (read_u32_le(prefix) != entry.uncompressed_size)
        throw std::runtime_error(name + " is damaged: its stream's size is not its record's");
    StreamBytes stream{&installer, entry.stream_offset + stream_size_prefix, entry.compressed_size,
                       nullptr};
    SinkContext sink{&take, 0, nullptr};
    i16 result = decode_stream(ByteSource{read_stream, &stream}, entry.compressed_size,
                               entry.uncompressed_size, entry.crc, ByteSink{hand_on, &sink});
    if (stream.error) std::rethrow_exception(stream.error);
    if (sink.error) std::rethrow_exception(sink.error);
    // Every byte decoded, so the stream is whole and only the check value disagrees.
    if (result == extract_damaged && sink.taken == entry.uncompressed_size)
        throw std::runtime_error(name + " is damaged: its CRC-16 differs");
    if (result != extract_ok) throw std::runtime_error(name + " is damaged");
}

namespace {

void read_linux_names(const InstallerInput& file, InstallerContents& contents) {
    if (contents.entries.empty() || contents.entries[0].name != linux_names_record_name)
        throw std::runtime_error("the list of folders says Linux names follow it, and none do");
    if (contents.entries[0].uncompressed_size > linux_names_max_size)
        throw std::runtime_error("the Linux names are damaged");
    Bytes bytes;
    decode_entry(file, contents.entries[0], [&](const std::uint8_t* chunk, std::size_t count) {
        bytes.insert(bytes.end(), chunk, chunk + count);
    });
    contents.entries.erase(contents.entries.begin());
    LinuxNames names{};
    switch (
        linux_names_open(bytes.data(), u32(bytes.size()), u32(contents.entries.size()), &names)) {
    case LinuxNamesCheck::ok:
        break;
    case LinuxNamesCheck::version:
        throw std::runtime_error("the Linux names are of a later version than this vantrel");
    case LinuxNamesCheck::count:
        throw std::runtime_error("the Linux names describe more or fewer files than follow them");
    case LinuxNamesCheck::bad_name:
        throw std::runtime_error("the Linux names hold a path, a link or a mode that an "
                                 "installation may not have (a \"..\" level, a link that leads "
                                 "out, a setuid bit, ...)");
    case LinuxNamesCheck::duplicate:
        throw std::runtime_error("the Linux names name one path twice");
    case LinuxNamesCheck::no_folder:
        throw std::runtime_error("the Linux names put something in a folder they do not make");
    case LinuxNamesCheck::memory:
        throw std::bad_alloc();
    default:
        throw std::runtime_error("the Linux names are damaged");
    }
    u32 at = linux_names_header_size;
    const u32 count = names.folder_count + names.file_count + names.link_count;
    for (u32 k = 0; k < count; ++k) {
        LinuxEntry entry;
        at = linux_names_entry(names, at, &entry);
        LinuxRecord record;
        record.path.assign(entry.path, entry.path_length);
        record.mode = entry.mode;
        record.seconds =
            (long long)(std::uint64_t(std::uint32_t(entry.seconds_high)) << 32 | entry.seconds_low);
        record.nanoseconds = entry.nanoseconds;
        if (entry.kind == linux_link) record.target.assign(entry.target, entry.target_length);
        (entry.kind == linux_folder ? contents.linux_folders
         : entry.kind == linux_file ? contents.linux_files
                                    : contents.linux_links)
            .push_back(std::move(record));
    }
    contents.has_linux_names = true;
}

} // namespace

InstallerContents read_installer_with_folders(const InstallerInput& file) {
    InstallerContents contents = read_installer(file);
    for (const EntryRecord& entry : contents.entries)
        if (near_folder_table_name(entry.name.c_str()))
            throw std::runtime_error("the payload is damaged: the record " + printable(entry.name) +
                                     " is one bit from the name of the list of folders");
    if (contents.entries.empty() || contents.entries[0].name != folder_table_name) return contents;
    Bytes table;
    decode_entry(file, contents.entries[0], [&](const std::uint8_t* bytes, std::size_t count) {
        table.insert(table.end(), bytes, bytes + count);
    });
    contents.entries.erase(contents.entries.begin());
    contents.folders = apply_folder_table(table, contents.entries, &contents.sections);
    contents.has_folder_table = true;
    if (contents.sections.count(linux_names_section)) read_linux_names(file, contents);
    return contents;
}

} // namespace pack
