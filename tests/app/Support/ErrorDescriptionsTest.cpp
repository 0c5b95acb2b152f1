#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/Support/ErrorDescriptions.h"
#include "app/Support/UserFacingError.h"
#include "core/IdentityAndEvents.h"
#include "core/ReplicationCrypto.h"
#include "core/SecureReplicationIO.h"
#include "core/SyncCoordinator.h"
#include "core/SyncRunReport.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "support/TestHome.h"
#include "tests/core/support/InMemorySyncStore.h"

// The fact store of the core's sync tests; this program has no other copy.
#include "tests/core/support/InMemorySyncStore.cpp"

using namespace ZurevEdaveCore;
using ZurevEdaveMac::ErrorDescriptions::describe;
namespace Crypto = ZurevEdavePlatform::Crypto;
namespace Files = ZurevEdavePlatform::Files;

namespace {

bool hasLatinWord(const std::string &text) {
    // Two ASCII letters in a row, except the names the texts keep as they are.
    std::string rest = text;
    for (const char *kept : {"Event ID", "Artifact"}) {
        for (std::size_t at; (at = rest.find(kept)) != std::string::npos;) rest.erase(at, std::string(kept).size());
    }
    for (std::size_t i = 1; i < rest.size(); ++i) {
        if (std::isalpha(static_cast<unsigned char>(rest[i - 1])) && std::isalpha(static_cast<unsigned char>(rest[i])))
            return true;
    }
    return false;
}

// Every kind: its own Chinese sentence, never the case name or a library's
// English text.
void expectChineseAndDistinct(const std::vector<std::shared_ptr<std::exception>> &errors) {
    std::set<std::string> seen;
    for (const auto &error : errors) {
        SCOPED_TRACE(error->what());
        const std::string text = describe(*error);
        EXPECT_FALSE(text.empty());
        EXPECT_FALSE(hasLatinWord(text)) << text;
        EXPECT_TRUE(seen.insert(text).second) << "two kinds share " << text;
        // What every status line and report shows.
        EXPECT_EQ(ZurevEdaveMac::UserFacingError::message(*error), text);
    }
}

}  // namespace

TEST(ErrorDescriptionsTest, EveryKindOfTheCoreErrorsHasAChineseText) {
    using RC = ReplicationCryptoError::Kind;
    using C = Crypto::CryptoError::Kind;
    using P = TavikProtocolError::Kind;
    expectChineseAndDistinct({
        std::make_shared<ReplicationCryptoError>(RC::invalidKey),
        std::make_shared<ReplicationCryptoError>(RC::malformedKey),
        std::make_shared<ReplicationCryptoError>(RC::digestMismatch),
        std::make_shared<ReplicationCryptoError>(RC::malformedCiphertext),
    });
    expectChineseAndDistinct({
        std::make_shared<Crypto::CryptoError>(C::invalidKey, "key must be 32 bytes"),
        std::make_shared<Crypto::CryptoError>(C::invalidNonce, "nonce must be 12 bytes"),
        std::make_shared<Crypto::CryptoError>(C::malformedBox, "box too short"),
        std::make_shared<Crypto::CryptoError>(C::authenticationFailure, "AES-GCM authentication failed"),
        std::make_shared<Crypto::CryptoError>(C::failure, "EVP_DecryptFinal_ex failed"),
    });
    expectChineseAndDistinct({
        std::make_shared<ReplicationIOError>(ReplicationIOError::invalidObjectPath()),
        std::make_shared<ReplicationIOError>(ReplicationIOError::immutableObjectCollision("0001")),
    });
    expectChineseAndDistinct({
        std::make_shared<TavikProtocolError>(P::emptyBatch),
        std::make_shared<TavikProtocolError>(P::mixedDeviceBatch),
        std::make_shared<TavikProtocolError>(P::duplicateEventID),
        std::make_shared<TavikProtocolError>(P::duplicateSequence),
        std::make_shared<TavikProtocolError>(P::nonContiguousBatch),
        std::make_shared<TavikProtocolError>(P::invalidFrontier),
        std::make_shared<TavikProtocolError>(P::invalidArtifactSet),
    });
    expectChineseAndDistinct({
        std::make_shared<TavikSyncCoordinatorError>(),
        std::make_shared<ZurevEdavePlatform::JsonError>("key \"objectID\": missing"),
    });
    // The collision names its object.
    EXPECT_NE(describe(ReplicationIOError::immutableObjectCollision("batch_7")).find("batch_7"), std::string::npos);
    // A parse failure of the JSON library itself.
    try {
        const auto parsed = ZurevEdavePlatform::Json::parse("{");
        ADD_FAILURE() << parsed;
    } catch (const std::exception &error) {
        EXPECT_EQ(describe(error), "数据格式不正确，无法解码。");
    }
    // Errors with texts of their own keep them.
    EXPECT_EQ(describe(TavikSyncStoreError::persistence("事件写入失败")), "事件写入失败");
}

TEST(ErrorDescriptionsTest, AFileFailureNamesItsStepTheFileAndTheCondition) {
    const std::filesystem::path path = "/somewhere/Backups/journal.state";
    struct Case {
        int code;
        const char *step;
        std::string expected;
    };
    const Case cases[] = {
        {EIO, "read", "无法读取文件“journal.state”：读写设备出错。"},
        {EISDIR, "read", "无法读取文件“journal.state”：这是一个文件夹。"},
        {ENOENT, "create", "无法创建文件“journal.state”：文件或文件夹不存在。"},
        {EIO, "write", "无法写入文件“journal.state”：读写设备出错。"},
        {EIO, "fsync", "无法写入文件“journal.state”：读写设备出错。"},
        {EXDEV, "rename", "无法保存文件“journal.state”：不能跨卷移动。"},
        {ENOTDIR, "mkdir", "无法创建文件夹“/somewhere/Backups/journal.state”：路径中有一段不是文件夹。"},
        {EWOULDBLOCK, "flock", "无法锁定文件“journal.state”：资源暂时不可用。"},
        {EOVERFLOW, "read", "无法读取文件“journal.state”：系统错误 " + std::to_string(EOVERFLOW) + "。"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.step) + " " + std::to_string(c.code));
        EXPECT_EQ(describe(Files::FileError(c.code, path, c.step)), c.expected);
        EXPECT_EQ(ZurevEdaveMac::UserFacingError::message(Files::FileError(c.code, path, c.step)), c.expected);
    }
    const std::filesystem::filesystem_error busy("remove", path,
                                                 std::make_error_code(std::errc::device_or_resource_busy));
    EXPECT_EQ(describe(busy), "文件操作失败（journal.state）：文件正被占用。");
}

// An object sealed with another key is an integrity failure of the run; as
// the application words it, the failure ends in Chinese, not in the cipher
// library's English text.
TEST(ErrorDescriptionsTest, ASyncRunReportsAnObjectOfAnotherKeyInChinese) {
    const std::filesystem::path folder = std::filesystem::path(ZurevEdaveTest::testHome()) / "Replication";
    const TavikDeviceID deviceA("mac_00000000-0000-4000-8000-00000000000a");
    const TavikDeviceID deviceB("mac_00000000-0000-4000-8000-00000000000b");
    auto storeA = std::make_shared<ZurevEdaveTest::InMemorySyncStore>(deviceA, "A");
    storeA->appendEvent();
    TavikSyncCoordinator(storeA, ReplicationDirectory(folder), SyncEncryptionKey()).synchronize();

    auto storeB = std::make_shared<ZurevEdaveTest::InMemorySyncStore>(deviceB, "B");
    TavikSyncCoordinator coordinator(storeB, ReplicationDirectory(folder), SyncEncryptionKey());
    coordinator.describeError = describe;
    const SyncRunReport report = coordinator.synchronize();
    ASSERT_FALSE(report.integrityFailures().empty());
    for (const std::string &failure : report.integrityFailures()) {
        EXPECT_TRUE(failure.ends_with("：解密失败：密钥不符，或内容已被改动。")) << failure;
        EXPECT_TRUE(failure.starts_with(deviceA.rawValue + "/")) << failure;
    }
    EXPECT_FALSE(report.isVerified());
}
