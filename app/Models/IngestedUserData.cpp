#include "Models/IngestedUserData.h"

#include "platform/Crypto.h"

namespace ZurevEdaveMac {

using namespace ZurevEdavePlatform;

namespace {

Date requiredDate(const Json &json, std::string_view key, JsonDateCoding dates) {
    const Json *value = JsonRead::member(json, key);
    if (!value) throw JsonError("missing key \"" + std::string(key) + "\"");
    return decodeDate(*value, dates);
}

std::optional<Date> optionalDate(const Json &json, std::string_view key, JsonDateCoding dates) {
    const Json *value = JsonRead::member(json, key);
    if (!value) return std::nullopt;
    return decodeDate(*value, dates);
}

}  // namespace

IngestedSleepNight IngestedSleepNight::fromJson(const Json &json) {
    return {JsonRead::required<std::string>(json, "date"), JsonRead::required<double>(json, "totalHours"),
            JsonRead::required<double>(json, "deepMinutes"), JsonRead::required<double>(json, "remMinutes"),
            JsonRead::required<double>(json, "awakeMinutes")};
}

Json toJson(const IngestedSleepNight &night) {
    return Json{{"date", night.date},
                {"totalHours", night.totalHours},
                {"deepMinutes", night.deepMinutes},
                {"remMinutes", night.remMinutes},
                {"awakeMinutes", night.awakeMinutes}};
}

IngestedExerciseDay IngestedExerciseDay::fromJson(const Json &json) {
    return {JsonRead::required<std::string>(json, "date"), JsonRead::required<std::int64_t>(json, "steps"),
            JsonRead::required<double>(json, "distanceKilometers"),
            JsonRead::required<double>(json, "activeEnergyKilocalories")};
}

Json toJson(const IngestedExerciseDay &day) {
    return Json{{"date", day.date},
                {"steps", day.steps},
                {"distanceKilometers", day.distanceKilometers},
                {"activeEnergyKilocalories", day.activeEnergyKilocalories}};
}

IngestedQuickNote IngestedQuickNote::fromJson(const Json &json, JsonDateCoding dates) {
    IngestedQuickNote note;
    note.id = JsonRead::required<std::string>(json, "id");
    note.date = JsonRead::required<std::string>(json, "date");
    note.text = JsonRead::required<std::string>(json, "text");
    note.createdAt = optionalDate(json, "createdAt", dates);
    note.source = JsonRead::required<std::string>(json, "source");
    return note;
}

Json toJson(const IngestedQuickNote &note, JsonDateCoding dates) {
    Json json{{"id", note.id}, {"date", note.date}, {"text", note.text}, {"source", note.source}};
    if (note.createdAt) json["createdAt"] = encodeDate(*note.createdAt, dates);
    return json;
}

std::string IngestedUserData::summary() const {
    return "评分 " + std::to_string(moodScores.size()) + " 天 · 睡眠 " + std::to_string(sleepNights.size()) +
           " 晚 · 运动 " + std::to_string(exerciseDays.size()) + " 天 · 快记 " + std::to_string(quickNotes.size()) +
           " 条";
}

IngestedUserData IngestedUserData::fromJson(const Json &json, JsonDateCoding dates) {
    IngestedUserData data;
    data.version = JsonRead::required<std::int64_t>(json, "version");
    data.syncedAt = requiredDate(json, "syncedAt", dates);
    data.sourceUpdatedAt = JsonRead::optional<std::string>(json, "sourceUpdatedAt");
    const Json *scores = JsonRead::member(json, "moodScores");
    if (!scores) throw JsonError("missing key \"moodScores\"");
    for (const auto &[day, score] : JsonRead::object(*scores).items())
        data.moodScores[day] = JsonRead::as<std::int64_t>(score);
    auto list = [&](std::string_view key) -> const Json & {
        const Json *value = JsonRead::member(json, key);
        if (!value) throw JsonError("missing key \"" + std::string(key) + "\"");
        return *value;
    };
    data.sleepNights = JsonRead::arrayOf<IngestedSleepNight>(list("sleepNights"), IngestedSleepNight::fromJson);
    data.exerciseDays = JsonRead::arrayOf<IngestedExerciseDay>(list("exerciseDays"), IngestedExerciseDay::fromJson);
    data.quickNotes = JsonRead::arrayOf<IngestedQuickNote>(
        list("quickNotes"), [&](const Json &item) { return IngestedQuickNote::fromJson(item, dates); });
    if (const Json *ids = JsonRead::member(json, "tombstonedQuickCaptureIDs"))
        data.tombstonedQuickCaptureIDs = JsonRead::arrayOf<std::string>(*ids);
    return data;
}

Json toJson(const IngestedUserData &data, JsonDateCoding dates) {
    Json json = Json::object();
    json["version"] = data.version;
    json["syncedAt"] = encodeDate(data.syncedAt, dates);
    if (data.sourceUpdatedAt) json["sourceUpdatedAt"] = *data.sourceUpdatedAt;
    Json scores = Json::object();
    for (const auto &[day, score] : data.moodScores) scores[day] = score;
    json["moodScores"] = std::move(scores);
    Json nights = Json::array();
    for (const auto &night : data.sleepNights) nights.push_back(toJson(night));
    json["sleepNights"] = std::move(nights);
    Json days = Json::array();
    for (const auto &day : data.exerciseDays) days.push_back(toJson(day));
    json["exerciseDays"] = std::move(days);
    Json notes = Json::array();
    for (const auto &note : data.quickNotes) notes.push_back(toJson(note, dates));
    json["quickNotes"] = std::move(notes);
    if (data.tombstonedQuickCaptureIDs) json["tombstonedQuickCaptureIDs"] = *data.tombstonedQuickCaptureIDs;
    return json;
}

std::string jsonSha256Hex(const IngestedUserData &data, JsonDateCoding dates) {
    // The members in the writer's key order, each list one element at a time.
    Crypto::Sha256 hash;
    bool first = true;
    const auto key = [&](std::string_view name) {
        hash.update(first ? "{" : ",");
        first = false;
        hash.update(encodeJson(Json(std::string(name))));
        hash.update(":");
    };
    const auto list = [&](std::string_view name, const auto &items, const auto &encode) {
        key(name);
        hash.update("[");
        for (std::size_t index = 0; index < items.size(); ++index) {
            if (index > 0) hash.update(",");
            hash.update(encodeJson(encode(items[index])));
        }
        hash.update("]");
    };
    list("exerciseDays", data.exerciseDays, [](const IngestedExerciseDay &day) { return toJson(day); });
    Json scores = Json::object();
    for (const auto &[day, score] : data.moodScores) scores[day] = score;
    key("moodScores");
    hash.update(encodeJson(scores));
    list("quickNotes", data.quickNotes, [&](const IngestedQuickNote &note) { return toJson(note, dates); });
    list("sleepNights", data.sleepNights, [](const IngestedSleepNight &night) { return toJson(night); });
    if (data.sourceUpdatedAt) {
        key("sourceUpdatedAt");
        hash.update(encodeJson(Json(*data.sourceUpdatedAt)));
    }
    key("syncedAt");
    hash.update(encodeJson(encodeDate(data.syncedAt, dates)));
    if (data.tombstonedQuickCaptureIDs) {
        key("tombstonedQuickCaptureIDs");
        hash.update(encodeJson(Json(*data.tombstonedQuickCaptureIDs)));
    }
    key("version");
    hash.update(encodeJson(Json(data.version)));
    hash.update("}");
    const Crypto::Digest digest = hash.finish();
    return hexEncode(digest.data(), digest.size());
}

}  // namespace ZurevEdaveMac
