#pragma once

// What the user must know as soon as the application opens: a data folder
// that cannot be written, a facts database or a diary state that cannot be
// read. Each notice names the problem, what was left untouched and what to
// do; the main window shows them above whatever it shows, until dismissed.

#include <QObject>
#include <QString>

#include <cerrno>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace ZurevEdaveMac {

namespace DataFolder {

// Why a data folder cannot hold the application's files, with the folder it
// concerns; nothing when the folder exists (or could be made) and takes a new
// file. With `createMissing` a missing folder is made (as the stores would),
// without it a missing folder is no problem; nothing else is left behind.
struct Problem {
    std::filesystem::path folder;
    int code = 0;  // errno of the failed step; ENOTDIR when the path is a file
    std::string message() const;
};
std::optional<Problem> check(const std::filesystem::path &folder, bool createMissing = true);

}  // namespace DataFolder

struct LaunchNotice {
    enum class Kind { dataFolder, facts, diaryState, keychain, factsLocked };
    Kind kind = Kind::dataFolder;
    QString title;
    QString text;
    friend bool operator==(const LaunchNotice &, const LaunchNotice &) = default;
};

class LaunchNotices : public QObject {
    Q_OBJECT
public:
    explicit LaunchNotices(QObject *parent = nullptr);

    // The notices not dismissed yet.
    const std::vector<LaunchNotice> &notices() const { return notices_; }
    // Whether the launch found this problem, dismissed or not.
    bool found(LaunchNotice::Kind kind) const;
    // The facts database cannot take anything: unreadable, or its folder unusable.
    bool factsUnusable() const { return found(LaunchNotice::Kind::facts) || found(LaunchNotice::Kind::dataFolder); }
    // One notice per kind: a second one of the same kind replaces the first.
    void add(LaunchNotice notice);
    // The user has read them: the banner goes; what they found still holds.
    void dismiss();
    // The problem is over (a lock another process held is gone): its notice
    // goes and it no longer counts as found.
    void withdraw(LaunchNotice::Kind kind);

    // The notices of the stores just opened: the facts database when its
    // connection is missing or its schema cannot be read (a failure the store
    // only noted leaves it readable), the diary state when the store could not
    // read it. Both stay silent behind a data-folder notice, which already
    // names the cause.
    void checkFacts(sqlite3 *connection, const std::optional<std::filesystem::path> &database);
    void checkDiaryState(bool readFailed, const std::optional<std::string> &loadError);
    // The secrets went to the private file store because the desktop's
    // keyring would have asked first (Keychain::secretServiceDeclined()).
    void checkKeychain();

    static LaunchNotice dataFolderNotice(const DataFolder::Problem &problem);
    static LaunchNotice factsNotice(const std::optional<std::filesystem::path> &database);
    static LaunchNotice diaryStateNotice(const std::string &loadError);
    static LaunchNotice keychainNotice();
    static LaunchNotice factsLockedNotice();

Q_SIGNALS:
    void changed();

private:
    std::vector<LaunchNotice> notices_;
    std::vector<LaunchNotice::Kind> found_;
};

}  // namespace ZurevEdaveMac
