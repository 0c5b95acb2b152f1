#pragma once

// Groups application sessions of different devices that overlap by at least a
// minimum length, so a timeline can show each shared stretch once: the longest
// member is the group's primary, the others its secondary sessions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/SessionBuilder.h"

namespace ZurevEdaveCore {

struct TavikFusedSessionGroup {
    TavikAppSession primary;
    std::vector<TavikAppSession> secondary;  // by start, then id

    TavikFusedSessionGroup() = default;
    TavikFusedSessionGroup(TavikAppSession primary, std::vector<TavikAppSession> secondary)
        : primary(std::move(primary)), secondary(std::move(secondary)) {}

    friend bool operator==(const TavikFusedSessionGroup &a, const TavikFusedSessionGroup &b);
};

// A group as positions in the list that was fused.
struct TavikFusedSessionIndices {
    std::uint32_t primary = 0;
    std::vector<std::uint32_t> secondary;  // by start, then id

    friend bool operator==(const TavikFusedSessionIndices &, const TavikFusedSessionIndices &) = default;
};

// A session as the sweep needs it, for callers whose sessions are not yet
// session records: its times, its device's rank among the devices' texts
// (text order) and an id that breaks ties in byte order, as a session id made
// of one prefix and the UUID's lower-case text would.
struct TavikFusionSpan {
    Date start;
    std::optional<Date> end;
    std::uint32_t device = 0;
    Uuid id;
};

namespace SessionFusionEngine {

// Sessions in start order (then device, then id) each join the group whose
// current primary, from another device, overlaps them most, provided the
// overlap is at least `minimumOverlap` seconds; ties go to the smaller primary
// id. A session that outlasts the primary takes its place. Sessions without a
// positive duration stay alone. Groups come back ordered by the primary's
// start, then its id.
std::vector<TavikFusedSessionGroup> fuse(const std::vector<TavikAppSession> &sessions, double minimumOverlap);
// The same groups in the same order, naming the sessions by their position
// instead of copying them.
std::vector<TavikFusedSessionIndices> fuseIndices(const std::vector<TavikAppSession> &sessions, double minimumOverlap);
// The same sweep over spans; the groups name the spans by position.
std::vector<TavikFusedSessionIndices> fuseSpans(const std::vector<TavikFusionSpan> &spans, double minimumOverlap);

}  // namespace SessionFusionEngine

std::size_t hashValue(const TavikFusedSessionGroup &group);

}  // namespace ZurevEdaveCore

template <>
struct std::hash<ZurevEdaveCore::TavikFusedSessionGroup> {
    std::size_t operator()(const ZurevEdaveCore::TavikFusedSessionGroup &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
