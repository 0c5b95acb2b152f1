// Choosing, decoding and merging the diary snapshot, the watch of a connected
// external snapshot file, and the read accessors over the merged diary.

#include <sys/stat.h>

#include <mutex>
#include <set>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMetaObject>
#include <QThreadPool>

#include "app/Diary/JournalWriting.h"
#include "app/Diary/SnapshotMerge.h"
#include "app/Diary/ZazarStore.h"
#include "app/Support/FirstFrame.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"

namespace ZurevEdaveMac {

namespace {

using ZurevEdavePlatform::Date;
namespace Files = ZurevEdavePlatform::Files;

constexpr const char *builtInSnapshotResource = ":/data.json";
// A diary snapshot (built-in, chosen by the user, restored) is refused above this size.
constexpr std::size_t snapshotByteLimit = std::size_t{256} << 20;

std::mutex bundledPathMutex;
std::optional<std::filesystem::path> bundledPathOverride;

QString qtPath(const std::filesystem::path &path) {
    return QString::fromStdString(path.string());
}

bool isResourcePath(const std::filesystem::path &path) {
    return path.string().starts_with(':');
}

// Resources and real files alike; a folder counts, as it does for the
// platform's file manager.
bool snapshotFileExists(const std::filesystem::path &path) {
    return QFileInfo::exists(qtPath(path));
}

std::string_view textOf(const ZurevEdavePlatform::Bytes &bytes) {
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

std::optional<ZazarData> decodeSnapshot(std::string_view text) {
    return ZazarData::fromJson(ZurevEdavePlatform::parseJson(text));
}

}  // namespace

// Shared with the decodes in flight; the store clears it when it goes away,
// so a late decode can tell without touching a destroyed object.
struct ZazarStore::SnapshotLoadChannel {
    std::mutex mutex;
    ZazarStore *store = nullptr;
};

std::filesystem::path ZazarStore::bundledSnapshotPath() {
    std::lock_guard lock(bundledPathMutex);
    return bundledPathOverride.value_or(std::filesystem::path(builtInSnapshotResource));
}

void ZazarStore::setBundledSnapshotPath(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(bundledPathMutex);
    bundledPathOverride = std::move(path);
}

std::optional<ZazarData> ZazarStore::parseSnapshot(const std::filesystem::path &path) {
    try {
        // A file of the user's is read only as a regular file within its size limit.
        if (!isResourcePath(path)) return decodeSnapshot(textOf(Files::readRegularFile(path, snapshotByteLimit)));
        QFile file(qtPath(path));
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        // Only the built-in resource is mapped: an external file may be
        // truncated by its editor while being read, and a mapping of it would
        // then fault instead of failing the read.
        if (isResourcePath(path) && file.size() > 0) {
            if (const uchar *mapped = file.map(0, file.size())) {
                return decodeSnapshot(
                    std::string_view(reinterpret_cast<const char *>(mapped), static_cast<std::size_t>(file.size())));
            }
        }
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) return std::nullopt;
        return decodeSnapshot(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Date> ZazarStore::fileModificationDate(const std::filesystem::path &path) {
    if (isResourcePath(path)) {
        const QDateTime modified = QFileInfo(qtPath(path)).lastModified();
        if (!modified.isValid()) return std::nullopt;
        return Date::fromUnix(static_cast<double>(modified.toMSecsSinceEpoch()) / 1000.0);
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return Date::fromUnix(static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
}

// MARK: Loading

void ZazarStore::loadExternalOrBundledSnapshot() {
    // Any decode still running belongs to an older choice of file or an older
    // state; only this load may apply.
    const std::uint64_t generation = ++snapshotLoadGeneration_;

    std::optional<std::filesystem::path> source;
    if (externalSourceURL_ && snapshotFileExists(*externalSourceURL_)) {
        source = externalSourceURL_;
    } else if (std::filesystem::path bundled = bundledSnapshotPath(); snapshotFileExists(bundled)) {
        source = std::move(bundled);
    }
    if (!source) {
        loadPlaceholderSnapshot();
        return;
    }

    if (!snapshotLoadChannel_) {
        snapshotLoadChannel_ = std::make_shared<SnapshotLoadChannel>();
        snapshotLoadChannel_->store = this;
    }
    QThreadPool::globalInstance()->start([channel = snapshotLoadChannel_, generation, path = *source] {
        std::optional<ZazarData> snapshot = parseSnapshot(path);
        std::lock_guard lock(channel->mutex);
        if (channel->store == nullptr) return;
        // Queued to the store's own thread; a store deleted before the event
        // runs takes the event with it.
        ZazarStore *store = channel->store;
        QMetaObject::invokeMethod(
            store,
            [store, generation, snapshot = std::move(snapshot), path]() mutable {
                // Merging reads every shared record: at a start it waits for
                // the window's first frame, which shows nothing it brings.
                auto loaded = std::make_shared<std::optional<ZazarData>>(std::move(snapshot));
                FirstFrame::run(store, [store, generation, loaded, path] {
                    store->finishSnapshotLoad(generation, std::move(*loaded), path);
                });
            },
            Qt::QueuedConnection);
    });
}

void ZazarStore::closeSnapshotLoads() {
    if (!snapshotLoadChannel_) return;
    std::lock_guard lock(snapshotLoadChannel_->mutex);
    snapshotLoadChannel_->store = nullptr;
}

void ZazarStore::loadPlaceholderSnapshot() {
    // Days with quick notes still show without any snapshot file.
    std::vector<ZazarEntry> placeholders;
    for (const auto &[dayKey, captures] : quickCaptures_)
        placeholders.push_back(SnapshotMerge::ingestedPlaceholder(dayKey));
    ZazarData empty;
    empty.poem = std::string(emptyPoem);
    empty.entries = JournalWriting::merging(placeholders, overrides_);
    baseData_ = empty;
    setData(std::move(empty));
    if (onZazarDataReady) onZazarDataReady();
}

void ZazarStore::finishSnapshotLoad(std::uint64_t generation, std::optional<ZazarData> snapshot,
                                    const std::filesystem::path &source) {
    if (generation != snapshotLoadGeneration_) return;
    if (!snapshot) {
        setLoadError(std::string(unreadableSnapshotText));
        return;
    }
    baseData_ = *snapshot;
    mergeSnapshotData(*snapshot, source);
}

void ZazarStore::mergeSnapshotData(const ZazarData &snapshot, const std::filesystem::path &source) {
    std::set<std::string> captureDays;
    for (const auto &[dayKey, captures] : quickCaptures_) captureDays.insert(dayKey);
    const std::vector<ZazarEntry> working =
        SnapshotMerge::withIngestedDays(snapshot.entries, ingestedHealth_, ingestedScores_, captureDays);

    ZazarData merged;
    merged.generated = snapshot.generated;
    merged.today = snapshot.today;
    merged.poem = snapshot.poem;
    merged.entries = JournalWriting::merging(working, overrides_);
    setData(std::move(merged));
    setLoadError(std::nullopt);
    setExternalSourceModifiedAt(fileModificationDate(source));
    if (onZazarDataReady) onZazarDataReady();
}

void ZazarStore::setData(ZazarData data) {
    data_ = std::move(data);
    forgetDerivedDays();
    Q_EMIT dataChanged();
}

// MARK: External file

void ZazarStore::setExternalSourceURL(std::optional<std::filesystem::path> url) {
    if (externalSourceURL_ == url) return;
    externalSourceURL_ = std::move(url);
    Q_EMIT externalSourceChanged();
}

void ZazarStore::setExternalSourceError(std::optional<std::string> message) {
    if (externalSourceError_ == message) return;
    externalSourceError_ = std::move(message);
    Q_EMIT externalSourceChanged();
}

void ZazarStore::setExternalSourceModifiedAt(std::optional<Date> date) {
    if (externalSourceModifiedAt_ == date) return;
    externalSourceModifiedAt_ = date;
    Q_EMIT externalSourceChanged();
}

void ZazarStore::watchExternalSnapshot() {
    if (sourceObserver_ != nullptr) {
        // Dropping the watcher closes its inotify watch; deleted later in case
        // this runs from within one of its own signals.
        sourceObserver_->disconnect(this);
        if (const QStringList watched = sourceObserver_->files(); !watched.isEmpty())
            sourceObserver_->removePaths(watched);
        sourceObserver_->deleteLater();
        sourceObserver_ = nullptr;
    }
    if (!externalSourceURL_ || !snapshotFileExists(*externalSourceURL_)) return;

    auto *watcher = new QFileSystemWatcher(this);
    if (!watcher->addPath(qtPath(*externalSourceURL_))) {
        delete watcher;
        return;
    }
    // Write, rename and delete alike lead to one check, on a later turn of
    // the main loop; the check itself re-arms when it reloads.
    connect(watcher, &QFileSystemWatcher::fileChanged, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { checkExternalSnapshotChanged(); }, Qt::QueuedConnection);
    });
    sourceObserver_ = watcher;
}

bool ZazarStore::isWatchingExternalSnapshot() const {
    return sourceObserver_ != nullptr && !sourceObserver_->files().isEmpty();
}

void ZazarStore::checkExternalSnapshotChanged() {
    if (!externalSourceURL_) return;
    if (!snapshotFileExists(*externalSourceURL_)) {
        reloadSnapshot();
        return;
    }
    const std::optional<Date> modified = fileModificationDate(*externalSourceURL_);
    if (!modified) return;
    if (modified != externalSourceModifiedAt_) reloadSnapshot();
}

void ZazarStore::disconnectExternalSnapshot() {
    ZurevEdavePlatform::UserDefaults::standard()->remove(std::string(externalSourceKey));
    setExternalSourceURL(std::nullopt);
    setExternalSourceError(std::nullopt);
    reloadSnapshot();
}

void ZazarStore::reloadSnapshot() {
    loadExternalOrBundledSnapshot();
    watchExternalSnapshot();
}

// MARK: Reads

const std::vector<ZazarEntry> &ZazarStore::entries() const {
    if (!cachedSortedEntries_)
        cachedSortedEntries_ = data_ ? SnapshotMerge::sortedByDay(data_->entries) : std::vector<ZazarEntry>{};
    return *cachedSortedEntries_;
}

const std::map<std::string, ZazarEntry> &ZazarStore::entryIndex() const {
    if (!cachedEntryIndex_) cachedEntryIndex_ = SnapshotMerge::indexByDay(entries());
    return *cachedEntryIndex_;
}

ZazarEntry ZazarStore::entry(Date date) const {
    const std::string dayKey = ZazarEntry::dateFormatter().string(date);
    const std::map<std::string, ZazarEntry> &index = entryIndex();
    if (const auto found = index.find(dayKey); found != index.end()) return found->second;
    ZazarEntry blank;
    blank.pageID = "local-" + dayKey;
    blank.date = dayKey;
    blank.overview = std::string();
    blank.tags = std::vector<std::string>{};
    blank.category = std::string("随想");
    return blank;
}

std::vector<QuickCapture> ZazarStore::captures(const ZazarEntry &entry) const {
    const auto found = quickCaptures_.find(entry.date);
    if (found == quickCaptures_.end()) return {};
    return SnapshotMerge::sortedForDisplay(found->second);
}

std::optional<DailyGoal> ZazarStore::dailyGoal(Date date) const {
    const auto found = dailyGoals_.find(ZazarEntry::dateFormatter().string(date));
    if (found == dailyGoals_.end()) return std::nullopt;
    return found->second;
}

std::string ZazarStore::overview(const ZazarEntry &entry) const {
    if (const auto found = overrides_.find(entry.pageID); found != overrides_.end() && !found->second.overview.empty())
        return found->second.overview;
    if (entry.overview && !entry.overview->empty()) return *entry.overview;
    return entry.daily.value_or(std::string());
}

std::optional<std::string> ZazarStore::letterDraft(const std::string &monthKey) const {
    const auto found = letterDrafts_.find(monthKey);
    if (found == letterDrafts_.end()) return std::nullopt;
    return found->second;
}

std::size_t ZazarStore::localChangeCount() const {
    return SnapshotMerge::localChangeCount(entries(), overrides_, dailyGoals_);
}

}  // namespace ZurevEdaveMac
