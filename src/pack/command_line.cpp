// The packing tool's own command-line faults, said as "vantrel: ..." with their real cause.
#include "pack/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pack {
namespace {

std::string try_help(const CLI::App* command) {
    return command == nullptr ? "try vantrel --help"
                              : "try vantrel " + command->get_name() + " --help";
}

// An option of the command, or of the tool itself (-q, --help and --version go before or
// after the command).
const CLI::Option* find_option(const CLI::App& app, const CLI::App* command,
                               const std::string& name) {
    const CLI::Option* option = command ? command->get_option_no_throw(name) : nullptr;
    return option ? option : app.get_option_no_throw(name);
}

} // namespace

std::string unknown_word(const CLI::App& app, int argc, const char* const* argv) {
    const CLI::App* command = nullptr;
    bool help_or_version = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") break; // only arguments follow
        if (word.size() > 1 && word[0] == '-') {
            // --name, --name=value; -x, -xVALUE and flags taken together (-qy).
            const bool long_form = word[1] == '-';
            std::size_t at = 1;
            while (at < word.size()) {
                const std::string name =
                    long_form ? word.substr(0, word.find('=')) : "-" + word.substr(at, 1);
                const CLI::Option* option = find_option(app, command, name);
                if (option == nullptr)
                    return "vantrel: " +
                           (command ? command->get_name() + " has no option " : "no option ") +
                           name + "; " + try_help(command);
                help_or_version =
                    help_or_version || name == "-h" || name == "--help" || name == "--version";
                const bool takes_value = option->get_expected_min() > 0;
                const bool value_attached =
                    long_form ? name.size() < word.size() : at + 1 < word.size();
                if (takes_value && !value_attached) ++i; // the next word is its value
                if (long_form || takes_value) break;
                ++at;
            }
            continue;
        }
        if (command != nullptr) continue; // one of the command's arguments
        for (const CLI::App* candidate : app.get_subcommands({}))
            if (candidate->get_name() == word) command = candidate;
        if (command == nullptr) return "vantrel: no command '" + word + "'; try vantrel --help";
    }
    if (command == nullptr && !help_or_version) {
        std::string names;
        for (const CLI::App* candidate : app.get_subcommands({}))
            names += (names.empty() ? "" : ", ") + candidate->get_name();
        return "vantrel: a command is needed (" + names + "); try vantrel --help";
    }
    return "";
}

void say_errors_as_vantrel(CLI::App& app) {
    app.failure_message([](const CLI::App* tool, const CLI::Error& error) {
        const std::vector<CLI::App*> parsed = tool->get_subcommands();
        const CLI::App* command = parsed.empty() ? nullptr : parsed.front();
        std::string what = error.what();
        // A file argument's check names the file and the reason itself; CLI11 puts the
        // argument's own name ("setup: ") in front, which reads like a file of that name.
        if (error.get_name() == "ValidationError" && !what.empty() && what[0] != '-') {
            const std::size_t colon = what.find(": ");
            if (colon != std::string::npos) what.erase(0, colon + 2);
        }
        return "vantrel: " + (command ? command->get_name() + ": " : std::string()) + what + "; " +
               try_help(command) + "\n";
    });
}

CLI::Validator input_file() {
    return CLI::Validator(
        [](std::string& path) -> std::string {
            // Not blocking on a FIFO: whether it can be opened is all that is asked here.
            const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) return path + ": " + std::strerror(errno);
            struct stat info;
            const bool directory = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
            close(fd);
            return directory ? path + " is a directory" : "";
        },
        "FILE");
}

} // namespace pack
