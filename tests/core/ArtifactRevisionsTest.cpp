#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "core/StateAndArtifacts.h"
#include "platform/Crypto.h"
#include "platform/Json.h"

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::encodeJson;
using ZurevEdavePlatform::JsonError;
using ZurevEdavePlatform::parseJson;

namespace {

using Kind = TavikProtocolError::Kind;

const TavikDeviceID macX("mac_x");
const TavikDeviceID phone("ios_y");

// 2024-01-01T00:00:00Z and the next midnight, as seconds since 2001.
constexpr double jan1 = 1704067200.0 - 978307200.0;
constexpr double jan2 = jan1 + 86400.0;

// The revision of the worked digest example.
TavikArtifactRevision exampleRevision() {
    TavikArtifactRevision revision;
    revision.id = "a1";
    revision.logicalKey = "daily-review:2024-01-01";
    revision.kind = TavikArtifactKind::dailyReview;
    revision.revisionNumber = 2;
    revision.originDeviceID = macX;
    revision.clock = HybridLogicalClock(1704067260000, 0, macX);
    revision.inputFrontier = InputFrontier({{"mac_x", 12}}, {{"mac_x", 3}});
    revision.inputSnapshotHash = "s1";
    revision.pipelineVersion = "1.0";
    revision.promptVersion = "1";
    revision.modelProvider = "p";
    revision.modelIdentifier = "m";
    revision.content = ZurevEdavePlatform::bytesOf("{\"summary\":\"ok\"}");
    revision.contentHash = "c9";
    revision.status = ArtifactStatus::current;
    revision.userState = ArtifactUserState::generated;
    revision.dependencies = {
        {"event", "7A1C", std::nullopt, std::nullopt},
        {"time_range", "2024-01-01", Date(jan1), Date(jan2)},
    };
    return revision;
}

// A plain revision of one artifact that the preference tests vary.
TavikArtifactRevision revision(std::string id) {
    TavikArtifactRevision revision;
    revision.id = std::move(id);
    revision.logicalKey = "daily-review:2024-05-01";
    revision.kind = TavikArtifactKind::dailyReview;
    revision.revisionNumber = 1;
    revision.originDeviceID = macX;
    revision.clock = HybridLogicalClock(1714521600000, 0, macX);
    revision.inputFrontier = InputFrontier({{"mac_x", 10}}, {{"mac_x", 2}});
    revision.inputSnapshotHash = "snapshot";
    revision.pipelineVersion = "1.0";
    revision.promptVersion = "1";
    revision.modelProvider = "openai";
    revision.modelIdentifier = "gpt";
    revision.content = ZurevEdavePlatform::bytesOf("content of " + revision.id);
    revision.contentHash = ZurevEdavePlatform::Crypto::sha256Hex(revision.content);
    revision.status = ArtifactStatus::current;
    revision.userState = ArtifactUserState::generated;
    return revision;
}

std::optional<Kind> resolveError(const std::vector<TavikArtifactRevision> &revisions) {
    try {
        ArtifactResolver::resolve(revisions);
    } catch (const TavikProtocolError &error) {
        return error.kind();
    }
    return std::nullopt;
}

std::vector<std::string> idsOf(const ArtifactResolution &resolution) {
    std::vector<std::string> ids{resolution.canonical.id};
    for (const TavikArtifactRevision &revision : resolution.superseded) ids.push_back(revision.id);
    return ids;
}

// Splits a length-prefixed text into its parts.
std::vector<std::string> parts(const std::string &entry) {
    std::vector<std::string> result;
    std::size_t position = 0;
    while (position < entry.size()) {
        const std::size_t colon = entry.find(':', position);
        const std::size_t length = std::stoul(entry.substr(position, colon - position));
        result.push_back(entry.substr(colon + 1, length));
        position = colon + 1 + length;
    }
    return result;
}

}  // namespace

// MARK: Digest entry

TEST(ArtifactDigestEntryTest, ReproducesTheWorkedExampleByteForByte) {
    const std::string expected =
        "2:a123:daily-review:2024-01-0111:dailyReview1:25:mac_x13:17040672600001:05:mac_x20:e:mac_x=12;o:mac_x=3"
        "2:s13:1.01:11:p1:m2:c97:current1:00:"
        "64:10:time_range10:2024-01-0116:41d964802000000016:41d964d480000000"
        "23:5:event4:7A1C3:nil3:nil";
    TavikArtifactRevision example = exampleRevision();
    EXPECT_EQ(example.canonicalDigestEntry(), expected);

    // Dependency order changes equality but not the entry.
    TavikArtifactRevision reordered = example;
    std::reverse(reordered.dependencies.begin(), reordered.dependencies.end());
    EXPECT_FALSE(reordered == example);
    EXPECT_EQ(reordered.canonicalDigestEntry(), expected);

    // The content itself is not in the entry, only its hash.
    TavikArtifactRevision otherContent = example;
    otherContent.content = ZurevEdavePlatform::bytesOf("something else");
    EXPECT_EQ(otherContent.canonicalDigestEntry(), expected);
}

TEST(ArtifactDigestEntryTest, PartsWithoutDependenciesAndAbsentSupersedes) {
    TavikArtifactRevision plain = revision("r1");
    plain.supersedesRevisionID = std::nullopt;
    const std::vector<std::string> fields = parts(plain.canonicalDigestEntry());
    ASSERT_EQ(fields.size(), 18u);
    EXPECT_EQ(fields[16], "0");
    EXPECT_EQ(fields[17], "");
    EXPECT_TRUE(plain.canonicalDigestEntry().ends_with("1:00:"));

    TavikArtifactRevision emptySupersedes = plain;
    emptySupersedes.supersedesRevisionID = "";
    EXPECT_EQ(emptySupersedes.canonicalDigestEntry(), plain.canonicalDigestEntry());
    EXPECT_FALSE(emptySupersedes == plain);

    TavikArtifactRevision edited = plain.replacingStatus(ArtifactStatus::stale);
    edited.userState = ArtifactUserState::edited;
    edited.supersedesRevisionID = "r0";
    const std::vector<std::string> editedFields = parts(edited.canonicalDigestEntry());
    EXPECT_EQ(editedFields[15], "stale");
    EXPECT_EQ(editedFields[16], "2");
    EXPECT_EQ(editedFields[17], "r0");
}

TEST(ArtifactDigestEntryTest, RangeEndsAsBitsOfUnixSeconds) {
    struct Case {
        std::optional<Date> date;
        std::string text;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "nil"},         {Date::fromUnix(0), "0"},         {Date::fromUnix(-1), "bff0000000000000"},
        {Date(0), "41cd27e440000000"}, {Date(jan1), "41d9648020000000"}, {Date(0.5), "41cd27e440400000"},
    };
    for (const Case &c : cases) {
        const ArtifactDependency dependency{"time_range", "x", c.date, std::nullopt};
        EXPECT_EQ(dependency.canonicalEntry(),
                  "10:time_range1:x" + std::to_string(c.text.size()) + ":" + c.text + "3:nil")
            << c.text;
    }
}

TEST(ArtifactDigestEntryTest, LengthsCountUtf8BytesAndRepeatsStay) {
    TavikArtifactRevision chinese = revision("日");
    chinese.dependencies = {{"event", "甲", std::nullopt, std::nullopt}, {"event", "甲", std::nullopt, std::nullopt}};
    const std::string entry = chinese.canonicalDigestEntry();
    EXPECT_TRUE(entry.starts_with("3:日")) << entry;
    const std::string dependencyEntry = "5:event3:甲3:nil3:nil";
    const std::string twice = std::to_string(dependencyEntry.size()) + ":" + dependencyEntry;
    EXPECT_TRUE(entry.ends_with(twice + twice)) << entry;
    EXPECT_EQ(parts(entry).size(), 20u);
}

// MARK: Enumerations and JSON

TEST(ArtifactEnumerationsTest, TextsAndRawValues) {
    const std::vector<std::pair<TavikArtifactKind, std::string>> kinds = {
        {TavikArtifactKind::semanticTimeline, "semanticTimeline"},
        {TavikArtifactKind::dailyReview, "dailyReview"},
        {TavikArtifactKind::habitReview, "habitReview"},
        {TavikArtifactKind::insight, "insight"},
        {TavikArtifactKind::memory, "memory"},
        {TavikArtifactKind::suggestion, "suggestion"},
        {TavikArtifactKind::weeklyReview, "weeklyReview"},
        {TavikArtifactKind::monthlyReview, "monthlyReview"},
        {TavikArtifactKind::pendingConfirmation, "pendingConfirmation"},
        {TavikArtifactKind::activityInterpretation, "activityInterpretation"},
    };
    for (const auto &[kind, text] : kinds) {
        EXPECT_EQ(toString(kind), text);
        EXPECT_EQ(parseTavikArtifactKind(text), kind);
    }
    EXPECT_EQ(parseTavikArtifactKind("DailyReview"), std::nullopt);
    EXPECT_EQ(parseTavikArtifactKind(""), std::nullopt);

    for (const auto &[status, rank] : std::vector<std::pair<std::string, int>>{
             {"provisional", 2}, {"current", 3}, {"stale", 1}, {"superseded", 0}}) {
        const std::optional<ArtifactStatus> parsed = parseArtifactStatus(status);
        ASSERT_TRUE(parsed) << status;
        EXPECT_EQ(toString(*parsed), status);
        EXPECT_EQ(artifactStatusRank(*parsed), rank);
    }
    EXPECT_EQ(parseArtifactStatus("Current"), std::nullopt);

    EXPECT_EQ(artifactUserStateFromRawValue(0), ArtifactUserState::generated);
    EXPECT_EQ(artifactUserStateFromRawValue(1), ArtifactUserState::approved);
    EXPECT_EQ(artifactUserStateFromRawValue(2), ArtifactUserState::edited);
    EXPECT_EQ(artifactUserStateFromRawValue(3), std::nullopt);
    EXPECT_EQ(artifactUserStateFromRawValue(-1), std::nullopt);
    EXPECT_LT(ArtifactUserState::generated, ArtifactUserState::approved);
    EXPECT_LT(ArtifactUserState::approved, ArtifactUserState::edited);
}

TEST(ArtifactRevisionJsonTest, RoundTripsAndWritesTheFieldForms) {
    TavikArtifactRevision example = exampleRevision();
    example.userState = ArtifactUserState::approved;
    const Json json = toJson(example);
    EXPECT_EQ(json.at("kind"), "dailyReview");
    EXPECT_EQ(json.at("status"), "current");
    EXPECT_EQ(json.at("userState"), 1);
    EXPECT_EQ(json.at("originDeviceID"), "mac_x");
    EXPECT_EQ(json.at("content"), "eyJzdW1tYXJ5Ijoib2sifQ==");
    EXPECT_FALSE(json.contains("supersedesRevisionID"));
    EXPECT_EQ(json.at("dependencies").at(0).size(), 2u);
    EXPECT_EQ(json.at("dependencies").at(1).at("rangeStart"), jan1);

    EXPECT_EQ(TavikArtifactRevision::fromJson(parseJson(encodeJson(json))), example);

    example.supersedesRevisionID = "a0";
    EXPECT_EQ(TavikArtifactRevision::fromJson(toJson(example)), example);
}

TEST(ArtifactRevisionJsonTest, DecodingIsStrict) {
    const Json valid = toJson(exampleRevision());
    const auto changed = [&](const std::string &key, const Json &value) {
        Json json = valid;
        json[key] = value;
        return json;
    };
    const auto without = [&](const std::string &key) {
        Json json = valid;
        json.erase(key);
        return json;
    };

    EXPECT_EQ(TavikArtifactRevision::fromJson(changed("supersedesRevisionID", nullptr)).supersedesRevisionID,
              std::nullopt);
    EXPECT_EQ(TavikArtifactRevision::fromJson(changed("unknownKey", 5)), exampleRevision());
    Json nullRange = valid;
    nullRange["dependencies"][1]["rangeEnd"] = nullptr;
    EXPECT_EQ(TavikArtifactRevision::fromJson(nullRange).dependencies[1].rangeEnd, std::nullopt);

    const std::vector<std::pair<std::string, Json>> broken = {
        {"missing id", without("id")},
        {"missing dependencies", without("dependencies")},
        {"null content hash", changed("contentHash", nullptr)},
        {"unknown kind", changed("kind", "dailyreview")},
        {"unknown status", changed("status", "fresh")},
        {"user state 3", changed("userState", 3)},
        {"user state as text", changed("userState", "0")},
        {"negative revision number", changed("revisionNumber", -1)},
        {"content not base64", changed("content", "not base64!")},
        {"device id not a string", changed("originDeviceID", Json::object())},
        {"dependency without id", changed("dependencies", parseJson(R"([{"type":"event"}])"))},
        {"not an object", Json::array()},
    };
    for (const auto &[name, json] : broken) {
        EXPECT_THROW(TavikArtifactRevision::fromJson(json), JsonError) << name;
    }
}

// MARK: Version order

TEST(ArtifactVersionOrderTest, ExampleTable) {
    struct Case {
        const char *first;
        const char *second;
        bool outranks;
    };
    const std::vector<Case> cases = {
        {"1.10", "1.9", true}, {"2", "1.9.9", true},   {"1.0", "1", true},
        {"rc2", "2", true},    {"1.01", "1.1", false}, {"beta", "alpha", true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ArtifactResolver::versionOutranks(c.first, c.second), c.outranks) << c.first << " vs " << c.second;
        EXPECT_EQ(ArtifactResolver::versionOutranks(c.second, c.first), !c.outranks) << c.second << " vs " << c.first;
    }
}

TEST(ArtifactVersionOrderTest, ComponentsKeepOnlyAsciiDigitRuns) {
    using Components = std::vector<std::int64_t>;
    struct Case {
        const char *text;
        Components components;
    };
    const std::vector<Case> cases = {
        {"1.10", {1, 10}},
        {"v-2.+3", {2, 3}},
        {"007", {7}},
        {"", {}},
        {"9223372036854775807", {9223372036854775807}},
        {"9223372036854775808.1", {1}},
        {"１.2", {2}},     // full-width digit: numeric, but not ASCII
        {"2.三", {2}},     // CJK numeral: numeric, but not ASCII
        {"1２3.4", {4}},   // one run with a full-width digit inside is dropped whole
        {"½1", {}},        // a fraction joins the run and spoils it
        {"1\u03012", {}},  // a digit with a combining mark stays one numeric character
        {"3\u00e9", {3}},  // a letter cuts the run
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ArtifactResolver::versionComponents(c.text), c.components) << c.text;
    }
    // Same components: the text decides.
    EXPECT_TRUE(ArtifactResolver::versionOutranks("2.三", "2"));
    EXPECT_FALSE(ArtifactResolver::versionOutranks("１.2", "2.0"));
}

// MARK: Resolution

TEST(ArtifactResolverTest, RejectsInvalidSets) {
    TavikArtifactRevision a = revision("a");
    TavikArtifactRevision otherKey = revision("b");
    otherKey.logicalKey = "daily-review:2024-05-02";
    TavikArtifactRevision otherKind = revision("c");
    otherKind.kind = TavikArtifactKind::insight;
    const TavikArtifactRevision restatused = a.replacingStatus(ArtifactStatus::stale);

    EXPECT_EQ(resolveError({}), Kind::invalidArtifactSet);
    EXPECT_EQ(resolveError({a, restatused}), Kind::invalidArtifactSet);
    EXPECT_EQ(resolveError({a, otherKey}), Kind::invalidArtifactSet);
    EXPECT_EQ(resolveError({a, otherKind}), Kind::invalidArtifactSet);

    const ArtifactResolution twice = ArtifactResolver::resolve({a, a});
    EXPECT_EQ(twice.canonical, a);
    EXPECT_TRUE(twice.superseded.empty());
    EXPECT_EQ(a.replacingStatus(ArtifactStatus::current), a);
}

TEST(ArtifactResolverTest, PreferenceCriteriaInOrder) {
    struct Case {
        const char *name;
        TavikArtifactRevision winner;
        TavikArtifactRevision loser;
    };
    std::vector<Case> cases;

    {
        TavikArtifactRevision edited = revision("z-edited");
        edited.userState = ArtifactUserState::edited;
        edited.status = ArtifactStatus::stale;
        TavikArtifactRevision generated = revision("a-generated");
        generated.inputFrontier = InputFrontier({{"mac_x", 99}}, {{"mac_x", 9}});
        generated.clock = HybridLogicalClock(1814521600000, 0, macX);
        cases.push_back({"edited beats a dominating, current, later generated one", edited, generated});
    }
    {
        TavikArtifactRevision dominating = revision("z");
        dominating.inputFrontier = InputFrontier({{"mac_x", 11}}, {{"mac_x", 2}});
        dominating.status = ArtifactStatus::stale;
        cases.push_back({"dominating stale beats current", dominating, revision("a")});
    }
    {
        // Neither frontier dominates; the higher score wins whatever the status.
        TavikArtifactRevision higherScore = revision("z");
        higherScore.inputFrontier = InputFrontier({{"ios_y", 20}}, {});
        higherScore.status = ArtifactStatus::superseded;
        cases.push_back({"higher event count score", higherScore, revision("a")});
    }
    {
        TavikArtifactRevision provisional = revision("a");
        provisional.status = ArtifactStatus::provisional;
        TavikArtifactRevision stale = revision("b");
        stale.status = ArtifactStatus::stale;
        cases.push_back({"provisional over stale", provisional, stale});
        TavikArtifactRevision superseded = revision("c");
        superseded.status = ArtifactStatus::superseded;
        cases.push_back({"stale over superseded", stale, superseded});
    }
    {
        TavikArtifactRevision newer = revision("z");
        newer.pipelineVersion = "1.10";
        newer.promptVersion = "1";
        TavikArtifactRevision older = revision("a");
        older.pipelineVersion = "1.9";
        older.promptVersion = "7";
        older.clock = HybridLogicalClock(1914521600000, 0, macX);
        cases.push_back({"pipeline version before prompt version and clock", newer, older});
    }
    {
        TavikArtifactRevision prompt = revision("z");
        prompt.promptVersion = "2";
        cases.push_back({"prompt version", prompt, revision("a")});
    }
    {
        TavikArtifactRevision later = revision("z");
        later.clock = HybridLogicalClock(1714521600000, 1, macX);
        TavikArtifactRevision earlier = revision("a");
        earlier.revisionNumber = 9;
        cases.push_back({"later clock before revision number", later, earlier});
        TavikArtifactRevision greaterDevice = revision("y");
        greaterDevice.clock = HybridLogicalClock(1714521600000, 0, TavikDeviceID("mac_z"));
        cases.push_back({"equal time and counter: greater device id", greaterDevice, revision("b")});
    }
    {
        TavikArtifactRevision higherNumber = revision("z");
        higherNumber.revisionNumber = 2;
        cases.push_back({"equal clocks: higher revision number", higherNumber, revision("a")});
        cases.push_back({"all equal: smaller id", revision("a"), revision("b")});
    }

    for (const Case &c : cases) {
        EXPECT_TRUE(ArtifactResolver::preferred(c.winner, c.loser)) << c.name;
        EXPECT_FALSE(ArtifactResolver::preferred(c.loser, c.winner)) << c.name;
        const ArtifactResolution resolution = ArtifactResolver::resolve({c.loser, c.winner});
        EXPECT_EQ(resolution.canonical, c.winner) << c.name;
        ASSERT_EQ(resolution.superseded.size(), 1u) << c.name;
        EXPECT_EQ(resolution.superseded.front(), c.loser) << c.name;
    }
    EXPECT_FALSE(ArtifactResolver::preferred(revision("a"), revision("a")));
}

TEST(ArtifactResolverTest, ResultIsTheSameForEveryInputOrder) {
    std::vector<TavikArtifactRevision> revisions;
    TavikArtifactRevision approved = revision("e");
    approved.userState = ArtifactUserState::approved;
    revisions.push_back(approved);
    TavikArtifactRevision newerPipeline = revision("d");
    newerPipeline.pipelineVersion = "1.1";
    revisions.push_back(newerPipeline);
    revisions.push_back(revision("c"));  // ties with "a" on everything but the id
    TavikArtifactRevision phoneClock = revision("b");
    phoneClock.clock = HybridLogicalClock(1714521600000, 0, phone);
    phoneClock.originDeviceID = phone;
    revisions.push_back(phoneClock);
    revisions.push_back(revision("a"));

    const std::vector<std::string> expected = {"e", "d", "a", "c", "b"};
    std::vector<std::size_t> order(revisions.size());
    std::iota(order.begin(), order.end(), 0);
    int permutations = 0;
    do {
        std::vector<TavikArtifactRevision> input;
        for (std::size_t index : order) input.push_back(revisions[index]);
        // An identical repeat anywhere must not change the outcome either.
        input.push_back(revisions[order.front()]);
        EXPECT_EQ(idsOf(ArtifactResolver::resolve(input)), expected);
        ++permutations;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(permutations, 120);
}

TEST(ArtifactResolverTest, ConflictingRevisionFailsOnlyItsOwnArtifact) {
    TavikArtifactRevision may1 = revision("m1");
    TavikArtifactRevision may1Later = revision("m2");
    may1Later.revisionNumber = 2;
    TavikArtifactRevision may2 = revision("n1");
    may2.logicalKey = "daily-review:2024-05-02";
    TavikArtifactRevision insight = revision("i1");
    insight.kind = TavikArtifactKind::insight;
    // Another device sends a different revision under an id already held.
    TavikArtifactRevision foreign = revision("n1");
    foreign.logicalKey = may2.logicalKey;
    foreign.originDeviceID = phone;
    foreign.content = ZurevEdavePlatform::bytesOf("rewritten");

    const std::vector<ArtifactGroupResolution> groups =
        ArtifactResolver::resolveGroups({insight, may2, may1, foreign, may1Later});
    ASSERT_EQ(groups.size(), 3u);

    EXPECT_EQ(groups[0].logicalKey, "daily-review:2024-05-01");
    EXPECT_EQ(groups[0].kind, TavikArtifactKind::dailyReview);
    ASSERT_TRUE(groups[0].resolution);
    EXPECT_EQ(idsOf(*groups[0].resolution), (std::vector<std::string>{"m2", "m1"}));
    EXPECT_FALSE(groups[0].error);

    EXPECT_EQ(groups[1].logicalKey, "daily-review:2024-05-01");
    EXPECT_EQ(groups[1].kind, TavikArtifactKind::insight);
    ASSERT_TRUE(groups[1].resolution);
    EXPECT_EQ(groups[1].resolution->canonical, insight);

    EXPECT_EQ(groups[2].logicalKey, "daily-review:2024-05-02");
    EXPECT_FALSE(groups[2].resolution);
    ASSERT_TRUE(groups[2].error);
    EXPECT_EQ(groups[2].error->kind(), Kind::invalidArtifactSet);

    EXPECT_TRUE(ArtifactResolver::resolveGroups({}).empty());
}

TEST(ArtifactRevisionTest, EqualityAndHashCoverEveryField) {
    const TavikArtifactRevision base = exampleRevision();
    std::vector<TavikArtifactRevision> variants(12, base);
    variants[0].id = "a2";
    variants[1].revisionNumber = 3;
    variants[2].clock.logicalCounter = 1;
    variants[3].inputFrontier = InputFrontier({{"mac_x", 12}}, {});
    variants[4].modelIdentifier = "m2";
    variants[5].content.push_back(0);
    variants[6].status = ArtifactStatus::stale;
    variants[7].userState = ArtifactUserState::edited;
    variants[8].supersedesRevisionID = "a0";
    variants[9].dependencies[0].rangeEnd = Date(jan2);
    variants[10].dependencies.pop_back();
    variants[11].kind = TavikArtifactKind::weeklyReview;
    for (std::size_t index = 0; index < variants.size(); ++index) {
        EXPECT_FALSE(variants[index] == base) << index;
    }

    // NFC-equal texts are equal and hash alike.
    TavikArtifactRevision decomposed = base;
    decomposed.modelProvider = "e\u0301";
    TavikArtifactRevision composed = base;
    composed.modelProvider = "\u00e9";
    EXPECT_EQ(decomposed, composed);
    EXPECT_EQ(std::hash<TavikArtifactRevision>{}(decomposed), std::hash<TavikArtifactRevision>{}(composed));
}
