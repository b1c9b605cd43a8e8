// Where the packing tool's outputs go: onto devices, FIFOs and what must never be replaced, and
// what an interrupted command leaves behind.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/installer_file.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

class Outputs : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(stub, stand_in_stub());
        write_file(dir / "a.txt", std::string(3000, 'a'));
        write_file(dir / "setup.toml", std::string("title = \"Outputs\"\n[[file]]\nsource = "
                                                   "\"a.txt\"\n"));
    }
    ProgramRun vantrel(std::vector<std::string> arguments, std::vector<std::string> env = {}) {
        ProgramOptions options;
        options.arguments = std::move(arguments);
        options.working_directory = dir.path();
        options.environment = std::move(env);
        return run_program(VANTREL_TOOL, options);
    }
    // The three commands that write an output given with -o.
    std::vector<std::vector<std::string>> writers(const std::string& out) {
        return {{"pack", dir / "setup.toml", "-o", out, "--stub", stub},
                {"export", dir / "setup", "-o", out},
                {"import", dir / "files.lzh", "-o", out, "--manifest", dir / "setup.toml", "--stub",
                 stub}};
    }
    void make_inputs() {
        ASSERT_EQ(vantrel(writers(dir / "setup")[0]).exit_status, 0);
        ASSERT_EQ(vantrel(writers(dir / "files.lzh")[1]).exit_status, 0);
    }
    TempDir dir;
    std::string stub = dir / "stub";
};

std::string kind_of(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return "missing";
    return S_ISCHR(info.st_mode)    ? "character device"
           : S_ISFIFO(info.st_mode) ? "fifo"
           : S_ISDIR(info.st_mode)  ? "directory"
           : S_ISSOCK(info.st_mode) ? "socket"
           : S_ISBLK(info.st_mode)  ? "block device"
           : S_ISREG(info.st_mode)  ? "file"
                                    : "other";
}

} // namespace

// A character device takes the output as it is (so -o /dev/null is a dry run) and stays the
// device it was.
TEST_F(Outputs, ACharacterDeviceIsWrittenIntoAndKept) {
    make_inputs();
    // As root the null device is made in the test's directory, so that no fault can touch the
    // system's; without root /dev/null itself, whose directory the tool cannot write.
    std::string null_device = "/dev/null";
    if (geteuid() == 0) {
        null_device = dir / "null";
        ASSERT_EQ(mknod(null_device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    }
    for (const std::vector<std::string>& command : writers(null_device)) {
        ProgramRun run = vantrel(command);
        EXPECT_EQ(run.exit_status, 0) << command[0] << ": " << run.err;
        EXPECT_EQ(kind_of(null_device), "character device") << command[0];
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().string().find(".vantrel-"), std::string::npos) << entry.path();
}

// Writes are gathered before they reach the output; a write that fails fails the command all the
// same, naming the output, however few bytes were written.
TEST_F(Outputs, AFullDeviceFailsTheCommand) {
    make_inputs();
    std::string full_device = "/dev/full";
    if (geteuid() == 0) {
        full_device = dir / "full";
        ASSERT_EQ(mknod(full_device.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    }
    for (const std::vector<std::string>& command : writers(full_device)) {
        ProgramRun run = vantrel(command);
        EXPECT_EQ(run.exit_status, 1) << command[0];
        EXPECT_NE(run.err.find("cannot write " + full_device + ": No space left on device"),
                  std::string::npos)
            << command[0] << ": " << run.err;
    }
}

// A FIFO gets exactly the bytes the file would have held.
TEST_F(Outputs, AFifoReceivesTheOutput) {
    make_inputs();
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::string> files = {dir / "setup", dir / "files.lzh", dir / "imported"};
    ASSERT_EQ(vantrel(writers(dir / "imported")[2]).exit_status, 0);
    for (std::size_t i = 0; i < 3; ++i) {
        // The FIFO itself, even if a fault replaces its name.
        int node = open(fifo.c_str(), O_PATH);
        std::string received;
        std::thread reader([&] {
            int fd = open(fifo.c_str(), O_RDONLY);
            char buffer[4096];
            for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;)
                received.append(buffer, std::size_t(n));
            if (fd >= 0) close(fd);
        });
        ProgramRun run = vantrel(writers(fifo)[i]);
        // A command that never opened the FIFO must not leave the reader waiting for it.
        int release =
            open(("/proc/self/fd/" + std::to_string(node)).c_str(), O_WRONLY | O_NONBLOCK);
        if (release >= 0) close(release);
        reader.join();
        close(node);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        pack::Bytes expected = read_file(files[i]);
        EXPECT_TRUE(received == std::string(expected.begin(), expected.end()))
            << files[i] << ": " << received.size() << " bytes received";
        EXPECT_EQ(kind_of(fifo), "fifo");
    }
}

// What is neither a file, a character device nor a FIFO is refused, named, and left alone.
TEST_F(Outputs, DirectoriesSocketsAndBlockDevicesAreRefused) {
    make_inputs();
    std::filesystem::create_directory(dir / "folder");
    int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = dir / "socket";
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::vector<std::pair<std::string, std::string>> cases = {
        {dir / "folder", ": Is a directory"},
        {socket_path, ": it is a socket; an output is a file, a character device or a FIFO"},
    };
    if (geteuid() == 0) { // a loop device's node, made here; nothing is ever written to it
        ASSERT_EQ(mknod((dir / "block").c_str(), S_IFBLK | 0600, makedev(7, 0)), 0);
        cases.push_back({dir / "block",
                         ": it is a block device; an output is a file, a character device "
                         "or a FIFO"});
    }
    for (const auto& [path, reason] : cases) {
        const std::string kind = kind_of(path);
        for (const std::vector<std::string>& command : writers(path)) {
            ProgramRun run = vantrel(command);
            EXPECT_EQ(run.exit_status, 1) << command[0] << " " << path;
            EXPECT_EQ(run.err, "vantrel: cannot write " + path + reason + "\n") << command[0];
            EXPECT_EQ(kind_of(path), kind) << command[0];
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
    close(server);
}

namespace {

// Runs vantrel and sends it `signal` as soon as a name appears in `watched` (the first sign that
// the output is being written), then reaps it. Returns the wait status.
int run_interrupted_when_named(const std::vector<std::string>& arguments,
                               const std::string& watched, int signal, bool named_output) {
    int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, watched.c_str(), IN_CREATE | IN_MOVED_TO) < 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        if (named_output) setenv("VANTREL_TEST_NAMED_OUTPUT", "1", 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> argv = {const_cast<char*>(VANTREL_TOOL)};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(VANTREL_TOOL, argv.data());
        _exit(127);
    }
    char events[4096];
    if (read(watch, events, sizeof events) > 0) kill(pid, signal);
    close(watch);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

} // namespace

// Interrupted while it writes, a command leaves no temporary file, whether the file system makes
// unnamed files or the output has a temporary name; what stands under the output's name is
// either nothing or the whole output.
TEST_F(Outputs, AnInterruptedCommandLeavesNothingBehind) {
    // Random letters of a 16-letter alphabet take half their size packed: the installer is
    // large and takes a while to check and to write.
    pack::Bytes noise(12 << 20);
    std::mt19937 generator(5);
    for (std::uint8_t& byte : noise) byte = std::uint8_t('a' + generator() % 16);
    write_file(dir / "noise.bin", noise);
    ASSERT_EQ(
        std::system(
            ("cd '" + dir.path() + "' && jlha ao5q noise.lzh noise.bin >/dev/null 2>&1").c_str()),
        0);
    std::filesystem::create_directory(dir / "out");
    ASSERT_EQ(vantrel({"import", dir / "noise.lzh", "-o", dir / "whole", "--manifest",
                       dir / "setup.toml", "--stub", stub})
                  .exit_status,
              0);
    const pack::Bytes whole = read_file(dir / "whole");
    for (bool named : {false, true})
        for (int signal : {SIGINT, SIGTERM}) {
            const std::string shown =
                std::string(named ? "named" : "unnamed") + " output, " + strsignal(signal);
            std::filesystem::remove_all(dir / "out");
            std::filesystem::create_directory(dir / "out");
            int status =
                run_interrupted_when_named({"import", dir / "noise.lzh", "-o", dir / "out/setup",
                                            "--manifest", dir / "setup.toml", "--stub", stub},
                                           dir / "out", signal, named);
            ASSERT_NE(status, -1) << shown;
            // An unnamed output shows its first name when it is complete: the command may then
            // end by the signal or finish before it arrives.
            EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == signal) ||
                        (WIFEXITED(status) && WEXITSTATUS(status) == 0))
                << shown << ": " << status;
            for (const auto& entry : std::filesystem::directory_iterator(dir / "out")) {
                EXPECT_EQ(entry.path().filename(), "setup") << shown;
                EXPECT_EQ(read_file(entry.path()), whole) << shown;
            }
        }
}
