// Journal writing, monthly letters and letter drafts of the diary store: each
// edit is taken in memory, handed to the write behind the store, published,
// then handed to the hooks.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string_view>

#include "app/Diary/JournalWriting.h"
#include "app/Diary/SnapshotMerge.h"
#include "app/Support/UserFacingError.h"
#include "app/Diary/ZazarStore.h"
#include "app/Storage/ReplicationSizeLimit.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

using ZurevEdaveCore::TavikJournalEntryContent;
using ZurevEdaveCore::TavikMonthlyLetterContent;
using ZurevEdaveCore::TavikMonthlyLetterDraftContent;
using ZurevEdaveCore::TavikSharedStateRecord;
using ZurevEdavePlatform::Date;

namespace {

constexpr int journalRefusalCode = 42;
constexpr int letterRefusalCode = 31;
// A text too long for one replication object.
constexpr int tooLargeToReplicateCode = 46;
constexpr const char *journalRefusalText = "本地日记尚未成功读取，暂时不能保存。";
// A score for a day without written text lives only as the replicated mood
// decision; when that cannot be recorded nothing keeps it.
constexpr int moodNotKeptCode = 47;
constexpr const char *moodNotKeptText = "心情评分尚未写入本机记录，请稍后重试。";
constexpr const char *letterRefusalText = "本地日记尚未成功读取，请重新打开应用并完成解锁后再保存。";
constexpr const char *journalLagText = "日记已保存在本机，但共享状态尚未进入复制队列；下次打开应用时会重试。";
constexpr const char *letterLagText =
    "沃岚信已保存在本机，但沃岚信或草稿状态尚未完整进入复制队列；下次打开应用时会重试。";
constexpr const char *letterTombstoneText =
    "沃岚信已保存，草稿删除已进入复制队列，但本机待处理状态无法清理；下次打开时会重试。";
constexpr const char *draftSaveFailedPrefix = "沃岚信草稿无法加密保存：";
constexpr const char *draftLagText = "草稿已加密保存在本机，但尚未进入跨设备复制队列；下次变更时会重试。";
constexpr const char *draftDeleteFailedPrefix = "草稿无法从本机加密状态中删除：";
constexpr const char *draftDeleteLagText = "草稿已在本机删除，删除状态暂存在本机并会在下次启动时重试复制。";
constexpr const char *draftTombstonePrefix = "草稿删除已进入复制队列，但本机待处理状态无法清理：";

// A snapshot score as a whole number, truncated toward zero; scores that are
// not finite count 0 and huge ones saturate.
std::int64_t truncatedScore(double value) {
    if (!std::isfinite(value)) return 0;
    const double truncated = std::trunc(value);
    if (truncated <= static_cast<double>(std::numeric_limits<std::int64_t>::min()))
        return std::numeric_limits<std::int64_t>::min();
    if (truncated >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(truncated);
}

// The day's metric when the entry has metrics and that value, else its score,
// else 0.
std::int64_t measured(const ZazarEntry &entry, std::optional<double> DayMetrics::*metric) {
    if (entry.metrics && (*entry.metrics).*metric) return truncatedScore(*((*entry.metrics).*metric));
    if (entry.score) return truncatedScore(*entry.score);
    return 0;
}

template <typename Value>
void restore(std::map<std::string, Value> &map, const std::string &key, const std::optional<Value> &remembered) {
    if (remembered)
        map[key] = *remembered;
    else
        map.erase(key);
}

template <typename Value>
std::optional<Value> valueAt(const std::map<std::string, Value> &map, const std::string &key) {
    const auto found = map.find(key);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

}  // namespace

Date ZazarStore::wholeSecondsNow() {
    return Date(std::floor(Date::now().secondsSince2001()));
}

TavikJournalEntryContent ZazarStore::journalContent(const std::string &dayKey,
                                                    const std::optional<EntryOverride> &entryOverride) {
    if (!entryOverride)
        return TavikJournalEntryContent(dayKey, "", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                        std::nullopt, {}, std::nullopt, Date::now());
    const EntryOverride &o = *entryOverride;
    std::optional<std::int64_t> mood;
    if (o.writtenMood)
        mood = o.writtenMood;
    else if (o.preservesMetrics != true)
        mood = o.mood;
    return TavikJournalEntryContent(dayKey, o.overview, mood, o.energy, o.focus, o.output, o.category,
                                    o.tags.value_or(std::vector<std::string>{}), std::nullopt, o.updatedAt);
}

TavikMonthlyLetterContent ZazarStore::letterContent(const MonthlyLetter &letter) {
    return TavikMonthlyLetterContent(letter.month, letter.title, letter.body, letter.evidence, letter.createdAt,
                                     letter.updatedAt, letter.isFavorite);
}

std::optional<TavikSharedStateRecord> ZazarStore::letterDraftRecord(const std::string &monthKey,
                                                                    const std::string &body, Date updatedAt,
                                                                    const std::string &status) {
    return TavikSharedStateRecord::monthlyLetterDraft(TavikMonthlyLetterDraftContent(monthKey, body, updatedAt),
                                                      status);
}

bool ZazarStore::replicateLetterDraftDeletion(
    const std::string &monthKey, Date deletedAt, const std::string &lagText,
    const std::function<std::string(const std::exception &)> &tombstoneFailure) {
    if (onSharedMonthlyLetterDraftChanged) {
        const std::optional<TavikSharedStateRecord> record = letterDraftRecord(monthKey, "", deletedAt, "deleted");
        if (!record || !onSharedMonthlyLetterDraftChanged(*record)) {
            setJournalSaveState({JournalSaveState::Failed{lagText}});
            return false;
        }
    }

    // The tombstone only waits for replication; once handed over it goes.
    std::map<std::string, Date> cleared = letterDraftDeletedAt_;
    cleared.erase(monthKey);
    try {
        StateParts parts;
        parts.letterDraftDeletedAt = cleared;
        persist(parts, tombstoneFailure);
    } catch (const std::exception &error) {
        setJournalSaveState({JournalSaveState::Failed{tombstoneFailure(error)}});
        return false;
    }
    letterDraftDeletedAt_ = std::move(cleared);
    return true;
}

void ZazarStore::setJournalSaveState(JournalSaveState state) {
    saveState_ = std::move(state);
    Q_EMIT saveStateChanged();
}

void ZazarStore::publishJournalData(std::vector<ZazarEntry> entries) {
    if (!data_) return;
    data_->entries = std::move(entries);
    forgetDerivedDays();
    Q_EMIT dataChanged();
}

std::optional<std::string> ZazarStore::journalDayKey(const std::string &overrideKey) {
    // The first match in date order (the earlier of equal dates), found
    // without copying and sorting the diary for each key.
    if (data_) {
        const ZazarEntry *first = nullptr;
        for (const ZazarEntry &entry : data_->entries)
            if (entry.pageID == overrideKey && (first == nullptr || entry.date < first->date)) first = &entry;
        if (first != nullptr) return first->date;
    }
    for (const std::string_view prefix : {std::string_view("local-"), std::string_view("ingested-")})
        if (overrideKey.starts_with(prefix)) return overrideKey.substr(prefix.size());
    return std::nullopt;
}

namespace {

bool earlierDay(const ZazarEntry &a, const ZazarEntry &b) { return a.date < b.date; }

// JournalWriting::merging(entries, {{overrideKey, entryOverride}}) in place,
// on entries kept in day order: a journal save touches the days of its page
// and of its key, found by halving, not the whole diary. The days changed.
std::set<std::string> applyInPlace(std::vector<ZazarEntry> &entries, const std::string &overrideKey,
                                   const EntryOverride &entryOverride, const std::optional<std::string> &keyDay,
                                   const std::set<std::string> &pageDays) {
    const auto before = [](const ZazarEntry &entry, const std::string &day) { return entry.date < day; };
    const auto after = [](const std::string &day, const ZazarEntry &entry) { return day < entry.date; };
    std::set<std::string> candidates = pageDays;
    if (keyDay) candidates.insert(*keyDay);
    std::set<std::string> days;
    bool dayPresent = false;
    for (const std::string &day : candidates) {
        const auto first = std::lower_bound(entries.begin(), entries.end(), day, before);
        const auto last = std::upper_bound(first, entries.end(), day, after);
        // "local-" or "ingested-" + the entry's day is the key exactly when
        // the key's day is the entry's day.
        const bool sameDay = keyDay && day == *keyDay;
        dayPresent = dayPresent || (sameDay && first != last);
        for (auto entry = first; entry != last; ++entry) {
            if (overrideKey != entry->pageID && !sameDay) continue;
            *entry = JournalWriting::applying(entryOverride, *entry);
            days.insert(day);
        }
    }
    if (keyDay && !dayPresent && ZazarEntry::dateFormatter().date(*keyDay)) {
        ZazarEntry entry;
        entry.pageID = overrideKey;
        entry.date = *keyDay;
        // After the day's equals, where a stable sort puts an appended day.
        entries.insert(std::upper_bound(entries.begin(), entries.end(), *keyDay, after),
                       JournalWriting::applying(entryOverride, entry));
        days.insert(*keyDay);
    }
    return days;
}

}  // namespace

void ZazarStore::forgetDerivedDays() {
    entryChanges_.allChanged();
    cachedSortedEntries_.reset();
    cachedEntryIndex_.reset();
    cachedPageDays_.reset();
}

void ZazarStore::apply(const std::string &overrideKey, const EntryOverride &entryOverride) {
    if (!data_) return;
    if (!cachedPageDays_) {
        // Once after the days changed wholesale: merged days are already in
        // day order, other ones (a restore) are put in it as merging would.
        if (!std::is_sorted(data_->entries.begin(), data_->entries.end(), earlierDay))
            std::stable_sort(data_->entries.begin(), data_->entries.end(), earlierDay);
        cachedPageDays_.emplace();
        for (const ZazarEntry &entry : data_->entries) (*cachedPageDays_)[entry.pageID].insert(entry.date);
    }
    std::optional<std::string> keyDay;
    for (const std::string_view prefix : {std::string_view("local-"), std::string_view("ingested-")})
        if (!keyDay && overrideKey.starts_with(prefix)) keyDay = overrideKey.substr(prefix.size());
    std::set<std::string> &pageDays = (*cachedPageDays_)[overrideKey];
    const std::set<std::string> days = applyInPlace(data_->entries, overrideKey, entryOverride, keyDay, pageDays);
    for (const std::string &day : days) entryChanges_.dayChanged(day);
    // The sorted days (the same days in the same order) and their index take
    // the same change instead of being built again from the whole diary.
    if (cachedSortedEntries_) {
        applyInPlace(*cachedSortedEntries_, overrideKey, entryOverride, keyDay, pageDays);
        if (cachedEntryIndex_)
            for (const std::string &day : days) {
                ZazarEntry probe;
                probe.date = day;
                const auto last = std::upper_bound(cachedSortedEntries_->begin(), cachedSortedEntries_->end(),
                                                   probe, earlierDay);
                cachedEntryIndex_->insert_or_assign(day, *std::prev(last));
            }
    } else {
        cachedEntryIndex_.reset();
    }
    // A day made for the key is a day of that page from now on.
    if (keyDay && days.contains(*keyDay)) pageDays.insert(*keyDay);
    Q_EMIT dataChanged();
}

std::optional<TavikSharedStateRecord> ZazarStore::sharedRecord(const std::string &dayKey,
                                                               const std::optional<EntryOverride> &entryOverride) {
    return TavikSharedStateRecord::journalEntry(journalContent(dayKey, entryOverride), "current");
}

bool ZazarStore::persistSharedJournalEntry(const std::string &dayKey,
                                           const std::optional<EntryOverride> &entryOverride) {
    if (!onSharedJournalEntryChanged) return true;
    const std::optional<TavikSharedStateRecord> record = TavikSharedStateRecord::journalEntry(
        journalContent(dayKey, entryOverride), entryOverride ? "current" : "deleted");
    if (!record) return false;
    return onSharedJournalEntryChanged(*record);
}

void ZazarStore::saveWriting(const ZazarEntry &entry, const std::string &text, std::optional<std::int64_t> mood) {
    if (localStateReadFailed_) throw ZazarStoreError(journalRefusalCode, journalRefusalText);

    const EntryOverride *previous = nullptr;
    for (const std::string &key : {entry.pageID, "local-" + entry.date, "ingested-" + entry.date}) {
        if (const auto found = overrides_.find(key); found != overrides_.end()) {
            previous = &found->second;
            break;
        }
    }

    EntryOverride written;
    written.overview = ZurevEdavePlatform::Text::trimmed(text);
    written.mood = measured(entry, &DayMetrics::mood);
    written.energy = measured(entry, &DayMetrics::energy);
    written.focus = measured(entry, &DayMetrics::focus);
    written.output = measured(entry, &DayMetrics::output);
    written.category = entry.category;
    written.tags = entry.tags;
    // Whole seconds: the sealed state keeps no fraction, so the stored
    // override reads back equal to the one handed to replication.
    written.updatedAt = wholeSecondsNow();
    written.preservesMetrics = true;
    written.writtenMood = mood ? mood : (previous ? previous->writtenMood : std::nullopt);
    if (previous && previous->preservesMetrics != true) {
        // A full score edit stays one: its scores are kept, only the mood moves.
        written.energy = previous->energy;
        written.focus = previous->focus;
        written.output = previous->output;
        written.mood = mood ? *mood : previous->mood;
        written.preservesMetrics = false;
    }

    if (const auto record = sharedRecord(entry.date, written))
        if (const auto refusal = ReplicationSizeLimit::refusalForSharedRecord(*record, "日记正文", written.overview)) {
            setJournalSaveState({JournalSaveState::Failed{*refusal}});
            throw ZazarStoreError(tooLargeToReplicateCode, *refusal);
        }

    try {
        requireWritableState();
    } catch (const std::exception &error) {
        setJournalSaveState({JournalSaveState::Failed{UserFacingError::message(error)}});
        throw;
    }
    overrides_.insert_or_assign(entry.pageID, written);
    noteMergeInputsChanged();
    journalDrafts_.erase(entry.date);
    StateWriteBehind::Changes changes;
    changes.entries.emplace(entry.pageID, written);
    changes.journalDrafts.emplace(entry.date, std::nullopt);
    persistChanges(std::move(changes));
    Q_EMIT localStateChanged();
    apply(entry.pageID, written);
    setHasLocalChanges(true);

    const bool journalHandedOver = persistSharedJournalEntry(entry.date, written);
    bool moodHandedOver = true;
    if (mood && onMoodScoreChanged) moodHandedOver = onMoodScoreChanged(entry.date, *mood, written.updatedAt);

    if (journalHandedOver && moodHandedOver)
        setJournalSaveState({JournalSaveState::Saved{Date::now()}});
    else
        setJournalSaveState({JournalSaveState::Failed{journalLagText}});
}

void ZazarStore::saveMood(const ZazarEntry &entry, std::int64_t mood) {
    if (localStateReadFailed_) throw ZazarStoreError(journalRefusalCode, journalRefusalText);
    mood = std::clamp<std::int64_t>(mood, 0, 100);

    std::optional<std::string> previousKey;
    for (const std::string &key : {entry.pageID, "local-" + entry.date, "ingested-" + entry.date}) {
        if (overrides_.contains(key)) {
            previousKey = key;
            break;
        }
    }

    if (!previousKey) {
        // Without a written text the day keeps showing its imported text:
        // the score travels as the replicated mood decision alone, which is
        // what keeps it on this device too.
        const Date updatedAt = wholeSecondsNow();
        if (!onMoodScoreChanged || !onMoodScoreChanged(entry.date, mood, updatedAt)) {
            setJournalSaveState({JournalSaveState::Failed{moodNotKeptText}});
            throw ZazarStoreError(moodNotKeptCode, moodNotKeptText);
        }
        ingestedScores_.insert_or_assign(entry.date, mood);
        noteMergeInputsChanged();
        if (data_)
            publishJournalData(SnapshotMerge::withIngestedDays(data_->entries, {}, {{entry.date, mood}}, {}));
        setJournalSaveState({JournalSaveState::Saved{Date::now()}});
        return;
    }

    EntryOverride written = overrides_.at(*previousKey);
    written.writtenMood = mood;
    // A full score edit stays one: only its mood moves.
    if (written.preservesMetrics != true) written.mood = mood;
    written.updatedAt = wholeSecondsNow();

    try {
        requireWritableState();
    } catch (const std::exception &error) {
        setJournalSaveState({JournalSaveState::Failed{UserFacingError::message(error)}});
        throw;
    }
    overrides_.insert_or_assign(*previousKey, written);
    noteMergeInputsChanged();
    StateWriteBehind::Changes changes;
    changes.entries.emplace(*previousKey, written);
    persistChanges(std::move(changes));
    Q_EMIT localStateChanged();
    apply(*previousKey, written);
    setHasLocalChanges(true);

    const bool journalHandedOver = persistSharedJournalEntry(entry.date, written);
    const bool moodHandedOver = !onMoodScoreChanged || onMoodScoreChanged(entry.date, mood, written.updatedAt);
    if (journalHandedOver && moodHandedOver)
        setJournalSaveState({JournalSaveState::Saved{Date::now()}});
    else
        setJournalSaveState({JournalSaveState::Failed{journalLagText}});
}

void ZazarStore::saveMonthlyLetter(const MonthlyLetter &letter) {
    if (localStateReadFailed_) throw ZazarStoreError(letterRefusalCode, letterRefusalText);
    if (const auto record = TavikSharedStateRecord::monthlyLetter(letterContent(letter)))
        if (const auto refusal = ReplicationSizeLimit::refusalForSharedRecord(
                *record, "沃岚信", letter.title + letter.body + letter.evidence)) {
            setJournalSaveState({JournalSaveState::Failed{*refusal}});
            throw ZazarStoreError(tooLargeToReplicateCode, *refusal);
        }

    const std::string &month = letter.month;
    const Date deletedAt = wholeSecondsNow();
    std::map<std::string, MonthlyLetter> letters = monthlyLetters_;
    letters[month] = letter;
    std::map<std::string, std::string> drafts = letterDrafts_;
    drafts.erase(month);
    std::map<std::string, Date> updated = letterDraftUpdatedAt_;
    updated.erase(month);
    std::map<std::string, Date> deleted = letterDraftDeletedAt_;
    deleted[month] = deletedAt;

    try {
        StateParts parts;
        parts.monthlyLetters = letters;
        parts.letterDrafts = drafts;
        parts.letterDraftUpdatedAt = updated;
        parts.letterDraftDeletedAt = deleted;
        persist(parts);
    } catch (const std::exception &error) {
        setJournalSaveState({JournalSaveState::Failed{UserFacingError::message(error)}});
        throw;
    }

    monthlyLetters_ = std::move(letters);
    letterDrafts_ = std::move(drafts);
    letterDraftUpdatedAt_ = std::move(updated);
    letterDraftDeletedAt_ = std::move(deleted);
    Q_EMIT localStateChanged();
    setHasLocalChanges(true);

    bool letterHandedOver = true;
    if (const std::optional<TavikSharedStateRecord> record =
            TavikSharedStateRecord::monthlyLetter(letterContent(letter));
        record && onSharedMonthlyLetterChanged)
        letterHandedOver = onSharedMonthlyLetterChanged(*record);

    if (!replicateLetterDraftDeletion(month, deletedAt, letterLagText,
                                      [](const std::exception &) { return std::string(letterTombstoneText); }))
        return;
    if (letterHandedOver)
        setJournalSaveState({JournalSaveState::Saved{Date::now()}});
    else
        setJournalSaveState({JournalSaveState::Failed{letterLagText}});
}

void ZazarStore::saveLetterDraft(const std::string &text, const std::string &monthKey) {
    if (ZurevEdavePlatform::Text::trimmed(text).empty()) {
        discardLetterDraft(monthKey);
        return;
    }

    if (const auto record = letterDraftRecord(monthKey, text, wholeSecondsNow(), "current"))
        if (const auto refusal = ReplicationSizeLimit::refusalForSharedRecord(*record, "沃岚信草稿", text)) {
            setJournalSaveState({JournalSaveState::Failed{*refusal}});
            return;
        }

    const std::optional<std::string> previousText = valueAt(letterDrafts_, monthKey);
    const std::optional<Date> previousUpdated = valueAt(letterDraftUpdatedAt_, monthKey);
    const std::optional<Date> previousDeleted = valueAt(letterDraftDeletedAt_, monthKey);
    const Date now = wholeSecondsNow();

    letterDrafts_[monthKey] = text;
    letterDraftUpdatedAt_[monthKey] = now;
    letterDraftDeletedAt_.erase(monthKey);
    Q_EMIT localStateChanged();

    try {
        persistCurrentState(
            failureWith(draftSaveFailedPrefix));
    } catch (const std::exception &error) {
        restore(letterDrafts_, monthKey, previousText);
        restore(letterDraftUpdatedAt_, monthKey, previousUpdated);
        restore(letterDraftDeletedAt_, monthKey, previousDeleted);
        Q_EMIT localStateChanged();
        setJournalSaveState({JournalSaveState::Failed{failureWith(draftSaveFailedPrefix)(error)}});
        return;
    }

    if (onSharedMonthlyLetterDraftChanged) {
        const std::optional<TavikSharedStateRecord> record = letterDraftRecord(monthKey, text, now, "current");
        if (!record || !onSharedMonthlyLetterDraftChanged(*record)) {
            setJournalSaveState({JournalSaveState::Failed{draftLagText}});
            return;
        }
    }
    setJournalSaveState({JournalSaveState::Saved{now}});
}

void ZazarStore::discardLetterDraft(const std::string &monthKey) {
    if (!letterDrafts_.contains(monthKey)) return;

    const std::optional<std::string> previousText = valueAt(letterDrafts_, monthKey);
    const std::optional<Date> previousUpdated = valueAt(letterDraftUpdatedAt_, monthKey);
    const std::optional<Date> previousDeleted = valueAt(letterDraftDeletedAt_, monthKey);
    const Date now = wholeSecondsNow();

    letterDrafts_.erase(monthKey);
    letterDraftUpdatedAt_.erase(monthKey);
    letterDraftDeletedAt_[monthKey] = now;
    Q_EMIT localStateChanged();

    try {
        persistCurrentState(
            failureWith(draftDeleteFailedPrefix));
    } catch (const std::exception &error) {
        restore(letterDrafts_, monthKey, previousText);
        restore(letterDraftUpdatedAt_, monthKey, previousUpdated);
        restore(letterDraftDeletedAt_, monthKey, previousDeleted);
        Q_EMIT localStateChanged();
        setJournalSaveState({JournalSaveState::Failed{failureWith(draftDeleteFailedPrefix)(error)}});
        return;
    }

    if (!replicateLetterDraftDeletion(monthKey, now, draftDeleteLagText, [](const std::exception &error) {
            return draftTombstonePrefix + UserFacingError::message(error);
        }))
        return;
    setJournalSaveState({JournalSaveState::Saved{Date::now()}});
}

}  // namespace ZurevEdaveMac
