#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/SessionFusion.h"

using namespace ZurevEdaveCore;
using Reason = TavikSessionEndReason;
using Quality = TavikSessionEvidenceQuality;

namespace {

const TavikDeviceID mac("mac_5f0c1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b");
const TavikDeviceID phone("ios_0a1b2c3d-0000-4000-8000-000000000000");
const TavikDeviceID pad("ipad_77777777-0000-4000-8000-000000000000");

constexpr double t0 = 736214400.0;
constexpr double minimum = 60.0;

TavikAppSession session(const std::string &name, const TavikDeviceID &device, double start, std::optional<double> end) {
    return TavikAppSession("session:" + name, device, name, name, Date(t0 + start),
                           end ? std::optional<Date>(Date(t0 + *end)) : std::nullopt,
                           end ? Reason::inferredNextApp : Reason::stillOpen, Quality::inferred, {});
}

std::vector<std::string> idsOf(const std::vector<TavikAppSession> &sessions) {
    std::vector<std::string> ids;
    for (const TavikAppSession &s : sessions) ids.push_back(s.id);
    return ids;
}

// Primary id followed by the secondary ids, per group.
std::vector<std::vector<std::string>> shape(const std::vector<TavikFusedSessionGroup> &groups) {
    std::vector<std::vector<std::string>> result;
    for (const TavikFusedSessionGroup &group : groups) {
        std::vector<std::string> ids{group.primary.id};
        for (const std::string &id : idsOf(group.secondary)) ids.push_back(id);
        result.push_back(ids);
    }
    return result;
}

using Shape = std::vector<std::vector<std::string>>;

// Every session compared with every group, as the grouping rule reads.
std::vector<TavikFusedSessionGroup> fuseAllPairs(std::vector<TavikAppSession> sessions, double minimumOverlap) {
    std::stable_sort(sessions.begin(), sessions.end(), [](const TavikAppSession &a, const TavikAppSession &b) {
        if (a.start != b.start) return a.start < b.start;
        if (a.originDeviceID.rawValue != b.originDeviceID.rawValue) {
            return a.originDeviceID.rawValue < b.originDeviceID.rawValue;
        }
        return a.id < b.id;
    });
    std::vector<TavikFusedSessionGroup> groups;
    const auto bySecondaryOrder = [](const TavikAppSession &a, const TavikAppSession &b) {
        if (a.start != b.start) return a.start < b.start;
        return a.id < b.id;
    };
    for (const TavikAppSession &s : sessions) {
        if (!(s.duration() && *s.duration() > 0)) {
            groups.emplace_back(s, std::vector<TavikAppSession>{});
            continue;
        }
        std::optional<std::size_t> best;
        double bestOverlap = 0;
        for (std::size_t i = 0; i < groups.size(); ++i) {
            const TavikAppSession &p = groups[i].primary;
            if (p.originDeviceID == s.originDeviceID || !p.end) continue;
            const double overlap = std::min(p.end->t2001, s.end->t2001) - std::max(p.start.t2001, s.start.t2001);
            if (!(minimumOverlap <= overlap)) continue;
            if (!best || overlap > bestOverlap || (overlap == bestOverlap && p.id < groups[*best].primary.id)) {
                best = i;
                bestOverlap = overlap;
            }
        }
        if (!best) {
            groups.emplace_back(s, std::vector<TavikAppSession>{});
            continue;
        }
        TavikFusedSessionGroup &g = groups[*best];
        const double d = g.primary.duration().value_or(0);
        const double ds = *s.duration();
        const bool takesOver =
            ds > d ||
            (ds == d && (s.originDeviceID.rawValue < g.primary.originDeviceID.rawValue ||
                         (s.originDeviceID.rawValue == g.primary.originDeviceID.rawValue && s.id < g.primary.id)));
        if (takesOver) {
            g.secondary.push_back(g.primary);
            g.primary = s;
        } else {
            g.secondary.push_back(s);
        }
        std::stable_sort(g.secondary.begin(), g.secondary.end(), bySecondaryOrder);
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const TavikFusedSessionGroup &a, const TavikFusedSessionGroup &b) {
                         if (a.primary.start != b.primary.start) return a.primary.start < b.primary.start;
                         return a.primary.id < b.primary.id;
                     });
    return groups;
}

}  // namespace

TEST(SessionFusion, EmptyAndSingle) {
    EXPECT_TRUE(SessionFusionEngine::fuse({}, minimum).empty());
    const auto groups = SessionFusionEngine::fuse({session("a", mac, 0, 100)}, minimum);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].primary, session("a", mac, 0, 100));
    EXPECT_TRUE(groups[0].secondary.empty());
}

TEST(SessionFusion, OverlapMustReachTheMinimum) {
    EXPECT_EQ(shape(SessionFusionEngine::fuse({session("a", mac, 0, 600), session("b", phone, 540, 1200)}, minimum)),
              (Shape{{"session:b", "session:a"}}));
    EXPECT_EQ(shape(SessionFusionEngine::fuse({session("a", mac, 0, 600), session("b", phone, 540.1, 1200)}, minimum)),
              (Shape{{"session:a"}, {"session:b"}}));
    // Touching sessions overlap by 0.
    EXPECT_EQ(shape(SessionFusionEngine::fuse({session("a", mac, 0, 600), session("b", phone, 600, 1200)}, minimum)),
              (Shape{{"session:a"}, {"session:b"}}));
    EXPECT_EQ(shape(SessionFusionEngine::fuse({session("a", mac, 0, 600), session("b", phone, 600, 1200)}, 0)),
              (Shape{{"session:b", "session:a"}}));
}

TEST(SessionFusion, NeverJoinsAPrimaryOfItsOwnDevice) {
    EXPECT_EQ(shape(SessionFusionEngine::fuse({session("a", mac, 0, 1000), session("b", mac, 20, 900)}, minimum)),
              (Shape{{"session:a"}, {"session:b"}}));
    // Once the phone's longer session has become the primary, a second Mac
    // session joins through it: one group holds two sessions of one device.
    EXPECT_EQ(shape(SessionFusionEngine::fuse(
                  {session("a", mac, 0, 1000), session("p", phone, 10, 2000), session("b", mac, 20, 900)}, minimum)),
              (Shape{{"session:p", "session:a", "session:b"}}));
}

TEST(SessionFusion, OpenAndZeroLengthSessionsStayAlone) {
    const auto groups = SessionFusionEngine::fuse({session("open", mac, 0, std::nullopt), session("zero", mac, 50, 50),
                                                   session("x", phone, 0, 1000), session("y", pad, 10, 900)},
                                                  minimum);
    EXPECT_EQ(shape(groups), (Shape{{"session:open"}, {"session:x", "session:y"}, {"session:zero"}}));
    // Even with a minimum of 0, an open session takes no members.
    EXPECT_EQ(shape(SessionFusionEngine::fuse({session("open", mac, 0, std::nullopt), session("x", phone, 5, 100)}, 0)),
              (Shape{{"session:open"}, {"session:x"}}));
}

TEST(SessionFusion, ALongerLaterSessionTakesOverAndSecondariesStayOrdered) {
    const auto groups = SessionFusionEngine::fuse(
        {session("m1", mac, 0, 700), session("p1", phone, 100, 400), session("i1", pad, 200, 3000)}, minimum);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].primary.id, "session:i1");
    EXPECT_EQ(idsOf(groups[0].secondary), (std::vector<std::string>{"session:m1", "session:p1"}));
}

TEST(SessionFusion, EqualDurationsFavourTheSmallerDevice) {
    // "ios_…" < "mac_…": the joining phone session takes over.
    EXPECT_EQ(shape(SessionFusionEngine::fuse({session("m", mac, 0, 600), session("p", phone, 100, 700)}, minimum)),
              (Shape{{"session:p", "session:m"}}));
    // The other way round, the joining Mac session stays secondary.
    EXPECT_EQ(shape(SessionFusionEngine::fuse({session("p", phone, 0, 600), session("m", mac, 100, 700)}, minimum)),
              (Shape{{"session:p", "session:m"}}));
}

TEST(SessionFusion, EqualOverlapsGoToTheSmallerPrimaryID) {
    // Two phone sessions both cover the Mac session whole; "b" was founded
    // later but its id sorts first.
    const auto groups = SessionFusionEngine::fuse(
        {session("z", phone, 0, 5000), session("b", phone, 10, 6000), session("m", mac, 100, 400)}, minimum);
    EXPECT_EQ(shape(groups), (Shape{{"session:z"}, {"session:b", "session:m"}}));
}

TEST(SessionFusion, GroupsAreOrderedByTheirPrimary) {
    const auto groups = SessionFusionEngine::fuse(
        {session("a", mac, 0, 200), session("c", phone, 10, 30), session("b", phone, 100, 2000)}, minimum);
    EXPECT_EQ(shape(groups), (Shape{{"session:c"}, {"session:b", "session:a"}}));
}

TEST(SessionFusion, SweepGivesTheSameGroupsAsComparingEveryPair) {
    std::mt19937_64 random(20240501);
    const std::vector<TavikDeviceID> devices = {mac, phone, pad};
    const std::vector<std::optional<double>> lengths = {std::nullopt, -5.0, 0.0,   30.0,  59.9,  60.0,
                                                        60.0,         61.5, 120.0, 600.0, 3600.0};
    const std::vector<double> minimums = {60.0, 0.0, -30.0, 59.9, 1e9, -1e9, std::numeric_limits<double>::quiet_NaN()};
    // Session ids are a prefix and a UUID's lower-case text, so spans can name
    // the same sessions by the UUID.
    std::vector<Uuid> pool(25);
    for (Uuid &uuid : pool) {
        for (auto &byte : uuid.bytes) byte = static_cast<std::uint8_t>(random() % 3 * 0x51);
    }
    const auto rankOf = [&](const TavikDeviceID &device) {
        return static_cast<std::uint32_t>(
            std::count_if(devices.begin(), devices.end(),
                          [&](const TavikDeviceID &other) { return other.rawValue < device.rawValue; }));
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<TavikAppSession> sessions;
        std::vector<TavikFusionSpan> spans;
        const int count = 1 + static_cast<int>(random() % 60);
        for (int i = 0; i < count; ++i) {
            // A coarse grid of starts and a small pool of ids make ties common.
            const double start = static_cast<double>(random() % 40) * 30.0 + (random() % 4 == 0 ? 0.25 : 0.0);
            const std::optional<double> length = lengths[random() % lengths.size()];
            const std::optional<double> end = length ? std::optional<double>(start + *length) : std::nullopt;
            const Uuid &id = pool[random() % pool.size()];
            const TavikDeviceID &device = devices[random() % devices.size()];
            sessions.push_back(session(id.lowercaseString(), device, start, end));
            spans.push_back({sessions.back().start, sessions.back().end, rankOf(device), id});
        }
        const double minimumOverlap = minimums[random() % minimums.size()];
        const auto expected = fuseAllPairs(sessions, minimumOverlap);
        ASSERT_EQ(SessionFusionEngine::fuse(sessions, minimumOverlap), expected)
            << "round " << round << ", minimum " << minimumOverlap;
        // The positions name the same sessions, each input position once even
        // where equal sessions repeat.
        const auto indices = SessionFusionEngine::fuseIndices(sessions, minimumOverlap);
        ASSERT_EQ(indices.size(), expected.size());
        std::vector<int> seen(sessions.size(), 0);
        for (std::size_t g = 0; g < indices.size(); ++g) {
            EXPECT_EQ(sessions[indices[g].primary], expected[g].primary);
            ++seen[indices[g].primary];
            ASSERT_EQ(indices[g].secondary.size(), expected[g].secondary.size());
            for (std::size_t m = 0; m < indices[g].secondary.size(); ++m) {
                EXPECT_EQ(sessions[indices[g].secondary[m]], expected[g].secondary[m]);
                ++seen[indices[g].secondary[m]];
            }
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(sessions.size()));
        EXPECT_EQ(SessionFusionEngine::fuseSpans(spans, minimumOverlap), indices) << "round " << round;
    }
}

TEST(SessionFusion, EveryInputSessionAppearsExactlyOnce) {
    std::vector<TavikAppSession> sessions;
    for (int i = 0; i < 200; ++i) {
        const TavikDeviceID &device = i % 3 == 0 ? mac : (i % 3 == 1 ? phone : pad);
        sessions.push_back(session("s" + std::to_string(i), device, i * 40.0, i * 40.0 + 30 + (i % 7) * 50));
    }
    std::size_t total = 0;
    for (const auto &group : SessionFusionEngine::fuse(sessions, minimum)) total += 1 + group.secondary.size();
    EXPECT_EQ(total, sessions.size());
}
