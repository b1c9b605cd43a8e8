// Detached Ed25519 signatures in minisign's formats, so that minisign verifies ours and we verify
// its: a public key ("Ed", an 8-byte key ID, the 32-byte key), a secret key (encrypted with a
// password by scrypt, or stored as it is when asked), and a signature of the file's BLAKE2b-512
// with a trusted comment that a second signature covers. Every text is base64 behind a comment
// line. Libsodium does the cryptography.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace pack {

// Bytes that must not outlive their use: wiped when they go.
class SecretBytes {
public:
    explicit SecretBytes(std::size_t size = 0);
    ~SecretBytes();
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    std::uint8_t* data() { return bytes_; }
    const std::uint8_t* data() const { return bytes_; }
    std::size_t size() const { return size_; }

private:
    std::uint8_t* bytes_ = nullptr; // from sodium_malloc: guarded, locked, wiped when freed
    std::size_t size_ = 0;
};

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId id{};
    std::array<std::uint8_t, 32> key{};
};

struct SecretKey {
    KeyId id{};
    SecretBytes key{64}; // libsodium's form: the seed, then the public key
};

// A secret key's file as minisign writes it, encrypted by `password` (its scrypt costs those of
// minisign's own keys), or not encrypted where `password` is null.
std::string secret_key_text(const SecretKey& secret, const SecretBytes* password);
std::string public_key_text(const PublicKey& key);
// A new pair, its key ID chosen at random.
void make_key_pair(PublicKey* key, SecretKey* secret);

// Why a key or a signature could not be used; each has its own message.
struct SignatureError : std::runtime_error {
    enum class Kind { unreadable, wrong_password, wrong_key, damaged, other_file };
    Kind kind;
    SignatureError(Kind k, const std::string& message) : std::runtime_error(message), kind(k) {}
};

// Whether the secret key's file asks for a password.
bool secret_key_encrypted(const std::string& text);
// `password` is ignored for a key stored without one. Throws SignatureError.
SecretKey read_secret_key(const std::string& text, const SecretBytes* password);
PublicKey read_public_key(const std::string& text);

// The signature file of the file at `path` (read a piece at a time), `file_name` in its trusted
// comment.
std::string sign_file(const SecretKey& secret, const std::string& path,
                      const std::string& trusted_comment);
// The trusted comment, when `signature` is `key`'s signature of the file at `path`; else throws
// SignatureError: wrong_key (made with another key), damaged (the signature file or its trusted
// comment changed) or other_file (a sound signature of other bytes).
std::string verify_file(const PublicKey& key, const std::string& signature,
                        const std::string& path);

// Overwrites a text that held a secret, then empties it.
void wipe_text(std::string& text);

// "B314540E8DB609F8", as minisign names a key.
std::string key_id_text(const KeyId& id);

} // namespace pack
