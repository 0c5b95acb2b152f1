#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/Bookmark.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "support/TestHome.h"

namespace {

using namespace ZurevEdavePlatform;
namespace fs = std::filesystem;

class BookmarkTest : public testing::Test {
protected:
    void SetUp() override {
        base = fs::canonical(ZurevEdaveTest::testHome()) / "bookmarks" /
               testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(base);
        fs::create_directories(base / "Sync");
    }

    // The errno of the FileError that `call` throws, or 0.
    template <class Call>
    static int fileErrorOf(Call call) {
        try {
            call();
        } catch (const Files::FileError &error) {
            return error.code();
        }
        return 0;
    }

    fs::path base;
};

TEST_F(BookmarkTest, ResolvesToTheCanonicalFolder) {
    fs::create_directory_symlink(base, base.parent_path() / "link-to-base");
    Bytes bookmark = Bookmark::create(base.parent_path() / "link-to-base" / "." / "Sync");

    Json object = parseJson(stringOf(bookmark));
    EXPECT_EQ(object.at("path"), (base / "Sync").string());
    EXPECT_EQ(object.at("version"), 1);

    Bookmark::Resolved resolved = Bookmark::resolve(bookmark);
    EXPECT_EQ(resolved.path, base / "Sync");
    EXPECT_FALSE(resolved.isStale);
    EXPECT_TRUE(Bookmark::startAccessing(resolved.path));
    EXPECT_TRUE(Bookmark::stopAccessing(resolved.path));

    // Content inside the folder does not matter.
    Files::atomicWrite(base / "Sync" / "note", bytesOf("x"));
    EXPECT_FALSE(Bookmark::resolve(bookmark).isStale);
    fs::remove_all(base.parent_path() / "link-to-base");
}

TEST_F(BookmarkTest, AnotherFolderAtThePathIsStale) {
    Bytes bookmark = Bookmark::create(base / "Sync");

    // Moved away and a new folder made under the old name.
    fs::rename(base / "Sync", base / "Old");
    fs::create_directory(base / "Sync");
    Bookmark::Resolved replaced = Bookmark::resolve(bookmark);
    EXPECT_TRUE(replaced.isStale);
    EXPECT_EQ(replaced.path, base / "Sync");

    // Removed and made again, which usually reuses the inode number and,
    // within one tick of the file system's clock, the birth time as well:
    // stale every time.
    for (int attempt = 0; attempt < 50; ++attempt) {
        bookmark = Bookmark::create(base / "Sync");
        fs::remove(base / "Sync");
        fs::create_directory(base / "Sync");
        EXPECT_TRUE(Bookmark::resolve(bookmark).isStale) << attempt;
    }

    // Replaced by a link to a folder elsewhere: found there, and stale.
    fs::remove(base / "Sync");
    fs::create_directory(base / "Elsewhere");
    fs::create_directory_symlink(base / "Elsewhere", base / "Sync");
    Bookmark::Resolved moved = Bookmark::resolve(bookmark);
    EXPECT_TRUE(moved.isStale);
    EXPECT_EQ(moved.path, base / "Elsewhere");

    // A renewed bookmark is fresh again.
    EXPECT_FALSE(Bookmark::resolve(Bookmark::create(moved.path)).isStale);
}

TEST_F(BookmarkTest, AFolderThatIsGoneFailsWithItsErrno) {
    Bytes bookmark = Bookmark::create(base / "Sync");
    fs::remove(base / "Sync");
    EXPECT_EQ(fileErrorOf([&] { Bookmark::resolve(bookmark); }), ENOENT);
    Files::atomicWrite(base / "Sync", bytesOf("now a file"));
    EXPECT_EQ(fileErrorOf([&] { Bookmark::resolve(bookmark); }), ENOTDIR);

    EXPECT_EQ(fileErrorOf([&] { Bookmark::create(base / "Missing"); }), ENOENT);
    EXPECT_EQ(fileErrorOf([&] { Bookmark::create(base / "Sync"); }), ENOTDIR);
}

TEST_F(BookmarkTest, BytesOfAnotherShapeAreRefused) {
    const std::string path = (base / "Sync").string();
    const std::vector<std::string> malformed = {
        "",
        "not json",
        "{}",
        R"({"device":1,"inode":2,"path":")" + path + R"(","version":2})",
        R"({"device":1,"inode":2,"path":"relative/Sync","version":1})",
        R"({"device":1,"inode":-2,"path":")" + path + R"(","version":1})",
        R"({"device":"1","inode":2,"path":")" + path + R"(","version":1})",
        R"({"device":1,"inode":2,"version":1})",
    };
    for (const std::string &text : malformed)
        EXPECT_THROW(Bookmark::resolve(bytesOf(text)), Bookmark::BookmarkError) << text;
}

}  // namespace
