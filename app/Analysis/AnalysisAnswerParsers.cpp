#include "app/Analysis/AnalysisAnswerParsers.h"

#include <algorithm>

#include "app/Analysis/AnswerScan.h"
#include "app/Analysis/ContextAssembler.h"
#include "app/Analysis/EvidenceReference.h"
#include "app/Models/RecordJson.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::JsonError;
namespace JsonRead = ZurevEdavePlatform::JsonRead;
namespace Text = ZurevEdavePlatform::Text;

namespace {

struct PayloadCandidate {
    std::string title;
    std::string body;
    std::optional<std::string> kind;
    std::vector<std::string> evidence;
};

std::vector<PayloadCandidate> decodePayload(std::string_view json) {
    Json object = ZurevEdavePlatform::parseJson(json);
    JsonRead::object(object, "payload");
    return JsonRead::optionalWith(object, "candidates",
                                  [](const Json &value) {
                                      return JsonRead::arrayOf<PayloadCandidate>(value, [](const Json &item) {
                                          JsonRead::object(item, "candidate");
                                          PayloadCandidate candidate;
                                          candidate.title = JsonRead::optional<std::string>(item, "title").value_or("");
                                          candidate.body = JsonRead::optional<std::string>(item, "body").value_or("");
                                          candidate.kind = JsonRead::optional<std::string>(item, "kind");
                                          candidate.evidence =
                                              JsonRead::optionalWith(item, "evidence", RecordJson::texts)
                                                  .value_or(std::vector<std::string>{});
                                          return candidate;
                                      });
                                  })
        .value_or(std::vector<PayloadCandidate>{});
}

// The text without its digest comments, blank runs made two, trimmed.
void stripDigestComments(std::string &text) {
    std::vector<AnswerScan::Range> comments;
    for (const AnswerScan::DigestComment &comment : AnswerScan::digestComments(text)) comments.push_back(comment.whole);
    AnswerScan::remove(text, std::move(comments));
    AnswerScan::collapseBlankRuns(text);
    AnswerScan::trim(text);
}

DailyDigest clamp(const DailyDigest &digest) {
    DailyDigest bounded;
    bounded.headline = Text::characterPrefix(Text::trimmed(digest.headline), 120);
    for (const std::string &point : digest.points) {
        std::string trimmed = Text::trimmed(point);
        if (trimmed.empty()) continue;
        bounded.points.push_back(Text::characterPrefix(trimmed, 120));
        if (bounded.points.size() == 3) break;
    }
    return bounded;
}

}  // namespace

std::optional<std::vector<MemoryCandidate>> MemoryCandidateParser::parsePayload(
    std::string_view output, const std::set<std::string> &allowedRefs) {
    std::size_t open = output.find('{');
    std::size_t close = output.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos || open >= close) return std::nullopt;
    std::vector<PayloadCandidate> candidates;
    try {
        candidates = decodePayload(output.substr(open, close - open + 1));
    } catch (const JsonError &) {
        return std::nullopt;
    }
    std::vector<MemoryCandidate> result;
    std::set<std::string> seen;
    for (const PayloadCandidate &candidate : candidates) {
        if (result.size() >= maximumCandidates) break;
        // Title and body are shown and quoted again: they keep only references the evidence check accepts.
        std::string title = Text::trimmed(EvidenceReference::keepingAccepted(candidate.title, allowedRefs));
        std::string body = Text::trimmed(EvidenceReference::keepingAccepted(candidate.body, allowedRefs));
        std::size_t titleLength = Text::characterCount(title);
        if (titleLength < 2 || titleLength > 40 || body.empty() || !candidate.kind) continue;
        if (std::find(allowedKinds.begin(), allowedKinds.end(), *candidate.kind) == allowedKinds.end()) continue;
        std::optional<MemoryKind> kind = parseMemoryKind(*candidate.kind);
        if (!kind) continue;
        std::vector<std::string> refs = EvidenceReference::sanitize(candidate.evidence, allowedRefs).kept;
        // Two candidates are the same memory when title and whole body agree.
        if (!seen.insert(ContextAssembler::stable(title + "|" + body)).second) continue;
        result.push_back({std::move(title), EvidenceReference::prefixKeepingAccepted(body, 200, allowedRefs), *kind,
                          std::move(refs)});
    }
    return result;
}

DailyDigest DailyDigest::fromJson(const Json &json) {
    JsonRead::object(json, "digest");
    return {JsonRead::required<std::string>(json, "headline"),
            JsonRead::requiredWith(json, "points", RecordJson::texts)};
}

DailyDigest DailyDigest::decode(std::string_view json) {
    return fromJson(ZurevEdavePlatform::parseJson(json));
}

Json toJson(const DailyDigest &digest) {
    Json object = Json::object();
    object["headline"] = digest.headline;
    Json points = Json::array();
    for (const std::string &point : digest.points) points.push_back(point);
    object["points"] = std::move(points);
    return object;
}

std::string AnalysisDigestParser::stripDigestComment(std::string_view text) {
    std::string stripped(text);
    stripDigestComments(stripped);
    return stripped;
}

namespace {

struct HeadlineLine {
    std::string headline;
    // Where the line it comes from ends (its line break, or the text's end).
    std::size_t end = 0;
};

// The headline of the first line of the text that gives one (see
// fallbackHeadline), read from the text as it is.
std::optional<HeadlineLine> firstHeadlineLine(std::string_view text) {
    auto trimSpacesAndTabs = [](std::string_view line) {
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos) return std::string();
        std::size_t last = line.find_last_not_of(" \t");
        return std::string(line.substr(first, last - first + 1));
    };
    std::size_t start = 0;
    while (start <= text.size()) {
        // Line breaks: LF, VT, FF, CR, NEL, LS and PS.
        std::size_t end = start;
        std::size_t breakLength = 0;
        while (end < text.size()) {
            unsigned char byte = static_cast<unsigned char>(text[end]);
            if (byte >= 0x0A && byte <= 0x0D) {
                breakLength = 1;
                break;
            }
            if (text.compare(end, 2, "\xC2\x85") == 0) {
                breakLength = 2;
                break;
            }
            if (text.compare(end, 3, "\xE2\x80\xA8") == 0 || text.compare(end, 3, "\xE2\x80\xA9") == 0) {
                breakLength = 3;
                break;
            }
            ++end;
        }
        std::string line = trimSpacesAndTabs(text.substr(start, end - start));
        for (std::size_t at = line.find("**"); at != std::string::npos; at = line.find("**", at)) line.erase(at, 2);
        // Taking the marks out can join a reference ("ra**w:…").
        line = trimSpacesAndTabs(EvidenceReference::keepingAccepted(line));
        if (!line.empty() && line != "结论" && line != "概览")
            return HeadlineLine{trimSpacesAndTabs(EvidenceReference::prefixKeepingAccepted(line, 80)), end};
        if (end >= text.size()) break;
        start = end + breakLength;
    }
    return std::nullopt;
}

}  // namespace

std::string AnalysisDigestParser::fallbackHeadline(std::string_view output) {
    // Before the first "<!--" no comment is taken out, and blank runs made
    // two only drop empty lines, which give no headline: a headline read
    // there is the one of the whole text when the text goes on after its
    // line (the end of the text, where the comments were, is not trimmed
    // into it).
    const std::string_view beforeComments = output.substr(0, output.find("<!--"));
    const AnswerScan::Range kept = AnswerScan::trimmedRange(beforeComments);
    const std::string_view leading = beforeComments.substr(kept.begin);
    if (std::optional<HeadlineLine> found = firstHeadlineLine(leading)) {
        const AnswerScan::Range after = AnswerScan::trimmedRange(leading.substr(found->end));
        if (after.begin < after.end) return std::move(found->headline);
    }
    std::vector<AnswerScan::Range> comments;
    for (const AnswerScan::EvidenceComment &comment : AnswerScan::evidenceComments(output))
        comments.push_back(comment.whole);
    // No comment of any kind is a headline's text.
    std::string text(output);
    AnswerScan::remove(text, std::move(comments));
    stripDigestComments(text);
    AnswerScan::takeOutComments(text);
    AnswerScan::trim(text);
    std::optional<HeadlineLine> found = firstHeadlineLine(text);
    return found ? std::move(found->headline) : std::string();
}

namespace {

// The first digest comment of the answer when it is usable: its JSON reads
// and its headline is not blank.
std::optional<std::pair<DailyDigest, AnswerScan::Range>> usableDigest(std::string_view answer) {
    for (const AnswerScan::DigestComment &comment : AnswerScan::digestComments(answer, 1)) {
        try {
            DailyDigest decoded =
                DailyDigest::decode(answer.substr(comment.json.begin, comment.json.end - comment.json.begin));
            if (!Text::trimmed(decoded.headline).empty()) return std::make_pair(clamp(decoded), comment.whole);
        } catch (const JsonError &) {
        }
    }
    return std::nullopt;
}

}  // namespace

AnalysisDigestParser::Extracted AnalysisDigestParser::extract(std::string_view answer) {
    std::string clean(answer);
    std::optional<std::pair<DailyDigest, AnswerScan::Range>> found = usableDigest(answer);
    if (found) clean.erase(found->second.begin, found->second.end - found->second.begin);
    AnswerScan::collapseBlankRuns(clean);
    AnswerScan::trim(clean);
    return {found ? std::move(found->first) : DailyDigest{fallbackHeadline(answer), {}}, std::move(clean)};
}

DailyDigest AnalysisDigestParser::digest(std::string_view answer) {
    std::optional<std::pair<DailyDigest, AnswerScan::Range>> found = usableDigest(answer);
    return found ? std::move(found->first) : DailyDigest{fallbackHeadline(answer), {}};
}

DailyDigest AnalysisDigestParser::withoutReferences(const DailyDigest &digest) {
    DailyDigest clean;
    clean.headline = Text::trimmed(EvidenceReference::withoutReferences(digest.headline));
    for (const std::string &point : digest.points) {
        std::string kept = Text::trimmed(EvidenceReference::withoutReferences(point));
        if (!kept.empty()) clean.points.push_back(std::move(kept));
    }
    return clean;
}

}  // namespace ZurevEdaveMac
