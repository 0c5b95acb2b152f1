#include "app/Models/UserState.h"

#include <algorithm>

#include "app/Models/RecordJson.h"
#include "app/Models/RecordSupport.h"
#include "app/Models/StatePartsJson.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

namespace {

using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::putOptional;
using ZurevEdavePlatform::Uuid;
namespace JsonRead = ZurevEdavePlatform::JsonRead;
namespace Text = ZurevEdavePlatform::Text;
using namespace RecordSupport;
using namespace StatePartsJson;

constexpr JsonDateCoding documentDates = JsonDateCoding::iso8601;

auto dateIn(JsonDateCoding dates) {
    return [dates](const Json &value) { return decodeDate(value, dates); };
}

Json documentDate(Date date) {
    return encodeDate(date, documentDates);
}

}  // namespace

// MARK: Records

EntryOverride EntryOverride::fromJson(const Json &json, JsonDateCoding dates) {
    JsonRead::object(json, "entry override");
    EntryOverride entry;
    entry.overview = JsonRead::required<std::string>(json, "overview");
    entry.mood = JsonRead::required<std::int64_t>(json, "mood");
    entry.energy = JsonRead::required<std::int64_t>(json, "energy");
    entry.focus = JsonRead::required<std::int64_t>(json, "focus");
    entry.output = JsonRead::required<std::int64_t>(json, "output");
    entry.category = JsonRead::optional<std::string>(json, "category");
    entry.tags = JsonRead::optionalWith(json, "tags", RecordJson::texts);
    entry.updatedAt = JsonRead::requiredWith(json, "updatedAt", dateIn(dates));
    entry.preservesMetrics = JsonRead::optional<bool>(json, "preservesMetrics");
    entry.writtenMood = JsonRead::optional<std::int64_t>(json, "writtenMood");
    return entry;
}

Json toJson(const EntryOverride &entry, JsonDateCoding dates) {
    Json json = Json::object();
    json["overview"] = entry.overview;
    json["mood"] = entry.mood;
    json["energy"] = entry.energy;
    json["focus"] = entry.focus;
    json["output"] = entry.output;
    putOptional(json, "category", entry.category);
    putOptional(json, "tags", entry.tags);
    json["updatedAt"] = encodeDate(entry.updatedAt, dates);
    putOptional(json, "preservesMetrics", entry.preservesMetrics);
    putOptional(json, "writtenMood", entry.writtenMood);
    return json;
}

bool operator==(const EntryOverride &a, const EntryOverride &b) {
    return Text::equal(a.overview, b.overview) && a.mood == b.mood && a.energy == b.energy && a.focus == b.focus &&
           a.output == b.output && Text::equalOptional(a.category, b.category) && equalOptionalTexts(a.tags, b.tags) &&
           a.updatedAt == b.updatedAt && a.preservesMetrics == b.preservesMetrics && a.writtenMood == b.writtenMood;
}

DailyGoal DailyGoal::fromJson(const Json &json, JsonDateCoding dates) {
    JsonRead::object(json, "daily goal");
    DailyGoal goal;
    goal.title = JsonRead::required<std::string>(json, "title");
    goal.isCompleted = JsonRead::required<bool>(json, "isCompleted");
    goal.updatedAt = JsonRead::requiredWith(json, "updatedAt", dateIn(dates));
    return goal;
}

Json toJson(const DailyGoal &goal, JsonDateCoding dates) {
    Json json = Json::object();
    json["title"] = goal.title;
    json["isCompleted"] = goal.isCompleted;
    json["updatedAt"] = encodeDate(goal.updatedAt, dates);
    return json;
}

bool operator==(const DailyGoal &a, const DailyGoal &b) {
    return Text::equal(a.title, b.title) && a.isCompleted == b.isCompleted && a.updatedAt == b.updatedAt;
}

QuickCapture QuickCapture::fromJson(const Json &json, JsonDateCoding dates) {
    JsonRead::object(json, "quick capture");
    QuickCapture capture;
    capture.id = JsonRead::required<Uuid>(json, "id");
    capture.text = JsonRead::required<std::string>(json, "text");
    capture.createdAt = JsonRead::requiredWith(json, "createdAt", dateIn(dates));
    capture.source = JsonRead::required<std::string>(json, "source");
    capture.isPinned = JsonRead::optional<bool>(json, "isPinned");
    capture.tag = JsonRead::optional<std::string>(json, "tag");
    return capture;
}

Json toJson(const QuickCapture &capture, JsonDateCoding dates) {
    Json json = Json::object();
    json["id"] = ZurevEdavePlatform::jsonValue(capture.id);
    json["text"] = capture.text;
    json["createdAt"] = encodeDate(capture.createdAt, dates);
    json["source"] = capture.source;
    putOptional(json, "isPinned", capture.isPinned);
    putOptional(json, "tag", capture.tag);
    return json;
}

bool operator==(const QuickCapture &a, const QuickCapture &b) {
    return a.id == b.id && Text::equal(a.text, b.text) && a.createdAt == b.createdAt &&
           Text::equal(a.source, b.source) && a.isPinned == b.isPinned && Text::equalOptional(a.tag, b.tag);
}

void SavedQuery::sortNewestFirst(std::vector<SavedQuery> &queries) {
    std::stable_sort(queries.begin(), queries.end(), [](const SavedQuery &a, const SavedQuery &b) {
        return a.lastUsedAt.value_or(a.updatedAt) > b.lastUsedAt.value_or(b.updatedAt);
    });
}

SavedQuery SavedQuery::fromJson(const Json &json, JsonDateCoding dates) {
    JsonRead::object(json, "saved query");
    SavedQuery query;
    query.id = JsonRead::required<Uuid>(json, "id");
    query.name = JsonRead::required<std::string>(json, "name");
    query.query = JsonRead::required<std::string>(json, "query");
    query.days = JsonRead::required<std::int64_t>(json, "days");
    query.createdAt = JsonRead::requiredWith(json, "createdAt", dateIn(dates));
    query.updatedAt = JsonRead::requiredWith(json, "updatedAt", dateIn(dates));
    query.lastUsedAt = JsonRead::optionalWith(json, "lastUsedAt", dateIn(dates));
    return query;
}

Json toJson(const SavedQuery &query, JsonDateCoding dates) {
    Json json = Json::object();
    json["id"] = ZurevEdavePlatform::jsonValue(query.id);
    json["name"] = query.name;
    json["query"] = query.query;
    json["days"] = query.days;
    json["createdAt"] = encodeDate(query.createdAt, dates);
    json["updatedAt"] = encodeDate(query.updatedAt, dates);
    if (query.lastUsedAt) json["lastUsedAt"] = encodeDate(*query.lastUsedAt, dates);
    return json;
}

bool operator==(const SavedQuery &a, const SavedQuery &b) {
    return a.id == b.id && Text::equal(a.name, b.name) && Text::equal(a.query, b.query) && a.days == b.days &&
           a.createdAt == b.createdAt && a.updatedAt == b.updatedAt && a.lastUsedAt == b.lastUsedAt;
}

// MARK: Document

UserState UserState::fromJson(const Json &json) {
    JsonRead::object(json, "user state");
    auto documentDateMap = [](const Json &value) { return dateMap(value, documentDates); };
    UserState state;
    state.version = JsonRead::required<std::int64_t>(json, "version");
    state.entries = JsonRead::requiredWith(json, "entries", [](const Json &value) {
        return mapOf<EntryOverride>(value, [](const Json &v) { return EntryOverride::fromJson(v, documentDates); });
    });
    state.quickCaptures = JsonRead::optionalWith(json, "quickCaptures",
                                                 [](const Json &value) { return captureLists(value, documentDates); });
    state.dismissedDrafts = JsonRead::optionalWith(json, "dismissedDrafts", documentDateMap);
    state.careAcknowledgments = JsonRead::optionalWith(json, "careAcknowledgments", documentDateMap);
    state.autoDraftPaused = JsonRead::optional<bool>(json, "autoDraftPaused");
    state.draftPausedUntil = JsonRead::optionalWith(json, "draftPausedUntil", dateIn(documentDates));
    readSharedParts(json, state, documentDates);
    return state;
}

UserState UserState::decode(std::string_view text) {
    return fromJson(ZurevEdavePlatform::parseJson(text));
}

Json toJson(const UserState &state) {
    Json json = Json::object();
    json["version"] = state.version;
    json["entries"] = objectOf(state.entries, [](const EntryOverride &e) { return toJson(e, documentDates); });
    if (state.quickCaptures) json["quickCaptures"] = captureListsJson(*state.quickCaptures, documentDates);
    if (state.dismissedDrafts) json["dismissedDrafts"] = dateMapJson(*state.dismissedDrafts, documentDates);
    if (state.careAcknowledgments) json["careAcknowledgments"] = dateMapJson(*state.careAcknowledgments, documentDates);
    putOptional(json, "autoDraftPaused", state.autoDraftPaused);
    if (state.draftPausedUntil) json["draftPausedUntil"] = documentDate(*state.draftPausedUntil);
    writeSharedParts(json, state, documentDates);
    return json;
}

std::string encode(const UserState &state) {
    return ZurevEdavePlatform::encodeJsonPretty(toJson(state));
}

// MARK: Hashing

std::size_t hashValue(const EntryOverride &entry) {
    std::size_t seed = 0;
    hashText(seed, entry.overview);
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::int64_t>{}(entry.mood));
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::int64_t>{}(entry.energy));
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::int64_t>{}(entry.focus));
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::int64_t>{}(entry.output));
    hashOptionalText(seed, entry.category);
    hashOptionalTexts(seed, entry.tags);
    hashDate(seed, entry.updatedAt);
    ZurevEdavePlatform::hashCombineOptional(seed, entry.preservesMetrics);
    ZurevEdavePlatform::hashCombineOptional(seed, entry.writtenMood);
    return seed;
}

std::size_t hashValue(const DailyGoal &goal) {
    std::size_t seed = 0;
    hashText(seed, goal.title);
    ZurevEdavePlatform::hashCombine(seed, goal.isCompleted);
    hashDate(seed, goal.updatedAt);
    return seed;
}

std::size_t hashValue(const QuickCapture &capture) {
    std::size_t seed = 0;
    hashUuid(seed, capture.id);
    hashText(seed, capture.text);
    hashDate(seed, capture.createdAt);
    hashText(seed, capture.source);
    ZurevEdavePlatform::hashCombineOptional(seed, capture.isPinned);
    hashOptionalText(seed, capture.tag);
    return seed;
}

std::size_t hashValue(const SavedQuery &query) {
    std::size_t seed = 0;
    hashUuid(seed, query.id);
    hashText(seed, query.name);
    hashText(seed, query.query);
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::int64_t>{}(query.days));
    hashDate(seed, query.createdAt);
    hashDate(seed, query.updatedAt);
    hashOptionalDate(seed, query.lastUsedAt);
    return seed;
}

}  // namespace ZurevEdaveMac
