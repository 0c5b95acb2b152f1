#include "platform/Text.h"
#include "platform/TextTrim.h"

#include <functional>

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/coleitr.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace ZurevEdavePlatform::Text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one scalar at `i` and advances past it. On an ill-formed sequence
// returns -1 and advances past its maximal subpart (at least one byte), the
// same unit of replacement that ICU uses.
int32_t decodeNext(std::string_view s, std::size_t &i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int need;
    unsigned char lo = 0x80, hi = 0xBF;
    int32_t c;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        c = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        c = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        ++i;
        return -1;
    }
    std::size_t k = i + 1;
    for (int n = 0; n < need; ++n, ++k) {
        if (k >= s.size()) {
            i = k;
            return -1;
        }
        const unsigned char b = byte(k);
        if (b < lo || b > hi) {
            i = k;
            return -1;
        }
        c = (c << 6) | (b & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    i = k;
    return c;
}

void appendUtf8(std::string &out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool isAscii(std::string_view s) {
    for (const char ch : s) {
        if (static_cast<unsigned char>(ch) >= 0x80) return false;
    }
    return true;
}

int byteCompare(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

const icu::Normalizer2 &nfcInstance() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || n == nullptr) throw std::runtime_error("ICU NFC normalizer unavailable");
    return *n;
}

// The form that equality and order look at: the NFC form of valid UTF-8, the
// bytes themselves otherwise. Allocates only when the text is not yet NFC.
std::string_view comparisonForm(std::string_view s, std::string &storage) {
    if (isAscii(s) || !isValidUtf8(s)) return s;
    const icu::Normalizer2 &n = nfcInstance();
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece piece(s.data(), static_cast<int32_t>(s.size()));
    if (n.isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return s;
    status = U_ZERO_ERROR;
    storage.clear();
    icu::StringByteSink<std::string> sink(&storage, static_cast<int32_t>(s.size()));
    n.normalizeUTF8(0, piece, sink, nullptr, status);
    if (U_FAILURE(status)) return s;
    return storage;
}

// Walks the extended grapheme cluster boundaries of a UTF-8 text; `onCluster`
// receives each cluster's byte range and returns false to stop.
template <typename F>
void forEachCluster(std::string_view text, F &&onCluster) {
    if (text.empty()) return;
    if (isAscii(text)) {
        // Every ASCII byte is a cluster of its own, except CR LF.
        std::size_t i = 0;
        while (i < text.size()) {
            const std::size_t len = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            if (!onCluster(i, i + len)) return;
            i += len;
        }
        return;
    }
    thread_local std::unique_ptr<icu::BreakIterator> iterator;
    UErrorCode status = U_ZERO_ERROR;
    if (!iterator) {
        iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !iterator) {
            iterator.reset();
            throw std::runtime_error("ICU character break iterator unavailable");
        }
    }
    UText ut = UTEXT_INITIALIZER;
    utext_openUTF8(&ut, text.data(), static_cast<int64_t>(text.size()), &status);
    iterator->setText(&ut, status);
    if (U_FAILURE(status)) {
        utext_close(&ut);
        throw std::runtime_error("ICU break iterator could not take the text");
    }
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
        if (!onCluster(static_cast<std::size_t>(start), static_cast<std::size_t>(end))) break;
        start = end;
    }
    // The iterator keeps a shallow clone pointing at `text`; it never reads it
    // again before the next setText.
    utext_close(&ut);
}

icu::UnicodeString toUnicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

// Case-insensitive containment of ASCII texts, for texts on which a
// primary-strength root collation search gives the same answer: no control
// characters (several are ignorable to the collator).
bool asciiFastPathApplies(std::string_view s) {
    for (const char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80 || b < 0x20 || b == 0x7F) return false;
    }
    return true;
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The collator of the current locale for name ordering; ICU reports the C/POSIX
// locale as en_US_POSIX, whose tailoring orders ASCII by code point, so that
// one falls back to the root order.
icu::Collator &standardCompareCollator() {
    thread_local std::unique_ptr<icu::Collator> collator;
    thread_local std::string collatorLocale;
    const icu::Locale &current = icu::Locale::getDefault();
    std::string name = current.getName();
    if (!collator || name != collatorLocale) {
        icu::Locale locale = current;
        if (name == "en_US_POSIX" || std::strlen(current.getLanguage()) == 0) locale = icu::Locale::getRoot();
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !made) throw std::runtime_error("ICU collator unavailable");
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        made->setAttribute(UCOL_STRENGTH, UCOL_SECONDARY, status);
        if (U_FAILURE(status)) throw std::runtime_error("ICU collator rejected its attributes");
        collator = std::move(made);
        collatorLocale = std::move(name);
    }
    return *collator;
}

icu::RuleBasedCollator &searchCollator() {
    thread_local std::unique_ptr<icu::RuleBasedCollator> collator;
    if (!collator) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        auto *rule = dynamic_cast<icu::RuleBasedCollator *>(made.get());
        if (U_FAILURE(status) || rule == nullptr) throw std::runtime_error("ICU root collator unavailable");
        rule->setStrength(icu::Collator::PRIMARY);
        made.release();
        collator.reset(rule);
    }
    return *collator;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        if (decodeNext(text, i) < 0) return false;
    }
    return true;
}

std::string nfc(std::string_view text) {
    std::string storage;
    const std::string_view form = comparisonForm(text, storage);
    if (form.data() == text.data()) return std::string(text);
    return storage;
}

int compare(std::string_view a, std::string_view b) {
    // The same bytes have the same normal form: most texts compared are
    // copies of one another, and normalising them dominated those checks.
    if (a == b) return 0;
    if (isAscii(a) && isAscii(b)) return byteCompare(a, b);
    // Valid UTF-8 orders bytewise exactly as its scalars do.
    std::string storageA;
    std::string storageB;
    return byteCompare(comparisonForm(a, storageA), comparisonForm(b, storageB));
}

std::size_t hash(std::string_view text) {
    if (isAscii(text)) return std::hash<std::string_view>{}(text);
    std::string storage;
    return std::hash<std::string_view>{}(comparisonForm(text, storage));
}

bool isAlphanumeric(char32_t scalar) {
    if (scalar > 0x10FFFF) return false;
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool isWhitespaceOrNewline(char32_t scalar) {
    if (scalar == 0x20 || (scalar >= 0x09 && scalar <= 0x0D)) return true;
    if (scalar < 0x80) return false;
    if (scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029) return true;
    if (scalar > 0x10FFFF) return false;
    return u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

TrimmedRange trimmedRange(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        const int32_t c = decodeNext(text, next);
        if (c < 0 || !isWhitespaceOrNewline(static_cast<char32_t>(c))) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the lead byte of the last scalar, then decode it forward.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t next = start;
        const int32_t c = decodeNext(text, next);
        if (c < 0 || next != end || !isWhitespaceOrNewline(static_cast<char32_t>(c))) break;
        end = start;
    }
    return {begin, end};
}

std::string trimmed(std::string_view text) {
    const TrimmedRange kept = trimmedRange(text);
    return std::string(text.substr(kept.begin, kept.end - kept.begin));
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    forEachCluster(text, [&](std::size_t, std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string characterPrefix(std::string_view text, std::size_t count) {
    std::size_t taken = 0;
    std::size_t end = 0;
    if (count == 0) return {};
    forEachCluster(text, [&](std::size_t, std::size_t clusterEnd) {
        end = clusterEnd;
        return ++taken < count;
    });
    return std::string(text.substr(0, end));
}

std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> result;
    forEachCluster(text, [&](std::size_t begin, std::size_t end) {
        result.emplace_back(text.substr(begin, end - begin));
        return true;
    });
    return result;
}

std::u32string scalars(std::string_view text) {
    std::u32string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) result.push_back(nextScalar(text, i));
    return result;
}

char32_t nextScalar(std::string_view text, std::size_t &at) {
    const int32_t c = decodeNext(text, at);
    return c < 0 ? kReplacement : static_cast<char32_t>(c);
}

std::string utf8(std::u32string_view scalars) {
    std::string result;
    result.reserve(scalars.size());
    for (const char32_t c : scalars) appendUtf8(result, c);
    return result;
}

NumericType numericType(char32_t scalar) {
    if (scalar > 0x10FFFF) return NumericType::none;
    switch (u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_NUMERIC_TYPE)) {
    case U_NT_DECIMAL:
        return NumericType::decimal;
    case U_NT_DIGIT:
        return NumericType::digit;
    case U_NT_NUMERIC:
        return NumericType::numeric;
    default:
        return NumericType::none;
    }
}

std::string lowercased(std::string_view text) {
    std::string result;
    icu::StringByteSink<std::string> sink(&result, static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    // "" selects the root locale: no language-specific mappings.
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                              nullptr, status);
    if (U_FAILURE(status)) return std::string(text);
    return result;
}

std::string uppercased(std::string_view text) {
    std::string result;
    icu::StringByteSink<std::string> sink(&result, static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                              nullptr, status);
    if (U_FAILURE(status)) return std::string(text);
    return result;
}

bool containsInsensitive(std::string_view haystack, std::string_view needle) {
    if (needle.empty() || haystack.empty()) return false;
    if (asciiFastPathApplies(haystack) && asciiFastPathApplies(needle)) {
        const auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                                    [](char x, char y) { return asciiLower(x) == asciiLower(y); });
        return it != haystack.end();
    }
    const icu::UnicodeString text = toUnicode(haystack);
    const icu::UnicodeString pattern = toUnicode(needle);
    UErrorCode status = U_ZERO_ERROR;
    icu::StringSearch search(pattern, text, &searchCollator(), nullptr, status);
    if (U_FAILURE(status)) return false;
    const int32_t position = search.first(status);
    return U_SUCCESS(status) && position != USEARCH_DONE;
}

namespace {

// The primary weights of `text` that are not ignorable, as the search
// collator gives them; with the UTF-16 range each came from when asked.
void collationPrimaries(const icu::UnicodeString &text, std::vector<std::uint16_t> &primaries,
                        std::vector<int32_t> *low = nullptr, std::vector<int32_t> *high = nullptr) {
    thread_local std::unique_ptr<icu::CollationElementIterator> iterator;
    UErrorCode status = U_ZERO_ERROR;
    if (!iterator)
        iterator.reset(searchCollator().createCollationElementIterator(text));
    else
        iterator->setText(text, status);
    if (!iterator || U_FAILURE(status)) throw std::runtime_error("ICU collation element iterator unavailable");
    for (;;) {
        const int32_t from = iterator->getOffset();
        const int32_t element = iterator->next(status);
        if (element == icu::CollationElementIterator::NULLORDER || U_FAILURE(status)) break;
        const auto primary = static_cast<std::uint16_t>(icu::CollationElementIterator::primaryOrder(element));
        if (primary == 0) continue;
        primaries.push_back(primary);
        if (low != nullptr) low->push_back(from);
        if (high != nullptr) high->push_back(iterator->getOffset());
    }
}

}  // namespace

SearchNeedle::SearchNeedle(std::string_view needle) : text_(needle), ascii_(asciiFastPathApplies(needle)) {
    // ASCII needles are weighed too: the texts they look in may not be ASCII.
    if (!text_.empty()) collationPrimaries(toUnicode(text_), primaries_);
}

SearchableText::SearchableText(std::string text) : text_(std::move(text)), ascii_(asciiFastPathApplies(text_)) {
    if (text_.empty()) return;
    const icu::UnicodeString unicode = toUnicode(text_);
    length_ = unicode.length();
    collationPrimaries(unicode, primaries_, &low_, &high_);
    thread_local std::unique_ptr<icu::BreakIterator> characters;
    UErrorCode status = U_ZERO_ERROR;
    if (!characters) characters.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (!characters || U_FAILURE(status)) throw std::runtime_error("ICU character break iterator unavailable");
    characters->setText(unicode);
    boundaries_.assign(static_cast<std::size_t>(length_) + 1, false);
    for (int32_t at = characters->first(); at != icu::BreakIterator::DONE; at = characters->next())
        boundaries_[static_cast<std::size_t>(at)] = true;
    // The iterator keeps a pointer to `unicode`; it never reads it again
    // before the next setText.
}

bool SearchableText::isBoundary(int32_t index) const {
    return index >= 0 && index <= length_ && boundaries_[static_cast<std::size_t>(index)];
}

int32_t SearchableText::boundaryAfter(int32_t index) const {
    for (int32_t at = index + 1; at <= length_; ++at)
        if (boundaries_[static_cast<std::size_t>(at)]) return at;
    return icu::BreakIterator::DONE;
}

// The checks the collation search makes on a run of weights equal to the
// needle's (the `count` weights from `first`): the match must start and end
// on character boundaries and neither start nor end inside one character's
// expansion. Where the answer would turn on a normalization boundary the
// verdict is left to the full search.
SearchableText::Verdict SearchableText::judge(std::size_t first, std::size_t count) const {
    const std::size_t last = first + count - 1, next = first + count;
    const bool atEnd = next == primaries_.size();
    const int32_t nextLow = atEnd ? length_ : low_[next];
    if (!atEnd && nextLow == high_[next]) return Verdict::rejected;  // ends inside an expansion
    const int32_t start = low_[first];
    if (!isBoundary(start) || start == high_[first]) return Verdict::rejected;
    const int32_t minLimit = low_[last], maxLimit = nextLow;
    if (minLimit < maxLimit) {
        if (minLimit == high_[last] && isBoundary(minLimit)) return Verdict::accepted;
        const int32_t after = boundaryAfter(minLimit);
        if (after >= high_[last]) return after <= maxLimit ? Verdict::accepted : Verdict::undecided;
    }
    return isBoundary(maxLimit) ? Verdict::accepted : Verdict::undecided;
}

bool SearchableText::contains(const SearchNeedle &needle) const {
    if (needle.text_.empty() || text_.empty()) return false;
    if (ascii_ && needle.ascii_) {
        const auto it = std::search(text_.begin(), text_.end(), needle.text_.begin(), needle.text_.end(),
                                    [](char x, char y) { return asciiLower(x) == asciiLower(y); });
        return it != text_.end();
    }
    // A needle of ignorables alone is not searched by its weights.
    if (needle.primaries_.empty()) return containsInsensitive(text_, needle.text_);
    const auto &pattern = needle.primaries_;
    bool undecided = false;
    for (auto at = primaries_.begin();; ++at) {
        at = std::search(at, primaries_.end(), pattern.begin(), pattern.end());
        if (at == primaries_.end()) break;
        switch (judge(static_cast<std::size_t>(at - primaries_.begin()), pattern.size())) {
            case Verdict::accepted:
                return true;
            case Verdict::undecided:
                undecided = true;
                break;
            case Verdict::rejected:
                break;
        }
    }
    return undecided && containsInsensitive(text_, needle.text_);
}

int localizedStandardCompare(std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        standardCompareCollator().compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return compare(a, b);
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

}  // namespace ZurevEdavePlatform::Text
