#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "core/SecureReplicationIO.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Uuid.h"
#include "support/TestHome.h"

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::bytesOf;
namespace fs = std::filesystem;
namespace Files = ZurevEdavePlatform::Files;

namespace {

class ReplicationFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        root =
            fs::path(ZurevEdaveTest::testHome()) / ("folder-" + ZurevEdavePlatform::Uuid::random().lowercaseString());
        fs::create_directories(root);
        directory = ReplicationDirectory(root);
    }

    EncryptedReplicationObject envelope(const std::string &id, const std::string &plaintext = "{}") const {
        return EncryptedReplicationObject::seal(bytesOf(plaintext), id, "event_batch", key);
    }

    void writeRaw(const fs::path &relative, const std::string &content) const {
        fs::create_directories((root / relative).parent_path());
        Files::atomicWrite(root / relative, bytesOf(content));
    }

    static std::vector<std::string> locations(const std::vector<LocatedEncryptedReplicationObject> &located) {
        std::vector<std::string> names;
        for (const auto &entry : located)
            names.push_back(entry.deviceID.rawValue + "/" + entry.stream + "/" + entry.object.id);
        return names;
    }

    template <class F>
    static void expectIOError(const ReplicationIOError &expected, F &&call) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const ReplicationIOError &error) {
            EXPECT_EQ(error, expected) << error.what() << " " << error.objectID();
        }
    }

    fs::path root;
    ReplicationDirectory directory;
    SyncEncryptionKey key;
};

const TavikDeviceID device("mac_a");

}  // namespace

TEST(ReplicationSafeComponentTest, KeepsLettersMarksNumbersAndThreePunctuationMarks) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"mac_0a1b-2c3d", "mac_0a1b-2c3d"},
        {"Events", "Events"},
        {"///", "___"},
        {"a b:c\\d\t", "a_b_c_d_"},
        {"日记-1.2_x", "日记-1.2_x"},
        {"cafe\xCC\x81", "cafe\xCC\x81"},  // combining mark stays
        {"Ⅻ½٣", "Ⅻ½٣"},                    // numbers of other scripts
        {"😀!", "__"},                      // one "_" per scalar, not per byte
        {std::string("a\xFF") + "b", "a_b"},
        {"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(ReplicationDirectory::safeComponent(c.input), c.expected) << c.input;
}

TEST_F(ReplicationFolderTest, ObjectPathsAndRefusedComponents) {
    EXPECT_EQ(directory.objectPath("///", "Events", device), root / "Devices/mac_a/Events/___.tko");
    EXPECT_EQ(directory.objectPath("修订一", "Artifacts", device), root / "Devices/mac_a/Artifacts/修订一.tko");
    const auto invalid = ReplicationIOError::invalidObjectPath();
    for (const char *bad : {"", ".", ".."}) {
        expectIOError(invalid, [&] { directory.objectPath(bad, "Events", device); });
        expectIOError(invalid, [&] { directory.objectPath("id", bad, device); });
        expectIOError(invalid, [&] { directory.objectPath("id", "Events", TavikDeviceID(bad)); });
    }
    expectIOError(invalid, [&] { directory.publish(envelope(""), "Events", device); });
    EXPECT_FALSE(fs::exists(root / "Devices"));
}

TEST_F(ReplicationFolderTest, PublishIsWriteOnce) {
    const EncryptedReplicationObject object = envelope("a/b");
    const fs::path path = directory.publish(object, "Events", device);
    EXPECT_EQ(path, root / "Devices/mac_a/Events/a_b.tko");
    EXPECT_EQ(Files::readFile(path), bytesOf(object.encoded()));
    EXPECT_EQ(directory.publish(object, "Events", device), path);

    // A new seal of the same content is other bytes: refused, file kept.
    expectIOError(ReplicationIOError::immutableObjectCollision("a/b"),
                  [&] { directory.publish(envelope("a/b"), "Events", device); });
    EXPECT_EQ(Files::readFile(path), bytesOf(object.encoded()));
    EXPECT_EQ(directory.readObject("a/b", "Events", device), object);
    EXPECT_EQ(directory.scanFiles().size(), 1u);
}

TEST_F(ReplicationFolderTest, ReadObject) {
    EXPECT_EQ(directory.readObject("missing", "Events", device), std::nullopt);
    writeRaw("Devices/mac_a/Events/broken.tko", "{\"id\":");
    EXPECT_THROW(directory.readObject("broken", "Events", device), ZurevEdavePlatform::JsonError);
    // The envelope's own id is returned as stored.
    const EncryptedReplicationObject other = envelope("other");
    writeRaw("Devices/mac_a/Events/named.tko", other.encoded());
    EXPECT_EQ(directory.readObject("named", "Events", device), other);
}

TEST_F(ReplicationFolderTest, ScanListsOnlyVisibleTkoFilesInOrder) {
    EXPECT_TRUE(directory.scanFiles().empty());
    const std::string body = envelope("x").encoded();
    writeRaw("Devices/mac_b/Events/e1.tko", envelope("e1").encoded());
    writeRaw("Devices/mac_b/Artifacts/r1.tko", envelope("r1").encoded());
    writeRaw("Devices/mac_a/Events/e2.tko", envelope("e2").encoded());
    writeRaw("Devices/mac_a/Artifacts/r2.tko", envelope("r2").encoded());
    writeRaw("Devices/mac_a/Events/upper.TKO", body);
    writeRaw("Devices/mac_a/Events/other.json", body);
    writeRaw("Devices/mac_a/Events/.hidden.tko", body);
    writeRaw("Devices/mac_a/.cache/Events/cached.tko", body);
    writeRaw("Devices/loose.tko", envelope("loose").encoded());
    writeRaw("Devices/mac_c/deep/er/Stream/deep.tko", envelope("deep").encoded());
    fs::create_directories(root / "Devices/mac_a/Events/folder.tko");

    const std::string rootName = root.filename().string();
    std::vector<std::string> expected = {
        "mac_a/Artifacts/r2", "mac_a/Events/e2", "mac_b/Artifacts/r1",
        "mac_b/Events/e1",    "er/Stream/deep",  rootName + "/Devices/loose",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(locations(directory.scanFiles()), expected);
    EXPECT_EQ(directory.scan().size(), expected.size());
}

TEST_F(ReplicationFolderTest, AnUndecodableFileIsListedAndTheScanGoesOn) {
    writeRaw("Devices/mac_a/Events/good.tko", envelope("good").encoded());
    writeRaw("Devices/mac_b/Events/bad.tko", R"({"id":"bad"})");
    const ReplicationFolderScan scan = directory.scanFolder();
    EXPECT_EQ(locations(scan.objects), std::vector<std::string>{"mac_a/Events/good"});
    ASSERT_EQ(scan.unreadable.size(), 1u);
    EXPECT_EQ(scan.unreadable[0].relativePath, "Devices/mac_b/Events/bad.tko");
    EXPECT_THROW(std::rethrow_exception(scan.unreadable[0].error), ZurevEdavePlatform::JsonError);
    // The plain listing still fails with the first one's error.
    EXPECT_THROW(directory.scanFiles(), ZurevEdavePlatform::JsonError);
}

// What someone else can put at this device's next object path: none of it is
// followed, waited on or read, by the reader or by the writer.
TEST_F(ReplicationFolderTest, LinksFifosAndOversizedFilesAreRefused) {
    const fs::path target = root / "Devices/mac_a/Events/next.tko";
    const fs::path outside = root.parent_path() / (root.filename().string() + "-outside.tko");
    Files::atomicWrite(outside, bytesOf(envelope("next").encoded()));
    struct Case {
        const char *name;
        std::function<void()> plant;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a link to an endless device", [&] { fs::create_symlink("/dev/zero", target); }, "是符号链接，已拒绝访问"},
        {"a link to a valid envelope elsewhere", [&] { fs::create_symlink(outside, target); },
         "是符号链接，已拒绝访问"},
        {"a FIFO nobody writes", [&] { ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0); }, "不是普通文件，已拒绝访问"},
        {"a file one byte above the object limit",
         [&] {
             { std::ofstream file(target, std::ios::binary); }
             fs::resize_file(target, ReplicationDirectory::maximumObjectLength + 1);
         },
         "超过 16 MiB 的复制对象大小上限，已拒绝读取"},
    };
    for (const Case &c : cases) {
        fs::remove_all(root / "Devices");
        fs::create_directories(target.parent_path());
        c.plant();
        const std::string expected = "Devices/mac_a/Events/next.tko：" + c.reason;
        try {
            directory.readObject("next", "Events", device);
            ADD_FAILURE() << c.name << ": read";
        } catch (const ReplicationFileRefusedError &error) {
            EXPECT_EQ(error.what(), expected) << c.name;
        }
        try {
            directory.publish(envelope("next"), "Events", device);
            ADD_FAILURE() << c.name << ": published";
        } catch (const ReplicationFileRefusedError &error) {
            EXPECT_EQ(error.what(), expected) << c.name;
        }
        const ReplicationFolderScan scan = directory.scanFolder();
        EXPECT_TRUE(scan.objects.empty()) << c.name;
        ASSERT_EQ(scan.unreadable.size(), 1u) << c.name;
        EXPECT_EQ(scan.unreadable[0].relativePath + "：" + scan.unreadable[0].reason, expected) << c.name;
    }
}

// A folder on the way that is a link: reading does not look through it and
// publishing creates nothing outside the root.
TEST_F(ReplicationFolderTest, NoFolderBelowTheRootIsFollowedThroughALink) {
    const fs::path outside = root.parent_path() / (root.filename().string() + "-elsewhere");
    for (const std::string linked : {"Devices", "Devices/mac_a", "Devices/mac_a/Events"}) {
        fs::remove_all(root / "Devices");
        fs::remove_all(outside);
        fs::create_directories(outside / "Events");
        // What lies outside is a valid object; it must stay unseen.
        Files::atomicWrite(outside / "Events/seen.tko", bytesOf(envelope("seen").encoded()));
        Files::atomicWrite(outside / "seen.tko", bytesOf(envelope("seen").encoded()));
        fs::create_directories((root / linked).parent_path());
        fs::create_directory_symlink(outside, root / linked);

        const std::string expected = linked + "：是符号链接，已拒绝访问";
        try {
            directory.publish(envelope("new"), "Events", device);
            ADD_FAILURE() << linked;
        } catch (const ReplicationFileRefusedError &error) {
            EXPECT_EQ(error.what(), expected);
        }
        EXPECT_THROW(directory.readObject("seen", "Events", device), ReplicationFileRefusedError) << linked;
        const ReplicationFolderScan scan = directory.scanFolder();
        EXPECT_TRUE(scan.objects.empty()) << linked;
        ASSERT_EQ(scan.unreadable.size(), 1u) << linked;
        EXPECT_EQ(scan.unreadable[0].relativePath, linked);
        std::vector<std::string> outsideFiles;
        for (const auto &entry : fs::recursive_directory_iterator(outside)) {
            outsideFiles.push_back(entry.path().lexically_relative(outside).string());
        }
        std::sort(outsideFiles.begin(), outsideFiles.end());
        EXPECT_EQ(outsideFiles, (std::vector<std::string>{"Events", "Events/seen.tko", "seen.tko"})) << linked;
    }
}

TEST_F(ReplicationFolderTest, TwoProcessesPublishingOneIdOneWins) {
    const EncryptedReplicationObject first = envelope("race", R"({"n":1})");
    const EncryptedReplicationObject second = envelope("race", R"({"n":2})");
    std::vector<pid_t> children;
    for (const EncryptedReplicationObject *object : {&first, &second}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                directory.publish(*object, "Events", device);
                _exit(0);
            } catch (const ReplicationIOError &) {
                _exit(2);
            } catch (...) {
                _exit(3);
            }
        }
        children.push_back(child);
    }
    std::vector<int> codes;
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        codes.push_back(WEXITSTATUS(status));
    }
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<int>{0, 2}));
    const std::optional<EncryptedReplicationObject> stored = directory.readObject("race", "Events", device);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(*stored == first || *stored == second);
    EXPECT_EQ(directory.scanFiles().size(), 1u);
}

TEST_F(ReplicationFolderTest, BookmarkFindsTheFolderAgain) {
    const Bytes bookmark = SecurityScopedBookmark::create(root);
    const SecurityScopedBookmark::Resolved resolved = SecurityScopedBookmark::resolve(bookmark);
    EXPECT_EQ(resolved.url, fs::canonical(root));
    EXPECT_FALSE(resolved.isStale);
    fs::remove_all(root);
    EXPECT_ANY_THROW(SecurityScopedBookmark::resolve(bookmark));
}

// A device lists its own objects by name alone, and removes one only while
// it still holds the envelope that was read: a writer that replaced it since
// keeps its object.
TEST_F(ReplicationFolderTest, OwnObjectsAreListedByNameAndRemovedOnlyWhileUnchanged) {
    const TavikDeviceID device("mac_a");
    const EncryptedReplicationObject first = envelope("events_mac_a_1-2");
    directory.publish(first, "Events", device);
    directory.publish(envelope("events_mac_a_3-3"), "Events", device);
    writeRaw("Devices/mac_a/Events/.events_mac_a_4-4.tko.Ab12Cd", "partial");
    writeRaw("Devices/mac_a/Events/events_mac_a_5-5.tko.damaged-1", "cut");
    writeRaw("Devices/mac_a/Events/notes.txt", "other");
    EXPECT_EQ(directory.objectIDs("Events", device), (std::vector<std::string>{"events_mac_a_1-2", "events_mac_a_3-3"}));
    EXPECT_TRUE(directory.objectIDs("Operations", device).empty());

    const fs::path path = directory.objectPath("events_mac_a_1-2", "Events", device);
    const EncryptedReplicationObject replaced = envelope("events_mac_a_1-2", R"({"other":1})");
    Files::atomicWrite(path, bytesOf(replaced.encoded()));
    EXPECT_FALSE(directory.removeObject("events_mac_a_1-2", "Events", device, first.ciphertextSHA256));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(directory.removeObject("events_mac_a_1-2", "Events", device, replaced.ciphertextSHA256));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(directory.removeObject("events_mac_a_1-2", "Events", device, replaced.ciphertextSHA256));
    EXPECT_EQ(directory.objectIDs("Events", device), (std::vector<std::string>{"events_mac_a_3-3"}));
}
