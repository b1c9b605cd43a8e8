// Keys and signatures: a key pair made, an installer signed, a signature checked; minisign's
// formats (pack/signature.h). A password is read from the terminal without echo, or from a file
// or a variable that the command line names; it is never shown and goes nowhere but into the
// key's scrypt.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "pack/command_support.h"
#include "pack/commands.h"
#include "pack/names.h"
#include "pack/signature.h"

namespace pack {

namespace {

std::string read_text(const std::string& path, const char* what) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        throw std::runtime_error("cannot read the " + std::string(what) + " " + path + ": " +
                                 std::strerror(errno));
    std::string text;
    char piece[4096];
    for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, file)) > 0;) {
        text.append(piece, n);
        if (text.size() > (1u << 20)) break; // no key or signature is this long
    }
    std::fclose(file);
    return text;
}

SecretBytes secret_of(const char* bytes, std::size_t count) {
    SecretBytes secret(count);
    std::memcpy(secret.data(), bytes, count);
    return secret;
}

// The terminal's settings while echo is off, for a signal that ends the prompt to put back.
int prompt_fd = -1;
termios prompt_saved{};

void restore_echo_and_end(int signal) {
    if (prompt_fd >= 0) tcsetattr(prompt_fd, TCSAFLUSH, &prompt_saved);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// One line typed at the terminal with echo off.
SecretBytes ask_terminal(const std::string& prompt) {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios saved{};
    if (fd < 0 || tcgetattr(fd, &saved) != 0) {
        if (fd >= 0) close(fd);
        throw std::runtime_error("no terminal to ask for the password on; name "
                                 "--password-file or --password-env");
    }
    prompt_saved = saved;
    prompt_fd = fd;
    struct sigaction handler {
    }, before[3];
    handler.sa_handler = restore_echo_and_end;
    sigemptyset(&handler.sa_mask);
    const int signals[3] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 3; ++i) sigaction(signals[i], &handler, &before[i]);
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(fd, TCSAFLUSH, &quiet);
    if (write(fd, prompt.data(), prompt.size()) < 0) {
        // The prompt is a courtesy; the line is still read.
    }
    SecretBytes line(1024);
    std::size_t length = 0;
    bool ended = false;
    for (;;) {
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') {
            ended = n > 0;
            break;
        }
        if (length < line.size()) line.data()[length++] = std::uint8_t(c);
    }
    tcsetattr(fd, TCSAFLUSH, &saved);
    for (int i = 0; i < 3; ++i) sigaction(signals[i], &before[i], nullptr);
    prompt_fd = -1;
    close(fd);
    if (!ended) throw std::runtime_error("no password was typed");
    if (length > 0 && line.data()[length - 1] == '\r') --length;
    return secret_of(reinterpret_cast<const char*>(line.data()), length);
}

// The password from where the options say: the first line of a file, a variable, or the
// terminal (asked twice for a new key).
SecretBytes password_for(const PasswordSource& source, const std::string& key, bool new_key) {
    SecretBytes password;
    if (!source.file.empty()) {
        std::string text = read_text(source.file, "password file");
        std::size_t end = text.find('\n');
        if (end == std::string::npos) end = text.size();
        if (end > 0 && text[end - 1] == '\r') --end;
        password = secret_of(text.data(), end);
        wipe_text(text);
    } else if (!source.variable.empty()) {
        const char* value = std::getenv(source.variable.c_str());
        if (value == nullptr)
            throw std::runtime_error("the variable " + source.variable +
                                     " that should hold the password is not set");
        password = secret_of(value, std::strlen(value));
    } else {
        password = ask_terminal("Password for " + key + ": ");
        if (new_key) {
            SecretBytes again = ask_terminal("The same password again: ");
            if (again.size() != password.size() ||
                std::memcmp(again.data(), password.data(), password.size()) != 0)
                throw std::runtime_error("the two passwords differ; the key was not made");
        }
    }
    if (password.size() == 0)
        throw std::runtime_error("the password is empty; --unencrypted makes a key without one");
    return password;
}

// The secret key's file, readable by its owner alone, under its name only when complete.
void write_private_file(const std::string& path, const std::string& text, bool replace) {
    struct stat info;
    if (!replace && lstat(path.c_str(), &info) == 0)
        throw std::runtime_error(path + " exists; --force replaces it");
    std::string directory = std::filesystem::path(path).parent_path().string();
    if (directory.empty()) directory = ".";
    std::string temporary = path + ".vantrel-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    bool written = fchmod(fd, 0600) == 0 &&
                   write(fd, text.data(), text.size()) == ssize_t(text.size()) && fsync(fd) == 0;
    int error = errno;
    written = close(fd) == 0 && written;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        if (written) error = errno;
        unlink(temporary.c_str());
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
    }
}

// A trusted comment as minisign shows it, tabs and all, other control characters made harmless.
std::string shown_comment(const std::string& comment) {
    std::string shown;
    std::size_t at = 0;
    for (std::size_t tab; (tab = comment.find('\t', at)) != std::string::npos; at = tab + 1)
        shown += printable(comment.substr(at, tab - at)) + "\t";
    return shown + printable(comment.substr(at));
}

int signature_failure(const std::string& path, const SignatureError& error) {
    return fail(path + ": " + error.what());
}

} // namespace

SecretKey load_secret_key(const std::string& path, const PasswordSource& source) {
    std::string text = read_text(path, "secret key");
    try {
        SecretKey key = secret_key_encrypted(text)
                            ? [&] {
                                  SecretBytes password = password_for(source, path, false);
                                  return read_secret_key(text, &password);
                              }()
                            : read_secret_key(text, nullptr);
        wipe_text(text);
        return key;
    } catch (const SignatureError& error) {
        wipe_text(text);
        throw std::runtime_error(path + ": " + error.what());
    }
}

void write_signature(const SecretKey& key, const std::string& setup, const std::string& signature,
                     const std::string& trusted_comment) {
    std::string comment = trusted_comment;
    if (comment.empty())
        comment = "timestamp:" + std::to_string(std::time(nullptr)) +
                  "\tfile:" + std::filesystem::path(setup).filename().string() + "\thashed";
    std::string text = sign_file(key, setup, comment);
    write_whole(signature.empty() ? setup + ".minisig" : signature, Bytes(text.begin(), text.end()),
                false);
}

int command_keygen(const KeygenOptions& options) {
    try {
        const std::string public_path =
            options.public_key.empty() ? options.key + ".pub" : options.public_key;
        struct stat info;
        if (!options.force && lstat(options.key.c_str(), &info) == 0)
            throw std::runtime_error(options.key + " exists; --force replaces it");
        if (!options.force && lstat(public_path.c_str(), &info) == 0)
            throw std::runtime_error(public_path + " exists; --force replaces it");
        PublicKey key;
        SecretKey secret;
        make_key_pair(&key, &secret);
        std::string text;
        if (options.unencrypted) {
            text = secret_key_text(secret, nullptr);
        } else {
            SecretBytes password = password_for(options.password, options.key, true);
            text = secret_key_text(secret, &password);
        }
        write_private_file(options.key, text, options.force);
        wipe_text(text);
        std::string public_text = public_key_text(key);
        write_whole(public_path, Bytes(public_text.begin(), public_text.end()), false);
        if (!options.quiet)
            std::printf("key ID %s: the secret key is %s, the public key %s\n",
                        key_id_text(key.id).c_str(), options.key.c_str(), public_path.c_str());
        return 0;
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

int command_sign(const SignOptions& options) {
    try {
        SecretKey key = load_secret_key(options.key, options.password);
        write_signature(key, options.setup, options.signature, options.trusted_comment);
        return 0;
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

int command_verify(const VerifyOptions& options) {
    const std::string signature_path =
        options.signature.empty() ? options.setup + ".minisig" : options.signature;
    try {
        PublicKey key;
        try {
            key = read_public_key(read_text(options.key, "public key"));
        } catch (const SignatureError& error) {
            return signature_failure(options.key, error);
        }
        std::string trusted =
            verify_file(key, read_text(signature_path, "signature"), options.setup);
        if (!options.quiet)
            std::printf("%s: signed by key ID %s\ntrusted comment: %s\n",
                        printable(options.setup).c_str(), key_id_text(key.id).c_str(),
                        shown_comment(trusted).c_str());
        return 0;
    } catch (const SignatureError& error) {
        return signature_failure(signature_path, error);
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

} // namespace pack
