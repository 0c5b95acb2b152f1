#include "app/Diary/JournalWriting.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>

namespace ZurevEdaveMac::JournalWriting {

namespace {

constexpr std::string_view localPrefix = "local-";
constexpr std::string_view ingestedPrefix = "ingested-";

Stage stageFor(double overall) {
    if (overall >= 70) return Stage{"积极", "#7CB342"};
    if (overall >= 40) return Stage{"平稳", "#D4A017"};
    return Stage{"低落", "#E57373"};
}

const EntryOverride *lookup(const std::map<std::string, EntryOverride> &overrides, const std::string &key) {
    const auto found = overrides.find(key);
    return found == overrides.end() ? nullptr : &found->second;
}

}  // namespace

ZazarEntry applying(const EntryOverride &entryOverride, const ZazarEntry &entry) {
    ZazarEntry result = entry;
    result.overview = entryOverride.overview;
    // Clearing the journal text also hides the snapshot's own daily text.
    if (entryOverride.overview.empty()) result.daily.reset();

    if (entryOverride.preservesMetrics == true) {
        if (!entryOverride.writtenMood) return result;
        const double mood = static_cast<double>(std::clamp<std::int64_t>(*entryOverride.writtenMood, 0, 100));
        if (!result.metrics) {
            DayMetrics metrics;
            metrics.mood = mood;
            result.metrics = metrics;
            result.score = mood;
        } else {
            result.metrics->mood = mood;
            if (!result.metrics->overall) result.score = mood;
        }
        return result;
    }

    const double mood = static_cast<double>(entryOverride.mood);
    const double energy = static_cast<double>(entryOverride.energy);
    const double focus = static_cast<double>(entryOverride.focus);
    const double output = static_cast<double>(entryOverride.output);
    // Each product on its own, summed in this order: the exact IEEE result
    // decides the truncation (four scores of 99 give 98).
    double sum = mood * 0.4;
    sum = sum + output * 0.25;
    sum = sum + focus * 0.2;
    sum = sum + energy * 0.15;
    const double overall = std::trunc(sum);

    DayMetrics metrics;
    metrics.mood = mood;
    metrics.energy = energy;
    metrics.focus = focus;
    metrics.output = output;
    metrics.overall = overall;
    result.metrics = metrics;
    result.score = overall;
    result.category = entryOverride.category;
    result.tags = entryOverride.tags;
    result.stage = stageFor(overall);
    return result;
}

std::vector<ZazarEntry> merging(const std::vector<ZazarEntry> &entries,
                                const std::map<std::string, EntryOverride> &overrides) {
    std::vector<ZazarEntry> result;
    result.reserve(entries.size());
    std::set<std::string> seen;

    for (const ZazarEntry &entry : entries) {
        seen.insert(entry.date);
        const EntryOverride *found = lookup(overrides, entry.pageID);
        if (!found) found = lookup(overrides, std::string(localPrefix) + entry.date);
        if (!found) found = lookup(overrides, std::string(ingestedPrefix) + entry.date);
        result.push_back(found ? applying(*found, entry) : entry);
    }

    // std::map iterates in ascending key order; "ingested-" sorts before
    // "local-", so a day with both keys is made from the ingested one.
    const DayKeyFormatter formatter = ZazarEntry::dateFormatter();
    for (const auto &[key, entryOverride] : overrides) {
        std::string_view prefix;
        if (key.starts_with(localPrefix))
            prefix = localPrefix;
        else if (key.starts_with(ingestedPrefix))
            prefix = ingestedPrefix;
        else
            continue;
        const std::string day = key.substr(prefix.size());
        if (seen.contains(day) || !formatter.date(day)) continue;
        ZazarEntry entry;
        entry.pageID = key;
        entry.date = day;
        result.push_back(applying(entryOverride, entry));
        seen.insert(day);
    }

    std::stable_sort(result.begin(), result.end(),
                     [](const ZazarEntry &a, const ZazarEntry &b) { return a.date < b.date; });
    return result;
}

}  // namespace ZurevEdaveMac::JournalWriting
