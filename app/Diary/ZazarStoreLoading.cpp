// Choosing, decoding and merging the diary snapshot, the watch of a connected
// external snapshot file, and the read accessors over the merged diary.

#include <sys/stat.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMetaObject>

#include "app/Diary/JournalWriting.h"
#include "app/Diary/SnapshotMerge.h"
#include "app/Diary/ZazarStore.h"
#include "app/Support/FirstFrame.h"
#include "app/Support/BackgroundWork.h"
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

// What a merge reads of the store, copied when it starts: the merge runs on
// these copies while the store's own go on changing.
struct MergeInputs {
    std::set<std::string> captureDays;
    std::map<std::string, IOSHealthSummary> ingestedHealth;
    std::map<std::string, std::int64_t> ingestedScores;
    std::map<std::string, EntryOverride> overrides;
};

// The decoded snapshot with what this Mac knows beyond it laid over; walks
// every day, so it runs on a worker.
ZazarData mergedSnapshot(const ZazarData &snapshot, const MergeInputs &inputs) {
    ZazarData merged;
    merged.generated = snapshot.generated;
    merged.today = snapshot.today;
    merged.poem = snapshot.poem;
    merged.entries = JournalWriting::merging(SnapshotMerge::withIngestedDays(snapshot.entries, inputs.ingestedHealth,
                                                                             inputs.ingestedScores, inputs.captureDays),
                                             inputs.overrides);
    return merged;
}

}  // namespace

// Shared with the decodes and merges in flight; the store clears it when it
// goes away, so a late one can tell without touching a destroyed object.
struct ZazarStore::SnapshotLoadChannel {
    std::mutex mutex;
    ZazarStore *store = nullptr;

    // Queues `work` to the store's own thread, unless the store is gone; a
    // store deleted before the event runs takes the event with it.
    void post(std::function<void(ZazarStore *)> work) {
        std::lock_guard lock(mutex);
        if (store == nullptr) return;
        ZazarStore *target = store;
        QMetaObject::invokeMethod(
            target, [target, work = std::move(work)] { work(target); }, Qt::QueuedConnection);
    }
};

// A merge's result as it reaches the store's thread.
struct ZazarStore::MergedSnapshot {
    // The snapshot as decoded: baseData(), or what a merge run again takes.
    ZazarData base;
    ZazarData merged;
    std::optional<Date> modifiedAt;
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
        snapshotLoadPending_ = false;
        loadPlaceholderSnapshot();
        return;
    }
    snapshotLoadPending_ = true;

    startInBackground([channel = snapshotChannel(), generation, path = *source] {
        auto loaded = std::make_shared<std::optional<ZazarData>>(parseSnapshot(path));
        channel->post([generation, loaded, path](ZazarStore *store) {
            // Merging, and the shared records read once it is in, wait at a
            // start for the window's first frame, which shows nothing they
            // bring.
            FirstFrame::run(store, [store, generation, loaded, path] {
                store->finishSnapshotLoad(generation, std::move(*loaded), path);
            });
        });
    });
}

std::shared_ptr<ZazarStore::SnapshotLoadChannel> ZazarStore::snapshotChannel() {
    if (!snapshotLoadChannel_) {
        snapshotLoadChannel_ = std::make_shared<SnapshotLoadChannel>();
        snapshotLoadChannel_->store = this;
    }
    return snapshotLoadChannel_;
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
        snapshotLoadPending_ = false;
        setLoadError(std::string(unreadableSnapshotText));
        return;
    }
    startSnapshotMerge(generation, std::move(*snapshot), source);
}

void ZazarStore::startSnapshotMerge(std::uint64_t generation, ZazarData snapshot,
                                    const std::filesystem::path &source) {
    // Only the inputs are copied here; the walk over every day and the
    // file's date are the worker's. The snapshot itself is moved, never
    // copied: the worker hands it back as the base.
    auto inputs = std::make_shared<MergeInputs>();
    for (const auto &[dayKey, captures] : quickCaptures_)
        inputs->captureDays.insert(inputs->captureDays.end(), dayKey);
    inputs->ingestedHealth = ingestedHealth_;
    inputs->ingestedScores = ingestedScores_;
    inputs->overrides = overrides_;
    startInBackground([channel = snapshotChannel(), generation, revision = mergeInputsRevision_,
                       snapshot = std::make_shared<ZazarData>(std::move(snapshot)), inputs = std::move(inputs),
                       path = source, observer = onSnapshotMerging] {
        if (observer) observer();
        auto result = std::make_shared<MergedSnapshot>();
        result->merged = mergedSnapshot(*snapshot, *inputs);
        result->base = std::move(*snapshot);
        result->modifiedAt = fileModificationDate(path);
        channel->post([generation, revision, result, path](ZazarStore *store) {
            store->finishSnapshotMerge(generation, revision, std::move(*result), path);
        });
    });
}

void ZazarStore::finishSnapshotMerge(std::uint64_t generation, std::uint64_t revision, MergedSnapshot merged,
                                     const std::filesystem::path &source) {
    // A newer load replaced this one.
    if (generation != snapshotLoadGeneration_) return;
    // An edit, a note or an ingested day came in while the merge ran: what
    // is shown already has it, the merge of then does not. Merged again from
    // the inputs of now; nothing is installed or announced before that.
    if (revision != mergeInputsRevision_) {
        startSnapshotMerge(generation, std::move(merged.base), source);
        return;
    }
    snapshotLoadPending_ = false;
    baseData_ = std::move(merged.base);
    setData(std::move(merged.merged));
    setLoadError(std::nullopt);
    setExternalSourceModifiedAt(merged.modifiedAt);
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
