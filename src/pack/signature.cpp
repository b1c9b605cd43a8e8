#include "pack/signature.h"

#include <fcntl.h>
#include <unistd.h>

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace pack {

namespace {

// The decoded layouts (minisign's): every field at a fixed offset.
constexpr std::size_t public_key_size = 2 + 8 + 32;
constexpr std::size_t signature_size = 2 + 8 + 64;
constexpr std::size_t global_signature_size = 64;
// Algorithm, KDF, checksum algorithm, salt, scrypt's operations and memory limits, then the
// part the password encrypts: key ID, secret key, checksum.
constexpr std::size_t salt_at = 6, opslimit_at = 38, memlimit_at = 46, encrypted_at = 54;
constexpr std::size_t encrypted_size = 8 + 64 + 32;
constexpr std::size_t secret_key_size = encrypted_at + encrypted_size;
static_assert(secret_key_size == 158);

const char untrusted_prefix[] = "untrusted comment: ";
const char trusted_prefix[] = "trusted comment: ";

void sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium cannot start");
}

std::string base64(const std::uint8_t* bytes, std::size_t count) {
    std::string text(sodium_base64_encoded_len(count, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, count, sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Exactly `count` bytes from a base64 line, else false.
bool unbase64(const std::string& text, std::uint8_t* out, std::size_t count) {
    std::size_t got = 0;
    const char* end = nullptr;
    return sodium_base642bin(out, count, text.data(), text.size(), nullptr, &got, &end,
                             sodium_base64_VARIANT_ORIGINAL) == 0 &&
           got == count && end == text.data() + text.size();
}

// The file's lines without their line ends (LF or CR LF).
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

bool starts_with(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

void write_u64_le(std::uint8_t* at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) at[i] = std::uint8_t(value >> (8 * i));
}

std::uint64_t read_u64_le(const std::uint8_t* at) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | at[i];
    return value;
}

// BLAKE2b-256 of "Ed", the key ID and the secret key: what tells a right password from a wrong one.
void key_checksum(const SecretKey& secret, std::uint8_t out[32]) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 32);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>("Ed"), 2);
    crypto_generichash_update(&state, secret.id.data(), secret.id.size());
    crypto_generichash_update(&state, secret.key.data(), secret.key.size());
    crypto_generichash_final(&state, out, 32);
}

// The scrypt stream the encrypted part is XORed with.
void apply_password(std::uint8_t* encrypted, const SecretBytes& password, const std::uint8_t* salt,
                    std::uint64_t opslimit, std::uint64_t memlimit) {
    SecretBytes stream(encrypted_size);
    if (crypto_pwhash_scryptsalsa208sha256(
            stream.data(), stream.size(), reinterpret_cast<const char*>(password.data()),
            password.size(), salt, opslimit, std::size_t(memlimit)) != 0)
        throw SignatureError(SignatureError::Kind::unreadable,
                             "not enough memory for the key's password (scrypt)");
    for (std::size_t i = 0; i < encrypted_size; ++i) encrypted[i] ^= stream.data()[i];
}

struct FileDigest {
    std::array<std::uint8_t, 64> hash{};
};

// BLAKE2b-512 of the file, a piece at a time, as minisign's prehashed signatures sign.
FileDigest digest_file(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 64);
    std::vector<std::uint8_t> piece(std::size_t(1) << 20);
    for (;;) {
        ssize_t n = read(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            close(fd);
            throw std::runtime_error("cannot read " + path + ": " + std::strerror(error));
        }
        if (n == 0) break;
        crypto_generichash_update(&state, piece.data(), std::size_t(n));
    }
    close(fd);
    FileDigest digest;
    crypto_generichash_final(&state, digest.hash.data(), digest.hash.size());
    return digest;
}

std::vector<std::uint8_t> whole_file(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    std::vector<std::uint8_t> bytes;
    std::uint8_t piece[65536];
    for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, file)) > 0;)
        bytes.insert(bytes.end(), piece, piece + n);
    std::fclose(file);
    return bytes;
}

} // namespace

SecretBytes::SecretBytes(std::size_t size) : size_(size) {
    sodium_ready();
    bytes_ = static_cast<std::uint8_t*>(sodium_malloc(size == 0 ? 1 : size));
    if (bytes_ == nullptr) throw std::bad_alloc();
}

SecretBytes::~SecretBytes() {
    if (bytes_ != nullptr) sodium_free(bytes_);
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(other.bytes_), size_(other.size_) {
    other.bytes_ = nullptr;
    other.size_ = 0;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        if (bytes_ != nullptr) sodium_free(bytes_);
        bytes_ = other.bytes_;
        size_ = other.size_;
        other.bytes_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

void wipe_text(std::string& text) {
    sodium_memzero(text.data(), text.size());
    text.clear();
}

std::string key_id_text(const KeyId& id) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", (unsigned long long)read_u64_le(id.data()));
    return text;
}

void make_key_pair(PublicKey* key, SecretKey* secret) {
    sodium_ready();
    crypto_sign_keypair(key->key.data(), secret->key.data());
    randombytes_buf(key->id.data(), key->id.size());
    secret->id = key->id;
}

std::string public_key_text(const PublicKey& key) {
    std::uint8_t bytes[public_key_size];
    std::memcpy(bytes, "Ed", 2);
    std::memcpy(bytes + 2, key.id.data(), 8);
    std::memcpy(bytes + 10, key.key.data(), 32);
    return std::string(untrusted_prefix) + "minisign public key " + key_id_text(key.id) + "\n" +
           base64(bytes, sizeof bytes) + "\n";
}

std::string secret_key_text(const SecretKey& secret, const SecretBytes* password) {
    SecretBytes bytes(secret_key_size);
    std::uint8_t* b = bytes.data();
    std::memset(b, 0, secret_key_size);
    std::memcpy(b, "Ed", 2);
    std::memcpy(b + 4, "B2", 2);
    std::memcpy(b + encrypted_at, secret.id.data(), 8);
    std::memcpy(b + encrypted_at + 8, secret.key.data(), 64);
    key_checksum(secret, b + encrypted_at + 8 + 64);
    if (password != nullptr) {
        // minisign's own costs: scrypt over 1 GiB, which a guess costs too.
        std::memcpy(b + 2, "Sc", 2);
        randombytes_buf(b + salt_at, 32);
        const std::uint64_t opslimit = crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_SENSITIVE;
        const std::uint64_t memlimit = crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_SENSITIVE;
        write_u64_le(b + opslimit_at, opslimit);
        write_u64_le(b + memlimit_at, memlimit);
        apply_password(b + encrypted_at, *password, b + salt_at, opslimit, memlimit);
    }
    std::string text = std::string(untrusted_prefix) +
                       (password != nullptr ? "minisign encrypted secret key"
                                            : "minisign secret key, not encrypted") +
                       "\n" + base64(b, secret_key_size) + "\n";
    return text;
}

namespace {

// The decoded secret key's bytes, checked for their form.
SecretBytes decode_secret_key(const std::string& text) {
    std::vector<std::string> lines = lines_of(text);
    SecretBytes bytes(secret_key_size);
    const bool decoded = lines.size() >= 2 && starts_with(lines[0], untrusted_prefix) &&
                         unbase64(lines[1], bytes.data(), secret_key_size);
    // The copies of a key stored without a password are the key itself.
    for (std::string& line : lines) wipe_text(line);
    if (!decoded || std::memcmp(bytes.data(), "Ed", 2) != 0 ||
        std::memcmp(bytes.data() + 4, "B2", 2) != 0 ||
        (std::memcmp(bytes.data() + 2, "Sc", 2) != 0 &&
         std::memcmp(bytes.data() + 2, "\0\0", 2) != 0))
        throw SignatureError(SignatureError::Kind::unreadable,
                             "it is not a minisign secret key (Ed25519, scrypt or none, BLAKE2b)");
    return bytes;
}

} // namespace

bool secret_key_encrypted(const std::string& text) {
    return std::memcmp(decode_secret_key(text).data() + 2, "Sc", 2) == 0;
}

SecretKey read_secret_key(const std::string& text, const SecretBytes* password) {
    SecretBytes bytes = decode_secret_key(text);
    std::uint8_t* b = bytes.data();
    const bool encrypted = std::memcmp(b + 2, "Sc", 2) == 0;
    if (encrypted) {
        if (password == nullptr)
            throw SignatureError(SignatureError::Kind::wrong_password, "the key needs a password");
        const std::uint64_t opslimit = read_u64_le(b + opslimit_at);
        const std::uint64_t memlimit = read_u64_le(b + memlimit_at);
        // Costs far beyond minisign's own are refused rather than tried.
        if (opslimit > 16 * crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_SENSITIVE ||
            memlimit > 4 * std::uint64_t(crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_SENSITIVE))
            throw SignatureError(SignatureError::Kind::unreadable,
                                 "its scrypt costs are beyond what minisign uses");
        apply_password(b + encrypted_at, *password, b + salt_at, opslimit, memlimit);
    }
    SecretKey secret;
    std::memcpy(secret.id.data(), b + encrypted_at, 8);
    std::memcpy(secret.key.data(), b + encrypted_at + 8, 64);
    std::uint8_t expected[32];
    key_checksum(secret, expected);
    const std::uint8_t* stored = b + encrypted_at + 8 + 64;
    // minisign leaves the checksum of a key it stores without a password as zeros.
    static const std::uint8_t zeros[32] = {};
    const bool sound = sodium_memcmp(stored, expected, 32) == 0 ||
                       (!encrypted && sodium_memcmp(stored, zeros, 32) == 0);
    sodium_memzero(expected, sizeof expected);
    if (!sound)
        throw SignatureError(encrypted ? SignatureError::Kind::wrong_password
                                       : SignatureError::Kind::damaged,
                             encrypted ? "the password is not this key's (or the key is damaged)"
                                       : "the key is damaged: its checksum differs");
    return secret;
}

PublicKey read_public_key(const std::string& text) {
    sodium_ready();
    std::vector<std::string> lines = lines_of(text);
    std::uint8_t bytes[public_key_size];
    // A key given as its base64 line alone (minisign -P) is taken too.
    const std::string& line = lines.size() >= 2 && starts_with(lines[0], untrusted_prefix)
                                  ? lines[1]
                                  : (lines.empty() ? text : lines[0]);
    if (!unbase64(line, bytes, sizeof bytes) || std::memcmp(bytes, "Ed", 2) != 0)
        throw SignatureError(SignatureError::Kind::unreadable,
                             "it is not a minisign public key (Ed25519)");
    PublicKey key;
    std::memcpy(key.id.data(), bytes + 2, 8);
    std::memcpy(key.key.data(), bytes + 10, 32);
    return key;
}

std::string sign_file(const SecretKey& secret, const std::string& path,
                      const std::string& trusted_comment) {
    sodium_ready();
    if (trusted_comment.find_first_of("\r\n") != std::string::npos)
        throw std::runtime_error("a trusted comment is one line");
    FileDigest digest = digest_file(path);
    std::uint8_t signature[signature_size];
    std::memcpy(signature, "ED", 2);
    std::memcpy(signature + 2, secret.id.data(), 8);
    crypto_sign_detached(signature + 10, nullptr, digest.hash.data(), digest.hash.size(),
                         secret.key.data());
    // The second signature covers the first and the trusted comment, so neither can change.
    std::vector<std::uint8_t> global_message(signature + 10, signature + 10 + 64);
    global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
    std::uint8_t global[global_signature_size];
    crypto_sign_detached(global, nullptr, global_message.data(), global_message.size(),
                         secret.key.data());
    return std::string(untrusted_prefix) + "signature from vantrel secret key " +
           key_id_text(secret.id) + "\n" + base64(signature, sizeof signature) + "\n" +
           trusted_prefix + trusted_comment + "\n" + base64(global, sizeof global) + "\n";
}

std::string verify_file(const PublicKey& key, const std::string& signature_text,
                        const std::string& path) {
    sodium_ready();
    std::vector<std::string> lines = lines_of(signature_text);
    std::uint8_t signature[signature_size];
    std::uint8_t global[global_signature_size];
    const bool readable =
        lines.size() >= 4 && starts_with(lines[0], untrusted_prefix) &&
        unbase64(lines[1], signature, sizeof signature) &&
        (std::memcmp(signature, "ED", 2) == 0 || std::memcmp(signature, "Ed", 2) == 0) &&
        starts_with(lines[2], trusted_prefix) && unbase64(lines[3], global, sizeof global);
    if (!readable)
        throw SignatureError(SignatureError::Kind::damaged,
                             "the signature file is damaged: it is not in minisign's form");
    KeyId id;
    std::memcpy(id.data(), signature + 2, 8);
    if (id != key.id)
        throw SignatureError(SignatureError::Kind::wrong_key,
                             "the signature was made with another key (key ID " + key_id_text(id) +
                                 ", not " + key_id_text(key.id) + ")");
    const std::string trusted = lines[2].substr(sizeof trusted_prefix - 1);
    std::vector<std::uint8_t> global_message(signature + 10, signature + 10 + 64);
    global_message.insert(global_message.end(), trusted.begin(), trusted.end());
    if (crypto_sign_verify_detached(global, global_message.data(), global_message.size(),
                                    key.key.data()) != 0)
        throw SignatureError(SignatureError::Kind::damaged,
                             "the signature file is damaged: its signature or its trusted "
                             "comment was changed");
    // The signature itself is sound, so a file it does not fit is another file.
    bool fits;
    if (signature[1] == 'D') {
        FileDigest digest = digest_file(path);
        fits = crypto_sign_verify_detached(signature + 10, digest.hash.data(), digest.hash.size(),
                                           key.key.data()) == 0;
    } else {
        std::vector<std::uint8_t> bytes = whole_file(path);
        fits = crypto_sign_verify_detached(signature + 10, bytes.data(), bytes.size(),
                                           key.key.data()) == 0;
    }
    if (!fits)
        throw SignatureError(SignatureError::Kind::other_file,
                             "the signature is not this file's: " + path +
                                 " is not the file that was signed");
    return trusted;
}

} // namespace pack
