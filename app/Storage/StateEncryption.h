#pragma once

// The local state key and everything sealed with it.
//
// Sealed state file: the 8 bytes "TKMACv1\n" followed by an AES-256-GCM
// combined box (nonce 12 ‖ ciphertext ‖ tag 16) under the local state key,
// without associated data. The key is 32 raw bytes in
// <store folder>/journal-encryption.key, read afresh on every call.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/Support/UserFacingError.h"
#include "platform/Bytes.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Bytes;

class StateEncryptionError : public std::runtime_error, public UserFacingError::ExplainedError {
public:
    enum class Kind { keychainStatus, malformedFile, decryptionFailed };

    static StateEncryptionError keychainStatus(std::int32_t status);
    static StateEncryptionError malformedFile();
    static StateEncryptionError decryptionFailed();

    Kind kind() const { return kind_; }
    // The keychain status of a keychainStatus error (0 otherwise).
    std::int32_t status() const { return status_; }
    // What the user reads: what failed and what was kept.
    std::string userMessage() const override;

private:
    StateEncryptionError(Kind kind, std::int32_t status, const std::string &description)
        : std::runtime_error(description), kind_(kind), status_(status) {}
    Kind kind_;
    std::int32_t status_;
};

// A test-runner process that is not confined to its own temporary home may
// not read or create any key.
class TestIsolationError : public std::runtime_error {
public:
    TestIsolationError();
    static constexpr std::string_view domain = "ZurevEdaveMac.TestIsolation";
    static constexpr int code = 1;
};

namespace StateEncryption {

inline constexpr std::string_view magic{"TKMACv1\n", 8};
inline constexpr std::string_view keyFileName = "journal-encryption.key";
inline constexpr std::string_view legacyKeychainBaseService = "ZurevEdaveMac.state";
inline constexpr std::string_view legacyKeychainAccount = "journal-encryption-key";
inline constexpr std::string_view v2FactsPurpose = "v2-facts-v1";
inline constexpr std::string_view legacyRecordsPurpose = "legacy-records-v1";

// A sealed state file of the application's own (the user state, a day's
// sessions, the last capture record) is read only as a regular file of at
// most this size.
inline constexpr std::size_t stateFileByteLimit = std::size_t{512} << 20;

// Seals bytes into the sealed state file format (36 bytes longer than the input).
Bytes encrypt(const Bytes &plaintext);
// Opens a sealed state file. Input without the magic or of 36 bytes or fewer
// throws StateEncryptionError::malformedFile before the key is read; a wrong
// key or altered bytes throw the crypto layer's authentication error.
Bytes decrypt(const Bytes &sealed);
// Seals a state file while its plaintext is still being produced: the magic
// and a fresh nonce go out first, then the ciphertext of each piece as it
// comes, and the tag last, so the output is exactly encrypt() of all pieces
// joined. `output` receives the file's bytes in order.
class Sealer {
public:
    using Output = std::function<void(const std::uint8_t *data, std::size_t size)>;
    explicit Sealer(Output output);
    ~Sealer();
    Sealer(const Sealer &) = delete;
    Sealer &operator=(const Sealer &) = delete;

    void add(std::string_view plaintext);
    // Writes the tag; nothing may be added afterwards.
    void finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};
// decrypt() inside the sealed bytes themselves: the plaintext overwrites the
// ciphertext and the view points into `sealed`, so no second copy is made.
std::string_view decryptInPlace(Bytes &sealed);
// decrypt() of the sealed state file at `file`, read and opened a block at a
// time: `consume` gets the plaintext in order, in pieces that stay valid only
// during the call, so neither the file nor its plaintext is ever held whole.
// The tag is checked after the last piece: whatever `consume` built must not
// be used before this returns. The errors are decrypt()'s (and Files'
// FileError when the file cannot be read); when the file opens, an exception
// of `consume` comes out after the tag has passed. Returns the file's nonce,
// which tells two sealings of the same plaintext apart.
// The file is read only as a regular file of at most `maximumSize` bytes
// (Files::RegularFileReader).
using Nonce = std::array<std::uint8_t, 12>;
Nonce openFile(const std::filesystem::path &file, const std::function<void(std::string_view plaintext)> &consume,
               std::size_t maximumSize = stateFileByteLimit);
// The first `count` bytes of the plaintext of the sealed state file at
// `file` (fewer when the file holds fewer), read without checking the tag:
// never to be trusted, only to refuse early a file that cannot be what the
// caller expects before the whole of it is read. Throws as openFile does for
// a file that is no sealed file at all.
std::string openFileHead(const std::filesystem::path &file, std::size_t count,
                         std::size_t maximumSize = stateFileByteLimit);

// The SQLCipher passphrase of one database: Base64 of HKDF-SHA256(local state
// key, salt "Zozeduvo.Zireviru.Derudor2", info purpose, 32 bytes), 44 characters.
std::string derivedDatabaseKey(std::string_view purpose);

// The legacy keychain service of the state key ("ZurevEdaveMac.state", ".qa"
// for a QA build).
const std::string &service();
// Where the key file lives: the application's store folder.
std::optional<std::filesystem::path> localKeyDirectory();

// The keychain item that older versions kept the key in. Linux never had one:
// the lookup answers "item not found" (-25300), so a new key is created. Tests
// may install another answer; an empty function restores the default.
namespace LegacyKeychain {
using Lookup = std::function<Bytes()>;  // the key bytes, or throws StateEncryptionError
void setLookup(Lookup lookup);
}  // namespace LegacyKeychain

}  // namespace StateEncryption

namespace SHA256Hex {
// 64 lower-case hexadecimal characters.
std::string hash(const Bytes &bytes);
}  // namespace SHA256Hex

}  // namespace ZurevEdaveMac
