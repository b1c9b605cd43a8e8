#include "support/run_program.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Whether process `pid` runs `program` (not the test's own copy before its exec) and sleeps.
bool sleeping_in(pid_t pid, const std::string& program) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // "PID (COMM) STATE ...", where COMM is the first 15 bytes of the program's file name.
    std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size())
        return false;
    std::string name = program.substr(program.rfind('/') + 1).substr(0, 15);
    return stat.substr(open + 1, close - open - 1) == name && stat[close + 2] == 'S';
}

} // namespace

ProgramRun run_program(const std::string& program, const ProgramOptions& options) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        // A session of its own has no controlling terminal: the run is as a script's without a
        // terminal, wherever the tests are started from (the installer would draw on /dev/tty).
        setsid();
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0)
            _exit(126);
        if (options.file_size_limit >= 0) {
            signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of ending the program
            rlimit limit{rlim_t(options.file_size_limit), rlim_t(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.memory_limit >= 0) {
            rlimit limit{rlim_t(options.memory_limit), rlim_t(options.memory_limit)};
            setrlimit(RLIMIT_AS, &limit);
        }
        for (const std::string& setting : options.environment)
            putenv(const_cast<char*>(setting.c_str()));
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : options.arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execve(program.c_str(), argv.data(), environ);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    while (written < options.input.size()) {
        ssize_t n = write(in[1], options.input.data() + written, options.input.size() - written);
        if (n <= 0) break;
        written += std::size_t(n);
    }
    if (!options.keep_input_open) close(in[1]);

    ProgramRun result;
    auto start = std::chrono::steady_clock::now();
    bool signalled = options.signal_after_ms < 0 && !options.signal_when_waiting;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_count = 2;
    while (open_count > 0) {
        int wait_ms = options.signal_when_waiting && !signalled ? 10 : 100;
        if (poll(fds, 2, wait_ms) < 0 && errno != EINTR) break;
        for (pollfd& fd : fds) {
            if (fd.fd < 0 || fd.revents == 0) continue;
            char buffer[4096];
            ssize_t n = read(fd.fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fd.fd);
                fd.fd = -1;
                --open_count;
                continue;
            }
            (&fd == &fds[0] ? result.out : result.err).append(buffer, std::size_t(n));
        }
        auto elapsed = std::chrono::steady_clock::now() - start;
        if (!signalled && (options.signal_when_waiting
                               ? sleeping_in(pid, program)
                               : elapsed >= std::chrono::milliseconds(options.signal_after_ms))) {
            kill(pid, options.signal_to_send);
            signalled = true;
        }
        if (elapsed > std::chrono::seconds(20)) { // a hang is a failure, not a stuck suite
            kill(pid, SIGKILL);
            break;
        }
    }
    if (options.keep_input_open) close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}
