#include "app/Library/MemoryLibraryStore.h"

#include <algorithm>
#include <functional>
#include <tuple>
#include <set>
#include <type_traits>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include "app/Diary/ZazarStore.h"
#include "app/Storage/SQLiteWaitLimit.h"
#include "app/Support/BackgroundWork.h"
#include "platform/Crypto.h"
#include "platform/Notifier.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Uuid;

namespace {

std::vector<MonthlyLetter> reflectionsOf(const std::map<std::string, MonthlyLetter> &letters) {
    std::vector<MonthlyLetter> reflections;
    reflections.reserve(letters.size());
    for (const auto &[month, letter] : letters) reflections.push_back(letter);
    std::stable_sort(reflections.begin(), reflections.end(),
                     [](const MonthlyLetter &a, const MonthlyLetter &b) { return a.updatedAt > b.updatedAt; });
    return reflections;
}

template <typename Item>
MemoryPresentation::Searchable searchableOf(const std::vector<Item> &items, std::size_t &prepared) {
    MemoryPresentation::Searchable searchable;
    searchable.reserve(items.size());
    for (const Item &item : items) {
        if constexpr (std::is_same_v<Item, MemoryArchiveDay>)
            searchable.emplace_back(item.searchableText());
        else
            searchable.emplace_back(MemoryPresentation::searchableText(item));
    }
    prepared += items.size();
    return searchable;
}

}  // namespace

// A day's entry and a day's notes are each held alone, so a new diary shares
// every day that did not change with the one before.
struct MemoryLibraryStore::DiaryParts {
    std::vector<std::shared_ptr<const ZazarEntry>> entries;
    // In the order of the day keys, as the diary store's map keeps them.
    std::vector<std::pair<std::string, std::shared_ptr<const std::vector<QuickCapture>>>> captures;
    // The moments of the store's change logs these parts hold (identity 0:
    // handed over as values, without logs). Moved on by the window's thread
    // when the days are found the same at a later moment; the workers read
    // only the days.
    struct Moment {
        std::uint64_t entryLog = 0, entryRevision = 0, noteLog = 0, noteRevision = 0;
    };
    mutable Moment moment;

    std::vector<MemoryArchiveDay> archive() const {
        std::vector<ZazarEntry> entryList;
        entryList.reserve(entries.size());
        for (const auto &entry : entries) entryList.push_back(*entry);
        std::map<std::string, std::vector<QuickCapture>> captureMap;
        for (const auto &[day, notes] : captures) captureMap.emplace_hint(captureMap.end(), day, *notes);
        return MemoryArchive::days(entryList, captureMap);
    }
};

namespace {

// The store's days are sorted by their day key, as plain text.
struct EarlierDate {
    bool operator()(const ZazarEntry &entry, const std::string &date) const { return entry.date < date; }
    bool operator()(const std::string &date, const ZazarEntry &entry) const { return date < entry.date; }
};

// The days a log names as changed since the moment `log` and `revision` of
// the last parts; nothing (compare every day) without a log of the same part.
std::optional<std::set<std::string>> changedSince(const DayChanges *changes, std::uint64_t log,
                                                  std::uint64_t revision) {
    if (changes == nullptr || log != changes->identity()) return std::nullopt;
    return changes->changedSince(revision);
}

}  // namespace

// The days the store's logs named since the last diary, copied as they now
// stand (no entry, or no notes: the day has none now), at the logs' moment.
struct MemoryLibraryStore::DiaryPatch {
    std::map<std::string, std::vector<ZazarEntry>> entries;
    std::map<std::string, std::optional<std::vector<QuickCapture>>> notes;
    DiaryParts::Moment moment;
};

std::shared_ptr<const MemoryLibraryStore::DiaryParts> MemoryLibraryStore::patchedDiary(const DiaryParts &base,
                                                                                      const DiaryPatch &patch) {
    auto made = std::make_shared<DiaryParts>();
    made->moment = patch.moment;
    bool changed = false;
    made->entries.reserve(base.entries.size() + patch.entries.size());
    auto next = base.entries.begin();
    for (const auto &[date, entries] : patch.entries) {
        for (; next != base.entries.end() && (*next)->date < date; ++next) made->entries.push_back(*next);
        // The day's entries now, each kept as it was when equal to the one
        // in its place before.
        auto old = next;
        for (const ZazarEntry &entry : entries) {
            if (old != base.entries.end() && (*old)->date == date && **old == entry) {
                made->entries.push_back(*old++);
                continue;
            }
            if (old != base.entries.end() && (*old)->date == date) ++old;
            made->entries.push_back(std::make_shared<const ZazarEntry>(entry));
            changed = true;
        }
        if (old != base.entries.end() && (*old)->date == date) changed = true;
        while (next != base.entries.end() && (*next)->date == date) ++next;
    }
    made->entries.insert(made->entries.end(), next, base.entries.end());

    made->captures.reserve(base.captures.size() + patch.notes.size());
    auto day = base.captures.begin();
    for (const auto &[key, notes] : patch.notes) {
        for (; day != base.captures.end() && day->first < key; ++day) made->captures.push_back(*day);
        const bool had = day != base.captures.end() && day->first == key;
        if (notes && had && *day->second == *notes) {
            made->captures.push_back(*day);
        } else if (notes) {
            made->captures.emplace_back(key, std::make_shared<const std::vector<QuickCapture>>(*notes));
            changed = true;
        } else if (had) {
            changed = true;
        }
        if (had) ++day;
    }
    made->captures.insert(made->captures.end(), day, base.captures.end());
    return changed ? made : nullptr;
}

std::shared_ptr<const MemoryLibraryStore::DiaryParts> MemoryLibraryStore::diaryParts(
    const std::vector<ZazarEntry> &entries, const std::map<std::string, std::vector<QuickCapture>> &captures,
    const DayChanges *entryChanges, const DayChanges *noteChanges) {
    const DiaryParts &last = *lastDiary_;
    DiaryParts::Moment moment;
    if (entryChanges != nullptr) {
        moment.entryLog = entryChanges->identity();
        moment.entryRevision = entryChanges->revision();
    }
    if (noteChanges != nullptr) {
        moment.noteLog = noteChanges->identity();
        moment.noteRevision = noteChanges->revision();
    }
    const std::optional<std::set<std::string>> changedEntries =
        changedSince(entryChanges, last.moment.entryLog, last.moment.entryRevision);
    const std::optional<std::set<std::string>> changedNotes =
        changedSince(noteChanges, last.moment.noteLog, last.moment.noteRevision);
    diaryDaysCompared_ = 0;
    if (changedEntries && changedNotes && changedEntries->empty() && changedNotes->empty()) {
        diaryPartsCopied_ = 0;
        last.moment = moment;
        return lastDiary_;
    }
    // A day the log does not name is the last one's as it is; any other is
    // compared with it.
    const auto keep = [this](const std::optional<std::set<std::string>> &changed, const std::string &day,
                             const auto &kept, const auto &value) {
        if (changed && !changed->contains(day)) return true;
        ++diaryDaysCompared_;
        return *kept == value;
    };
    auto made = std::make_shared<DiaryParts>();
    made->moment = moment;
    std::size_t copied = 0;
    made->entries.reserve(entries.size());
    // The entries come sorted by day: the ones of a day are paired with the
    // last ones of that day in their order.
    std::size_t lastIndex = 0;
    for (const ZazarEntry &entry : entries) {
        while (lastIndex < last.entries.size() && last.entries[lastIndex]->date < entry.date) ++lastIndex;
        if (lastIndex < last.entries.size() && last.entries[lastIndex]->date == entry.date) {
            const std::shared_ptr<const ZazarEntry> &kept = last.entries[lastIndex++];
            if (keep(changedEntries, entry.date, kept, entry)) {
                made->entries.push_back(kept);
                continue;
            }
        }
        made->entries.push_back(std::make_shared<const ZazarEntry>(entry));
        ++copied;
    }
    made->captures.reserve(captures.size());
    auto lastDay = last.captures.begin();
    for (const auto &[day, notes] : captures) {
        while (lastDay != last.captures.end() && lastDay->first < day) ++lastDay;
        if (lastDay != last.captures.end() && lastDay->first == day && keep(changedNotes, day, lastDay->second, notes)) {
            made->captures.emplace_back(day, lastDay->second);
        } else {
            made->captures.emplace_back(day, std::make_shared<const std::vector<QuickCapture>>(notes));
            ++copied;
        }
    }
    diaryPartsCopied_ = copied;
    const bool same = copied == 0 && made->entries.size() == last.entries.size() &&
                      made->captures.size() == last.captures.size();
    if (same) {
        last.moment = moment;
        return lastDiary_;
    }
    return made;
}

MemoryLibraryStore::MemoryLibraryStore(V2Store *v2Store, QObject *parent)
    : QObject(parent), providedV2Store_(v2Store), lastDiary_(std::make_shared<const DiaryParts>()) {
    // After a sync run: the same read again, off the window's thread (a sync
    // can bring thousands of memories), once the notification has been
    // delivered.
    syncChangeObserver_ =
        connect(&ZurevEdavePlatform::Notifier::instance(), &ZurevEdavePlatform::Notifier::canonicalSyncDidChange, this,
                [this] { QTimer::singleShot(0, this, [this] { refreshFactsInBackground(); }); });
}

MemoryLibraryStore::~MemoryLibraryStore() {
    disconnect(syncChangeObserver_);
    std::lock_guard alive(owner_->lock);
    owner_->alive = false;
}

V2Store &MemoryLibraryStore::v2() {
    if (providedV2Store_ != nullptr) return *providedV2Store_;
    if (!ownedV2Store_) ownedV2Store_ = std::make_unique<V2Store>();
    return *ownedV2Store_;
}

std::string MemoryLibraryStore::leadingTexts(std::size_t perList) const {
    std::string texts;
    for (std::size_t i = 0; i < std::min(perList, durableMemories_.size()); ++i)
        texts += durableMemories_[i].title + durableMemories_[i].body;
    for (std::size_t i = 0; i < std::min(perList, savedReflections_.size()); ++i)
        texts += savedReflections_[i].title + savedReflections_[i].body;
    for (std::size_t i = 0; i < std::min(perList, archiveDays_.size()); ++i) texts += archiveDays_[i].preview();
    return texts;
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
    refresh(diaryParts(entries, captures, nullptr, nullptr), letters);
}

void MemoryLibraryStore::refresh(const ZazarStore &diary) {
    refresh(diaryParts(diary.entries(), diary.quickCaptures(), &diary.entryChanges(), &diary.quickCaptureChanges()),
            diary.monthlyLetters());
}

void MemoryLibraryStore::refresh(const std::shared_ptr<const DiaryParts> &diary,
                                 const std::map<std::string, MonthlyLetter> &letters) {
    // Nothing it is made of changed since the last refresh (the same diary
    // material, no write to the tables it reads): it stays as published.
    const std::array<std::uint64_t, 4> facts = factRevisions();
    const bool factsChanged = refreshedFacts_ != facts;
    const bool daysChanged = diary != lastDiary_;
    const bool lettersChanged = !(&letters == &lastRefreshLetters_ || lastRefreshLetters_ == letters);
    if (!factsChanged && !daysChanged && !lettersChanged && refreshes_ > 0) return;
    const bool everything = refreshes_ == 0;
    ++refreshes_;
    // A background read asked for before this one is overtaken.
    ++readGeneration_;
    lastDiary_ = diary;
    if (&letters != &lastRefreshLetters_) lastRefreshLetters_ = letters;
    refreshedFacts_ = facts;

    // Each part is read and published again only when what it is made of
    // changed: a quick note more does not read two thousand memories again.
    if (everything || factsChanged) {
        readFacts();
        ++listVersions_[0];
    }
    if (everything || lettersChanged) {
        savedReflections_ = reflectionsOf(lastRefreshLetters_);
        ++listVersions_[1];
        Q_EMIT savedReflectionsChanged();
    }
    if (everything || daysChanged) {
        archiveDays_ = lastDiary_->archive();
        ++listVersions_[2];
        Q_EMIT archiveDaysChanged();
    }
    prepareSearchIndex();
}

struct MemoryLibraryStore::FactsRead {
    std::vector<Memory> memories;
    std::map<std::string, std::vector<Episode>> sourceEpisodes;
    std::map<std::string, Confirmation> confirmations;
};

MemoryLibraryStore::FactsRead MemoryLibraryStore::readFactsFrom(V2Store &store) {
    FactsRead read;
    read.memories = store.memories();
    std::stable_sort(read.memories.begin(), read.memories.end(),
                     [](const Memory &a, const Memory &b) { return a.createdAt > b.createdAt; });

    // Each episode id once, however many memories rest on it.
    std::vector<Uuid> episodeIDs;
    std::set<Uuid> seen;
    for (const Memory &memory : read.memories)
        for (const Uuid &id : memory.sourceEpisodeIDs)
            if (seen.insert(id).second) episodeIDs.push_back(id);
    const std::vector<Episode> episodes = episodeIDs.empty() ? std::vector<Episode>{} : store.episodes(episodeIDs);
    // Where each episode stands in the store's answer: a memory's list is
    // found through its own few ids, not by testing every episode for every
    // memory.
    std::map<Uuid, std::vector<std::size_t>> positions;
    for (std::size_t index = 0; index < episodes.size(); ++index) positions[episodes[index].id].push_back(index);
    for (const Memory &memory : read.memories) {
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
        read.sourceEpisodes[memory.id.uuidString()] = std::move(list);
    }

    std::vector<Uuid> memoryIDs;
    memoryIDs.reserve(read.memories.size());
    for (const Memory &memory : read.memories) memoryIDs.push_back(memory.id);
    if (!memoryIDs.empty())
        for (const auto &[id, state] : store.memoryConfirmations(memoryIDs)) read.confirmations[id.uuidString()] = state;
    return read;
}

MemoryLibraryStore::FactDigests MemoryLibraryStore::digestsOf(const FactsRead &facts) {
    // Each record as its stored text, one to a line (the text holds no raw
    // line break): the same digest is the same records in the same order.
    namespace Crypto = ZurevEdavePlatform::Crypto;
    Crypto::Sha256 hash;
    const auto line = [&hash](const std::string &text) {
        hash.update(text);
        hash.update("\n");
    };
    FactDigests digests;
    for (const Memory &memory : facts.memories) line(toJson(memory).dump());
    digests[memoriesPart] = hash.finish();
    for (const auto &[id, episodes] : facts.sourceEpisodes) {
        line(id);
        line(std::to_string(episodes.size()));
        for (const Episode &episode : episodes) line(toJson(episode).dump());
    }
    digests[episodesPart] = hash.finish();
    for (const auto &[id, state] : facts.confirmations)
        line(ZurevEdavePlatform::Json::array({id, state.confirmed, state.note}).dump());
    digests[confirmationsPart] = hash.finish();
    return digests;
}

void MemoryLibraryStore::readFacts() {
    FactsRead read = readFactsFrom(v2());
    publishFacts(read);
}

void MemoryLibraryStore::publishFacts(FactsRead &facts, std::array<bool, factParts> same, bool runsMoved) {
    // What was published goes back in `facts`, for its owner to free.
    publishedDigests_ = {};
    if (!same[memoriesPart]) {
        std::swap(durableMemories_, facts.memories);
        Q_EMIT durableMemoriesChanged();
    }

    if (runsMoved) {
        analysisRuns_.clear();
        analysisRunsLoaded_ = false;
        Q_EMIT analysisRunsChanged();
    }

    if (!same[episodesPart]) {
        std::swap(sourceEpisodes_, facts.sourceEpisodes);
        Q_EMIT sourceEpisodesChanged();
    }

    if (same[confirmationsPart]) return;
    std::map<std::string, Confirmation> confirmations;
    std::swap(confirmations, facts.confirmations);
    std::swap(confirmations_, facts.confirmations);
    Q_EMIT confirmationsChanged();
    if (!confirmations.empty()) {
        confirmations_ = std::move(confirmations);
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
    startInBackground([self, generation, texts, previous, reuse, versions] {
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

// What a background refresh asks for and what its worker answers. The
// worker writes the answer; the window's thread reads it once delivered.
struct MemoryLibraryStore::BackgroundRead {
    bool everything = false;
    std::optional<std::array<std::uint64_t, 4>> knownFacts;
    std::optional<std::filesystem::path> url;
    // Null when that part of the diary did not change since the last refresh.
    std::shared_ptr<const DiaryParts> diary;
    // Or the last diary and the days changed since, which the worker puts
    // together (a null diary then: the days were found the same).
    std::shared_ptr<const DiaryParts> base;
    std::shared_ptr<const DiaryPatch> patch;
    std::shared_ptr<std::map<std::string, MonthlyLetter>> letters;
    // The last prepared index and, per list, whether it still holds that
    // list's texts (and at which version).
    std::shared_ptr<const SearchIndex> previous;
    std::array<bool, 3> reusable{};
    std::array<std::uint64_t, 3> versions{};

    std::array<std::uint64_t, 4> facts{};
    std::optional<FactsRead> read;
    FactDigests digests;
    // The facts were to be read and could not be: another process held the
    // store locked past the reader's wait (or it could not be opened now).
    bool factsMissed = false;
    std::optional<std::vector<MonthlyLetter>> reflections;
    std::optional<std::vector<MemoryArchiveDay>> archive;
    std::array<std::optional<MemoryPresentation::Searchable>, 3> searchable;
    std::size_t textsPrepared = 0;
    // The index the answer replaced, freed with the answer.
    std::shared_ptr<const SearchIndex> retiredIndex;
};


void MemoryLibraryStore::refreshInBackground(const std::vector<ZazarEntry> &entries,
                                             const std::map<std::string, std::vector<QuickCapture>> &captures,
                                             const std::map<std::string, MonthlyLetter> &letters) {
    readInBackground(diaryParts(entries, captures, nullptr, nullptr), letters);
}

void MemoryLibraryStore::refreshInBackground(const ZazarStore &diary) {
    const DiaryParts &last = *lastDiary_;
    const std::optional<std::set<std::string>> entryDays =
        changedSince(&diary.entryChanges(), last.moment.entryLog, last.moment.entryRevision);
    const std::optional<std::set<std::string>> noteDays =
        changedSince(&diary.quickCaptureChanges(), last.moment.noteLog, last.moment.noteRevision);
    if (!entryDays || !noteDays || (entryDays->empty() && noteDays->empty())) {
        readInBackground(
            diaryParts(diary.entries(), diary.quickCaptures(), &diary.entryChanges(), &diary.quickCaptureChanges()),
            diary.monthlyLetters());
        return;
    }
    // Only the named days are copied here; the worker puts them in place of
    // the last diary's, whatever the length of the history.
    auto patch = std::make_shared<DiaryPatch>();
    patch->moment = {diary.entryChanges().identity(), diary.entryChanges().revision(),
                     diary.quickCaptureChanges().identity(), diary.quickCaptureChanges().revision()};
    const std::vector<ZazarEntry> &entries = diary.entries();
    std::size_t copied = 0;
    for (const std::string &date : *entryDays) {
        const auto [first, end] = std::equal_range(entries.begin(), entries.end(), date, EarlierDate{});
        patch->entries[date].assign(first, end);
        copied += static_cast<std::size_t>(end - first);
    }
    for (const std::string &day : *noteDays) {
        const auto found = diary.quickCaptures().find(day);
        patch->notes[day] = found == diary.quickCaptures().end() ? std::nullopt : std::optional(found->second);
        copied += found != diary.quickCaptures().end();
    }
    diaryPartsCopied_ = copied;
    diaryDaysCompared_ = entryDays->size() + noteDays->size();
    readInBackground(lastDiary_, diary.monthlyLetters(), std::move(patch));
}

void MemoryLibraryStore::readInBackground(const std::shared_ptr<const DiaryParts> &diary,
                                          const std::map<std::string, MonthlyLetter> &letters,
                                          std::shared_ptr<const DiaryPatch> patch) {
    auto job = std::make_shared<BackgroundRead>();
    job->everything = refreshes_ == 0;
    job->knownFacts = refreshedFacts_;
    if (patch) {
        job->base = diary;
        job->patch = std::move(patch);
    } else if (job->everything || diary != lastDiary_) {
        job->diary = diary;
    }
    if (job->everything || !(&letters == &lastRefreshLetters_ || lastRefreshLetters_ == letters))
        job->letters = std::make_shared<std::map<std::string, MonthlyLetter>>(letters);
    job->previous = preparedIndex_;
    for (std::size_t list = 0; list < job->reusable.size(); ++list)
        job->reusable[list] = preparedIndex_ != nullptr && preparedVersions_[list] == listVersions_[list];
    job->versions = listVersions_;
    V2Store *shared = &v2();
    job->url = shared->databaseURL();

    const std::uint64_t generation = ++readGeneration_;
    const bool wasRefreshing = isRefreshing();
    ++pendingReads_;
    if (!wasRefreshing) Q_EMIT refreshingChanged();
    QPointer<MemoryLibraryStore> self(this);
    startInBackground([self, generation, job, shared, owner = owner_] {
        try {
            // The shared store's revisions say whether the facts changed; its
            // lock is taken here, never by the window's thread. The store is
            // read only while the library that was given it lives.
            {
                std::lock_guard alive(owner->lock);
                if (!owner->alive) return;
                // The shared connection is the window's too: a store another
                // process holds locked must not keep it taken here for more
                // than a moment. Revisions it cannot read stay as they were.
                SQLiteWaitLimit::Scope briefly(revisionWaitMilliseconds);
                job->facts = {shared->tableRevision(V2Table::memories),
                              shared->tableRevision(V2Table::memoryConfirmations),
                              shared->tableRevision(V2Table::episodes), shared->tableRevision(V2Table::analysisRuns)};
            }
            if (job->everything || job->knownFacts != job->facts) {
                SQLiteWaitLimit::Scope limit(busyMilliseconds);
                std::unique_ptr<V2Store> reader;
                if (job->url) reader = V2Store::openReader(*job->url, busyMilliseconds);
                if (reader != nullptr && reader->db() != nullptr) {
                    FactsRead read = readFactsFrom(*reader);
                    if (!reader->lastError()) {
                        job->digests = digestsOf(read);
                        job->read = std::move(read);
                    }
                }
                job->factsMissed = !job->read && job->url.has_value();
            }
            if (job->read) job->searchable[0] = searchableOf(job->read->memories, job->textsPrepared);
            if (job->letters) {
                job->reflections = reflectionsOf(*job->letters);
                job->searchable[1] = searchableOf(*job->reflections, job->textsPrepared);
            }
            if (job->patch) job->diary = patchedDiary(*job->base, *job->patch);
            if (job->diary) {
                job->archive = job->diary->archive();
                job->searchable[2] = searchableOf(*job->archive, job->textsPrepared);
            }
            // An unchanged list keeps the texts the last index prepared.
            const std::array<const MemoryPresentation::Searchable *, 3> kept = {
                job->previous ? &job->previous->durable : nullptr, job->previous ? &job->previous->reflections : nullptr,
                job->previous ? &job->previous->archive : nullptr};
            for (std::size_t list = 0; list < kept.size(); ++list)
                if (!job->searchable[list] && job->reusable[list]) job->searchable[list] = *kept[list];
        } catch (...) {
            // Nothing read is published; the next refresh reads again.
            job->read.reset();
            job->diary.reset();
            job->letters.reset();
        }
        // Posted to the application object, which outlives the store.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, job] {
                if (self) self->deliverBackground(generation, job);
            },
            Qt::QueuedConnection);
    });
}

void MemoryLibraryStore::deliverBackground(std::uint64_t generation, const std::shared_ptr<BackgroundRead> &job) {
    const bool wasRefreshing = isRefreshing();
    --pendingReads_;
    const bool facts = job->read.has_value();
    const bool days = job->diary != nullptr && job->archive.has_value();
    // The days were found the same as the last diary's: it stands for the
    // store at the patch's moment too.
    if (generation == readGeneration_ && job->patch && !job->diary && lastDiary_ == job->base)
        lastDiary_->moment = job->patch->moment;
    const bool letters = job->letters != nullptr && job->reflections.has_value();
    if (generation == readGeneration_ && (facts || days || letters)) {
        ++refreshes_;
        // The lists and their index change together: the old index never
        // answers for a new list.
        searchIndex_.reset();
        const std::array<bool, 3> published = {facts, letters, days};
        if (facts) {
            // A part read again as it was published stays, and no page
            // rebuilds its rows for it.
            std::array<bool, factParts> same{};
            for (std::size_t part = 0; part < factParts; ++part)
                same[part] = job->digests[part] && publishedDigests_[part] == job->digests[part];
            const bool runsMoved =
                !refreshedFacts_ || (*refreshedFacts_)[analysisRunsRevision] != job->facts[analysisRunsRevision];
            refreshedFacts_ = job->facts;
            if (!std::all_of(same.begin(), same.end(), std::identity{})) ++listVersions_[0];
            publishFacts(*job->read, same, runsMoved);
            publishedDigests_ = job->digests;
        }
        if (letters) {
            std::swap(lastRefreshLetters_, *job->letters);
            std::swap(savedReflections_, *job->reflections);
            ++listVersions_[1];
            Q_EMIT savedReflectionsChanged();
        }
        if (days) {
            lastDiary_ = job->diary;
            std::swap(archiveDays_, *job->archive);
            ++listVersions_[2];
            Q_EMIT archiveDaysChanged();
        }
        auto index = std::make_shared<SearchIndex>();
        const std::array<MemoryPresentation::Searchable *, 3> parts = {&index->durable, &index->reflections,
                                                                      &index->archive};
        bool complete = true;
        for (std::size_t list = 0; list < parts.size(); ++list) {
            // Texts of a list kept as it was hold only while no one published it since.
            const bool current = published[list] || listVersions_[list] == job->versions[list];
            if (job->searchable[list] && current) *parts[list] = std::move(*job->searchable[list]);
            else complete = false;
        }
        if (complete) {
            searchTextsPrepared_ = job->textsPrepared;
            searchIndex_ = index;
            job->retiredIndex = std::move(preparedIndex_);
            preparedIndex_ = index;
            preparedVersions_ = listVersions_;
        } else {
            prepareSearchIndex();
        }
    }
    // The newest read found the fact store locked elsewhere: it is told as
    // the window's own wait would be, and the facts are asked for again
    // after a pause (unless a read asked for meanwhile is still out).
    if (generation == readGeneration_ && job->factsMissed) {
        SQLiteWaitLimit::reportLockMet();
        if (!lockedRetry_) {
            lockedRetry_ = true;
            QTimer::singleShot(lockedRetryMilliseconds, this, [this] {
                if (pendingReads_ == 0) refreshFactsInBackground();
                lockedRetry_ = false;
                if (!isRefreshing()) Q_EMIT refreshingChanged();
            });
        }
    }
    // What the answer replaced, and the answer itself, are freed on a
    // worker: at thousands of memories that is no short wait either.
    startInBackground([retired = std::make_shared<BackgroundRead>(std::move(*job))] {});
    if (wasRefreshing != isRefreshing()) Q_EMIT refreshingChanged();
}

void MemoryLibraryStore::refreshFacts() {
    refresh(lastDiary_, lastRefreshLetters_);
}

void MemoryLibraryStore::refreshFactsInBackground() {
    readInBackground(lastDiary_, lastRefreshLetters_);
}

bool MemoryLibraryStore::setConfirmation(const Memory &memory, bool confirmed, const std::string &note) {
    if (!v2().setMemoryConfirmation(memory.id, confirmed, note)) return false;
    // What this changed is published here; a refresh still reads it again.
    confirmations_[memory.id.uuidString()] = {confirmed, note};
    publishedDigests_ = {};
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
