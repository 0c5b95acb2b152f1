#include "app/Models/UserState.h"

#include <algorithm>

#include "app/Models/RecordJson.h"
#include "app/Models/RecordSupport.h"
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

constexpr JsonDateCoding documentDates = JsonDateCoding::iso8601;

auto dateIn(JsonDateCoding dates) {
    return [dates](const Json &value) { return decodeDate(value, dates); };
}

// A JSON object read as a map, each value by `decode`; the error names the key.
template <class T, class Decode>
std::map<std::string, T> mapOf(const Json &json, Decode decode) {
    std::map<std::string, T> result;
    for (const auto &[key, value] : JsonRead::object(json).items()) {
        try {
            result.emplace(key, decode(value));
        } catch (const ZurevEdavePlatform::JsonError &error) {
            throw ZurevEdavePlatform::JsonError("key \"" + key + "\": " + error.what());
        }
    }
    return result;
}

template <class T, class Encode>
Json objectOf(const std::map<std::string, T> &map, Encode encode) {
    Json json = Json::object();
    for (const auto &[key, value] : map) json[key] = encode(value);
    return json;
}

template <class T, class Encode>
void putMap(Json &json, const char *key, const std::optional<std::map<std::string, T>> &map, Encode encode) {
    if (map) json[key] = objectOf(*map, encode);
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
    auto dates = dateIn(documentDates);
    auto dateMap = [&dates](const Json &value) { return mapOf<Date>(value, dates); };
    UserState state;
    state.version = JsonRead::required<std::int64_t>(json, "version");
    state.entries = JsonRead::requiredWith(json, "entries", [](const Json &value) {
        return mapOf<EntryOverride>(value, [](const Json &v) { return EntryOverride::fromJson(v, documentDates); });
    });
    state.quickCaptures = JsonRead::optionalWith(json, "quickCaptures", [](const Json &value) {
        return mapOf<std::vector<QuickCapture>>(value, [](const Json &list) {
            return JsonRead::arrayOf<QuickCapture>(
                list, [](const Json &v) { return QuickCapture::fromJson(v, documentDates); });
        });
    });
    state.dismissedDrafts = JsonRead::optionalWith(json, "dismissedDrafts", dateMap);
    state.careAcknowledgments = JsonRead::optionalWith(json, "careAcknowledgments", dateMap);
    state.autoDraftPaused = JsonRead::optional<bool>(json, "autoDraftPaused");
    state.draftPausedUntil = JsonRead::optionalWith(json, "draftPausedUntil", dates);
    state.monthlyLetters = JsonRead::optionalWith(json, "monthlyLetters", [](const Json &value) {
        return mapOf<MonthlyLetter>(value, [](const Json &v) { return MonthlyLetter::fromJson(v, documentDates); });
    });
    state.savedQueries = JsonRead::optionalWith(json, "savedQueries", [](const Json &value) {
        return JsonRead::arrayOf<SavedQuery>(value,
                                             [](const Json &v) { return SavedQuery::fromJson(v, documentDates); });
    });
    state.timelineAnnotations = JsonRead::optionalWith(json, "timelineAnnotations", [](const Json &value) {
        Date readingTime = Date::now();
        return mapOf<TimelineAnnotation>(value, [readingTime](const Json &v) {
            return TimelineAnnotation::fromJson(v, documentDates, readingTime);
        });
    });
    state.dailyGoals = JsonRead::optionalWith(json, "dailyGoals", [](const Json &value) {
        return mapOf<DailyGoal>(value, [](const Json &v) { return DailyGoal::fromJson(v, documentDates); });
    });
    state.journalDrafts = JsonRead::optionalWith(json, "journalDrafts", [](const Json &value) {
        return mapOf<JournalDraftRecord>(value,
                                         [](const Json &v) { return JournalDraftRecord::fromJson(v, documentDates); });
    });
    state.letterDrafts = JsonRead::optionalWith(json, "letterDrafts", [](const Json &value) {
        return mapOf<std::string>(value, [](const Json &v) { return JsonRead::as<std::string>(v); });
    });
    state.letterDraftUpdatedAt = JsonRead::optionalWith(json, "letterDraftUpdatedAt", dateMap);
    state.letterDraftDeletedAt = JsonRead::optionalWith(json, "letterDraftDeletedAt", dateMap);
    return state;
}

UserState UserState::decode(std::string_view text) {
    return fromJson(ZurevEdavePlatform::parseJson(text));
}

Json toJson(const UserState &state) {
    Json json = Json::object();
    json["version"] = state.version;
    json["entries"] = objectOf(state.entries, [](const EntryOverride &e) { return toJson(e, documentDates); });
    putMap(json, "quickCaptures", state.quickCaptures, [](const std::vector<QuickCapture> &list) {
        Json array = Json::array();
        for (const QuickCapture &capture : list) array.push_back(toJson(capture, documentDates));
        return array;
    });
    putMap(json, "dismissedDrafts", state.dismissedDrafts, documentDate);
    putMap(json, "careAcknowledgments", state.careAcknowledgments, documentDate);
    putOptional(json, "autoDraftPaused", state.autoDraftPaused);
    if (state.draftPausedUntil) json["draftPausedUntil"] = documentDate(*state.draftPausedUntil);
    putMap(json, "monthlyLetters", state.monthlyLetters,
           [](const MonthlyLetter &letter) { return toJson(letter, documentDates); });
    if (state.savedQueries) {
        Json array = Json::array();
        for (const SavedQuery &query : *state.savedQueries) array.push_back(toJson(query, documentDates));
        json["savedQueries"] = std::move(array);
    }
    putMap(json, "timelineAnnotations", state.timelineAnnotations,
           [](const TimelineAnnotation &annotation) { return toJson(annotation, documentDates); });
    putMap(json, "dailyGoals", state.dailyGoals, [](const DailyGoal &goal) { return toJson(goal, documentDates); });
    putMap(json, "journalDrafts", state.journalDrafts,
           [](const JournalDraftRecord &draft) { return toJson(draft, documentDates); });
    putMap(json, "letterDrafts", state.letterDrafts, [](const std::string &text) { return Json(text); });
    putMap(json, "letterDraftUpdatedAt", state.letterDraftUpdatedAt, documentDate);
    putMap(json, "letterDraftDeletedAt", state.letterDraftDeletedAt, documentDate);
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
