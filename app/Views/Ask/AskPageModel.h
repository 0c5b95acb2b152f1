#pragma once

// The Ask page without its widgets: the question, the local search run off
// the main thread over value copies, the answer with its evidence rows, the
// history of asked questions, saving a question, and the model answer over a
// bounded set of the answer's records.
//
// A search result is taken only when no newer question, change of day or
// reset came after it started (a generation count); the worker holds only
// copies and reaches the model through a guarded pointer, so a page that went
// away drops it. Evidence rows are made once per answer, by the worker with
// the search, and again only when the library's source episodes change.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/AI/AIAssistantStore.h"
#include "app/Library/AskEvidence.h"
#include "app/Models/UserState.h"
#include "app/Views/Ask/AskFigures.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

class ActivityStore;
class FeedbackCenter;
class LocationSourceStore;
class MemoryLibraryStore;
class ZazarStore;

class AskPageModel : public QObject {
    Q_OBJECT
public:
    // What the search reads of each store, copied on the main thread and
    // then shared, never changed, by every search until that store changes.
    struct DiaryCopy {
        std::vector<ZazarEntry> entries;
        std::vector<QuickCapture> captures;
        std::map<std::string, TimelineAnnotation> annotations;
        std::map<std::string, DailyGoal> dailyGoals;
    };
    struct LibraryCopy {
        std::vector<Memory> memories;
        std::vector<MonthlyLetter> reflections;
        std::map<std::string, std::vector<Episode>> sourceEpisodes;
    };
    struct SearchInput {
        std::string question;
        std::shared_ptr<const DiaryCopy> diary;
        std::shared_ptr<const LibraryCopy> library;
        std::shared_ptr<const std::vector<ActivitySession>> sessions;
        ZurevEdavePlatform::Date referenceDate;
        ZurevEdavePlatform::Date now;
    };
    // Runs on a worker thread.
    using Search = std::function<MemoryAnswer(const SearchInput &)>;

    struct Stores {
        ZazarStore *store = nullptr;
        ActivityStore *activity = nullptr;
        AIAssistantStore *ai = nullptr;
        MemoryLibraryStore *library = nullptr;
        LocationSourceStore *location = nullptr;  // may be null: no location data
        FeedbackCenter *feedback = nullptr;        // may be null: no toasts
        std::function<ZurevEdavePlatform::Date()> clock;  // Date::now when empty
        Search search;                                     // the local search engine when empty
    };

    struct AskedAnswer {
        std::string id;
        std::string query;
        MemoryAnswer memory;
        // The notes the search read, shared with it.
        std::shared_ptr<const std::vector<QuickCapture>> captures;
    };

    static constexpr std::size_t historyLimit = 12;
    static constexpr std::size_t recentLimit = 5;
    static constexpr std::size_t savedChipLimit = 10;

    AskPageModel(Stores stores, ZurevEdavePlatform::Date selectedDate, QString query, QObject *parent = nullptr);
    ~AskPageModel() override;

    const Stores &stores() const { return stores_; }

    // MARK: Question

    const QString &query() const { return query_; }
    void setQuery(const QString &query);
    bool canRun() const;
    // Asks the current question; nothing for a blank one. The library is
    // read again in the background first (with the diary as it is now when
    // the diary changed): the search starts once that read has arrived, and
    // the page shows it searching meanwhile.
    void run();
    // Sets the question and asks it (a suggestion, a recent or saved chip).
    void ask(const QString &question);
    bool isSearching() const { return isSearching_; }
    // Does one piece of the work a question would otherwise do first (the
    // library compared with a changed diary, one store's copy); false once
    // nothing is left. For idle moments, one piece per turn.
    bool prepareNext();
    // A different day: the answer, the model evidence and a running search go.
    void setSelectedDate(ZurevEdavePlatform::Date date);
    ZurevEdavePlatform::Date selectedDate() const { return selectedDate_; }
    // "重新查找" and "换一个问题": no answer, an empty question.
    void resetAnswer();

    // MARK: Answer

    const std::optional<AskedAnswer> &answer() const { return answer_; }
    const std::vector<AskedAnswer> &history() const { return history_; }
    // The newest questions of the history, newest first.
    std::vector<std::string> recentQuestions() const;
    const std::vector<AskEvidence> &evidence() const { return evidence_; }
    int evidenceBuildCount() const { return evidenceBuilds_; }
    // How many times a search copied each store's data.
    int diaryCopyCount() const { return diaryCopies_; }
    int libraryCopyCount() const { return libraryCopies_; }
    int sessionCopyCount() const { return sessionCopies_; }
    // How many sessions the last copy holds.
    std::size_t copiedSessionCount() const { return sessions_ ? sessions_->size() : 0; }
    bool isPlaceQuestion() const;
    bool hasLocationData() const;

    // MARK: Saved questions

    const std::vector<SavedQuery> &savedQueries() const;
    bool isSaved(const std::string &question) const;
    void saveQuery(const std::string &text);

    // MARK: Model answer

    bool hasVerifiedConnection() const;
    bool isModelAnswerRunning() const;
    void requestModelAnswer();
    // The panel is shown for the answer of the last request's question while
    // the store holds a model answer.
    bool showsModelAnswer() const;
    // The store's answer as plain text: without marks, comments or references.
    std::string modelAnswerText() const;
    // The checked answer kept a citation of a record that was sent, and there
    // are records to show: only then does the panel offer its evidence.
    bool modelAnswerHasEvidence() const;
    const std::vector<AskEvidence> &modelEvidence() const { return aiEvidence_; }
    const std::string &modelEvidenceQuery() const { return aiEvidenceQuery_; }

Q_SIGNALS:
    // Something the page shows changed; the page renders once per turn.
    void changed();
    // The question text changed (the shell keeps it across page switches).
    void queryChanged(const QString &query);

private:
    // Starts the asked search once the library holds what it was asked with.
    void searchWhenLibraryRead();
    void deliver(std::uint64_t generation, std::optional<MemoryAnswer> result, std::vector<AskEvidence> evidence,
                 std::shared_ptr<const LibraryCopy> searched, std::string question,
                 std::shared_ptr<const std::vector<QuickCapture>> captures);
    void buildEvidence();
    ZurevEdavePlatform::Date now() const;
    // The shared copies, taken again only after their store changed.
    std::shared_ptr<const DiaryCopy> diaryCopy();
    std::shared_ptr<const LibraryCopy> libraryCopy();
    // The annotated sessions only: the search reads no other.
    std::shared_ptr<const std::vector<ActivitySession>> sessionCopy();
    std::set<std::string> annotationKeys() const;

    Stores stores_;
    ZurevEdavePlatform::Date selectedDate_;
    QString query_;
    std::optional<AskedAnswer> answer_;
    std::vector<AskedAnswer> history_;
    bool isSearching_ = false;
    std::uint64_t generation_ = 0;
    // A question waiting for the library's read; its diary is copied when asked.
    std::shared_ptr<SearchInput> awaitingLibrary_;
    std::vector<AskEvidence> evidence_;
    int evidenceBuilds_ = 0;
    std::shared_ptr<const DiaryCopy> diary_;
    std::shared_ptr<const LibraryCopy> library_;
    std::shared_ptr<const std::vector<ActivitySession>> sessions_;
    // The annotations the session copy was taken for.
    std::set<std::string> sessionAnnotationKeys_;
    // The diary changed since the library was last refreshed from it.
    bool libraryBehindDiary_ = true;
    int diaryCopies_ = 0, libraryCopies_ = 0, sessionCopies_ = 0;
    std::vector<AskEvidence> aiEvidence_;
    std::string aiEvidenceQuery_;
};

}  // namespace ZurevEdaveMac
