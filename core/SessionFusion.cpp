#include "core/SessionFusion.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/Hashing.h"
#include "platform/Text.h"

namespace ZurevEdaveCore {

namespace {

namespace Text = ZurevEdavePlatform::Text;

// Device texts ranked in text order: the sweep compares devices for every
// candidate, and integers are cheaper than texts.
std::vector<std::uint32_t> deviceRanks(const std::vector<TavikAppSession> &sessions) {
    std::map<std::string, std::uint32_t, Text::Less> ranks;
    std::vector<const std::uint32_t *> slots;
    slots.reserve(sessions.size());
    const std::string *lastText = nullptr;
    std::uint32_t *lastSlot = nullptr;
    for (const TavikAppSession &session : sessions) {
        const std::string &device = session.originDeviceID.rawValue;
        if (!lastText || *lastText != device) {
            const auto entry = ranks.try_emplace(device, 0).first;
            lastText = &entry->first;
            lastSlot = &entry->second;
        }
        slots.push_back(lastSlot);
    }
    std::uint32_t next = 0;
    for (auto &entry : ranks) entry.second = next++;
    std::vector<std::uint32_t> result;
    result.reserve(sessions.size());
    for (const std::uint32_t *slot : slots) result.push_back(*slot);
    return result;
}

// Secondary order: start, then id. Inserting after every equal element is what
// a stable re-sort of the list with the newcomer appended gives.
template <typename CompareIDs>
void insertSecondary(std::vector<std::uint32_t> &secondary, std::uint32_t member, const std::vector<double> &starts,
                     const CompareIDs &compareIDs) {
    const auto position =
        std::upper_bound(secondary.begin(), secondary.end(), member, [&](std::uint32_t a, std::uint32_t b) {
            if (starts[a] < starts[b]) return true;
            if (starts[b] < starts[a]) return false;
            return compareIDs(a, b) < 0;
        });
    secondary.insert(position, member);
}

struct SortKey {
    double start = 0;
    std::uint32_t device = 0;
    std::uint32_t index = 0;
};

struct WorkingGroup {
    std::uint32_t primary = 0;
    std::uint32_t primaryDevice = 0;
    std::vector<std::uint32_t> secondary;
    bool isLive = false;  // its primary's end is in the sweep's live set
};

// A group whose primary could still overlap a later session, keyed by that
// primary's end, latest first.
struct LiveEntry {
    double end = 0;
    std::size_t group = 0;

    friend bool operator<(const LiveEntry &a, const LiveEntry &b) {
        if (a.end != b.end) return a.end > b.end;
        return a.group < b.group;
    }
};

// Compared with every group founded so far, each session only needs the
// groups whose primary overlaps it by at least the minimum. Sessions come in
// start order, so every primary starts no later than the session at hand and
// the overlap is min(primary end, session end) − session start. That value
// only shrinks as later sessions arrive: a primary whose end falls short once
// never qualifies again (until the group gets a new primary, which re-enters
// the sweep with its own end). The live set therefore holds only primaries
// still within reach, ordered by end, and the best candidate is found at its
// top: the largest overlap first, then the smallest primary id among equal
// overlaps, then the earliest group, exactly as comparing every group would.
//
// `starts` and `ends` are seconds (an end that is absent or cannot be compared
// is not a number), `devices` the devices' ranks in the order of their texts;
// `compareIDs(a, b)` orders two sessions' ids like a text comparison.
template <typename CompareIDs>
std::vector<TavikFusedSessionIndices> sweep(const std::vector<double> &starts, const std::vector<double> &ends,
                                            const std::vector<std::uint32_t> &devices, const CompareIDs &compareIDs,
                                            double minimumOverlap) {
    const std::size_t count = starts.size();
    std::vector<SortKey> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = SortKey{starts[i], devices[i], static_cast<std::uint32_t>(i)};
    std::stable_sort(order.begin(), order.end(), [&](const SortKey &a, const SortKey &b) {
        if (a.start < b.start) return true;
        if (b.start < a.start) return false;
        if (a.device != b.device) return a.device < b.device;
        return compareIDs(a.index, b.index) < 0;
    });
    // A session's duration, 0 when its end precedes its start (not a number
    // without a comparable end).
    const auto duration = [&](std::uint32_t i) { return ends[i] < starts[i] ? 0.0 : ends[i] - starts[i]; };

    std::vector<WorkingGroup> groups;
    groups.reserve(count);
    std::set<LiveEntry> live;

    const auto enter = [&](std::size_t index) {
        // A primary without an end never takes members; neither does an end
        // that cannot be compared.
        const double end = ends[groups[index].primary];
        if (std::isnan(end)) return;
        live.insert(LiveEntry{end, index});
        groups[index].isLive = true;
    };
    const auto leave = [&](std::size_t index) {
        if (!groups[index].isLive) return;
        live.erase(LiveEntry{ends[groups[index].primary], index});
        groups[index].isLive = false;
    };
    const auto found = [&](std::uint32_t session, std::uint32_t device) {
        groups.push_back(WorkingGroup{session, device, {}, false});
        enter(groups.size() - 1);
    };

    for (const SortKey &key : order) {
        const std::uint32_t session = key.index;
        const double start = starts[session];
        const double end = ends[session];
        const double length = duration(session);
        if (!(length > 0)) {
            found(session, key.device);
            continue;
        }

        // Primaries whose end no longer reaches the minimum past this start.
        while (!live.empty()) {
            const auto last = std::prev(live.end());
            if (last->end - start >= minimumOverlap) break;
            groups[last->group].isLive = false;
            live.erase(last);
        }

        const auto otherDevice = [&](const LiveEntry &entry) {
            return groups[entry.group].primaryDevice != key.device;
        };
        const auto overlapWith = [&](const LiveEntry &entry) { return std::min(entry.end, end) - start; };

        auto entry = std::find_if(live.begin(), live.end(), otherDevice);
        std::optional<std::size_t> chosen;
        if (entry != live.end()) {
            const double best = overlapWith(*entry);
            if (minimumOverlap <= best) {
                chosen = entry->group;
                for (++entry; entry != live.end() && overlapWith(*entry) == best; ++entry) {
                    if (!otherDevice(*entry)) continue;
                    const int id = compareIDs(groups[entry->group].primary, groups[*chosen].primary);
                    if (id < 0 || (id == 0 && entry->group < *chosen)) chosen = entry->group;
                }
            }
        }
        if (!chosen) {
            found(session, key.device);
            continue;
        }

        WorkingGroup &group = groups[*chosen];
        const double primaryLength = duration(group.primary);
        bool takesOver = length > primaryLength;
        if (length == primaryLength) {
            takesOver = key.device < group.primaryDevice ||
                        (key.device == group.primaryDevice && compareIDs(session, group.primary) < 0);
        }
        if (takesOver) {
            leave(*chosen);
            insertSecondary(group.secondary, group.primary, starts, compareIDs);
            group.primary = session;
            group.primaryDevice = key.device;
            enter(*chosen);
        } else {
            insertSecondary(group.secondary, session, starts, compareIDs);
        }
    }

    std::vector<SortKey> groupOrder(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        groupOrder[i] = SortKey{starts[groups[i].primary], 0, static_cast<std::uint32_t>(i)};
    }
    std::stable_sort(groupOrder.begin(), groupOrder.end(), [&](const SortKey &a, const SortKey &b) {
        if (a.start < b.start) return true;
        if (b.start < a.start) return false;
        return compareIDs(groups[a.index].primary, groups[b.index].primary) < 0;
    });

    std::vector<TavikFusedSessionIndices> result;
    result.reserve(groups.size());
    for (const SortKey &key : groupOrder) {
        WorkingGroup &group = groups[key.index];
        result.push_back(TavikFusedSessionIndices{group.primary, std::move(group.secondary)});
    }
    return result;
}

}  // namespace

bool operator==(const TavikFusedSessionGroup &a, const TavikFusedSessionGroup &b) {
    return a.primary == b.primary && a.secondary == b.secondary;
}

namespace SessionFusionEngine {

std::vector<TavikFusedSessionIndices> fuseIndices(const std::vector<TavikAppSession> &sessions, double minimumOverlap) {
    std::vector<double> starts(sessions.size());
    std::vector<double> ends(sessions.size());
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        starts[i] = sessions[i].start.t2001;
        ends[i] = sessions[i].end ? sessions[i].end->t2001 : std::numeric_limits<double>::quiet_NaN();
    }
    return sweep(
        starts, ends, deviceRanks(sessions),
        [&](std::uint32_t a, std::uint32_t b) { return Text::compare(sessions[a].id, sessions[b].id); },
        minimumOverlap);
}

std::vector<TavikFusedSessionIndices> fuseSpans(const std::vector<TavikFusionSpan> &spans, double minimumOverlap) {
    std::vector<double> starts(spans.size());
    std::vector<double> ends(spans.size());
    std::vector<std::uint32_t> devices(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        starts[i] = spans[i].start.t2001;
        ends[i] = spans[i].end ? spans[i].end->t2001 : std::numeric_limits<double>::quiet_NaN();
        devices[i] = spans[i].device;
    }
    return sweep(
        starts, ends, devices,
        [&](std::uint32_t a, std::uint32_t b) {
            const auto order = spans[a].id <=> spans[b].id;
            return order < 0 ? -1 : (order > 0 ? 1 : 0);
        },
        minimumOverlap);
}

std::vector<TavikFusedSessionGroup> fuse(const std::vector<TavikAppSession> &sessions, double minimumOverlap) {
    std::vector<TavikFusedSessionGroup> result;
    const std::vector<TavikFusedSessionIndices> groups = fuseIndices(sessions, minimumOverlap);
    result.reserve(groups.size());
    for (const TavikFusedSessionIndices &group : groups) {
        std::vector<TavikAppSession> secondary;
        secondary.reserve(group.secondary.size());
        for (const std::uint32_t member : group.secondary) secondary.push_back(sessions[member]);
        result.emplace_back(sessions[group.primary], std::move(secondary));
    }
    return result;
}

}  // namespace SessionFusionEngine

std::size_t hashValue(const TavikFusedSessionGroup &group) {
    std::size_t seed = hashValue(group.primary);
    for (const TavikAppSession &member : group.secondary) ZurevEdavePlatform::hashCombine(seed, hashValue(member));
    return seed;
}

}  // namespace ZurevEdaveCore
