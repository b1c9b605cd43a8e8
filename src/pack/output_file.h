// The packing tool's outputs (installers, archives, extracted files), written so that what stood
// under the name before is replaced only by a complete file, and so that an interrupted command
// leaves nothing behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

// One output being written. A regular file (or a new one) is written without a name (O_TMPFILE)
// and takes the target's name at commit; where the file system cannot make such a file, it gets
// a temporary name beside the target, which a handler of SIGINT, SIGTERM, SIGHUP and SIGQUIT
// removes. A character device or a FIFO is written directly (so `-o /dev/null` is a dry run); a
// directory, a socket or a block device is refused. Without a commit, the destructor throws the
// output away and leaves the target as it was.
class OutputFile {
public:
    // Throws std::runtime_error "cannot write PATH: reason". Without `into_devices`, a device
    // or FIFO is refused as well: where a name comes from a payload, it must not lead to one.
    // `known_absent`: the caller has just seen that nothing has the name, so the target is not
    // looked at again (an entry made in between is replaced at commit, as a file is).
    OutputFile(const std::string& path, bool executable, bool into_devices = true,
               bool known_absent = false);
    // The file `name` of the directory open as `directory_fd` (which stays the caller's, open
    // until the commit): every call goes through the descriptor, so nothing that changes a path
    // meanwhile moves the file elsewhere. `shown` is its path in messages. Devices are refused.
    OutputFile(int directory_fd, const std::string& name, const std::string& shown, bool executable,
               bool known_absent = false);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The size the output will have once written whole, for the file system to set the space
    // of a large one aside before the writes come (at most 64 MiB of it); a hint, no error.
    void expect_size(std::uint64_t size);
    void write(const std::uint8_t* bytes, std::size_t count);
    // Whether what was written can be written over: not on a device or FIFO, written in place.
    bool rewritable() const { return !direct_; }
    // Over bytes already written, `offset` from the start: a record whose stream is now known.
    void write_at(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count);
    // Bytes written so far, read back from `offset` (only where rewritable): how many were read.
    std::size_t read_at(std::uint64_t offset, std::uint8_t* bytes, std::size_t count);
    // The output complete: with its mode (0755 for a program, else a new file's) and, when
    // `unix_time` is not -1, that modification time, under its name.
    void commit(long long unix_time = -1);

    const std::string& path() const { return path_; }

private:
    void open_file(bool into_devices, bool known_absent);
    [[noreturn]] void fail(int error);
    void discard() noexcept;
    void flush();
    void write_through(const std::uint8_t* bytes, std::size_t count);

    // Small writes are gathered into writes of this size: a decoder's chunks, a record at a time.
    static constexpr std::size_t gather_size = 64 * 1024;

    std::string path_;      // as messages show it
    int dir_fd_;            // what `target_` and `temporary_` are relative to
    std::string target_;    // the output's name in `dir_fd_`
    std::string temporary_; // the named temporary, where the file system has no unnamed files
    int fd_ = -1;
    bool direct_ = false; // a character device or FIFO, written in place
    bool executable_ = false;
    bool mode_set_ = false;              // the file has its final mode already
    std::vector<std::uint8_t> gathered_; // written, not yet handed to the file
};

// The standard stream (1 or 2) that `path` names, as /dev/stdout or a file the shell sent it
// to does, or -1.
int standard_stream_named(const std::string& path);

// The whole output at once.
void write_output(const std::string& path, const std::uint8_t* bytes, std::size_t count,
                  bool executable);

} // namespace pack
