#include "app/Analysis/EvidenceReference.h"

#include <algorithm>
#include <unordered_set>

#include "app/Analysis/AnswerScan.h"
#include "app/Models/RecordJson.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac::EvidenceReference {

namespace {

constexpr std::array<std::string_view, 7> kindNames = {"raw",      "zazar",  "capture", "browser",
                                                       "location", "health", "episode"};

// Every scalar has the Unicode numeric property; the piece has `length` of them.
bool isNumericRun(std::string_view piece, std::size_t length) {
    // ASCII digits, as a model writes nearly every day, need no lookup.
    if (piece.size() == length &&
        std::all_of(piece.begin(), piece.end(), [](char character) { return character >= '0' && character <= '9'; }))
        return true;
    std::u32string scalars = ZurevEdavePlatform::Text::scalars(piece);
    if (scalars.size() != length) return false;
    for (char32_t scalar : scalars) {
        if (ZurevEdavePlatform::Text::numericType(scalar) == ZurevEdavePlatform::Text::NumericType::none) return false;
    }
    return true;
}

// A decimal integer reads from ASCII digits only: other numeric characters
// pass the run check but give no month or day.
std::optional<int> decimalValue(std::string_view piece) {
    int value = 0;
    for (char character : piece) {
        if (character < '0' || character > '9') return std::nullopt;
        value = value * 10 + (character - '0');
    }
    return value;
}

struct Found {
    AnswerScan::Range range;
    std::string normalized;
};

// Whether Uuid::parse reads the text: hex digits in five groups of 8, 4, 4,
// 4 and 12, joined by dashes; read without building the UUID.
bool isUuidText(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        const bool dash = index == 8 || index == 13 || index == 18 || index == 23;
        if (dash ? character != '-'
                 : !((character >= '0' && character <= '9') || (character >= 'a' && character <= 'f') ||
                     (character >= 'A' && character <= 'F')))
            return false;
    }
    return true;
}

// What parse() reads in a match of the reference pattern: its kind, when its
// value parses. A match has no white space at its edges or around its colon,
// so its value is the text after the colon as it stands.
std::optional<Kind> matchKind(std::string_view match) {
    const std::size_t colon = match.find(':');
    const std::string_view name = match.substr(0, colon);
    const std::string_view value = match.substr(colon + 1);
    const std::optional<Kind> kind = name == "diary" ? Kind::zazar : parseKind(name);
    if (!kind || (isUuidKind(*kind) ? !isUuidText(value) : !isDayKey(value))) return std::nullopt;
    return kind;
}

// parse(match)->normalized(): the match itself, but for the diary kind's name;
// written over `normalized`, a buffer kept from one match to the next.
void normalizeMatch(std::string_view match, Kind kind, std::string &normalized) {
    normalized.assign(toString(kind)).append(match.substr(match.find(':')));
}

std::string normalizedMatch(std::string_view match, Kind kind) {
    std::string normalized;
    normalized.reserve(match.size() + 1);
    normalizeMatch(match, kind, normalized);
    return normalized;
}

// Every match of the reference pattern that parses, in text order.
std::vector<Found> findReferences(std::string_view text) {
    std::vector<Found> found;
    for (const AnswerScan::Range &range : AnswerScan::referenceMatches(text)) {
        const std::string_view match = text.substr(range.begin, range.end - range.begin);
        if (const std::optional<Kind> kind = matchKind(match)) found.push_back({range, normalizedMatch(match, *kind)});
    }
    return found;
}

// Passes of the check over what its own cutting joined; a model's answer
// needs one, a splice a second.
constexpr int cuttingPasses = 8;

// The references the check finds, normalised, tallied as they are found
// (sanitize() of them all, without keeping a copy of each).
class Tally {
public:
    explicit Tally(const std::set<std::string> &allowed) : allowed_(allowed) {}

    void add(const std::string &normalized) {
        ++found;
        const auto known = allowed_.find(normalized);
        if (known == allowed_.end())
            ++dropped;
        else if (seen_.insert(*known).second)
            kept.push_back(*known);
    }

    // The room the evidence list of those kept so far takes.
    std::size_t listRoom() const {
        std::size_t room = 32;
        for (const std::string &reference : kept) room += reference.size() + 1;
        return room;
    }

    // Allowed, each once, in order of first appearance.
    std::vector<std::string> kept;
    // Not allowed, repeats counted.
    std::int64_t dropped = 0;
    std::int64_t found = 0;

private:
    const std::set<std::string> &allowed_;
    // Views of the allowed set's own texts.
    std::unordered_set<std::string_view> seen_;
};

struct Cut {
    std::string text;
    // Nothing is left to cut.
    bool settled = false;
};

// What one pass of the check cuts out of the text: evidence comments, digest
// comments and the references `kept` does not hold, the references found
// added to `found` when it is given.
std::vector<AnswerScan::Range> hiddenParts(std::string_view text, const std::set<std::string> &kept, Tally *found) {
    std::vector<AnswerScan::Range> ranges;
    for (const AnswerScan::EvidenceComment &comment : AnswerScan::evidenceComments(text))
        ranges.push_back(comment.whole);
    const auto evidenceEnd = static_cast<std::ptrdiff_t>(ranges.size());
    for (const AnswerScan::DigestComment &comment : AnswerScan::digestComments(text)) ranges.push_back(comment.whole);
    // Each list comes in text order; the comments, merged, are passed over
    // below when no reference needs naming. A reference never holds a "<" or
    // a ">": one that begins in a comment ends before its "-->", and the
    // search from the comment's end finds what the search through it would.
    std::inplace_merge(ranges.begin(), ranges.begin() + evidenceEnd, ranges.end(),
                       [](const AnswerScan::Range &a, const AnswerScan::Range &b) { return a.begin < b.begin; });
    const std::size_t comments = found ? 0 : ranges.size();
    std::size_t comment = 0;
    // The end of the comment that holds `at`, or `at` when none does.
    const auto pastComments = [&](std::size_t at) {
        for (; comment < comments; ++comment) {
            if (ranges[comment].end <= at) continue;
            if (ranges[comment].begin > at) break;
            at = ranges[comment].end;
        }
        return at;
    };
    // One buffer for the normalised references looked up.
    std::string normalized;
    for (std::size_t from = pastComments(0);;) {
        const std::optional<AnswerScan::Range> range = AnswerScan::nextReferenceMatch(text, from);
        if (!range) break;
        if (const std::size_t after = pastComments(range->begin); after != range->begin) {
            from = after;
            continue;
        }
        from = range->end;
        const std::string_view match = text.substr(range->begin, range->end - range->begin);
        const std::optional<Kind> kind = matchKind(match);
        if (!kind) continue;
        if (!kept.empty() || found) {
            normalizeMatch(match, *kind, normalized);
            if (kept.contains(normalized)) continue;
            if (found) found->add(normalized);
        }
        ranges.push_back(*range);
    }
    return ranges;
}

// The passes of the cut from `pass` on, in the text's own buffer.
void cutFrom(int pass, Cut &cut, const std::set<std::string> &kept, Tally *found) {
    for (; pass <= cuttingPasses; ++pass) {
        std::vector<AnswerScan::Range> ranges = hiddenParts(cut.text, kept, found);
        if (ranges.empty()) {
            cut.settled = true;
            return;
        }
        if (pass == cuttingPasses) return;
        const bool joins = AnswerScan::mayJoinBytes(cut.text, ranges);
        AnswerScan::remove(cut.text, std::move(ranges));
        // What the check reads is what a person reads, after a cut as before.
        if (joins) AnswerScan::takeOutFormatCharacters(cut.text);
    }
}

// Cuts out evidence comments, digest comments and references (but those
// `kept` holds) by their places, and again from the result until nothing is
// left to cut. Characters that render as nothing go first: a reference a
// person reads is one the check reads. The references found are tallied only
// when `found` is given. The cuts are made in the text's own buffer.
Cut cutHiddenParts(std::string text, const std::set<std::string> &kept = {}, Tally *found = nullptr) {
    Cut cut;
    cut.text = std::move(text);
    AnswerScan::takeOutFormatCharacters(cut.text);
    cutFrom(0, cut, kept, found);
    return cut;
}

// The same over a text the caller keeps: the first cut is read where the
// text lies, and only what it keeps is copied, into a buffer with room for
// the evidence list of what is found, when that is tallied.
Cut cutHiddenPartsOf(std::string_view text, const std::set<std::string> &kept, Tally *found) {
    Cut cut;
    if (std::vector<AnswerScan::Range> hidden = AnswerScan::formatCharacters(text); !hidden.empty()) {
        const bool joins = AnswerScan::mayJoinBytes(text, hidden);
        // Nothing is found yet: the list names no more than the text holds,
        // one comma for each, which takes ten bytes or more.
        cut.text = AnswerScan::removing(text, std::move(hidden), found ? text.size() / 8 + 64 : 0);
        if (joins) AnswerScan::takeOutFormatCharacters(cut.text);
        cutFrom(0, cut, kept, found);
        return cut;
    }
    std::vector<AnswerScan::Range> ranges = hiddenParts(text, kept, found);
    // Nothing to cut, or only a comment that ends the text (the one a checked
    // answer closes with): what is left before it is settled. Whatever in it
    // would match, would have matched where it stood, as the comment begins
    // with a "<", which ends no reference and goes on none.
    const bool endingComment =
        ranges.size() == 1 && ranges.front().end == text.size() && text[ranges.front().begin] == '<';
    // Later passes only cut: the list rarely grows past what this one found.
    const std::size_t room = found ? found->listRoom() : 0;
    if (ranges.empty() || endingComment) {
        const std::string_view left = text.substr(0, endingComment ? ranges.front().begin : text.size());
        cut.text.reserve(left.size() + room);
        cut.text.append(left);
        cut.settled = true;
        return cut;
    }
    const bool joins = AnswerScan::mayJoinBytes(text, ranges);
    cut.text = AnswerScan::removing(text, std::move(ranges), room);
    if (joins) AnswerScan::takeOutFormatCharacters(cut.text);
    cutFrom(1, cut, kept, found);
    return cut;
}

// Whether keepingAccepted gives the text back as it is: nothing in it to take
// out or cut. Its output always is, as cutting leaves no character that
// renders as nothing (a joiner kept between two pictographs keeps them as
// neighbours: no cut part begins or ends with a pictograph).
bool isSettled(std::string_view text, const std::set<std::string> &accepted) {
    return !AnswerScan::holdsFormatCharacter(text) && hiddenParts(text, accepted, nullptr).empty();
}

}  // namespace

std::string_view toString(Kind kind) {
    return kindNames[static_cast<std::size_t>(kind)];
}

std::optional<Kind> parseKind(std::string_view text) {
    return RecordJson::parseCase(allKinds, text);
}

bool isUuidKind(Kind kind) {
    return kind != Kind::zazar && kind != Kind::health;
}

std::string Parsed::normalized() const {
    return std::string(toString(kind)) + ":" + value;
}

bool isDayKey(std::string_view text) {
    std::array<std::string_view, 3> pieces;
    std::size_t count = 0;
    std::size_t start = 0;
    for (std::size_t index = 0; index <= text.size(); ++index) {
        if (index == text.size() || text[index] == '-') {
            if (count == pieces.size()) return false;
            pieces[count++] = text.substr(start, index - start);
            start = index + 1;
        }
    }
    if (count != 3) return false;
    if (!isNumericRun(pieces[0], 4) || !isNumericRun(pieces[1], 2) || !isNumericRun(pieces[2], 2)) return false;
    std::optional<int> month = decimalValue(pieces[1]);
    std::optional<int> day = decimalValue(pieces[2]);
    return month && day && *month >= 1 && *month <= 12 && *day >= 1 && *day <= 31;
}

namespace {

// Whether a byte at the edge of a text can belong to white space: a
// reference found by the scan has none at its edges and needs no trimming.
bool mayBeSpace(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    return value <= ' ' || value >= 0x80;
}

}  // namespace

std::optional<Parsed> parse(std::string_view reference) {
    if (!reference.empty() && !mayBeSpace(reference.front()) && !mayBeSpace(reference.back())) {
        const std::size_t colon = reference.find(':');
        if (colon != std::string_view::npos && colon + 1 < reference.size() && !mayBeSpace(reference[colon + 1]) &&
            (colon == 0 || !mayBeSpace(reference[colon - 1]))) {
            const std::string_view kindText = reference.substr(0, colon);
            const std::string_view value = reference.substr(colon + 1);
            std::optional<Kind> kind = kindText == "diary" ? Kind::zazar : parseKind(kindText);
            if (!kind) return std::nullopt;
            if (isUuidKind(*kind) ? !isUuidText(value) : !isDayKey(value)) return std::nullopt;
            return Parsed{*kind, std::string(value)};
        }
    }
    std::string text = ZurevEdavePlatform::Text::trimmed(reference);
    std::size_t colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string value = ZurevEdavePlatform::Text::trimmed(std::string_view(text).substr(colon + 1));
    if (value.empty()) return std::nullopt;
    const std::string_view kindText = std::string_view(text).substr(0, colon);
    std::optional<Kind> kind = kindText == "diary" ? Kind::zazar : parseKind(kindText);
    if (!kind) return std::nullopt;
    if (isUuidKind(*kind) ? !isUuidText(value) : !isDayKey(value)) return std::nullopt;
    return Parsed{*kind, std::move(value)};
}

Sanitized sanitize(const std::vector<std::string> &references, const std::set<std::string> &allowed) {
    Sanitized result;
    std::set<std::string> seen;
    for (const std::string &reference : references) {
        std::optional<Parsed> parsed = parse(reference);
        if (!parsed) {
            ++result.dropped;
            continue;
        }
        std::string normalized = parsed->normalized();
        if (!allowed.contains(normalized)) {
            ++result.dropped;
        } else if (seen.insert(normalized).second) {
            result.kept.push_back(std::move(normalized));
        }
    }
    return result;
}

std::vector<std::string> extract(std::string_view text) {
    std::vector<std::string> references;
    for (Found &found : findReferences(text)) references.push_back(std::move(found.normalized));
    return references;
}

std::set<std::string> allowedSet(const AllowedSources &sources) {
    std::set<std::string> allowed;
    auto addUuids = [&](std::string_view kind, const std::vector<ZurevEdavePlatform::Uuid> &ids) {
        for (const ZurevEdavePlatform::Uuid &id : ids) allowed.insert(std::string(kind) + ":" + id.uuidString());
    };
    auto addDays = [&](std::string_view kind, const std::vector<std::string> &days) {
        for (const std::string &day : days) allowed.insert(std::string(kind) + ":" + day);
    };
    addUuids("raw", sources.sessionIDs);
    addUuids("capture", sources.captureIDs);
    addUuids("browser", sources.browserIDs);
    addUuids("location", sources.locationIDs);
    addUuids("episode", sources.episodeIDs);
    addDays("zazar", sources.zazarDays);
    addDays("health", sources.healthDays);
    return allowed;
}

VerifiedAnswer verifyAnswer(std::string_view answer, const std::set<std::string> &allowed) {
    Tally sanitized(allowed);
    Cut cut = cutHiddenPartsOf(answer, {}, &sanitized);
    VerifiedAnswer result;
    if (!cut.settled) {
        result.dropped = sanitized.found;
        return result;
    }
    result.dropped = sanitized.dropped;
    if (sanitized.kept.empty()) return result;
    std::string text = std::move(cut.text);
    AnswerScan::trim(text);
    std::size_t listed = 0;
    for (const std::string &reference : sanitized.kept) listed += reference.size() + 1;
    text.reserve(text.size() + listed + 32);
    text += "\n\n<!-- evidence: ";
    for (std::size_t index = 0; index < sanitized.kept.size(); ++index) {
        if (index > 0) text += ",";
        text += sanitized.kept[index];
    }
    text += " -->";
    result.text = std::move(text);
    result.kept = std::move(sanitized.kept);
    return result;
}

std::string withoutReferences(std::string_view text) {
    Cut cut = cutHiddenPartsOf(text, {}, nullptr);
    return cut.settled ? std::move(cut.text) : std::string();
}

void keepAccepted(std::string &text, const std::set<std::string> &accepted) {
    Cut cut = cutHiddenParts(std::move(text), accepted);
    text = cut.settled ? std::move(cut.text) : std::string();
}

void keepAcceptedOfVisible(std::string &text, const std::set<std::string> &accepted) {
    Cut cut;
    cut.text = std::move(text);
    cutFrom(0, cut, accepted, nullptr);
    text = cut.settled ? std::move(cut.text) : std::string();
}

std::string keepingAccepted(std::string_view text, const std::set<std::string> &accepted) {
    Cut cut = cutHiddenPartsOf(text, accepted, nullptr);
    return cut.settled ? std::move(cut.text) : std::string();
}

std::string prefixKeepingAccepted(std::string_view text, std::size_t limit, const std::set<std::string> &accepted) {
    // A settled text (a reader's own checked text) is read where it lies.
    if (isSettled(text, accepted)) return prefixOfSettled(text, limit, accepted);
    return prefixOfSettled(keepingAccepted(text, accepted), limit, accepted);
}

std::string prefixOfSettled(std::string_view whole, std::size_t limit, const std::set<std::string> &accepted) {
    std::string prefix = ZurevEdavePlatform::Text::characterPrefix(whole, limit);
    // No longer than the limit: checked all the same, as it was not before.
    if (prefix.size() == whole.size()) return keepingAccepted(prefix, accepted);
    // A cut through a kept reference falls before it. A match that begins
    // before the cut ends, with the character after it, well within a few
    // dozen bytes of it: the rest of the text is not searched.
    constexpr std::size_t longestReach = 64;
    for (const AnswerScan::Range &range :
         AnswerScan::referenceMatches(whole.substr(0, prefix.size() + longestReach))) {
        if (range.begin >= prefix.size()) break;
        if (range.end > prefix.size()) {
            prefix.resize(range.begin);
            break;
        }
    }
    return keepingAccepted(prefix, accepted);
}

namespace {

// The pieces of the text that stay when the emphasis and heading marks of
// one pass (see plainAnswer) are taken out, in order, each handed to
// `keep(from, length)`.
template <class Keep>
void forEachUnmarked(std::string_view text, Keep keep) {
    const std::size_t size = text.size();
    std::size_t from = 0;
    while (from <= size) {
        const std::size_t end = AnswerScan::findEither(text, from, '\n', '\n');
        const std::string_view line = text.substr(from, end - from);
        const std::size_t indent = std::min(line.find_first_not_of(" \t"), line.size());
        keep(from, indent);
        std::string_view rest = line.substr(indent);
        const std::size_t hashes = std::min(rest.find_first_not_of('#'), rest.size());
        if (hashes > 0 && hashes <= 6 && (hashes == rest.size() || rest[hashes] == ' ' || rest[hashes] == '\t')) {
            rest.remove_prefix(hashes);
            rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
        } else if (rest.starts_with("* ")) {
            keep(static_cast<std::size_t>(rest.data() - text.data()), 1);
            rest.remove_prefix(1);
        }
        const std::size_t restAt = static_cast<std::size_t>(rest.data() - text.data());
        std::size_t copied = 0;
        for (std::size_t at = AnswerScan::findEither(rest, 0, '*', '_'); at < rest.size();
             at = AnswerScan::findEither(rest, at + 1, '*', '_')) {
            const std::size_t marks = rest[at] == '*' ? 1 : at + 1 < rest.size() && rest[at + 1] == '_' ? 2 : 0;
            if (marks == 0) continue;
            keep(restAt + copied, at - copied);
            at += marks - 1;
            copied = at + 1;
        }
        keep(restAt + copied, rest.size() - copied);
        if (end == size) break;
        keep(end, 1);
        from = end + 1;
    }
}

// The marks taken out in place: what is kept is written over bytes already
// read.
void takeOutMarks(std::string &text) {
    std::size_t write = 0;
    forEachUnmarked(text, [&](std::size_t from, std::size_t length) {
        if (write != from) std::char_traits<char>::move(text.data() + write, text.data() + from, length);
        write += length;
    });
    text.resize(write);
}

// The same from a text the caller keeps, into a buffer of its size.
std::string withoutMarks(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    forEachUnmarked(text, [&](std::size_t from, std::size_t length) { kept.append(text.substr(from, length)); });
    return kept;
}

}  // namespace

std::string plainAnswer(std::string_view answer) {
    // The first pass copies what its marks leave; the rest are made in place.
    std::string text;
    for (int pass = 0; pass <= cuttingPasses; ++pass) {
        const std::size_t before = pass == 0 ? answer.size() : text.size();
        if (pass == 0)
            text = withoutMarks(answer);
        else
            takeOutMarks(text);
        AnswerScan::takeOutComments(text);
        // Every step only takes out, so a pass changed the text exactly when
        // it is shorter. From the second pass on the text is the check's
        // output, which the check gives back as it is: it is left out when
        // the marks and the comments taken out changed nothing.
        if (pass == 0 || text.size() != before) keepAccepted(text, {});
        if (text.size() == before) {
            AnswerScan::collapseBlankRuns(text);
            AnswerScan::trim(text);
            return text;
        }
    }
    return std::string();
}

CheckedAnswer readCheckedAnswer(std::string_view answer) {
    CheckedAnswer read;
    read.references = checkedReferences(answer);
    read.prose = checkedProse(answer);
    return read;
}

std::vector<std::string> checkedReferences(std::string_view answer) {
    std::vector<std::string> references;
    const std::vector<AnswerScan::EvidenceComment> comments = AnswerScan::evidenceComments(answer);
    if (!comments.empty()) {
        const AnswerScan::Range list = comments.back().list;
        const std::string_view listed = answer.substr(list.begin, list.end - list.begin);
        // The check separates them by commas; a list written by hand may use spaces.
        std::set<std::string> seen;
        std::size_t from = 0;
        while (from <= listed.size()) {
            std::size_t end = listed.find_first_of(", \t", from);
            if (end == std::string_view::npos) end = listed.size();
            if (std::optional<Parsed> parsed = parse(listed.substr(from, end - from))) {
                std::string normalized = parsed->normalized();
                if (seen.insert(normalized).second) references.push_back(std::move(normalized));
            }
            from = end + 1;
        }
    }
    return references;
}

std::string checkedProse(std::string_view answer) {
    std::string prose = withoutReferences(answer);
    // What the cut leaves is settled, and stays so: two line feeds are kept
    // of every run, so no bytes come together, and no pattern tells a run of
    // line feeds from two of them (a reference holds none, and white space or
    // any character may stand in a comment).
    AnswerScan::collapseBlankRuns(prose);
    AnswerScan::trim(prose);
    return prose;
}

}  // namespace ZurevEdaveMac::EvidenceReference
