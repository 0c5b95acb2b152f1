#include "app/Presentation/ReviewPageModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <set>
#include <system_error>

#include "app/AI/AIPromptContext.h"
#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Library/MemoryLibraryStore.h"
#include "app/Library/MonthlyLetterWriting.h"
#include "app/Presentation/CoalescedRefresh.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Presentation/ReviewStoredReads.h"
#include "app/Support/UserFacingError.h"
#include "app/Support/BackgroundWork.h"
#include "platform/Notifier.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;

namespace {

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

// The notes a period's preview may count: those made within two days of it.
// The preview keeps those of its days itself; the margin covers any zone the
// day keys are written in, and the rest of the history is not copied.
std::vector<QuickCapture> notesAround(const ZazarStore &store, const ReviewPeriod &period) {
    const Date from = period.start.addingSeconds(-2 * 86400);
    const Date to = period.sessionsEnd().addingSeconds(2 * 86400);
    std::vector<QuickCapture> notes;
    for (const auto &[day, list] : store.quickCaptures())
        for (const QuickCapture &note : list)
            if (!(note.createdAt < from) && note.createdAt < to) notes.push_back(note);
    return notes;
}

std::string joinedKey(std::initializer_list<std::string> parts) {
    std::string key;
    for (const std::string &part : parts) {
        key += part;
        key += '\x1f';
    }
    return key;
}

}  // namespace

ReviewPageModel::ReviewPageModel(Stores stores, Date selectedDate, QObject *parent)
    : QObject(parent),
      stores_(std::move(stores)),
      selectedDate_(selectedDate),
      keeper_(DayFigureKeeper::of(stores_.activity, stores_.store)) {
    absorb_ = new CoalescedRefresh([this] { absorbStoreChanges(); }, this);
    dayUpdates_ = new CoalescedRefresh([this] { updateDays(); }, this);
    previewUpdates_ = new CoalescedRefresh([this] { updatePreview(); }, this);
    storedReads_ = new ReviewStoredReads(stores_.ai, this);
    storedUpdates_ = new CoalescedRefresh([this] { updateStored(); }, this);
    connect(storedReads_, &ReviewStoredReads::delivered, this, &ReviewPageModel::storedDelivered);
    draftTimer_ = new QTimer(this);
    draftTimer_->setSingleShot(true);
    draftTimer_->setInterval(draftDelayMilliseconds);
    connect(draftTimer_, &QTimer::timeout, this, [this] {
        // A newer edit or another month makes the pending text obsolete.
        if (!editingLetter_ || editingLetter_->month != pendingDraftMonth_ || editingLetter_->body != pendingDraftBody_)
            return;
        writeDraft(pendingDraftBody_, pendingDraftMonth_);
    });
    period_ = ReviewPeriod::make(selectedDate_, 7, now(), calendar());
    periodCell_ = std::make_shared<PeriodCell>(PeriodCell{period_.startKey, false});
    lastCaptures_ = stores_.store->quickCaptures();

    connect(stores_.store, &ZazarStore::dataChanged, this, [this] {
        ++diaryRevision_;
        absorb_->request();
    });
    connect(stores_.store, &ZazarStore::localStateChanged, this, [this] { absorb_->request(); });
    connect(stores_.store, &ZazarStore::stateWriteFailed, this,
            [this](const QString &message) { letterWriteFailed(message.toStdString()); });
    connect(stores_.activity, &ActivityStore::changed, this, [this] {
        requestDays();
        absorb_->request();
    });
    connect(stores_.ai, &AIAssistantStore::changed, this, [this] { absorb_->request(); });
    auto &notifier = ZurevEdavePlatform::Notifier::instance();
    const auto analysisChanged = [this] {
        ++analysisRevision_;
        // What the page read of the stored readings is read again.
        if (!storedAsked_.empty()) requestStored();
        absorb_->request();
    };
    connect(&notifier, &ZurevEdavePlatform::Notifier::analysisRunDidChange, this, analysisChanged);
    connect(&notifier, &ZurevEdavePlatform::Notifier::canonicalSyncDidChange, this, [this, analysisChanged] {
        // A sync may bring other devices' sessions of any day.
        requestDays();
        analysisChanged();
    });
    connect(keeper_.get(), &DayFigureKeeper::delivered, this, &ReviewPageModel::daysDelivered);
    requestDays();
    previewUpdates_->request();
}

ReviewPageModel::~ReviewPageModel() {
    keeper_->forget(this);
}

Date ReviewPageModel::now() const {
    return stores_.clock ? stores_.clock() : Date::now();
}

Calendar ReviewPageModel::calendar() const {
    return stores_.calendar ? stores_.calendar() : Calendar::current();
}

// MARK: Period

void ReviewPageModel::setSelectedDate(Date date) {
    selectedDate_ = date;
    applyPeriod(ReviewPeriod::make(date, period_.dayRange, now(), calendar()));
}

void ReviewPageModel::setDayRange(int days) {
    applyPeriod(ReviewPeriod::make(selectedDate_, days, now(), calendar()));
}

void ReviewPageModel::refreshPeriod() {
    applyPeriod(ReviewPeriod::make(selectedDate_, period_.dayRange, now(), calendar()));
}

void ReviewPageModel::applyPeriod(ReviewPeriod next) {
    if (next == period_) return;
    const ReviewPeriod previous = period_;
    period_ = std::move(next);
    periodCell_->startKey = period_.startKey;
    // Another month's headline or another period's references are not shown meanwhile.
    if (period_.monthKey != previous.monthKey) latestWeeklySummary_.reset();
    if (period_.startKey != previous.startKey || period_.endKey != previous.endKey) references_.clear();
    requestDays();
    previewUpdates_->request();
    if (appeared_ && period_.end != previous.end) loadMonthlyLetter();
    if (period_.start != previous.start) {
        // A fresh reading of the old period goes; an archived one is
        // counted by its range key and restored over.
        isWeeklyRestoreAttempted_ = false;
        restoreWanted_ = false;
        stores_.ai->discardTransientAnswer(AITask::analysisWeekly);
        if (appeared_) restoreWeeklyIfNeeded();
    }
    Q_EMIT changed();
}

// MARK: Shown and left

void ReviewPageModel::appear() {
    appeared_ = true;
    loadMonthlyLetter();
    restoreWeeklyIfNeeded();
    Q_EMIT changed();
}

void ReviewPageModel::disappear() {
    flushLetterDraftIfNeeded();
}

// MARK: Store changes

bool ReviewPageModel::hasPendingStoreChanges() const {
    return absorb_->isPending();
}

void ReviewPageModel::absorbStoreChanges() {
    if (stores_.store->quickCaptures() != lastCaptures_) {
        lastCaptures_ = stores_.store->quickCaptures();
        ++capturesRevision_;
    }
    updatePreview();
    syncStoredLetter();
    if (appeared_) {
        const std::optional<AITaskState> raw = stores_.ai->state(AITask::analysisWeekly);
        const bool stale = raw && raw->isArchived && raw->archivedRangeKey != period_.weeklyRangeKey();
        // A run that ended under another period is dropped: restore again.
        if (stale || periodCell_->lateRunEnded) {
            periodCell_->lateRunEnded = false;
            isWeeklyRestoreAttempted_ = false;
            restoreWeeklyIfNeeded();
        }
    }
    Q_EMIT changed();
}

// MARK: Local review

std::string ReviewPageModel::periodKey() const {
    return joinedKey({period_.startKey, period_.endKey, std::to_string(period_.dayRange)});
}

const LocalReview &ReviewPageModel::review() {
    const std::string period = periodKey();
    const bool current = sessionFigures_.periodKey == period;
    // Until the days of another period are added up, the review shown stays.
    if (!current && reviewBuilds_ > 0 && reviewKey_.rfind(period, 0) != 0) return review_;
    const std::string key =
        period + joinedKey({std::to_string(diaryRevision_), std::to_string(capturesRevision_),
                            current ? std::to_string(sessionFiguresGeneration_) : std::string("-")});
    if (key != reviewKey_) {
        // The diary's part here, the sessions' part from the days.
        review_ = LocalReview::make(period_.start, period_.end, stores_.store->entries(), {},
                                    stores_.store->quickCaptures(), calendar());
        if (current) {
            for (LocalReview::Day &day : review_.days) {
                const auto found = sessionFigures_.durations.find(day.id);
                if (found == sessionFigures_.durations.end()) continue;
                day.duration = found->second;
                review_.duration += day.duration;
            }
            review_.categories = sessionFigures_.categories;
        }
        reviewKey_ = key;
        ++reviewBuilds_;
    }
    return review_;
}

const std::optional<std::string> &ReviewPageModel::switchSentence() {
    const std::string period = periodKey();
    if (sessionFigures_.periodKey != period) return switchSentence_;
    const std::string key = period + std::to_string(sessionFiguresGeneration_);
    if (key != switchKey_) {
        const std::optional<ReviewFigures::SwitchDay> &day = sessionFigures_.switching;
        switchSentence_ = day ? std::optional<std::string>(
                                    ReviewFigures::switchSentence(*day, period_.dayRange, calendar()))
                              : std::nullopt;
        switchKey_ = key;
        ++switchBuilds_;
    }
    return switchSentence_;
}

// MARK: Day figures

bool ReviewPageModel::isComputing() const {
    return dayUpdates_->isPending() || waiting_ || previewUpdates_->isPending() || previewInFlight_ ||
           storedUpdates_->isPending() || storedReads_->isReading();
}

void ReviewPageModel::requestDays() {
    daysAsOf_ = now();
    dayUpdates_->request();
}

std::string ReviewPageModel::monthDaysKey(const Calendar &days) const {
    return joinedKey({period_.monthKey, days.dayKey(now()), days.timeZoneIdentifier()});
}

void ReviewPageModel::updateDays() {
    const Calendar days = calendar();
    const std::string listKey = periodKey() + days.timeZoneIdentifier();
    if (listKey != dayListKey_) {
        dayListKey_ = listKey;
        periodDays_.clear();
        // The days as the review counts them.
        const DayKeyFormatter formatter = ZazarEntry::dateFormatter();
        for (Date day = days.startOfDay(period_.start); day <= days.startOfDay(period_.end);) {
            periodDays_.emplace_back(formatter.string(day), day);
            const std::optional<Date> next = days.dateByAdding(ZurevEdavePlatform::CalendarComponent::day, 1, day);
            if (!next || !(*next > day)) break;
            day = *next;
        }
        monthDaysListKey_.clear();
    }
    if (const std::string monthKey = monthDaysKey(days); monthKey != monthDaysListKey_) {
        monthDaysListKey_ = monthKey;
        monthDays_.clear();
        letterOnlyDays_.clear();
        std::set<std::string_view> inPeriod;
        for (const auto &[key, date] : periodDays_) inPeriod.insert(key);
        const DayKeyFormatter formatter = ZazarEntry::dateFormatter();
        for (const Date day : MonthlyLetterWriting::liveDays(period_.end, now(), days)) {
            monthDays_.emplace_back(formatter.string(day), day);
            if (!inPeriod.contains(monthDays_.back().first)) letterOnlyDays_.push_back(monthDays_.back());
        }
    }
    std::vector<DayFigureKeeper::Want> wants;
    wants.reserve(periodDays_.size() + letterOnlyDays_.size());
    for (const auto &[key, date] : periodDays_) wants.push_back({key, date, DayFigureKeeper::reviewPart});
    for (const auto &[key, date] : letterOnlyDays_) wants.push_back({key, date, DayFigureKeeper::livePart});
    waiting_ = !keeper_->ask(this, std::move(wants), daysAsOf_, days);
    daysDelivered();
}

void ReviewPageModel::daysDelivered() {
    daysGeneration_ = keeper_->changes(this, DayFigureKeeper::reviewPart);
    liveDaysGeneration_ = daysGeneration_ + keeper_->changes(this, DayFigureKeeper::livePart);
    if (!keeper_->isReady(this)) return;
    waiting_ = false;
    addUpDays();
}

void ReviewPageModel::addUpMonth() {
    const std::string key = monthDaysListKey_ + std::to_string(liveDaysGeneration_);
    if (key == addedUpMonthKey_) return;
    addedUpMonthKey_ = key;
    MonthlyLetterWriting::LiveTime live;
    bool first = true;
    for (const auto &[dayKey, date] : monthDays_) {
        live.add(keeper_->day(this, dayKey).review.live, first);
        first = false;
    }
    if (liveTimeKey_ == monthDaysListKey_ && live == liveTime_) return;
    liveTimeKey_ = monthDaysListKey_;
    liveTimeMonth_ = joinedKey({period_.monthKey, calendar().timeZoneIdentifier()});
    liveTime_ = live;
    ++liveTimeGeneration_;
    // A clean editor showing the composed letter takes the new one.
    followComposedLetter();
    Q_EMIT changed();
}

void ReviewPageModel::addUpDays() {
    addUpMonth();
    const std::string key = dayListKey_ + std::to_string(daysGeneration_);
    if (key == addedUpKey_) return;
    addedUpKey_ = key;
    SessionFigures figures;
    figures.periodKey = periodKey();
    // Categories in order of first appearance, so the sort below is stable.
    std::map<std::string, std::size_t> index;
    bool first = true;
    for (const auto &[dayKey, date] : periodDays_) {
        const ReviewDayFigures &day = keeper_->day(this, dayKey).review;
        figures.durations[dayKey] = day.duration;
        for (const UsageTotal &category : day.categories) {
            auto [found, inserted] = index.try_emplace(category.name, figures.categories.size());
            if (inserted) figures.categories.push_back({category.name, 0});
            figures.categories[found->second].duration += category.duration;
        }
        figures.sessionCount += day.sessionCount;
        figures.titleCount += day.titleCount;
        figures.titleCharacters += day.titleCharacters;
        // What reaches into the first day from before counts under it.
        const bool carried = first && day.carriedCount > 0;
        if (carried) {
            figures.sessionCount += day.carriedCount;
            figures.titleCount += day.carriedTitleCount;
            figures.titleCharacters += day.carriedTitleCharacters;
        }
        const std::optional<ReviewFigures::SwitchDay> &switching = carried ? day.switchingAsFirst : day.switching;
        // Of two days with as many fragments the earlier is named.
        if (switching && (!figures.switching || switching->fragments > figures.switching->fragments))
            figures.switching = switching;
        first = false;
    }
    std::stable_sort(figures.categories.begin(), figures.categories.end(),
                     [](const UsageTotal &a, const UsageTotal &b) { return a.duration > b.duration; });
    sessionFigures_ = std::move(figures);
    ++sessionFiguresGeneration_;
    Q_EMIT changed();
}

void ReviewPageModel::writeReviewMarkdown(const std::string &path) {
    const QByteArray bytes = QByteArray::fromStdString(reviewMarkdown());
    QSaveFile file(qs(path));
    // The failing step's errno, for the user's text; EIO when it left none.
    const auto fail = [&] {
        const int code = errno != 0 ? errno : EIO;
        file.cancelWriting();
        throw std::filesystem::filesystem_error(file.errorString().toStdString(), std::filesystem::path(path),
                                                std::error_code(code, std::generic_category()));
    };
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) fail();
    if (file.write(bytes) != bytes.size()) fail();
    errno = 0;
    if (!file.commit()) fail();
}

bool ReviewPageModel::exportReview(const std::string &path) {
    try {
        writeReviewMarkdown(path);
    } catch (const std::exception &error) {
        if (stores_.feedback != nullptr)
            stores_.feedback->show(qs("导出失败：" + UserFacingError::message(error)), FeedbackKind::error);
        return false;
    }
    if (stores_.feedback != nullptr) stores_.feedback->show(QStringLiteral("已导出回顾 Markdown"), FeedbackKind::success);
    return true;
}

// MARK: Monthly letter

const std::optional<std::string> &ReviewPageModel::latestWeeklySummary() {
    requestStored();
    return latestWeeklySummary_;
}

const MonthlyLetter &ReviewPageModel::baseLetter() {
    const std::optional<std::string> &summary = latestWeeklySummary();
    const Calendar current = calendar();
    const Date moment = now();
    // The month's live time as its days last added up (none until they
    // have); a day passed since asks for them again.
    const bool live = liveTimeMonth_ == joinedKey({period_.monthKey, current.timeZoneIdentifier()});
    if (liveTimeKey_ != monthDaysKey(current)) dayUpdates_->request();
    const std::string key =
        joinedKey({period_.monthKey, current.dayKey(moment), std::to_string(diaryRevision_),
                   std::to_string(capturesRevision_), live ? std::to_string(liveTimeGeneration_) : std::string("-"),
                   summary.value_or(std::string("\x1e"))});
    if (key == baseLetterKey_) return baseLetter_;
    baseLetterKey_ = key;
    ++baseLetterBuilds_;
    std::optional<MonthlyLetter> made =
        MonthlyLetterWriting::makeWithLiveTime(period_.end, stores_.store->entries(), stores_.store->quickCaptures(),
                                               live ? liveTime_ : MonthlyLetterWriting::LiveTime{}, moment, current,
                                               summary);
    if (made) {
        baseLetter_ = std::move(*made);
    } else {
        baseLetter_ = MonthlyLetter{};
        baseLetter_.month = period_.monthKey;
        baseLetter_.title = period_.monthKey + " · 写给自己的沃岚信";
        baseLetter_.createdAt = moment;
        baseLetter_.updatedAt = moment;
    }
    return baseLetter_;
}

MonthlyLetter ReviewPageModel::activeLetter() {
    const std::string &month = period_.monthKey;
    if (editingLetter_ && editingLetter_->month == month) return *editingLetter_;
    if (const std::optional<std::string> draft = stores_.store->letterDraft(month)) {
        MonthlyLetter letter = baseLetter();
        letter.body = *draft;
        return letter;
    }
    const auto &saved = stores_.store->monthlyLetters();
    if (const auto found = saved.find(month); found != saved.end()) return found->second;
    return baseLetter();
}

void ReviewPageModel::loadMonthlyLetter() {
    // Unsaved text of the month shown so far becomes that month's draft.
    flushLetterDraftIfNeeded();
    const std::string &month = period_.monthKey;
    const auto &saved = stores_.store->monthlyLetters();
    const auto found = saved.find(month);
    MonthlyLetter letter = found != saved.end() ? found->second : baseLetter();
    const std::optional<std::string> draft = stores_.store->letterDraft(month);
    if (draft) letter.body = *draft;
    editingLetter_ = letter;
    loadedLetterBody_ = letter.body;
    composedShown_ = found == saved.end() && !draft ? std::optional<std::string>(letter.body) : std::nullopt;
    letterMessage_.reset();
    messageIsDraftFailure_ = false;
    observedDraftMonth_ = month;
    observedDraft_ = draft;
    observedLetter_ = savedLetter(month);
    letterChangedElsewhere_ = false;
    Q_EMIT changed();
}

std::optional<MonthlyLetter> ReviewPageModel::savedLetter(const std::string &month) const {
    const auto &saved = stores_.store->monthlyLetters();
    if (const auto found = saved.find(month); found != saved.end()) return found->second;
    return std::nullopt;
}

bool ReviewPageModel::hasPendingDraftSave() const {
    return draftTimer_->isActive();
}

void ReviewPageModel::editLetterBody(const std::string &text) {
    if (!editingLetter_) return;
    editingLetter_->body = text;
    if (loadedLetterBody_ == text) return;
    scheduleLetterDraftSave(text, editingLetter_->month);
}

void ReviewPageModel::scheduleLetterDraftSave(const std::string &body, const std::string &month) {
    pendingDraftBody_ = body;
    pendingDraftMonth_ = month;
    draftTimer_->start();
}

void ReviewPageModel::flushLetterDraftIfNeeded() {
    draftTimer_->stop();
    if (!editingLetter_ || loadedLetterBody_ == editingLetter_->body) return;
    writeDraft(editingLetter_->body, editingLetter_->month);
}

void ReviewPageModel::writeDraft(const std::string &body, const std::string &month) {
    // A blank text removes the month's draft.
    const std::optional<std::string> expected =
        ZurevEdavePlatform::Text::trimmed(body).empty() ? std::nullopt : std::optional<std::string>(body);
    ownDraftWrite_ = OwnWrite{month, expected};
    stores_.store->saveLetterDraft(body, month);
    if (stores_.store->letterDraft(month) == expected) {
        loadedLetterBody_ = body;
        if (messageIsDraftFailure_) {
            letterMessage_.reset();
            messageIsDraftFailure_ = false;
            Q_EMIT changed();
        }
        return;
    }
    // Not written: the text stays unsaved, to be written again on leaving.
    const auto *failed = std::get_if<JournalSaveState::Failed>(&stores_.store->saveState().value);
    letterMessage_ = failed != nullptr ? failed->message : std::string("沃岚信草稿无法加密保存。");
    messageIsDraftFailure_ = true;
    Q_EMIT changed();
}

void ReviewPageModel::letterWriteFailed(const std::string &message) {
    // The store took the draft or the letter and its write failed later: the
    // text is unsaved again, said here and written again on leaving.
    if (!ownDraftWrite_ || !editingLetter_) return;
    loadedLetterBody_.reset();
    letterMessage_ = message;
    messageIsDraftFailure_ = true;
    Q_EMIT changed();
}

void ReviewPageModel::syncStoredLetter() {
    const std::string &month = period_.monthKey;
    const std::optional<std::string> draft = stores_.store->letterDraft(month);
    const std::optional<MonthlyLetter> saved = savedLetter(month);
    const bool sameMonth = month == observedDraftMonth_;
    if (sameMonth && draft == observedDraft_ && saved == observedLetter_) return followComposedLetter();
    // A letter saved here is observed by its save; any other is news.
    const bool letterArrived = sameMonth && saved && saved != observedLetter_;
    observedDraftMonth_ = month;
    observedDraft_ = draft;
    observedLetter_ = saved;
    if (!editingLetter_ || editingLetter_->month != month) return;
    // The editor's own draft write (a removal by a blank text included) is no news.
    const bool ownDraft = ownDraftWrite_ && ownDraftWrite_->month == month && ownDraftWrite_->text == draft;
    if (ownDraft && !letterArrived) return;
    // Typing that was not written yet wins over what the stores hold now.
    const bool clean = loadedLetterBody_ && editingLetter_->body == *loadedLetterBody_;
    if (clean) {
        if (letterArrived) editingLetter_ = *saved;
        const std::string text = draft ? *draft : saved ? saved->body : baseLetter().body;
        editingLetter_->body = text;
        loadedLetterBody_ = text;
        composedShown_ = !draft && !saved ? std::optional<std::string>(text) : std::nullopt;
    }
    if (letterArrived && editingLetter_->body != saved->body) letterChangedElsewhere_ = true;
    if (saved && editingLetter_->body == saved->body) letterChangedElsewhere_ = false;
}

void ReviewPageModel::followComposedLetter() {
    const std::string &month = period_.monthKey;
    if (!editingLetter_ || editingLetter_->month != month || !composedShown_) return;
    // Typed over, or a draft or a saved letter in its place: nothing to follow.
    if (editingLetter_->body != *composedShown_ || stores_.store->letterDraft(month) || savedLetter(month)) return;
    const MonthlyLetter &composed = baseLetter();
    if (composed.body == editingLetter_->body && composed.evidence == editingLetter_->evidence) return;
    const bool favorite = editingLetter_->isFavorite;
    editingLetter_ = composed;
    editingLetter_->isFavorite = favorite;
    loadedLetterBody_ = composed.body;
    composedShown_ = composed.body;
}

std::optional<std::string> ReviewPageModel::letterChangedNotice() const {
    if (!letterChangedElsewhere_) return std::nullopt;
    return std::string(letterChangedText);
}

void ReviewPageModel::takeSavedLetter() {
    const std::string &month = period_.monthKey;
    draftTimer_->stop();
    const std::optional<MonthlyLetter> saved = savedLetter(month);
    editingLetter_ = saved ? *saved : baseLetter();
    loadedLetterBody_ = editingLetter_->body;
    composedShown_ = saved ? std::nullopt : std::optional<std::string>(editingLetter_->body);
    letterChangedElsewhere_ = false;
    if (stores_.store->letterDraft(month)) {
        ownDraftWrite_ = OwnWrite{month, std::nullopt};
        stores_.store->discardLetterDraft(month);
    }
    Q_EMIT changed();
}

void ReviewPageModel::saveLetter() {
    MonthlyLetter letter = editingLetter_ ? *editingLetter_ : activeLetter();
    // Whole seconds, as the stores keep and compare them.
    letter.updatedAt = Date(std::floor(now().secondsSince2001()));
    draftTimer_->stop();
    try {
        stores_.store->saveMonthlyLetter(letter);
    } catch (const std::exception &error) {
        const std::string message = UserFacingError::message(error);
        letterMessage_ = message;
        messageIsDraftFailure_ = false;
        if (stores_.feedback != nullptr) stores_.feedback->show(qs("保存失败：" + message), FeedbackKind::error);
        Q_EMIT changed();
        return;
    }
    editingLetter_ = letter;
    loadedLetterBody_ = letter.body;
    composedShown_.reset();
    letterChangedElsewhere_ = false;
    if (letter.month == observedDraftMonth_) observedLetter_ = savedLetter(letter.month);
    ownDraftWrite_ = OwnWrite{letter.month, std::nullopt};
    stores_.store->discardLetterDraft(letter.month);
    // Read on a worker; the pages show the last library until it arrives.
    if (stores_.library != nullptr)
        stores_.library->refreshInBackground(*stores_.store);
    messageIsDraftFailure_ = false;
    if (const auto *failed = std::get_if<JournalSaveState::Failed>(&stores_.store->saveState().value)) {
        letterMessage_ = failed->message;
        if (stores_.feedback != nullptr) stores_.feedback->show(qs(failed->message), FeedbackKind::error);
    } else {
        letterMessage_ = std::string(savedLetterText);
        if (stores_.feedback != nullptr) stores_.feedback->show(QStringLiteral("已保存沃岚信"), FeedbackKind::success);
    }
    Q_EMIT changed();
}

void ReviewPageModel::toggleFavorite() {
    if (!editingLetter_) return;
    editingLetter_->isFavorite = !editingLetter_->isFavorite;
    Q_EMIT changed();
}

std::string ReviewPageModel::letterMarkdown() {
    return MonthlyLetterWriting::markdown(activeLetter());
}

// MARK: AI reading

std::optional<AITaskState> ReviewPageModel::weeklyState() const {
    std::optional<AITaskState> state = stores_.ai->state(AITask::analysisWeekly);
    if (state && state->isArchived && state->archivedRangeKey != period_.weeklyRangeKey()) return std::nullopt;
    return state;
}

void ReviewPageModel::restoreWeeklyIfNeeded() {
    if (const std::optional<AITaskState> state = weeklyState(); state && state->answer) return;
    if (isWeeklyRestoreAttempted_) return;
    isWeeklyRestoreAttempted_ = true;
    restoreWanted_ = true;
    storedUpdates_->request();
}

bool ReviewPageModel::hasVerifiedConnection() const {
    return stores_.ai->hasVerifiedConnection();
}

bool ReviewPageModel::hasSomethingToRead() {
    // The reading sends the period's diary days and sessions and may cite
    // only them; notes are counted in the preview but never sent, so a period
    // of notes alone would ask about nothing.
    const AIAssistantStore::PayloadPreview &payload = preview();
    return payload.entryCount + payload.sessionCount > 0;
}

void ReviewPageModel::runWeekly() {
    // Asked for before the preview of the present inputs was counted: it is counted now.
    if (const std::string key = diaryPreviewKey(); key != diaryPreviewKey_) {
        diaryPreview_ = AIAssistantStore::preview(stores_.store->entries(), notesAround(*stores_.store, period_), {},
                                                  period_.startKey, period_.endKey, includesTitles());
        diaryPreviewKey_ = key;
    }
    const AIAssistantStore::PayloadPreview &payload = composedPreview(false);
    if (!hasVerifiedConnection() || payload.entryCount + payload.sessionCount == 0) return;
    if (const std::optional<AITaskState> state = stores_.ai->state(AITask::analysisWeekly); state && state->isLoading)
        return;
    const std::string summary = ReviewFigures::sourceSummary(review(), period_.dayRange);
    // What outlives the page: the stores, the run's first day and a cell that
    // says which period the page shows while it exists.
    ZazarStore *store = stores_.store;
    AIAssistantStore *ai = stores_.ai;
    MemoryLibraryStore *library = stores_.library;
    std::weak_ptr<PeriodCell> cell = periodCell_;
    const std::string runStart = period_.startKey;
    ai->runAnalysisWeekly(store->entries(), stores_.activity->sessions(period_.start, period_.sessionsEnd()),
                          period_.startKey, period_.endKey, summary, [store, ai, library, cell, runStart] {
                              if (library != nullptr)
                                  library->refreshInBackground(*store);
                              if (const std::shared_ptr<PeriodCell> shown = cell.lock();
                                  shown && shown->startKey != runStart) {
                                  ai->discardTransientAnswer(AITask::analysisWeekly);
                                  shown->lateRunEnded = true;
                              }
                          });
}

std::string ReviewPageModel::diaryPreviewKey() const {
    return periodKey() + joinedKey({std::to_string(diaryRevision_), std::to_string(capturesRevision_),
                                    includesTitles() ? "t" : "f"});
}

void ReviewPageModel::updatePreview() {
    // The part on the worker asks again when it is back.
    const std::string key = diaryPreviewKey();
    if (previewInFlight_ || key == diaryPreviewAsked_) return;
    diaryPreviewAsked_ = key;
    previewInFlight_ = true;
    // The period's diary days and every note, as the preview scopes them itself.
    std::vector<ZazarEntry> entries =
        AIPromptContext::dateScoped(stores_.store->entries(), period_.startKey, period_.endKey);
    std::vector<QuickCapture> notes = notesAround(*stores_.store, period_);
    QPointer<ReviewPageModel> self(this);
    startInBackground([self, key, entries = std::move(entries), notes = std::move(notes), start = period_.startKey,
                       end = period_.endKey, titles = includesTitles()] {
        AIAssistantStore::PayloadPreview counted = AIAssistantStore::preview(entries, notes, {}, start, end, titles);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, key, counted = std::move(counted)] {
                if (!self) return;
                self->previewInFlight_ = false;
                self->diaryPreviewKey_ = key;
                self->diaryPreview_ = counted;
                self->updatePreview();
                Q_EMIT self->changed();
            },
            Qt::QueuedConnection);
    });
}

const AIAssistantStore::PayloadPreview &ReviewPageModel::preview() {
    return composedPreview(true);
}

const AIAssistantStore::PayloadPreview &ReviewPageModel::composedPreview(bool holdUntilCurrent) {
    if (diaryPreviewKey() != diaryPreviewAsked_) previewUpdates_->request();
    const std::string period = periodKey();
    const bool diaryCurrent = diaryPreviewKey_.rfind(period, 0) == 0;
    const bool sessionsCurrent = sessionFigures_.periodKey == period;
    // Until both parts are of the period, the last preview shows.
    if (holdUntilCurrent && !previewKey_.empty() && !(diaryCurrent && sessionsCurrent)) return preview_;
    const std::string key =
        diaryPreviewKey_ + (sessionsCurrent ? std::to_string(sessionFiguresGeneration_) : std::string("-"));
    if (key == previewKey_) return preview_;
    previewKey_ = key;
    // The diary's part from the worker, the sessions' part from the days.
    preview_ = diaryPreview_;
    if (diaryCurrent && sessionsCurrent) {
        preview_.sessionCount = sessionFigures_.sessionCount;
        if (preview_.includesTitles) {
            preview_.titleCount = sessionFigures_.titleCount;
            preview_.approximateCharacters += sessionFigures_.titleCharacters;
        }
    }
    return preview_;
}

bool ReviewPageModel::includesTitles() const {
    return stores_.ai->includeTitles();
}

void ReviewPageModel::setIncludesTitles(bool include) {
    stores_.ai->setIncludeTitles(include);
}

const std::vector<std::string> &ReviewPageModel::checkedReferences() {
    requestStored();
    return references_;
}

// MARK: Stored readings

int ReviewPageModel::storedReadsCount() const {
    return storedReads_->readCount();
}

std::string ReviewPageModel::storedKey() const {
    return joinedKey({period_.monthKey, calendar().dayKey(now()), period_.startKey, period_.endKey,
                      std::to_string(analysisRevision_)});
}

void ReviewPageModel::requestStored() {
    if (storedKey() != storedAsked_) storedUpdates_->request();
}

void ReviewPageModel::updateStored() {
    ReviewStoredReads::Ask ask;
    ask.key = storedKey();
    // The letter's month up to now.
    const ZurevEdavePlatform::DateInterval month = calendar().monthInterval(period_.end);
    if (month.end > month.start)
        ask.month = ZurevEdavePlatform::DateInterval{month.start, std::min(month.end.addingSeconds(-1), now())};
    ask.startKey = period_.startKey;
    ask.endKey = period_.endKey;
    ask.restore = restoreWanted_;
    storedAsked_ = ask.key;
    storedReads_->ask(std::move(ask));
}

void ReviewPageModel::storedDelivered() {
    const ReviewStoredReads::Read &read = *storedReads_->read();
    // Read for another month, period or state of the stores: asked again.
    if (read.key != storedKey()) return storedUpdates_->request();
    latestWeeklySummary_ = read.summary;
    references_ = read.references;
    if (read.restored && restoreWanted_) {
        restoreWanted_ = false;
        // A run started meanwhile brings its own answer: the restore leaves it.
        stores_.ai->restoreAnalysisResults(*read.restored);
    }
    // A clean editor showing the composed letter takes the new headline.
    followComposedLetter();
    Q_EMIT changed();
}

}  // namespace ZurevEdaveMac
