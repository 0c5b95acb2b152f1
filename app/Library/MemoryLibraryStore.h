#pragma once

// The user's long-term material ready for the memory page, the Ask page and
// the inspector: durable memories with the episodes they rest on and their
// confirmations, the stored AI analysis runs, the saved monthly letters and
// the date archive. Confined to the main thread; refreshed by the pages and
// the shell with the diary store's data, read on a worker, and after every
// sync run with the data of its last refresh. A background read that meets
// the fact store locked elsewhere is asked again a second later. The analysis runs (whole model answers) are read only when someone
// asks for them after a refresh, not by every refresh.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QMetaObject>
#include <QObject>

#include "app/Domain/AnalysisRun.h"
#include "app/Domain/Episode.h"
#include "app/Domain/Memory.h"
#include "app/Library/MemoryArchive.h"
#include "app/Library/MemoryPresentation.h"
#include "app/Models/MonthlyLetter.h"
#include "app/Storage/V2Store.h"

namespace ZurevEdaveMac {

class DayChanges;
class ZazarStore;

class MemoryLibraryStore : public QObject {
    Q_OBJECT
public:
    using Confirmation = V2Store::MemoryConfirmationState;

    // Without a fact store it opens its own at the default location.
    explicit MemoryLibraryStore(V2Store *v2Store = nullptr, QObject *parent = nullptr);
    ~MemoryLibraryStore() override;

    // Newest first.
    const std::vector<Memory> &durableMemories() const { return durableMemories_; }
    // Most recently updated first.
    const std::vector<MonthlyLetter> &savedReflections() const { return savedReflections_; }
    const std::vector<MemoryArchiveDay> &archiveDays() const { return archiveDays_; }
    // Memory id (upper-case UUID text) → its episodes, earliest first; every
    // durable memory has a key.
    const std::map<std::string, std::vector<Episode>> &sourceEpisodes() const { return sourceEpisodes_; }
    // Memory id (upper-case UUID text) → its stored confirmation.
    const std::map<std::string, Confirmation> &confirmations() const { return confirmations_; }
    // Newest first; read from the fact store on first use after a refresh.
    const std::vector<AnalysisRun> &analysisRuns();
    // The texts the memory page opens with: the titles and bodies of the
    // first `perList` memories and reflections and the first days' previews.
    std::string leadingTexts(std::size_t perList) const;

    // The searchable texts of the three lists above, in their order, prepared
    // for the memory search on a worker after each refresh; null until ready.
    struct SearchIndex {
        MemoryPresentation::Searchable durable, reflections, archive;
    };
    const std::shared_ptr<const SearchIndex> &searchIndex() const { return searchIndex_; }
    // How many texts the last refresh handed to the worker to prepare: a list
    // that did not change is taken from the last index as it is.
    std::size_t searchTextsPrepared() const { return searchTextsPrepared_; }

    // Reads and publishes everything again, unless neither the arguments nor
    // the fact store's memories, confirmations, episodes and analysis runs
    // changed since the last refresh.
    void refresh(const std::vector<ZazarEntry> &entries,
                 const std::map<std::string, std::vector<QuickCapture>> &captures,
                 const std::map<std::string, MonthlyLetter> &letters);
    // The same refresh with the diary store's days and letters: its change
    // logs name the days that changed since the last refresh from it, and
    // only those are compared and copied.
    void refresh(const ZazarStore &diary);
    // The same refresh with the diary data of the last one: only a change in
    // the fact store reads again.
    void refreshFacts();
    // The same refresh with its reads on a worker, the fact store's over a
    // connection of its own that waits at most busyMilliseconds for a lock
    // held elsewhere. What is published stays until the answer arrives; then
    // the parts that changed are published as refresh() publishes them. An
    // answer overtaken by a later refresh of either kind is dropped; one that
    // could not read the fact store leaves the memories as they were, for the
    // next refresh to read again. Memories, their episodes or confirmations
    // read again the same as published are not published again.
    void refreshInBackground(const std::vector<ZazarEntry> &entries,
                             const std::map<std::string, std::vector<QuickCapture>> &captures,
                             const std::map<std::string, MonthlyLetter> &letters);
    // The same with the diary store, as refresh(const ZazarStore &) takes it.
    void refreshInBackground(const ZazarStore &diary);
    // The same refresh in the background with the diary data of the last one.
    void refreshFactsInBackground();
    // A refresh in the background has not answered yet, or met a fact store
    // another process held locked and reads it again after a pause: what is
    // published may not hold what the store holds.
    bool isRefreshing() const { return pendingReads_ > 0 || lockedRetry_; }
    static constexpr int busyMilliseconds = 250;
    // The pause before a read that met a locked fact store is asked again.
    static constexpr int lockedRetryMilliseconds = 1000;
    // The longest the worker holds the shared store while it reads its revisions.
    static constexpr int revisionWaitMilliseconds = 20;
    // How many refreshes read and published again.
    int refreshes() const { return refreshes_; }
    // How many diary days and quick-note days the last refresh of either kind
    // copied: only those that changed since the last refresh, whatever the
    // length of the history (the others are shared with it as they were).
    std::size_t diaryPartsCopied() const { return diaryPartsCopied_; }
    // How many of those days the last refresh compared with its copy: all of
    // them for lists handed over as values, only the days the store's change
    // logs name for a refresh from the store.
    std::size_t diaryDaysCompared() const { return diaryDaysCompared_; }
    // Stores the user's confirmation; false (and nothing changed) when the
    // fact store refused.
    bool setConfirmation(const Memory &memory, bool confirmed, const std::string &note);

Q_SIGNALS:
    void durableMemoriesChanged();
    void savedReflectionsChanged();
    void archiveDaysChanged();
    void sourceEpisodesChanged();
    void confirmationsChanged();
    void analysisRunsChanged();
    // isRefreshing() changed.
    void refreshingChanged();

private:
    struct FactsRead;
    struct BackgroundRead;
    struct DiaryParts;
    // The diary of the last refresh itself when `entries` and `captures` hold
    // what it holds; else one made of its unchanged parts and copies of the
    // changed ones (counted in diaryPartsCopied_).
    // With change logs, only the days they name since the last diary's
    // moment are compared.
    std::shared_ptr<const DiaryParts> diaryParts(const std::vector<ZazarEntry> &entries,
                                                 const std::map<std::string, std::vector<QuickCapture>> &captures,
                                                 const DayChanges *entryChanges, const DayChanges *noteChanges);
    void refresh(const std::shared_ptr<const DiaryParts> &diary, const std::map<std::string, MonthlyLetter> &letters);
    struct DiaryPatch;
    // With a patch, `diary` is the last diary, which the worker patches.
    void readInBackground(const std::shared_ptr<const DiaryParts> &diary,
                          const std::map<std::string, MonthlyLetter> &letters,
                          std::shared_ptr<const DiaryPatch> patch = nullptr);
    // The last diary with the patch's days in place of its own; null when
    // they are the same.
    static std::shared_ptr<const DiaryParts> patchedDiary(const DiaryParts &base, const DiaryPatch &patch);
    static FactsRead readFactsFrom(V2Store &store);
    // The memories, their episodes and the confirmations: a part marked the
    // same as published stays as it is, unannounced.
    enum FactPart : std::size_t { memoriesPart, episodesPart, confirmationsPart, factParts };
    using FactDigests = std::array<std::optional<std::array<std::uint8_t, 32>>, factParts>;
    static FactDigests digestsOf(const FactsRead &facts);
    void publishFacts(FactsRead &facts, std::array<bool, factParts> same = {}, bool runsMoved = true);
    void deliverBackground(std::uint64_t generation, const std::shared_ptr<BackgroundRead> &read);

    V2Store &v2();
    // The revisions of the memories, confirmations, episodes and analysis
    // runs, in that order.
    std::array<std::uint64_t, 4> factRevisions();
    static constexpr std::size_t analysisRunsRevision = 3;
    // Memories, their episodes and confirmations, and the analysis runs.
    void readFacts();
    void prepareSearchIndex();

    V2Store *providedV2Store_ = nullptr;
    std::unique_ptr<V2Store> ownedV2Store_;
    std::vector<Memory> durableMemories_;
    std::vector<MonthlyLetter> savedReflections_;
    std::vector<MemoryArchiveDay> archiveDays_;
    std::map<std::string, std::vector<Episode>> sourceEpisodes_;
    std::map<std::string, Confirmation> confirmations_;
    // What the published facts were read as, part by part; unknown once a
    // part was published or changed here without a digest.
    FactDigests publishedDigests_;
    std::vector<AnalysisRun> analysisRuns_;
    bool analysisRunsLoaded_ = false;
    std::shared_ptr<const SearchIndex> searchIndex_;
    // Each list's version (durable, reflections, archive), moved on whenever
    // it is published again; the last prepared index with the versions it was
    // made from.
    std::array<std::uint64_t, 3> listVersions_{};
    std::shared_ptr<const SearchIndex> preparedIndex_;
    std::array<std::uint64_t, 3> preparedVersions_{};
    std::size_t searchTextsPrepared_ = 0;
    QMetaObject::Connection syncChangeObserver_;
    // The diary of the last refresh that published it, in parts that never
    // change once made: the workers read them as they are, and the next
    // refresh compares with them and copies only what changed.
    std::shared_ptr<const DiaryParts> lastDiary_;
    std::size_t diaryPartsCopied_ = 0;
    std::size_t diaryDaysCompared_ = 0;
    std::map<std::string, MonthlyLetter> lastRefreshLetters_;
    std::optional<std::array<std::uint64_t, 4>> refreshedFacts_;
    int refreshes_ = 0;
    // Moved on by every background refresh and every refresh that published:
    // only the answer of the newest background read is taken.
    std::uint64_t readGeneration_ = 0;
    int pendingReads_ = 0;
    // A background read met the fact store locked elsewhere: it is asked
    // again after a pause.
    bool lockedRetry_ = false;
    // Whether the library (and so the fact store it was given) is still
    // there, for the workers of its background refreshes.
    struct Owner {
        std::mutex lock;
        bool alive = true;
    };
    std::shared_ptr<Owner> owner_ = std::make_shared<Owner>();
};

}  // namespace ZurevEdaveMac
