#pragma once

// Evidence references: a kind, a colon and a value ("raw:<UUID>",
// "zazar:<day key>" …), the citations a model answer must carry. References
// are compared as exact texts and a UUID value is never re-cased. Models also
// write the diary kind as "diary:"; wherever a reference is read it counts as
// the diary kind and is kept under that kind's raw value "zazar".

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Uuid.h"

namespace ZurevEdaveMac::EvidenceReference {

enum class Kind { raw, zazar, capture, browser, location, health, episode };

inline constexpr std::array<Kind, 7> allKinds = {Kind::raw,      Kind::zazar,  Kind::capture, Kind::browser,
                                                 Kind::location, Kind::health, Kind::episode};

std::string_view toString(Kind kind);
std::optional<Kind> parseKind(std::string_view text);
// raw, capture, browser, location and episode cite a UUID; zazar and health a day.
bool isUuidKind(Kind kind);

struct Parsed {
    Kind kind = Kind::raw;
    // Trimmed, otherwise as written.
    std::string value;

    // The kind's raw value, a colon and the value.
    std::string normalized() const;
    friend bool operator==(const Parsed &, const Parsed &) = default;
};

// Three hyphen-separated runs of 4, 2 and 2 numeric characters, month 1–12,
// day 1–31 (not checked against the month). Not trimmed.
bool isDayKey(std::string_view text);

// The kind before the first colon (exact, lower-case; "diary" is the diary
// kind) and the trimmed value after it, which must be a UUID text (either
// case) or a day key.
std::optional<Parsed> parse(std::string_view reference);

struct Sanitized {
    // Normalised, allowed, without duplicates, in order of first appearance.
    std::vector<std::string> kept;
    // Unreadable or not allowed; repeats of a kept reference are not counted.
    std::int64_t dropped = 0;
    friend bool operator==(const Sanitized &, const Sanitized &) = default;
};

Sanitized sanitize(const std::vector<std::string> &references, const std::set<std::string> &allowed);

// Where a reference may stand in a model answer; case-sensitive, no flags.
inline constexpr std::string_view referencePattern =
    "(raw|capture|browser|location|episode):[0-9a-fA-F-]{36}(?![0-9a-fA-F-])"
    "|(zazar|diary|health):\\d{4}-\\d{2}-\\d{2}(?!\\d)";
// A hidden evidence comment; "." does not cross a line break.
inline constexpr std::string_view evidenceCommentPattern = "<!--\\s*evidence:.*?-->";

// Every reference in the text that parses, normalised, in text order,
// duplicates included.
std::vector<std::string> extract(std::string_view text);

// What a prompt offers for citation, one list per kind.
struct AllowedSources {
    std::vector<ZurevEdavePlatform::Uuid> sessionIDs = {};
    std::vector<std::string> zazarDays = {};
    std::vector<ZurevEdavePlatform::Uuid> captureIDs = {};
    std::vector<ZurevEdavePlatform::Uuid> browserIDs = {};
    std::vector<ZurevEdavePlatform::Uuid> locationIDs = {};
    std::vector<std::string> healthDays = {};
    std::vector<ZurevEdavePlatform::Uuid> episodeIDs = {};
};

// "raw:" + upper-case session UUID, "capture:"/"browser:"/"location:"/
// "episode:" + upper-case UUID, "zazar:"/"health:" + the day texts unchecked.
std::set<std::string> allowedSet(const AllowedSources &sources);

struct VerifiedAnswer {
    // The prose without inline references, then one evidence comment; empty
    // when nothing was kept.
    std::string text;
    std::vector<std::string> kept;
    std::int64_t dropped = 0;
    friend bool operator==(const VerifiedAnswer &, const VerifiedAnswer &) = default;
};

// Checks every reference of the answer against the allowed set and rewrites
// it to carry the kept ones in a single evidence comment at its end. Evidence
// comments, digest comments and references are cut out by their places in
// one pass; what that joins into a new one is found, checked and cut out in
// turn, so the prose never carries a reference. An answer that keeps making
// new ones after a few passes (only a text built to) keeps nothing.
VerifiedAnswer verifyAnswer(std::string_view answer, const std::set<std::string> &allowed);

// The text without evidence comments, digest comments and references, cut
// out as the check does; empty for a text that keeps making new ones.
// Characters that render as nothing are taken out first, here and in the
// check.
std::string withoutReferences(std::string_view text);

// The one last step of every reader that changes checked text (a cut for
// length, marks taken out, texts joined): characters that render as nothing,
// hidden comments and every reference not in `accepted` cut out as the check
// does, again until nothing is left to cut, so that extract() finds in the
// result only accepted references; empty for a text that keeps making new
// ones.
std::string keepingAccepted(std::string_view text, const std::set<std::string> &accepted = {});
// The same in the text's own buffer.
void keepAccepted(std::string &text, const std::set<std::string> &accepted = {});
// keepAccepted of a text that holds no character that renders as nothing
// (the output of a check, or what taking them out left): it is not searched
// for them again.
void keepAcceptedOfVisible(std::string &text, const std::set<std::string> &accepted);

// The first `limit` characters of the text after keepingAccepted, the cut
// falling before a reference it would split, and the last step taken again
// on what the cut leaves (the end of a longer text can read as a reference).
std::string prefixKeepingAccepted(std::string_view text, std::size_t limit,
                                  const std::set<std::string> &accepted = {});
// The same of a text that keepingAccepted gives back as it is (a reader's
// own checked text), which is not looked over first; what it gives holds
// only accepted references whatever the text.
std::string prefixOfSettled(std::string_view settled, std::size_t limit, const std::set<std::string> &accepted = {});

// A model answer as a page shows it, in plain text: emphasis marks ("*",
// "**", "__"; a "* " that opens a line stays as its bullet) and heading
// marks ("#" at the start of a line) taken out, every comment, hidden or not,
// and every reference cut out, and the whole again until nothing changes;
// blank runs made two, trimmed. Empty for a text that keeps making new ones.
std::string plainAnswer(std::string_view answer);

// What a page shows of a checked answer, and the one source of its evidence
// chips and lists: the references of the evidence comment the check appended
// (the last one: the check cut out every other, and what the pipeline adds
// after it is fixed text), never a reference anywhere else, which was never
// checked; and the prose without any hidden comment or reference, blank runs
// made two, trimmed.
struct CheckedAnswer {
    std::string prose;
    std::vector<std::string> references;
    friend bool operator==(const CheckedAnswer &, const CheckedAnswer &) = default;
};
CheckedAnswer readCheckedAnswer(std::string_view answer);
// Its references alone, for a reader of evidence that shows no prose.
std::vector<std::string> checkedReferences(std::string_view answer);
// Its prose alone, for a reader that shows no evidence.
std::string checkedProse(std::string_view answer);

}  // namespace ZurevEdaveMac::EvidenceReference
