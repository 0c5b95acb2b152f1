#include "Models/ActivitySession.h"

#include <algorithm>

namespace ZurevEdaveMac {

using namespace ZurevEdavePlatform;

ActivitySession ActivitySession::fromJson(const Json &json, JsonDateCoding dates) {
    auto date = [&](std::string_view key) {
        const Json *value = JsonRead::member(json, key);
        if (!value) throw JsonError("missing key \"" + std::string(key) + "\"");
        return decodeDate(*value, dates);
    };
    ActivitySession session;
    session.id = JsonRead::required<Uuid>(json, "id");
    session.appName = JsonRead::required<std::string>(json, "app");
    session.bundleID = JsonRead::required<std::string>(json, "bundle");
    session.windowTitle = JsonRead::optional<std::string>(json, "title");
    session.category = JsonRead::required<std::string>(json, "category");
    session.start = date("start");
    session.end = date("end");
    session.originDeviceID = JsonRead::optional<std::string>(json, "originDeviceID");
    session.evidenceQuality = JsonRead::optional<std::string>(json, "evidenceQuality");
    session.endReason = JsonRead::optional<std::string>(json, "endReason");
    return session;
}

Json toJson(const ActivitySession &session, JsonDateCoding dates) {
    Json json = Json::object();
    json["id"] = session.id.uuidString();
    json["app"] = session.appName;
    json["bundle"] = session.bundleID;
    if (session.windowTitle) json["title"] = *session.windowTitle;
    json["category"] = session.category;
    json["start"] = encodeDate(session.start, dates);
    json["end"] = encodeDate(session.end, dates);
    if (session.originDeviceID) json["originDeviceID"] = *session.originDeviceID;
    if (session.evidenceQuality) json["evidenceQuality"] = *session.evidenceQuality;
    if (session.endReason) json["endReason"] = *session.endReason;
    return json;
}

double clampedDuration(const ActivitySession &session) {
    return std::max(0.0, session.end.secondsSince(session.start));
}

namespace {
bool startsBefore(const ActivitySession &a, const ActivitySession &b) { return a.start < b.start; }
}  // namespace

bool isSortedByStart(std::span<const ActivitySession> sessions) {
    return std::is_sorted(sessions.begin(), sessions.end(), startsBefore);
}

void stableSortByStart(std::vector<ActivitySession> &sessions) {
    // Days are kept in order: a sort would only move every session through a
    // buffer and back.
    if (!isSortedByStart(sessions)) std::stable_sort(sessions.begin(), sessions.end(), startsBefore);
}

}  // namespace ZurevEdaveMac
