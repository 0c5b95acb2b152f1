#include "app/Library/MemoryLibraryStore.h"

#include <algorithm>
#include <tuple>
#include <set>

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include "platform/Notifier.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Uuid;

MemoryLibraryStore::MemoryLibraryStore(V2Store *v2Store, QObject *parent) : QObject(parent), providedV2Store_(v2Store) {
    // After a sync run: the same refresh again, on the main thread, once the
    // notification has been delivered.
    syncChangeObserver_ =
        connect(&ZurevEdavePlatform::Notifier::instance(), &ZurevEdavePlatform::Notifier::canonicalSyncDidChange, this,
                [this] { QTimer::singleShot(0, this, [this] { refreshFacts(); }); });
}

MemoryLibraryStore::~MemoryLibraryStore() {
    disconnect(syncChangeObserver_);
}

V2Store &MemoryLibraryStore::v2() {
    if (providedV2Store_ != nullptr) return *providedV2Store_;
    if (!ownedV2Store_) ownedV2Store_ = std::make_unique<V2Store>();
    return *ownedV2Store_;
}

const std::vector<AnalysisRun> &MemoryLibraryStore::analysisRuns() {
    if (!analysisRunsLoaded_) {
        analysisRuns_ = v2().analysisRuns();
        std::stable_sort(analysisRuns_.begin(), analysisRuns_.end(),
                         [](const AnalysisRun &a, const AnalysisRun &b) { return a.createdAt > b.createdAt; });
        analysisRunsLoaded_ = true;
    }
    return analysisRuns_;
}

std::array<std::uint64_t, 4> MemoryLibraryStore::factRevisions() {
    V2Store &store = v2();
    return {store.tableRevision(V2Table::memories), store.tableRevision(V2Table::memoryConfirmations),
            store.tableRevision(V2Table::episodes), store.tableRevision(V2Table::analysisRuns)};
}

void MemoryLibraryStore::refresh(const std::vector<ZazarEntry> &entries,
                                 const std::map<std::string, std::vector<QuickCapture>> &captures,
                                 const std::map<std::string, MonthlyLetter> &letters) {
    // Nothing it is made of changed since the last refresh (the same diary
    // material, no write to the tables it reads): it stays as published.
    const std::array<std::uint64_t, 4> facts = factRevisions();
    const bool factsChanged = refreshedFacts_ != facts;
    const bool daysChanged = !(&entries == &lastRefreshEntries_ || lastRefreshEntries_ == entries) ||
                             !(&captures == &lastRefreshCaptures_ || lastRefreshCaptures_ == captures);
    const bool lettersChanged = !(&letters == &lastRefreshLetters_ || lastRefreshLetters_ == letters);
    if (!factsChanged && !daysChanged && !lettersChanged && refreshes_ > 0) return;
    const bool everything = refreshes_ == 0;
    ++refreshes_;
    if (&entries != &lastRefreshEntries_) lastRefreshEntries_ = entries;
    if (&captures != &lastRefreshCaptures_) lastRefreshCaptures_ = captures;
    if (&letters != &lastRefreshLetters_) lastRefreshLetters_ = letters;
    refreshedFacts_ = facts;

    // Each part is read and published again only when what it is made of
    // changed: a quick note more does not read two thousand memories again.
    if (everything || factsChanged) {
        readFacts();
        ++listVersions_[0];
    }
    if (everything || lettersChanged) {
        std::vector<MonthlyLetter> reflections;
        reflections.reserve(lastRefreshLetters_.size());
        for (const auto &[month, letter] : lastRefreshLetters_) reflections.push_back(letter);
        std::stable_sort(reflections.begin(), reflections.end(),
                         [](const MonthlyLetter &a, const MonthlyLetter &b) { return a.updatedAt > b.updatedAt; });
        savedReflections_ = std::move(reflections);
        ++listVersions_[1];
        Q_EMIT savedReflectionsChanged();
    }
    if (everything || daysChanged) {
        archiveDays_ = MemoryArchive::days(lastRefreshEntries_, lastRefreshCaptures_);
        ++listVersions_[2];
        Q_EMIT archiveDaysChanged();
    }
    prepareSearchIndex();
}

void MemoryLibraryStore::readFacts() {
    std::vector<Memory> memories = v2().memories();
    std::stable_sort(memories.begin(), memories.end(),
                     [](const Memory &a, const Memory &b) { return a.createdAt > b.createdAt; });
    durableMemories_ = std::move(memories);
    Q_EMIT durableMemoriesChanged();

    analysisRuns_.clear();
    analysisRunsLoaded_ = false;
    Q_EMIT analysisRunsChanged();

    // Each episode id once, however many memories rest on it.
    std::vector<Uuid> episodeIDs;
    std::set<Uuid> seen;
    for (const Memory &memory : durableMemories_)
        for (const Uuid &id : memory.sourceEpisodeIDs)
            if (seen.insert(id).second) episodeIDs.push_back(id);
    const std::vector<Episode> episodes = episodeIDs.empty() ? std::vector<Episode>{} : v2().episodes(episodeIDs);
    // Where each episode stands in the store's answer: a memory's list is
    // found through its own few ids, not by testing every episode for every
    // memory.
    std::map<Uuid, std::vector<std::size_t>> positions;
    for (std::size_t index = 0; index < episodes.size(); ++index) positions[episodes[index].id].push_back(index);
    std::map<std::string, std::vector<Episode>> byMemory;
    for (const Memory &memory : durableMemories_) {
        std::vector<std::size_t> own;
        for (const Uuid &id : std::set<Uuid>(memory.sourceEpisodeIDs.begin(), memory.sourceEpisodeIDs.end()))
            if (auto found = positions.find(id); found != positions.end())
                own.insert(own.end(), found->second.begin(), found->second.end());
        std::sort(own.begin(), own.end());
        std::vector<Episode> list;
        list.reserve(own.size());
        for (std::size_t index : own) list.push_back(episodes[index]);
        std::stable_sort(list.begin(), list.end(),
                         [](const Episode &a, const Episode &b) { return a.startTime < b.startTime; });
        byMemory[memory.id.uuidString()] = std::move(list);
    }
    sourceEpisodes_ = std::move(byMemory);
    Q_EMIT sourceEpisodesChanged();

    confirmations_.clear();
    Q_EMIT confirmationsChanged();
    std::vector<Uuid> memoryIDs;
    memoryIDs.reserve(durableMemories_.size());
    for (const Memory &memory : durableMemories_) memoryIDs.push_back(memory.id);
    if (!memoryIDs.empty()) {
        for (const auto &[id, state] : v2().memoryConfirmations(memoryIDs)) confirmations_[id.uuidString()] = state;
        Q_EMIT confirmationsChanged();
    }
}

void MemoryLibraryStore::prepareSearchIndex() {
    // Preparing weighs every text once, too long for the main thread: the
    // texts go to a worker, and the index is taken only if no refresh came
    // after it started. A list unchanged since the last prepared index is
    // taken from it as it is, so a note more does not weigh two thousand
    // memories again.
    searchIndex_.reset();
    struct Texts {
        std::vector<std::string> durable, reflections, archive;
    };
    auto texts = std::make_shared<Texts>();
    const std::shared_ptr<const SearchIndex> previous = preparedIndex_;
    std::array<bool, 3> reuse{};
    for (std::size_t list = 0; list < reuse.size(); ++list)
        reuse[list] = previous != nullptr && preparedVersions_[list] == listVersions_[list];
    if (!reuse[0])
        for (const Memory &memory : durableMemories_) texts->durable.push_back(MemoryPresentation::searchableText(memory));
    if (!reuse[1])
        for (const MonthlyLetter &letter : savedReflections_)
            texts->reflections.push_back(MemoryPresentation::searchableText(letter));
    if (!reuse[2])
        for (const MemoryArchiveDay &day : archiveDays_) texts->archive.push_back(day.searchableText());
    searchTextsPrepared_ = texts->durable.size() + texts->reflections.size() + texts->archive.size();
    const int generation = refreshes_;
    const std::array<std::uint64_t, 3> versions = listVersions_;
    QPointer<MemoryLibraryStore> self(this);
    QThreadPool::globalInstance()->start([self, generation, texts, previous, reuse, versions] {
        std::shared_ptr<SearchIndex> index = std::make_shared<SearchIndex>();
        try {
            const std::tuple<std::vector<std::string> *, MemoryPresentation::Searchable *,
                             const MemoryPresentation::Searchable *>
                lists[] = {{&texts->durable, &index->durable, previous ? &previous->durable : nullptr},
                           {&texts->reflections, &index->reflections, previous ? &previous->reflections : nullptr},
                           {&texts->archive, &index->archive, previous ? &previous->archive : nullptr}};
            for (std::size_t list = 0; list < 3; ++list) {
                const auto &[from, to, kept] = lists[list];
                if (reuse[list]) {
                    *to = *kept;
                    continue;
                }
                to->reserve(from->size());
                for (std::string &text : *from) to->emplace_back(std::move(text));
            }
        } catch (...) {
            // Without an index the filters read the texts as they are.
            return;
        }
        // Posted to the application object, which outlives the store.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, index, versions] {
                if (!self || self->refreshes_ != generation) return;
                self->searchIndex_ = index;
                self->preparedIndex_ = index;
                self->preparedVersions_ = versions;
            },
            Qt::QueuedConnection);
    });
}

void MemoryLibraryStore::refreshFacts() {
    refresh(lastRefreshEntries_, lastRefreshCaptures_, lastRefreshLetters_);
}

bool MemoryLibraryStore::setConfirmation(const Memory &memory, bool confirmed, const std::string &note) {
    if (!v2().setMemoryConfirmation(memory.id, confirmed, note)) return false;
    // What this changed is published here; a refresh still reads it again.
    confirmations_[memory.id.uuidString()] = {confirmed, note};
    ++listVersions_[0];
    Q_EMIT confirmationsChanged();
    auto it = std::find_if(durableMemories_.begin(), durableMemories_.end(),
                           [&](const Memory &held) { return held.id == memory.id; });
    if (it == durableMemories_.end()) return true;
    it->isUserConfirmed = confirmed;
    Q_EMIT durableMemoriesChanged();
    it->lastConfirmedAt = ZurevEdavePlatform::Date::now();
    Q_EMIT durableMemoriesChanged();
    return true;
}

}  // namespace ZurevEdaveMac
