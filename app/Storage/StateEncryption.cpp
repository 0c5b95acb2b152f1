#include "app/Storage/StateEncryption.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <vector>
#include <mutex>

#include <openssl/err.h>
#include <openssl/evp.h>

#include "app/Support/AppConstants.h"
#include "app/Storage/LocalStorageProtection.h"
#include "app/Storage/StorageIsolation.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace ZurevEdaveMac {

namespace fs = std::filesystem;
namespace Crypto = ZurevEdavePlatform::Crypto;
namespace Files = ZurevEdavePlatform::Files;

StateEncryptionError StateEncryptionError::keychainStatus(std::int32_t status) {
    return StateEncryptionError(Kind::keychainStatus, status, "钥匙串读取失败（" + std::to_string(status) + "）");
}

StateEncryptionError StateEncryptionError::malformedFile() {
    return StateEncryptionError(Kind::malformedFile, 0, "本地状态文件格式不正确");
}

StateEncryptionError StateEncryptionError::decryptionFailed() {
    return StateEncryptionError(Kind::decryptionFailed, 0, "本地状态解密失败");
}

std::string StateEncryptionError::userMessage() const {
    switch (kind_) {
        case Kind::keychainStatus:
            return "无法访问系统钥匙串。请退出后在“钥匙串访问”中允许本应用，再重新打开。";
        case Kind::malformedFile:
            return "本地状态文件格式不正确，无法读取。为避免覆盖，已停止写入。";
        case Kind::decryptionFailed:
            return "本地日记解密失败，内容没有显示。可能是文件损坏，或更换过加密密钥。";
    }
    return what();
}

TestIsolationError::TestIsolationError()
    : std::runtime_error("Mac 测试必须通过 scripts/test_macos_isolated.sh 启动，避免访问正式用户目录。") {}

namespace StateEncryption {

namespace {

constexpr std::int32_t itemNotFoundStatus = -25300;
constexpr std::int32_t noFolderStatus = -36;
constexpr std::size_t keySize = 32;
constexpr std::string_view derivationSalt = "Zozeduvo.Zireviru.Derudor2";

std::mutex keychainMutex;
LegacyKeychain::Lookup keychainLookup;

// Creation of a first key is serialised so two callers never seal under two keys.
std::mutex keyCreationMutex;

bool hasVariable(const char *name) {
    return std::getenv(name) != nullptr;
}

bool isTestProcess() {
    return hasVariable("TAVIK_ZAZAR_MAC_TEST_HOME") || hasVariable("XCTestConfigurationFilePath") ||
           hasVariable("XCTestBundlePath");
}

bool isIsolatedTestProcess() {
    const char *testHome = std::getenv("TAVIK_ZAZAR_MAC_TEST_HOME");
    const char *fixedHome = std::getenv("CFFIXED_USER_HOME");
    const char *home = std::getenv("HOME");
    if (!testHome || !fixedHome || !home) return false;
    fs::path fixed = MacQAStorageIsolation::canonicalFolder(fixedHome);
    return MacQAStorageIsolation::canonicalFolder(testHome) == fixed &&
           fixed != MacQAStorageIsolation::canonicalFolder(home);
}

std::optional<Bytes> readKeyFile() {
    std::optional<fs::path> folder = localKeyDirectory();
    if (!folder) return std::nullopt;
    try {
        Bytes bytes = Files::readFile(*folder / keyFileName);
        if (bytes.size() == keySize) return bytes;
    } catch (const Files::FileError &) {
    }
    return std::nullopt;
}

void saveLocalKey(const Bytes &key) {
    std::optional<fs::path> folder = localKeyDirectory();
    if (!folder) throw StateEncryptionError::keychainStatus(noFolderStatus);
    LocalStorageProtection::ensurePrivateDirectory(*folder);
    fs::path file = *folder / keyFileName;
    Files::atomicWrite(file, key);
    LocalStorageProtection::protectFile(file);
}

Bytes createKey() {
    Bytes key = Crypto::randomBytes(keySize);
    saveLocalKey(key);
    return key;
}

Bytes keychainKey() {
    LegacyKeychain::Lookup lookup;
    {
        std::lock_guard lock(keychainMutex);
        lookup = keychainLookup;
    }
    if (lookup) return lookup();
    throw StateEncryptionError::keychainStatus(itemNotFoundStatus);
}

Bytes encryptionKey() {
    if (isTestProcess()) {
        if (!isIsolatedTestProcess()) throw TestIsolationError();
        if (std::optional<Bytes> key = readKeyFile()) return *key;
        std::lock_guard lock(keyCreationMutex);
        if (std::optional<Bytes> key = readKeyFile()) return *key;
        return createKey();
    }

    if (std::optional<Bytes> key = readKeyFile()) return *key;
    std::lock_guard lock(keyCreationMutex);
    if (std::optional<Bytes> key = readKeyFile()) return *key;
    try {
        Bytes legacy = keychainKey();
        saveLocalKey(legacy);
        return legacy;
    } catch (const StateEncryptionError &error) {
        if (error.kind() != StateEncryptionError::Kind::keychainStatus || error.status() != itemNotFoundStatus) throw;
    }
    return createKey();
}

}  // namespace

const std::string &service() {
    static const std::string name = AppConstants::keychainServiceName(legacyKeychainBaseService);
    return name;
}

std::optional<fs::path> localKeyDirectory() {
    return ZurevEdavePlatform::Paths::storeFolder();
}

Bytes encrypt(const Bytes &plaintext) {
    Bytes key = encryptionKey();
    Bytes combined = Crypto::aesGcmSeal(key, plaintext);
    Bytes sealed(magic.begin(), magic.end());
    sealed.insert(sealed.end(), combined.begin(), combined.end());
    return sealed;
}

Bytes decrypt(const Bytes &sealed) {
    constexpr std::size_t overhead = magic.size() + Crypto::aesGcmNonceSize + Crypto::aesGcmTagSize;
    if (sealed.size() <= overhead || !std::equal(magic.begin(), magic.end(), sealed.begin()))
        throw StateEncryptionError::malformedFile();
    Bytes combined(sealed.begin() + static_cast<std::ptrdiff_t>(magic.size()), sealed.end());
    Bytes key = encryptionKey();
    return Crypto::aesGcmOpen(key, combined);
}

namespace {

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

[[noreturn]] void cipherFailure(const char *step) {
    ERR_clear_error();
    throw Crypto::CryptoError(Crypto::CryptoError::Kind::failure, step);
}

// Both directions: `update` is EVP_EncryptUpdate or EVP_DecryptUpdate.
using Update = int (*)(EVP_CIPHER_CTX *, unsigned char *, int *, const unsigned char *, int);
void updateInPlace(Update update, EVP_CIPHER_CTX *context, std::uint8_t *out, const std::uint8_t *in,
                   std::size_t size) {
    constexpr std::size_t piece = 1 << 30;
    for (std::size_t done = 0; done < size; done += piece) {
        const int length = static_cast<int>(std::min(piece, size - done));
        int produced = 0;
        if (update(context, out + done, &produced, in + done, length) != 1 || produced != length)
            cipherFailure("AES-GCM update");
    }
}

CipherContext gcmContext(bool encrypting, const Bytes &key, const std::uint8_t *nonce) {
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) cipherFailure("AES-GCM context");
    auto init = encrypting ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    if (init(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(Crypto::aesGcmNonceSize),
                            nullptr) != 1 ||
        init(context.get(), nullptr, nullptr, key.data(), nonce) != 1)
        cipherFailure("AES-GCM init");
    return context;
}

}  // namespace

struct Sealer::State {
    Output output;
    CipherContext context;
    std::vector<std::uint8_t> buffer;
    bool finished = false;
};

Sealer::Sealer(Output output) : state_(std::make_unique<State>()) {
    state_->output = std::move(output);
    const Bytes key = encryptionKey();
    const Bytes nonce = Crypto::randomBytes(Crypto::aesGcmNonceSize);
    state_->context = gcmContext(true, key, nonce.data());
    state_->output(reinterpret_cast<const std::uint8_t *>(magic.data()), magic.size());
    state_->output(nonce.data(), nonce.size());
}

Sealer::~Sealer() = default;

void Sealer::add(std::string_view plaintext) {
    if (state_->finished) throw std::logic_error("sealed state already finished");
    std::vector<std::uint8_t> &buffer = state_->buffer;
    if (buffer.size() < plaintext.size()) buffer.resize(plaintext.size());
    updateInPlace(EVP_EncryptUpdate, state_->context.get(), buffer.data(),
                  reinterpret_cast<const std::uint8_t *>(plaintext.data()), plaintext.size());
    state_->output(buffer.data(), plaintext.size());
}

void Sealer::finish() {
    if (state_->finished) return;
    state_->finished = true;
    std::uint8_t tail[16];
    int length = 0;
    std::uint8_t tag[Crypto::aesGcmTagSize];
    if (EVP_EncryptFinal_ex(state_->context.get(), tail, &length) != 1 || length != 0 ||
        EVP_CIPHER_CTX_ctrl(state_->context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(sizeof tag), tag) != 1)
        cipherFailure("AES-GCM seal final");
    state_->output(tag, sizeof tag);
}

std::string_view decryptInPlace(Bytes &sealed) {
    constexpr std::size_t overhead = magic.size() + Crypto::aesGcmNonceSize + Crypto::aesGcmTagSize;
    if (sealed.size() <= overhead || !std::equal(magic.begin(), magic.end(), sealed.begin()))
        throw StateEncryptionError::malformedFile();
    const Bytes key = encryptionKey();
    std::uint8_t *nonce = sealed.data() + magic.size();
    std::uint8_t *text = nonce + Crypto::aesGcmNonceSize;
    const std::size_t size = sealed.size() - overhead;
    CipherContext context = gcmContext(false, key, nonce);
    updateInPlace(EVP_DecryptUpdate, context.get(), text, text, size);
    int length = 0;
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(Crypto::aesGcmTagSize),
                            text + size) != 1)
        cipherFailure("AES-GCM set tag");
    if (EVP_DecryptFinal_ex(context.get(), text + size, &length) != 1) {
        ERR_clear_error();
        throw Crypto::CryptoError(Crypto::CryptoError::Kind::authenticationFailure, "AES-GCM authentication failed");
    }
    return std::string_view(reinterpret_cast<const char *>(text), size);
}

namespace {

constexpr std::size_t sealedOverhead = magic.size() + Crypto::aesGcmNonceSize + Crypto::aesGcmTagSize;

// Checks the magic and reads the nonce; the reader is then at the ciphertext.
Nonce readSealedHead(Files::RegularFileReader &reader) {
    const std::size_t size = static_cast<std::size_t>(reader.size());
    std::array<std::uint8_t, magic.size() + Crypto::aesGcmNonceSize> head{};
    if (size <= sealedOverhead || reader.readFully(head.data(), head.size()) != head.size() ||
        !std::equal(magic.begin(), magic.end(), head.begin()))
        throw StateEncryptionError::malformedFile();
    Nonce nonce;
    std::copy(head.begin() + magic.size(), head.end(), nonce.begin());
    return nonce;
}

}  // namespace

std::string openFileHead(const fs::path &file, std::size_t count, std::size_t maximumSize) {
    Files::RegularFileReader reader(file, maximumSize);
    const Nonce nonce = readSealedHead(reader);
    const Bytes key = encryptionKey();
    CipherContext context = gcmContext(false, key, nonce.data());
    std::vector<std::uint8_t> block(std::min<std::size_t>(count, static_cast<std::size_t>(reader.size()) - sealedOverhead));
    if (reader.readFully(block.data(), block.size()) != block.size()) throw StateEncryptionError::malformedFile();
    updateInPlace(EVP_DecryptUpdate, context.get(), block.data(), block.data(), block.size());
    return std::string(block.begin(), block.end());
}

Nonce openFile(const fs::path &file, const std::function<void(std::string_view plaintext)> &consume,
               std::size_t maximumSize) {
    Files::RegularFileReader reader(file, maximumSize);

    constexpr std::size_t overhead = sealedOverhead;
    const std::size_t size = static_cast<std::size_t>(reader.size());
    const Nonce nonce = readSealedHead(reader);
    const Bytes key = encryptionKey();
    CipherContext context = gcmContext(false, key, nonce.data());

    // A consumer's failure waits for the tag: altered bytes are reported as
    // such, not as whatever their plaintext made the consumer say.
    std::exception_ptr consumerFailure;
    std::vector<std::uint8_t> block(std::min<std::size_t>(size - overhead, 1 << 20));
    for (std::size_t remaining = size - overhead; remaining > 0;) {
        const std::size_t count = std::min(remaining, block.size());
        if (reader.readFully(block.data(), count) != count) throw StateEncryptionError::malformedFile();
        updateInPlace(EVP_DecryptUpdate, context.get(), block.data(), block.data(), count);
        remaining -= count;
        if (consumerFailure) continue;
        try {
            consume(std::string_view(reinterpret_cast<const char *>(block.data()), count));
        } catch (...) {
            consumerFailure = std::current_exception();
        }
    }
    std::uint8_t tag[Crypto::aesGcmTagSize + 1];
    if (reader.readFully(tag, sizeof tag) != Crypto::aesGcmTagSize) throw StateEncryptionError::malformedFile();
    int length = 0;
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(Crypto::aesGcmTagSize), tag) != 1)
        cipherFailure("AES-GCM set tag");
    if (EVP_DecryptFinal_ex(context.get(), tag, &length) != 1) {
        ERR_clear_error();
        throw Crypto::CryptoError(Crypto::CryptoError::Kind::authenticationFailure, "AES-GCM authentication failed");
    }
    if (consumerFailure) std::rethrow_exception(consumerFailure);
    return nonce;
}

std::string derivedDatabaseKey(std::string_view purpose) {
    Bytes key = encryptionKey();
    Bytes derived =
        Crypto::hkdfSha256(key, ZurevEdavePlatform::bytesOf(derivationSalt), ZurevEdavePlatform::bytesOf(purpose), 32);
    return ZurevEdavePlatform::base64Encode(derived);
}

namespace LegacyKeychain {
void setLookup(Lookup lookup) {
    std::lock_guard lock(keychainMutex);
    keychainLookup = std::move(lookup);
}
}  // namespace LegacyKeychain

}  // namespace StateEncryption

namespace SHA256Hex {
std::string hash(const Bytes &bytes) {
    return ZurevEdavePlatform::Crypto::sha256Hex(bytes);
}
}  // namespace SHA256Hex

}  // namespace ZurevEdaveMac
