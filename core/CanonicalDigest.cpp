#include "core/CanonicalDigest.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <string_view>

#include "platform/Crypto.h"
#include "platform/Json.h"
#include "platform/Text.h"

namespace ZurevEdaveCore::CanonicalStateDigest {

namespace {

namespace Crypto = ZurevEdavePlatform::Crypto;
namespace Text = ZurevEdavePlatform::Text;

void appendDecimal(std::string &out, std::uint64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendField(std::string &out, std::string_view text) {
    appendDecimal(out, text.size());
    out += ':';
    out += text;
}

void appendDecimalField(std::string &out, std::uint64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    appendField(out, std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

// Seconds since 1970 as the bit pattern of the double, so every device writes
// the same text for the same instant without any decimal rounding.
void appendInstantField(std::string &out, ZurevEdavePlatform::Date date) {
    appendField(out, ZurevEdavePlatform::doubleBitsHex(date.unixSeconds()));
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Sorts lines by their NFC forms in scalar order, as every device compares
// texts; canonically equal lines fall back to byte order so the result never
// depends on the input order. Normal forms are computed once per line.
void sortLines(std::vector<std::string> &lines) {
    const std::size_t count = lines.size();
    if (count < 2) return;
    if (std::all_of(lines.begin(), lines.end(), [](const std::string &line) { return isAscii(line); })) {
        std::sort(lines.begin(), lines.end());
        return;
    }
    std::vector<std::string> forms(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!isAscii(lines[i])) forms[i] = Text::nfc(lines[i]);
    }
    auto form = [&](std::size_t i) -> std::string_view {
        return isAscii(lines[i]) ? std::string_view(lines[i]) : std::string_view(forms[i]);
    };
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int byForm = form(a).compare(form(b));
        if (byForm != 0) return byForm < 0;
        return lines[a] < lines[b];
    });
    std::vector<std::string> sorted;
    sorted.reserve(count);
    for (const std::size_t index : order) sorted.push_back(std::move(lines[index]));
    lines = std::move(sorted);
}

std::vector<std::string> prefixedLines(std::string_view prefix, const std::vector<std::string> &entries) {
    std::vector<std::string> lines;
    lines.reserve(entries.size());
    for (const std::string &entry : entries) {
        std::string line;
        line.reserve(prefix.size() + entry.size());
        line += prefix;
        line += entry;
        lines.push_back(std::move(line));
    }
    sortLines(lines);
    return lines;
}

std::vector<std::string> frontierLines(const FrontierMap &deviceFrontiers) {
    std::vector<std::string> keys;
    keys.reserve(deviceFrontiers.size());
    for (const auto &entry : deviceFrontiers) keys.push_back(entry.first);
    sortLines(keys);
    std::vector<std::string> lines;
    lines.reserve(keys.size());
    for (const std::string &key : keys) {
        std::string line = "frontier|";
        line += key;
        line += '|';
        appendDecimal(line, deviceFrontiers.at(key));
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string joinSections(std::initializer_list<const std::vector<std::string> *> sections) {
    std::size_t size = header.size();
    for (const auto *section : sections) {
        for (const std::string &line : *section) size += 1 + line.size();
    }
    std::string text;
    text.reserve(size);
    text += header;
    for (const auto *section : sections) {
        for (const std::string &line : *section) {
            text += '\n';
            text += line;
        }
    }
    return text;
}

}  // namespace

namespace {

// Appends the entry's fields after whatever `out` already holds.
void appendEventEntry(std::string &out, const TavikEvent &event) {
    appendField(out, event.id.lowercaseString());
    appendField(out, event.originDeviceID.rawValue);
    appendDecimalField(out, event.originSequence);
    appendInstantField(out, event.observedAt);
    appendInstantField(out, event.recordedAt);
    appendField(out, event.observedTimeZoneIdentifier ? std::string_view(*event.observedTimeZoneIdentifier)
                                                      : std::string_view("<nil>"));
    appendField(out, event.source);
    appendField(out, event.kind);
    appendField(out, event.sourceHash);
    appendField(out, Crypto::sha256Hex(event.payload));
}

void appendOperationEntry(std::string &out, const StateOperation &operation) {
    appendField(out, operation.id.lowercaseString());
    appendField(out, operation.actorDeviceID.rawValue);
    appendDecimalField(out, operation.originSequence);
    appendDecimalField(out, operation.clock.physicalMilliseconds);
    appendDecimalField(out, operation.clock.logicalCounter);
    appendField(out, operation.clock.deviceID.rawValue);
    appendField(out, operation.targetID);
    appendField(out, operation.fieldKey);
    appendField(out, operation.operationType);
    appendField(out, operation.causalFrontier.stableKey());
    appendField(out, Crypto::sha256Hex(operation.payload));
}

// Where the digest text goes: a string for digestText, a hash for make.
struct Output {
    std::string *text = nullptr;
    Crypto::Sha256 *hash = nullptr;

    void write(std::string_view piece) {
        if (text != nullptr) text->append(piece);
        if (hash != nullptr) hash->update(piece);
    }
    void line(std::string_view line) {
        write("\n");
        write(line);
    }
};

// The sorted lines of records whose lines all start with the same prefix and
// then the record's id as 36 lower-case characters, written one at a time
// into one buffer. Distinct ids decide the order by themselves (the lower-case
// text of an id sorts as its bytes, and an ASCII prefix is its own normal
// form), so only records sharing an id need their lines built together and
// sorted as sortLines does.
template <class Record, class Append>
void writeSortedById(Output &output, std::string_view prefix, const std::vector<Record> &records,
                     const Append &append) {
    std::vector<std::uint32_t> order(records.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return records[a].id.bytes < records[b].id.bytes; });
    std::string line;
    auto build = [&](const Record &record) {
        line.assign(prefix);
        append(line, record);
    };
    for (std::size_t first = 0; first < order.size();) {
        std::size_t last = first + 1;
        while (last < order.size() && records[order[last]].id == records[order[first]].id) ++last;
        if (last - first == 1) {
            build(records[order[first]]);
            output.line(line);
        } else {
            std::vector<std::string> same;
            for (std::size_t index = first; index < last; ++index) {
                build(records[order[index]]);
                same.push_back(line);
            }
            sortLines(same);
            for (const std::string &each : same) output.line(each);
        }
        first = last;
    }
}

void writeDigestText(Output &output, const std::vector<TavikEvent> &events,
                     const std::vector<StateOperation> &stateOperations,
                     const std::vector<std::string> &canonicalArtifactDigests, const FrontierMap &deviceFrontiers) {
    output.write(header);
    writeSortedById(output, "event|", events, appendEventEntry);
    writeSortedById(output, "operation|", stateOperations, appendOperationEntry);
    // Entries are sorted before they are prefixed; one common prefix keeps
    // the order the same.
    for (const std::string &line : prefixedLines("artifact|", canonicalArtifactDigests)) output.line(line);
    for (const std::string &line : frontierLines(deviceFrontiers)) output.line(line);
}

}  // namespace

std::string eventEntry(const TavikEvent &event) {
    std::string entry;
    appendEventEntry(entry, event);
    return entry;
}

std::string operationEntry(const StateOperation &operation) {
    std::string entry;
    appendOperationEntry(entry, operation);
    return entry;
}

std::string digestText(const std::vector<TavikEvent> &events, const std::vector<StateOperation> &stateOperations,
                       const std::vector<std::string> &canonicalArtifactDigests, const FrontierMap &deviceFrontiers) {
    std::string text;
    Output output{&text, nullptr};
    writeDigestText(output, events, stateOperations, canonicalArtifactDigests, deviceFrontiers);
    return text;
}

std::string make(const std::vector<TavikEvent> &events, const std::vector<StateOperation> &stateOperations,
                 const std::vector<std::string> &canonicalArtifactDigests, const FrontierMap &deviceFrontiers) {
    Crypto::Sha256 hash;
    Output output{nullptr, &hash};
    writeDigestText(output, events, stateOperations, canonicalArtifactDigests, deviceFrontiers);
    const Crypto::Digest digest = hash.finish();
    return ZurevEdavePlatform::hexEncode(digest.data(), digest.size());
}

std::string makeFromIdentifiers(const std::vector<std::string> &eventIDs, const std::vector<std::string> &operationIDs,
                                const std::vector<std::string> &canonicalArtifactIDs,
                                const FrontierMap &deviceFrontiers) {
    const std::vector<std::string> eventLines = prefixedLines("event|", eventIDs);
    const std::vector<std::string> operationLines = prefixedLines("operation|", operationIDs);
    const std::vector<std::string> artifactLines = prefixedLines("artifact|", canonicalArtifactIDs);
    const std::vector<std::string> frontiers = frontierLines(deviceFrontiers);
    return Crypto::sha256Hex(joinSections({&eventLines, &operationLines, &artifactLines, &frontiers}));
}

}  // namespace ZurevEdaveCore::CanonicalStateDigest
