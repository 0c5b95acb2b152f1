#pragma once

// The parts of a model answer that the answer check and the answer parsers
// find and take out: evidence references, evidence comments and digest
// comments. Each finder gives exactly the matches of its regular expression
// (EvidenceReference::referencePattern, EvidenceReference::evidenceCommentPattern,
// AnalysisDigestParser::digestCommentPattern): leftmost first, without
// overlap, each search going on where the last match ended. Unlike a
// backtracking matcher they take time linear in the text whatever it holds
// (a lazy ".*?" retried from every "<!--" of an unclosed comment does not).
//
// Ranges are byte offsets into the text. Ill-formed UTF-8 reads as one
// replacement character per byte, which none of the patterns matches.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZurevEdaveMac::AnswerScan {

struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
    friend bool operator==(const Range &, const Range &) = default;
};

// Every match of the reference pattern, whether or not its value parses.
std::vector<Range> referenceMatches(std::string_view text);
// The first of them that begins at or after `from`, as the search going on
// from there finds it: a reader that stops at the first reference it refuses
// reads no further.
std::optional<Range> nextReferenceMatch(std::string_view text, std::size_t from);

// An evidence comment and the list after its "evidence:" up to the "-->".
struct EvidenceComment {
    Range whole;
    Range list;
};
std::vector<EvidenceComment> evidenceComments(std::string_view text);

// A digest comment and its JSON object (the pattern's group 1).
struct DigestComment {
    Range whole;
    Range json;
};
std::vector<DigestComment> digestComments(std::string_view text, std::size_t limit = static_cast<std::size_t>(-1));

// The text without the ranges, which may overlap or touch, in one pass, in
// a buffer with room for `room` bytes more.
std::string removing(std::string_view text, std::vector<Range> ranges, std::size_t room = 0);
// The same in place: what is kept moves forward over what goes.
void remove(std::string &text, std::vector<Range> ranges);

// Where the first `a` or `b` from `from` on lies (the text's size when
// neither does), sixteen bytes looked at together: the scans for the marks
// of comments and emphasis pass over prose in bulk.
std::size_t findEither(std::string_view text, std::size_t from, char a, char b);

// Runs of three or more line feeds made two.
std::string collapsingBlankRuns(std::string_view text);
void collapseBlankRuns(std::string &text);

// Where the text lies without its leading and trailing white space (as
// ZurevEdavePlatform::Text::trimmed cuts it), and the cut made in place.
Range trimmedRange(std::string_view text);
void trim(std::string &text);

// Whether taking the ranges out can join bytes into a character that was
// not there: a range is followed by a continuation byte, which a broken
// sequence before the cut may take up. False for well-formed text, where
// every cut part ends a character.
bool mayJoinBytes(std::string_view text, const std::vector<Range> &ranges);

// The text without the characters that render as nothing (the format
// characters: zero-width space and joiners, byte order mark, direction
// marks …), so that what is checked is what a person reads; one that taking
// them out joins from broken sequences goes as well.
std::string withoutFormatCharacters(std::string_view text);
// The same in place; a text without any is left as it is.
void takeOutFormatCharacters(std::string &text);
// Where those characters lie, in text order.
std::vector<Range> formatCharacters(std::string_view text);
// Whether the text holds any such character.
bool holdsFormatCharacter(std::string_view text);

// False only when no scalar of the text is a decimal digit of any script
// (true may still find none): lets a reader pass over prose without digits.
bool mayHoldDigit(std::string_view text);
// Where the first scalar from `from` on that may be such a digit begins
// (the text's size when none may be): every scalar before it is no digit.
std::size_t nextMayBeDigit(std::string_view text, std::size_t from);

// The value of a decimal digit of any script, -1 for any other scalar.
int digitValue(char32_t scalar);

// The text without any "<!--" … "-->" comment, in one pass over what is
// kept: a comment closed inside another is taken out first, so what its
// removal joins into a new one goes as well. An unclosed "<!--" stays.
std::string withoutComments(std::string_view text);
void takeOutComments(std::string &text);

}  // namespace ZurevEdaveMac::AnswerScan
