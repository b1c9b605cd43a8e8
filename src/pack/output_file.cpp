#include "pack/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "platform/posix/host_basics.h"

namespace pack {

namespace {

// The one named temporary that may exist at a time (the tool writes one output at a time), for
// the signal handler. Set and cleared only while the signals are blocked, so the handler never
// sees half a name.
char pending_temporary[4096];
volatile std::sig_atomic_t pending_set = 0;

const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Only async-signal-safe calls: the name goes, then the signal ends the process as it would have.
void remove_temporary_and_end(int signal) {
    if (pending_set != 0) unlink(pending_temporary);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void handle_ending_signals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int signal : ending_signals) {
        struct sigaction now {};
        // A signal the caller ignores (nohup, a background job) stays ignored.
        if (sigaction(signal, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
        struct sigaction handler {};
        handler.sa_handler = remove_temporary_and_end;
        sigemptyset(&handler.sa_mask);
        for (int other : ending_signals) sigaddset(&handler.sa_mask, other);
        sigaction(signal, &handler, nullptr);
    }
}

// The ending signals held back while a name appears or changes, so that an interruption finds
// either no name or the complete output under the target's.
struct SignalsHeld {
    sigset_t before;
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : ending_signals) sigaddset(&held, signal);
        sigprocmask(SIG_BLOCK, &held, &before);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before, nullptr); }
};

bool unnamed_files_usable() {
    // Naming an unnamed file takes its /proc/self/fd link. The variable lets tests exercise the
    // named temporary that file systems without O_TMPFILE get.
    static const bool usable =
        access("/proc/self/fd", X_OK) == 0 && std::getenv("VANTREL_TEST_NAMED_OUTPUT") == nullptr;
    return usable;
}

std::string random_suffix() {
    static std::mt19937 generator{std::random_device{}()};
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += letters[generator() % (sizeof letters - 1)];
    return suffix;
}

// The tool never changes its mask, so it is asked once, not twice for every output.
mode_t file_mode_mask() {
    static const mode_t mask = [] {
        mode_t found = umask(0);
        umask(found);
        return found;
    }();
    return mask;
}

// Standard output or standard error where it is the file `file` describes, or -1.
int standard_stream_of(const struct stat& file) {
    for (int standard : {1, 2}) {
        struct stat opened;
        if (fstat(standard, &opened) == 0 && opened.st_dev == file.st_dev &&
            opened.st_ino == file.st_ino)
            return standard;
    }
    return -1;
}

mode_t new_file_mode(bool executable) {
    return executable ? 0755 : 0666 & ~file_mode_mask();
}

} // namespace

OutputFile::OutputFile(const std::string& path, bool executable, bool into_devices,
                       bool known_absent)
    : path_(path), dir_fd_(AT_FDCWD), target_(path), executable_(executable) {
    open_file(into_devices, known_absent);
}

OutputFile::OutputFile(int directory_fd, const std::string& name, const std::string& shown,
                       bool executable, bool known_absent)
    : path_(shown), dir_fd_(directory_fd), target_(name), executable_(executable) {
    open_file(false, known_absent);
}

void OutputFile::open_file(bool into_devices, bool known_absent) {
    const std::string& path = path_;
    struct stat info;
    const bool stands = !known_absent && fstatat(dir_fd_, target_.c_str(), &info, 0) == 0;
    if (stands && into_devices && S_ISREG(info.st_mode)) {
        // /dev/stdout or /proc/self/fd/1 where the shell sent standard output to a file: the
        // bytes go to its descriptor, at its offset (">>" appends), and no name is replaced;
        // renamed over, /dev/stdout itself would become a file.
        if (int standard = standard_stream_of(info); standard >= 0) {
            fd_ = fcntl(standard, F_DUPFD_CLOEXEC, 3);
            if (fd_ < 0) fail(errno);
            direct_ = true;
            return;
        }
    }
    if (stands && !S_ISREG(info.st_mode)) {
        if (S_ISDIR(info.st_mode)) fail(EISDIR);
        if (!into_devices)
            throw std::runtime_error("cannot write " + path + ": it is not a regular file");
        if (!S_ISCHR(info.st_mode) && !S_ISFIFO(info.st_mode)) {
            const char* kind = S_ISSOCK(info.st_mode)  ? "a socket"
                               : S_ISBLK(info.st_mode) ? "a block device"
                                                       : "not a regular file";
            throw std::runtime_error("cannot write " + path + ": it is " + kind +
                                     "; an output is a file, a character device or a FIFO");
        }
        // A device or a FIFO takes the bytes as they come; the node itself is never replaced.
        do fd_ = openat(dir_fd_, target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) fail(errno);
        direct_ = true;
        return;
    }
    std::string directory = ".";
    if (dir_fd_ == AT_FDCWD) {
        directory = std::filesystem::path(path).parent_path().string();
        if (directory.empty()) directory = ".";
    }
    if (unnamed_files_usable()) {
        // Made with its final mode, which nobody can use before the file has a name: the mask
        // takes from it what it takes from any new file, so only a program's 0755 may need a
        // change at commit.
        const mode_t mode = new_file_mode(executable_);
        fd_ = openat(dir_fd_, directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            mode_set_ = !executable_ || (mode & ~file_mode_mask()) == mode;
            return;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fail(errno);
    }
    handle_ending_signals();
    SignalsHeld held;
    // The handler has only a path: through the directory's descriptor where /proc shows it.
    const std::string handler_prefix = dir_fd_ == AT_FDCWD || access("/proc/self/fd", X_OK) != 0
                                           ? std::string()
                                           : "/proc/self/fd/" + std::to_string(dir_fd_) + "/";
    for (int attempt = 0; fd_ < 0; ++attempt) {
        std::string temporary = target_ + ".vantrel-" + random_suffix();
        std::string for_handler = handler_prefix + temporary;
        if (for_handler.size() >= sizeof pending_temporary) fail(ENAMETOOLONG);
        fd_ = openat(dir_fd_, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0 && (errno != EEXIST || attempt == 100)) fail(errno);
        if (fd_ < 0) continue;
        temporary_ = temporary;
        std::memcpy(pending_temporary, for_handler.c_str(), for_handler.size() + 1);
        pending_set = 1;
    }
}

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::discard() noexcept {
    gathered_.clear();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (temporary_.empty()) return;
    SignalsHeld held;
    unlinkat(dir_fd_, temporary_.c_str(), 0);
    temporary_.clear();
    pending_set = 0;
}

void OutputFile::fail(int error) {
    discard();
    throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(error));
}

int standard_stream_named(const std::string& path) {
    struct stat file;
    return stat(path.c_str(), &file) == 0 ? standard_stream_of(file) : -1;
}

void OutputFile::expect_size(std::uint64_t size) {
    // As the installer does, by the same rule.
    if (!direct_ && fd_ >= 0) reserve_file_space(fd_, size);
}

void OutputFile::write(const std::uint8_t* bytes, std::size_t count) {
    if (gathered_.size() + count > gather_size) flush();
    if (count >= gather_size) return write_through(bytes, count);
    if (gathered_.capacity() < gather_size) gathered_.reserve(gather_size);
    gathered_.insert(gathered_.end(), bytes, bytes + count);
}

void OutputFile::flush() {
    if (gathered_.empty()) return;
    write_through(gathered_.data(), gathered_.size());
    gathered_.clear();
}

void OutputFile::write_through(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
        ssize_t n = ::write(fd_, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? errno : EIO);
        done += std::size_t(n);
    }
}

void OutputFile::write_at(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
    flush();
    for (std::size_t done = 0; done < count;) {
        ssize_t n = pwrite(fd_, bytes + done, count - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? errno : EIO);
        done += std::size_t(n);
    }
}

std::size_t OutputFile::read_at(std::uint64_t offset, std::uint8_t* bytes, std::size_t count) {
    flush();
    for (;;) {
        ssize_t n = pread(fd_, bytes, count, off_t(offset));
        if (n >= 0) return std::size_t(n);
        if (errno != EINTR) fail(errno);
    }
}

void OutputFile::commit(long long unix_time) {
    flush();
    if (direct_) {
        int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0) fail(errno);
        return;
    }
    if (!mode_set_ && fchmod(fd_, new_file_mode(executable_)) != 0) fail(errno);
    if (unix_time != -1) {
        // Set on the file written, never through a name that may lead elsewhere by then.
        timespec times[2] = {{time_t(unix_time), 0}, {time_t(unix_time), 0}};
        if (futimens(fd_, times) != 0) fail(errno);
    }
    if (!temporary_.empty()) {
        if (close(fd_) != 0) {
            fd_ = -1;
            fail(errno);
        }
        fd_ = -1;
        SignalsHeld held;
        if (renameat(dir_fd_, temporary_.c_str(), dir_fd_, target_.c_str()) != 0) fail(errno);
        temporary_.clear();
        pending_set = 0;
        return;
    }
    // The unnamed file takes the target's name by a link where no entry has it; over one that
    // stands there, it gets a fresh name beside the target and is renamed over it at once, the
    // signals waiting until both are done. Either way the name holds the complete output.
    if (link_unnamed(fd_, dir_fd_, target_.c_str())) {
        int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0) fail(errno);
        return;
    }
    if (errno != EEXIST) fail(errno);
    SignalsHeld held;
    for (int attempt = 0;; ++attempt) {
        std::string name = target_ + ".vantrel-" + random_suffix();
        if (!link_unnamed(fd_, dir_fd_, name.c_str())) {
            if (errno == EEXIST && attempt < 100) continue;
            fail(errno);
        }
        if (renameat(dir_fd_, name.c_str(), dir_fd_, target_.c_str()) != 0) {
            int error = errno;
            unlinkat(dir_fd_, name.c_str(), 0);
            fail(error);
        }
        break;
    }
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) fail(errno);
}

void write_output(const std::string& path, const std::uint8_t* bytes, std::size_t count,
                  bool executable) {
    OutputFile output(path, executable);
    output.write(bytes, count);
    output.commit();
}

} // namespace pack
