#include "app/Views/Ask/AskPageModel.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/LocationSourceStore.h"
#include "app/Library/MemoryLibraryStore.h"
#include "app/Library/MemorySearchEngine.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Support/UserFacingError.h"
#include "app/Analysis/EvidenceReference.h"
#include "app/Support/BackgroundWork.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

namespace Text = ZurevEdavePlatform::Text;
using ZurevEdavePlatform::Date;

namespace {

MemoryAnswer runEngine(const AskPageModel::SearchInput &in) {
    const AskPageModel::DiaryCopy &diary = *in.diary;
    const AskPageModel::LibraryCopy &library = *in.library;
    return MemorySearchEngine::search(in.question, diary.entries, diary.captures, library.memories, library.reflections,
                                      library.sourceEpisodes, diary.annotations, *in.sessions, in.referenceDate,
                                      diary.dailyGoals, in.now);
}

std::string trimmedText(const QString &text) {
    return Text::trimmed(text.toStdString());
}

}  // namespace

AskPageModel::AskPageModel(Stores stores, Date selectedDate, QString query, QObject *parent)
    : QObject(parent), stores_(std::move(stores)), selectedDate_(selectedDate), query_(std::move(query)) {
    if (!stores_.search) stores_.search = runEngine;
    if (stores_.store != nullptr) {
        connect(stores_.store, &ZazarStore::localStateChanged, this, &AskPageModel::changed);
        // Notes, letters and annotations live in the local state, entries in
        // the data: either change makes the copy old and the library behind.
        for (auto signal : {&ZazarStore::dataChanged, &ZazarStore::localStateChanged})
            connect(stores_.store, signal, this, [this] {
                diary_.reset();
                // The sessions taken are those of the annotations.
                if (sessions_ && annotationKeys() != sessionAnnotationKeys_) sessions_.reset();
                libraryBehindDiary_ = true;
            });
    }
    if (stores_.activity != nullptr)
        connect(stores_.activity, &ActivityStore::changed, this, [this] { sessions_.reset(); });
    if (stores_.ai != nullptr) connect(stores_.ai, &AIAssistantStore::changed, this, &AskPageModel::changed);
    if (stores_.location != nullptr)
        connect(stores_.location, &LocationSourceStore::changed, this, &AskPageModel::changed);
    if (stores_.library != nullptr) {
        for (auto signal : {&MemoryLibraryStore::durableMemoriesChanged, &MemoryLibraryStore::savedReflectionsChanged,
                            &MemoryLibraryStore::sourceEpisodesChanged})
            connect(stores_.library, signal, this, [this] { library_.reset(); });
        connect(stores_.library, &MemoryLibraryStore::refreshingChanged, this, &AskPageModel::searchWhenLibraryRead);
        connect(stores_.library, &MemoryLibraryStore::sourceEpisodesChanged, this, [this] {
            // Only the memory rows carry episodes.
            if (answer_ && !answer_->memory.memories.empty()) {
                buildEvidence();
                Q_EMIT changed();
            }
        });
    }
}

AskPageModel::~AskPageModel() = default;

Date AskPageModel::now() const {
    return stores_.clock ? stores_.clock() : Date::now();
}

void AskPageModel::setQuery(const QString &query) {
    if (query == query_) return;
    query_ = query;
    Q_EMIT queryChanged(query_);
    Q_EMIT changed();
}

bool AskPageModel::canRun() const {
    return !isSearching_ && !trimmedText(query_).empty();
}

void AskPageModel::ask(const QString &question) {
    setQuery(question);
    run();
}

std::shared_ptr<const AskPageModel::DiaryCopy> AskPageModel::diaryCopy() {
    if (diary_) return diary_;
    const ZazarStore &store = *stores_.store;
    auto copy = std::make_shared<DiaryCopy>();
    copy->entries = store.entries();
    for (const auto &[day, notes] : store.quickCaptures())
        copy->captures.insert(copy->captures.end(), notes.begin(), notes.end());
    copy->annotations = store.timelineAnnotations();
    copy->dailyGoals = store.dailyGoals();
    ++diaryCopies_;
    diary_ = std::move(copy);
    return diary_;
}

std::shared_ptr<const AskPageModel::LibraryCopy> AskPageModel::libraryCopy() {
    if (library_) return library_;
    auto copy = std::make_shared<LibraryCopy>();
    if (stores_.library != nullptr) {
        copy->memories = stores_.library->durableMemories();
        copy->reflections = stores_.library->savedReflections();
        copy->sourceEpisodes = stores_.library->sourceEpisodes();
    }
    ++libraryCopies_;
    library_ = std::move(copy);
    return library_;
}

std::set<std::string> AskPageModel::annotationKeys() const {
    std::set<std::string> keys;
    if (stores_.store != nullptr)
        for (const auto &[key, annotation] : stores_.store->timelineAnnotations()) keys.insert(key);
    return keys;
}

std::shared_ptr<const std::vector<ActivitySession>> AskPageModel::sessionCopy() {
    if (sessions_) return sessions_;
    // The search reads a session only for its annotation: only the annotated
    // sessions are copied, found by their start's whole second first.
    std::vector<ActivitySession> annotated;
    sessionAnnotationKeys_ = annotationKeys();
    if (stores_.activity != nullptr && !sessionAnnotationKeys_.empty()) {
        std::set<std::int64_t> seconds;
        for (const std::string &key : sessionAnnotationKeys_) {
            const std::size_t bar = key.find('|');
            std::int64_t value = 0;
            if (bar != std::string::npos && std::from_chars(key.data(), key.data() + bar, value).ptr == key.data() + bar)
                seconds.insert(value);
        }
        for (const ActivitySession &session : stores_.activity->sessions()) {
            const double start = std::trunc(session.start.unixSeconds());
            if (!std::isfinite(start) || std::fabs(start) > 9.0e18) continue;
            if (!seconds.contains(static_cast<std::int64_t>(start))) continue;
            if (const std::optional<std::string> key = TimelineAnnotation::key(session);
                key && sessionAnnotationKeys_.contains(*key))
                annotated.push_back(session);
        }
    }
    sessions_ = std::make_shared<const std::vector<ActivitySession>>(std::move(annotated));
    ++sessionCopies_;
    return sessions_;
}

bool AskPageModel::prepareNext() {
    if (stores_.store == nullptr) return false;
    if (stores_.library != nullptr && libraryBehindDiary_) {
        const ZazarStore &store = *stores_.store;
        stores_.library->refreshInBackground(store);
        libraryBehindDiary_ = false;
    } else if (!diary_) {
        diaryCopy();
    } else if (!library_ && !(stores_.library != nullptr && stores_.library->isRefreshing())) {
        // A library still being read is copied once it has arrived.
        libraryCopy();
    } else if (!sessions_) {
        sessionCopy();
    } else {
        return false;
    }
    return true;
}

void AskPageModel::run() {
    const std::string question = trimmedText(query_);
    if (question.empty() || stores_.store == nullptr) return;
    ZazarStore &store = *stores_.store;
    // The library is compared with the diary only when the diary changed;
    // otherwise it looks only for new facts. Either is read on a worker.
    if (stores_.library != nullptr) {
        if (libraryBehindDiary_)
            stores_.library->refreshInBackground(store);
        else
            stores_.library->refreshFactsInBackground();
        libraryBehindDiary_ = false;
    }

    auto input = std::make_shared<SearchInput>();
    input->question = question;
    input->diary = diaryCopy();
    input->sessions = sessionCopy();
    input->referenceDate = selectedDate_;
    input->now = now();

    isSearching_ = true;
    ++generation_;
    awaitingLibrary_ = std::move(input);
    searchWhenLibraryRead();
    Q_EMIT changed();
}

void AskPageModel::searchWhenLibraryRead() {
    // Never an older library: the read asked for with the question (or one
    // asked after it) has to have arrived, and a store found locked is read
    // again first.
    if (!awaitingLibrary_ || (stores_.library != nullptr && stores_.library->isRefreshing())) return;
    const std::shared_ptr<SearchInput> input = std::move(awaitingLibrary_);
    input->library = libraryCopy();
    const std::uint64_t generation = generation_;
    QPointer<AskPageModel> self(this);
    startInBackground([self, generation, input, search = stores_.search] {
        std::optional<MemoryAnswer> result;
        std::vector<AskEvidence> evidence;
        try {
            result = search(*input);
            // The answer's evidence rows come from the same copies, here too:
            // dating hundreds of notes would hold up the answer's frame.
            evidence = AskFigures::evidenceItems(AskFigures::answerCandidates(*result), input->library->sourceEpisodes);
        } catch (...) {
            // A failed search ends the searching state without an answer.
            result.reset();
        }
        // Posted to the application object, which outlives every page.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, input, result = std::move(result), evidence = std::move(evidence)]() mutable {
                if (self)
                    self->deliver(
                        generation, std::move(result), std::move(evidence), input->library, input->question,
                        std::shared_ptr<const std::vector<QuickCapture>>(input->diary, &input->diary->captures));
            },
            Qt::QueuedConnection);
    });
}

void AskPageModel::deliver(std::uint64_t generation, std::optional<MemoryAnswer> result,
                           std::vector<AskEvidence> evidence, std::shared_ptr<const LibraryCopy> searched,
                           std::string question, std::shared_ptr<const std::vector<QuickCapture>> captures) {
    if (generation != generation_) return;
    isSearching_ = false;
    if (result) {
        answer_ = AskedAnswer{ZurevEdavePlatform::Uuid::random().uuidString(), question, std::move(*result),
                              std::move(captures)};
        std::erase_if(history_, [&](const AskedAnswer &asked) { return asked.query == question; });
        history_.push_back(*answer_);
        while (history_.size() > historyLimit) history_.erase(history_.begin());
        // The rows the search made hold the source episodes of the library's
        // copy it read; when the library changed since, they are made again.
        if (library_ && library_ == searched) {
            ++evidenceBuilds_;
            evidence_ = std::move(evidence);
        } else {
            buildEvidence();
        }
    }
    Q_EMIT changed();
}

void AskPageModel::buildEvidence() {
    ++evidenceBuilds_;
    static const AskFigures::SourceEpisodes none;
    evidence_ = answer_ ? AskFigures::evidenceItems(AskFigures::answerCandidates(answer_->memory),
                                                    stores_.library ? stores_.library->sourceEpisodes() : none)
                        : std::vector<AskEvidence>{};
}

void AskPageModel::setSelectedDate(Date date) {
    if (date == selectedDate_) return;
    selectedDate_ = date;
    ++generation_;
    awaitingLibrary_.reset();
    answer_.reset();
    evidence_.clear();
    aiEvidence_.clear();
    aiEvidenceQuery_.clear();
    isSearching_ = false;
    Q_EMIT changed();
}

void AskPageModel::resetAnswer() {
    answer_.reset();
    evidence_.clear();
    setQuery(QString());
    Q_EMIT changed();
}

std::vector<std::string> AskPageModel::recentQuestions() const {
    std::vector<std::string> recent;
    for (auto it = history_.rbegin(); it != history_.rend() && recent.size() < recentLimit; ++it)
        recent.push_back(it->query);
    return recent;
}

bool AskPageModel::isPlaceQuestion() const {
    return answer_ && AskQuestionIntent::asksAboutKnownPlace(answer_->query);
}

bool AskPageModel::hasLocationData() const {
    return stores_.location != nullptr &&
           (stores_.location->isConnected() || stores_.location->latestLocation().has_value());
}

const std::vector<SavedQuery> &AskPageModel::savedQueries() const {
    static const std::vector<SavedQuery> none;
    return stores_.store != nullptr ? stores_.store->savedQueries() : none;
}

bool AskPageModel::isSaved(const std::string &question) const {
    const auto &saved = savedQueries();
    return std::any_of(saved.begin(), saved.end(), [&](const SavedQuery &q) { return q.query == question; });
}

void AskPageModel::saveQuery(const std::string &text) {
    const std::string question = Text::trimmed(text);
    if (question.empty() || stores_.store == nullptr || isSaved(question)) return;
    SavedQuery saved;
    saved.id = ZurevEdavePlatform::Uuid::random();
    saved.name = AskFigures::savedQueryName(question);
    saved.query = question;
    saved.days = 30;
    saved.createdAt = saved.updatedAt = now();
    try {
        stores_.store->saveSavedQuery(saved);
    } catch (const std::exception &error) {
        if (stores_.feedback != nullptr)
            stores_.feedback->show(QString::fromStdString("保存查询失败：" + UserFacingError::message(error)),
                                   FeedbackKind::error);
    }
}

bool AskPageModel::hasVerifiedConnection() const {
    return stores_.ai != nullptr && stores_.ai->hasVerifiedConnection();
}

bool AskPageModel::isModelAnswerRunning() const {
    if (stores_.ai == nullptr) return false;
    const std::optional<AITaskState> state = stores_.ai->state(AITask::memorySearch);
    return state && state->isLoading;
}

void AskPageModel::requestModelAnswer() {
    // One model request at a time, whichever question it was for.
    if (!answer_ || stores_.ai == nullptr || isModelAnswerRunning()) return;
    static const AskFigures::SourceEpisodes none;
    const AskFigures::SourceEpisodes &episodes = stores_.library ? stores_.library->sourceEpisodes() : none;
    AskFigures::CandidateSet candidates = AskFigures::modelCandidates(answer_->memory);
    aiEvidence_ = AskFigures::evidenceItems(candidates, episodes);
    aiEvidenceQuery_ = answer_->query;
    Q_EMIT changed();
    stores_.ai->searchMemory(answer_->query, std::move(candidates), episodes);
}

bool AskPageModel::showsModelAnswer() const {
    if (!answer_ || answer_->query != aiEvidenceQuery_ || stores_.ai == nullptr) return false;
    const std::optional<AITaskState> state = stores_.ai->state(AITask::memorySearch);
    return state && state->answer.has_value();
}

std::string AskPageModel::modelAnswerText() const {
    const std::optional<AITaskState> state = stores_.ai ? stores_.ai->state(AITask::memorySearch) : std::nullopt;
    return state && state->answer ? EvidenceReference::plainAnswer(*state->answer) : std::string();
}

bool AskPageModel::modelAnswerHasEvidence() const {
    if (aiEvidence_.empty()) return false;
    const std::optional<AITaskState> state = stores_.ai ? stores_.ai->state(AITask::memorySearch) : std::nullopt;
    return state && state->answer && !EvidenceReference::checkedReferences(*state->answer).empty();
}

}  // namespace ZurevEdaveMac
