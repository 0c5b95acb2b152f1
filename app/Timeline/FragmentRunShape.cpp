#include "app/Timeline/FragmentRunShape.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "app/Timeline/ActivityTimeline.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

namespace Text = ZurevEdavePlatform::Text;

FragmentRunShape FragmentRunShape::classify(const ActivityTimelineItem &item) {
    if (item.fragments.empty()) return mixed();

    struct App {
        std::string name;  // as first seen
        double weight = 0;
        std::int64_t sessions = 0;
        std::string bundleID;
    };
    // Keyed by the canonical form, so canonically equivalent names are one application.
    std::map<std::string, App> apps;
    for (const ActivityTimelineItem &fragment : item.fragments) {
        for (const ActivitySession &session : fragment.sessions) {
            App &app = apps[Text::nfc(session.appName)];
            if (app.sessions == 0) app.name = session.appName;
            app.weight += clampedDuration(session);
            app.sessions += 1;
            app.bundleID = session.bundleID;
        }
    }
    if (apps.empty()) return mixed();
    const bool anyWeight = std::any_of(apps.begin(), apps.end(), [](const auto &a) { return a.second.weight > 0; });
    if (!anyWeight) {
        for (auto &[key, app] : apps) app.weight = static_cast<double>(app.sessions);
    }

    std::set<std::string> bundles;
    for (const auto &[key, app] : apps) bundles.insert(app.bundleID);
    // The map is ordered by canonical form under scalar order: its first entry is first in name order.
    const auto count = static_cast<std::int64_t>(item.fragments.size());
    if (bundles.size() <= 1) return intraApp(apps.begin()->second.name, count);

    std::vector<std::pair<std::string, const App *>> ordered;
    for (const auto &[key, app] : apps) ordered.emplace_back(key, &app);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto &a, const auto &b) { return a.second->weight > b.second->weight; });
    double total = 0;
    for (const auto &entry : ordered) total += entry.second->weight;
    const std::string &dominantKey = ordered.front().first;
    const double share = total > 0 ? ordered.front().second->weight / total : 0;

    if (ordered.size() >= 3 && share < 0.4) return wandering(static_cast<std::int64_t>(ordered.size()));

    std::int64_t returns = 0;
    bool inStretch = false;
    for (const ActivityTimelineItem &fragment : item.fragments) {
        const bool contains = std::any_of(fragment.sessions.begin(), fragment.sessions.end(),
                                          [&](const auto &s) { return Text::nfc(s.appName) == dominantKey; });
        if (contains && !inStretch) ++returns;
        inStretch = contains;
    }
    if (count >= 3 && share >= 0.6 && returns >= 2) {
        return composedWork(ordered[0].second->name, ordered[1].second->name, returns);
    }
    return mixed();
}

std::optional<std::string> FragmentRunShape::phrase() const {
    switch (kind) {
        case Case::intraApp:
            return app + " 里的 " + std::to_string(count) + " 段短切换";
        case Case::composedWork:
            return "在 " + app + " 与 " + second + " 之间来回 " + std::to_string(count) + " 次";
        case Case::wandering:
            return "分散在 " + std::to_string(count) + " 个应用之间";
        case Case::mixed:
            return std::nullopt;
    }
    return std::nullopt;
}

std::string FragmentRunShape::rowTitle(std::int64_t fallbackCount) const {
    switch (kind) {
        case Case::intraApp:
            return *phrase();
        case Case::composedWork:
            return "组合工作 · " + std::to_string(fallbackCount) + " 段";
        case Case::wandering:
        case Case::mixed:
            break;
    }
    return std::to_string(fallbackCount) + " 段碎片";
}

}  // namespace ZurevEdaveMac
