#include "core/SessionFusion.h"

#include <algorithm>
#include <cmath>
#include <iterator>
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

bool hasPositiveDuration(const TavikAppSession &session) {
    const std::optional<double> duration = session.duration();
    return duration && *duration > 0;
}

// Secondary order: start, then id. Inserting after every equal element is what
// a stable re-sort of the list with the newcomer appended gives.
void insertSecondary(std::vector<const TavikAppSession *> &secondary, const TavikAppSession *session) {
    const auto position = std::upper_bound(secondary.begin(), secondary.end(), session,
                                           [](const TavikAppSession *a, const TavikAppSession *b) {
                                               if (a->start < b->start) return true;
                                               if (b->start < a->start) return false;
                                               return Text::compare(a->id, b->id) < 0;
                                           });
    secondary.insert(position, session);
}

struct SortKey {
    double start = 0;
    std::uint32_t device = 0;
    std::uint32_t index = 0;
};

struct WorkingGroup {
    const TavikAppSession *primary = nullptr;
    std::uint32_t primaryDevice = 0;
    std::vector<const TavikAppSession *> secondary;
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

}  // namespace

bool operator==(const TavikFusedSessionGroup &a, const TavikFusedSessionGroup &b) {
    return a.primary == b.primary && a.secondary == b.secondary;
}

namespace SessionFusionEngine {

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
std::vector<TavikFusedSessionIndices> fuseIndices(const std::vector<TavikAppSession> &sessions, double minimumOverlap) {
    const std::vector<std::uint32_t> devices = deviceRanks(sessions);
    std::vector<SortKey> order(sessions.size());
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        order[i] = SortKey{sessions[i].start.t2001, devices[i], static_cast<std::uint32_t>(i)};
    }
    std::stable_sort(order.begin(), order.end(), [&](const SortKey &a, const SortKey &b) {
        if (a.start < b.start) return true;
        if (b.start < a.start) return false;
        if (a.device != b.device) return a.device < b.device;
        return Text::compare(sessions[a.index].id, sessions[b.index].id) < 0;
    });

    std::vector<WorkingGroup> groups;
    groups.reserve(order.size());
    std::set<LiveEntry> live;

    const auto enter = [&](std::size_t index) {
        const TavikAppSession &primary = *groups[index].primary;
        // A primary without an end never takes members; neither does an end
        // that cannot be compared.
        if (!primary.end || std::isnan(primary.end->t2001)) return;
        live.insert(LiveEntry{primary.end->t2001, index});
        groups[index].isLive = true;
    };
    const auto leave = [&](std::size_t index) {
        if (!groups[index].isLive) return;
        live.erase(LiveEntry{groups[index].primary->end->t2001, index});
        groups[index].isLive = false;
    };
    const auto found = [&](const TavikAppSession *session, std::uint32_t device) {
        groups.push_back(WorkingGroup{session, device, {}, false});
        enter(groups.size() - 1);
    };

    for (const SortKey &key : order) {
        const TavikAppSession *session = &sessions[key.index];
        if (!hasPositiveDuration(*session)) {
            found(session, key.device);
            continue;
        }
        const double start = session->start.t2001;
        const double end = session->end->t2001;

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
                    const int id = Text::compare(groups[entry->group].primary->id, groups[*chosen].primary->id);
                    if (id < 0 || (id == 0 && entry->group < *chosen)) chosen = entry->group;
                }
            }
        }
        if (!chosen) {
            found(session, key.device);
            continue;
        }

        WorkingGroup &group = groups[*chosen];
        const TavikAppSession &primary = *group.primary;
        const double primaryDuration = primary.duration().value_or(0);
        const double duration = end - start;
        bool takesOver = duration > primaryDuration;
        if (duration == primaryDuration) {
            takesOver = key.device < group.primaryDevice ||
                        (key.device == group.primaryDevice && Text::compare(session->id, primary.id) < 0);
        }
        if (takesOver) {
            leave(*chosen);
            insertSecondary(group.secondary, group.primary);
            group.primary = session;
            group.primaryDevice = key.device;
            enter(*chosen);
        } else {
            insertSecondary(group.secondary, session);
        }
    }

    std::vector<SortKey> groupOrder(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        groupOrder[i] = SortKey{groups[i].primary->start.t2001, 0, static_cast<std::uint32_t>(i)};
    }
    std::stable_sort(groupOrder.begin(), groupOrder.end(), [&](const SortKey &a, const SortKey &b) {
        if (a.start < b.start) return true;
        if (b.start < a.start) return false;
        return Text::compare(groups[a.index].primary->id, groups[b.index].primary->id) < 0;
    });

    const auto position = [&](const TavikAppSession *session) {
        return static_cast<std::uint32_t>(session - sessions.data());
    };
    std::vector<TavikFusedSessionIndices> result;
    result.reserve(groups.size());
    for (const SortKey &key : groupOrder) {
        const WorkingGroup &group = groups[key.index];
        TavikFusedSessionIndices indices;
        indices.primary = position(group.primary);
        indices.secondary.reserve(group.secondary.size());
        for (const TavikAppSession *member : group.secondary) indices.secondary.push_back(position(member));
        result.push_back(std::move(indices));
    }
    return result;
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
