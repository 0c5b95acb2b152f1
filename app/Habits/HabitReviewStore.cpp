// Loading, preferences, confirmations and the writes of cards, batches and
// rules. Evaluation and conversations live in their own files.

#include "app/Habits/HabitReviewStore.h"

#include <algorithm>

#include <QPointer>
#include <QTimer>

#include "app/Storage/V2Store.h"
#include "platform/Notifier.h"

namespace ZurevEdaveMac {

using ZurevEdaveCore::TavikSharedStateRecord;
using ZurevEdaveCore::TavikSharedStateRecordKind;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;

namespace {

constexpr const char *rulesQuery = "SELECT id, status, '' , NULL, '', payload_json, updated_at, NULL FROM habit_rules";
constexpr const char *cardsQuery =
    "SELECT id, status, dedup_key, batch_id, '', payload_json, updated_at, NULL\nFROM habit_cards ORDER BY updated_at";
constexpr const char *batchesQuery =
    "SELECT id, '', '', NULL, period_key, payload_json, created_at, shown_at FROM habit_batches ORDER BY created_at";

template <class Record, class Decode>
std::optional<Record> decoded(const std::string &payload, Decode decode) {
    try {
        return decode(payload);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

bool contains(const std::vector<Uuid> &ids, const Uuid &id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

HabitReviewStore::HabitReviewStore(V2Store &v2Store, ZurevEdavePlatform::Calendar calendar, std::function<Date()> clock,
                                   QObject *parent)
    : QObject(parent), v2Store_(v2Store), calendar_(std::move(calendar)), clock_(std::move(clock)) {
    loadCadence();
    load();
    // After a sync run the reload runs on a later turn, once the notification
    // has been handled.
    syncChangeObserver_ = connect(&ZurevEdavePlatform::Notifier::instance(),
                                  &ZurevEdavePlatform::Notifier::canonicalSyncDidChange, this, [this] {
                                      QTimer::singleShot(0, this, [this] {
                                          loadCadence();
                                          load();
                                      });
                                  });
}

HabitReviewStore::~HabitReviewStore() {
    disconnect(syncChangeObserver_);
}

Date HabitReviewStore::currentTime() const {
    return clock_ ? clock_() : Date::now();
}

// MARK: Derived values

std::optional<HabitReviewBatch> HabitReviewStore::currentBatch() const {
    if (batches_.empty()) return std::nullopt;
    return batches_.back();
}

std::vector<HabitReviewCard> HabitReviewStore::pendingCards() const {
    std::vector<HabitReviewCard> result;
    if (batches_.empty()) return result;
    const HabitReviewBatch &batch = batches_.back();
    for (const HabitReviewCard &card : cards_)
        if (card.isPending() && contains(batch.cardIDs, card.id)) result.push_back(card);
    return result;
}

std::optional<std::string> HabitReviewStore::nextReviewText(Date now) const {
    return HabitReviewCadences::nextReviewText(cadence_, now, timePreset_, calendar_);
}

// MARK: Preferences

void HabitReviewStore::loadCadence() {
    if (auto stored = v2Store_.userPref(std::string(cadenceKey)))
        if (auto cadence = parseHabitReviewCadence(*stored)) cadence_ = *cadence;
    if (auto stored = v2Store_.userPref(std::string(timePresetKey)))
        if (auto preset = parseHabitReviewTimePreset(*stored)) timePreset_ = *preset;
}

void HabitReviewStore::writePreference(std::string_view key, std::string_view value) {
    const bool local = v2Store_.setUserPref(std::string(key), std::string(value));
    const bool shared = v2Store_.setSharedHabitPreference(std::string(key), std::string(value));
    if (!local || !shared) storeFailure(preferenceSaveFailedText);
}

void HabitReviewStore::setCadence(HabitReviewCadence cadence) {
    cadence_ = cadence;
    publish();
    writePreference(cadenceKey, toString(cadence));
    publish();
}

void HabitReviewStore::setTimePreset(HabitReviewTimePreset preset) {
    timePreset_ = preset;
    publish();
    writePreference(timePresetKey, toString(preset));
    publish();
}

std::string HabitReviewStore::failureText(const std::optional<std::string> &storeError, std::string_view fallback) {
    return storeError ? *storeError : std::string(fallback);
}

void HabitReviewStore::storeFailure(std::string_view fallback) {
    lastError_ = failureText(v2Store_.lastError(), fallback);
}

// MARK: Loading

void HabitReviewStore::load() {
    std::vector<HabitPersonalRule> rules;
    for (const auto &row : v2Store_.queryHabitRows(rulesQuery))
        if (auto rule = decoded<HabitPersonalRule>(row.payloadJSON, HabitPersonalRule::decode))
            rules.push_back(std::move(*rule));
    std::stable_sort(rules.begin(), rules.end(),
                     [](const auto &a, const auto &b) { return a.recordedAt < b.recordedAt; });

    struct CardRow {
        HabitReviewCard card;
        std::optional<Uuid> batchID;
    };
    std::vector<CardRow> cardRows;
    for (const auto &row : v2Store_.queryHabitRows(cardsQuery))
        if (auto card = decoded<HabitReviewCard>(row.payloadJSON, HabitJson::decodeCard))
            cardRows.push_back({std::move(*card), row.batchID});

    std::vector<HabitReviewBatch> stored;
    for (const auto &row : v2Store_.queryHabitRows(batchesQuery))
        if (auto batch = decoded<HabitReviewBatch>(row.payloadJSON, HabitJson::decodeBatch))
            stored.push_back(std::move(*batch));
    std::stable_sort(stored.begin(), stored.end(),
                     [](const auto &a, const auto &b) { return a.createdAt < b.createdAt; });

    // The later (more recently updated) row of one id wins.
    std::map<Uuid, const CardRow *> cardIndex;
    for (const CardRow &row : cardRows) cardIndex[row.card.id] = &row;
    const auto isComplete = [&](const HabitReviewBatch &batch) {
        return std::all_of(batch.cardIDs.begin(), batch.cardIDs.end(), [&](const Uuid &id) {
            auto found = cardIndex.find(id);
            return found != cardIndex.end() && (!found->second->batchID || *found->second->batchID == batch.id);
        });
    };
    std::vector<HabitReviewBatch> complete;
    std::map<std::string, HabitReviewBatch> incomplete;
    for (HabitReviewBatch &batch : stored) {
        if (isComplete(batch))
            complete.push_back(std::move(batch));
        else
            incomplete[batch.periodKey] = std::move(batch);
    }

    std::vector<HabitReviewCard> cards;
    for (CardRow &row : cardRows) {
        bool visible = !row.batchID;
        if (!visible)
            for (const HabitReviewBatch &batch : complete)
                if (batch.id == *row.batchID && contains(batch.cardIDs, row.card.id)) visible = true;
        if (visible) cards.push_back(std::move(row.card));
    }
    std::stable_sort(cards.begin(), cards.end(),
                     [](const auto &a, const auto &b) { return a.createdAt < b.createdAt; });

    rules_ = std::move(rules);
    incompleteBatchesByPeriod_ = std::move(incomplete);
    batches_ = std::move(complete);
    cards_ = std::move(cards);
    pendingConfirmations_.reset();
    publish();
}

const std::vector<TavikSharedStateRecord> &HabitReviewStore::pendingConfirmations() const {
    if (!pendingConfirmations_) {
        std::vector<TavikSharedStateRecord> confirmations;
        const V2Store::SharedRecords records = v2Store_.sharedUserRecordList();
        for (const TavikSharedStateRecord &record : *records)
            if (record.kind.caseValue() == TavikSharedStateRecordKind::pendingConfirmation &&
                record.status == "pending")
                confirmations.push_back(record);
        std::stable_sort(confirmations.begin(), confirmations.end(),
                         [](const auto &a, const auto &b) { return a.createdAt < b.createdAt; });
        pendingConfirmations_ = std::move(confirmations);
    }
    return *pendingConfirmations_;
}

// MARK: Writes

bool HabitReviewStore::persistCard(const HabitReviewCard &card, const std::optional<Uuid> &batchID) {
    std::string payload;
    try {
        payload = HabitJson::encode(card);
    } catch (const std::exception &) {
        lastError_ = std::string(cardEncodingFailedText);
        return false;
    }
    if (!v2Store_.upsertHabitCard(card.id, batchID, card.dedupKey, std::string(toString(card.status)), payload,
                                  currentTime())) {
        storeFailure(cardSaveFailedText);
        return false;
    }
    return true;
}

bool HabitReviewStore::persistBatch(const HabitReviewBatch &batch) {
    std::string payload;
    try {
        payload = HabitJson::encode(batch);
    } catch (const std::exception &) {
        lastError_ = std::string(batchEncodingFailedText);
        return false;
    }
    if (!v2Store_.upsertHabitBatch(batch.id, batch.periodKey, payload, batch.createdAt, batch.shownAt)) {
        storeFailure(batchSaveFailedText);
        return false;
    }
    return true;
}

bool HabitReviewStore::persistRule(const HabitPersonalRule &rule) {
    std::string payload;
    try {
        payload = rule.encoded();
    } catch (const std::exception &) {
        lastError_ = std::string(ruleEncodingFailedText);
        return false;
    }
    if (!v2Store_.upsertHabitRule(rule.id, std::string(toString(rule.status)), payload, currentTime())) {
        // A failed rule write is always shown, with a text of its own when
        // the fact store leaves none.
        storeFailure(ruleSaveFailedText);
        return false;
    }
    return true;
}

std::optional<Uuid> HabitReviewStore::owningBatchID(const Uuid &cardID) const {
    for (auto batch = batches_.rbegin(); batch != batches_.rend(); ++batch)
        if (contains(batch->cardIDs, cardID)) return batch->id;
    return std::nullopt;
}

bool HabitReviewStore::storeCard(const HabitReviewCard &card) {
    const bool stored = persistCard(card, owningBatchID(card.id));
    if (HabitReviewCard *published = currentCard(card.id)) *published = card;
    return stored;
}

HabitReviewCard *HabitReviewStore::currentCard(const Uuid &id) {
    auto found = std::find_if(cards_.begin(), cards_.end(), [&](const HabitReviewCard &card) { return card.id == id; });
    return found == cards_.end() ? nullptr : &*found;
}

// MARK: Confirmations

bool HabitReviewStore::resolvePendingConfirmation(const TavikSharedStateRecord &record,
                                                  ZurevEdaveCore::TavikPendingConfirmationResolution resolution,
                                                  const std::optional<std::string> &correction) {
    if (!v2Store_.resolvePendingConfirmation(record, resolution, correction)) {
        storeFailure(confirmationSaveFailedText);
        publish();
        return false;
    }
    load();
    lastError_.reset();
    publish();
    return true;
}

}  // namespace ZurevEdaveMac
