#include "core/CanonicalDigest.h"

#include <algorithm>
#include <charconv>
#include <functional>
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

EventEntryFields eventFieldsOf(const TavikEvent &event, const std::string &id, const std::string &payloadHash) {
    EventEntryFields fields;
    fields.lowercaseID = id;
    fields.originDeviceID = event.originDeviceID.rawValue;
    fields.originSequence = event.originSequence;
    fields.observedAt = event.observedAt;
    fields.recordedAt = event.recordedAt;
    if (event.observedTimeZoneIdentifier) fields.observedTimeZoneIdentifier = *event.observedTimeZoneIdentifier;
    fields.source = event.source;
    fields.kind = event.kind;
    fields.sourceHash = event.sourceHash;
    fields.payloadSha256Hex = payloadHash;
    return fields;
}

void appendEventEntryOf(std::string &out, const TavikEvent &event) {
    const std::string id = event.id.lowercaseString();
    const std::string payloadHash = Crypto::sha256Hex(event.payload);
    appendEventEntry(out, eventFieldsOf(event, id, payloadHash));
}

OperationEntryFields operationFieldsOf(const StateOperation &operation, const std::string &id,
                                       const std::string &frontierKey, const std::string &payloadHash) {
    OperationEntryFields fields;
    fields.lowercaseID = id;
    fields.actorDeviceID = operation.actorDeviceID.rawValue;
    fields.originSequence = operation.originSequence;
    fields.physicalMilliseconds = operation.clock.physicalMilliseconds;
    fields.logicalCounter = operation.clock.logicalCounter;
    fields.clockDeviceID = operation.clock.deviceID.rawValue;
    fields.targetID = operation.targetID;
    fields.fieldKey = operation.fieldKey;
    fields.operationType = operation.operationType;
    fields.causalFrontierStableKey = frontierKey;
    fields.payloadSha256Hex = payloadHash;
    return fields;
}

void appendOperationEntryOf(std::string &out, const StateOperation &operation) {
    const std::string id = operation.id.lowercaseString();
    const std::string frontierKey = operation.causalFrontier.stableKey();
    const std::string payloadHash = Crypto::sha256Hex(operation.payload);
    appendOperationEntry(out, operationFieldsOf(operation, id, frontierKey, payloadHash));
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

void addEntry(Builder::Section &section, const Builder::ID &id, const auto &append) {
    const std::size_t offset = section.text.size();
    append(section.text);
    section.slots.push_back(
        Builder::Section::Slot{id, offset, static_cast<std::uint32_t>(section.text.size() - offset)});
}

// One kind of entry as the digest reads it: how many, the id of each and how
// to append each entry's text.
struct Entries {
    std::size_t count = 0;
    std::function<const Builder::ID &(std::size_t)> id;
    std::function<void(std::string &, std::size_t)> append;
};

Entries entriesOf(const Builder::Section &section) {
    return {section.slots.size(), [&](std::size_t i) -> const Builder::ID & { return section.slots[i].id; },
            [&](std::string &out, std::size_t i) { out += section.entry(section.slots[i]); }};
}

// The sorted lines of entries whose lines all start with the same prefix and
// then the entry's id as 36 lower-case characters, built one at a time.
// Distinct ids decide the order by themselves (the lower-case text of an id
// sorts as its bytes, and an ASCII prefix is its own normal form), so only
// entries sharing an id need their lines built together and sorted as
// sortLines does.
void writeSortedById(Output &output, std::string_view prefix, const Entries &entries) {
    std::vector<std::uint32_t> order(entries.count);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return entries.id(a) < entries.id(b); });
    std::string line;
    auto build = [&](std::size_t index) {
        line.assign(prefix);
        entries.append(line, index);
    };
    for (std::size_t first = 0; first < order.size();) {
        std::size_t last = first + 1;
        while (last < order.size() && entries.id(order[last]) == entries.id(order[first])) ++last;
        if (last - first == 1) {
            build(order[first]);
            output.line(line);
        } else {
            std::vector<std::string> same;
            for (std::size_t index = first; index < last; ++index) {
                build(order[index]);
                same.push_back(line);
            }
            sortLines(same);
            for (const std::string &each : same) output.line(each);
        }
        first = last;
    }
}

void writeDigestText(Output &output, const Entries &events, const Entries &operations,
                     const std::vector<std::string> &canonicalArtifactDigests, const FrontierMap &deviceFrontiers) {
    output.write(header);
    writeSortedById(output, "event|", events);
    writeSortedById(output, "operation|", operations);
    // Entries are sorted before they are prefixed; one common prefix keeps
    // the order the same.
    for (const std::string &line : prefixedLines("artifact|", canonicalArtifactDigests)) output.line(line);
    for (const std::string &line : frontierLines(deviceFrontiers)) output.line(line);
}

// Records held by the caller: each entry is built when its line is written.
void writeRecords(Output &output, const std::vector<TavikEvent> &events,
                  const std::vector<StateOperation> &stateOperations,
                  const std::vector<std::string> &canonicalArtifactDigests, const FrontierMap &deviceFrontiers) {
    const Entries eventEntries{events.size(), [&](std::size_t i) -> const Builder::ID & { return events[i].id.bytes; },
                               [&](std::string &out, std::size_t i) { appendEventEntryOf(out, events[i]); }};
    const Entries operationEntries{
        stateOperations.size(), [&](std::size_t i) -> const Builder::ID & { return stateOperations[i].id.bytes; },
        [&](std::string &out, std::size_t i) { appendOperationEntryOf(out, stateOperations[i]); }};
    writeDigestText(output, eventEntries, operationEntries, canonicalArtifactDigests, deviceFrontiers);
}

}  // namespace

void appendEventEntry(std::string &out, const EventEntryFields &fields) {
    appendField(out, fields.lowercaseID);
    appendField(out, fields.originDeviceID);
    appendDecimalField(out, fields.originSequence);
    appendInstantField(out, fields.observedAt);
    appendInstantField(out, fields.recordedAt);
    appendField(out,
                fields.observedTimeZoneIdentifier ? *fields.observedTimeZoneIdentifier : std::string_view("<nil>"));
    appendField(out, fields.source);
    appendField(out, fields.kind);
    appendField(out, fields.sourceHash);
    appendField(out, fields.payloadSha256Hex);
}

void appendOperationEntry(std::string &out, const OperationEntryFields &fields) {
    appendField(out, fields.lowercaseID);
    appendField(out, fields.actorDeviceID);
    appendDecimalField(out, fields.originSequence);
    appendDecimalField(out, fields.physicalMilliseconds);
    appendDecimalField(out, fields.logicalCounter);
    appendField(out, fields.clockDeviceID);
    appendField(out, fields.targetID);
    appendField(out, fields.fieldKey);
    appendField(out, fields.operationType);
    appendField(out, fields.causalFrontierStableKey);
    appendField(out, fields.payloadSha256Hex);
}

void Builder::reserve(std::size_t events, std::size_t operations, std::size_t eventBytes, std::size_t operationBytes) {
    events_.slots.reserve(events);
    operations_.slots.reserve(operations);
    events_.text.reserve(eventBytes);
    operations_.text.reserve(operationBytes);
}

void Builder::addEvent(const ID &id, const EventEntryFields &fields) {
    addEntry(events_, id, [&](std::string &out) { appendEventEntry(out, fields); });
}

void Builder::addOperation(const ID &id, const OperationEntryFields &fields) {
    addEntry(operations_, id, [&](std::string &out) { appendOperationEntry(out, fields); });
}

std::string Builder::finish(const std::vector<std::string> &canonicalArtifactDigests,
                            const FrontierMap &deviceFrontiers) {
    Crypto::Sha256 hash;
    Output output{nullptr, &hash};
    writeDigestText(output, entriesOf(events_), entriesOf(operations_), canonicalArtifactDigests, deviceFrontiers);
    events_ = {};
    operations_ = {};
    const Crypto::Digest digest = hash.finish();
    return ZurevEdavePlatform::hexEncode(digest.data(), digest.size());
}

std::string Builder::finishText(const std::vector<std::string> &canonicalArtifactDigests,
                                const FrontierMap &deviceFrontiers) {
    std::string text;
    Output output{&text, nullptr};
    writeDigestText(output, entriesOf(events_), entriesOf(operations_), canonicalArtifactDigests, deviceFrontiers);
    events_ = {};
    operations_ = {};
    return text;
}

std::string eventEntry(const TavikEvent &event) {
    std::string entry;
    appendEventEntryOf(entry, event);
    return entry;
}

std::string operationEntry(const StateOperation &operation) {
    std::string entry;
    appendOperationEntryOf(entry, operation);
    return entry;
}

std::string digestText(const std::vector<TavikEvent> &events, const std::vector<StateOperation> &stateOperations,
                       const std::vector<std::string> &canonicalArtifactDigests, const FrontierMap &deviceFrontiers) {
    std::string text;
    Output output{&text, nullptr};
    writeRecords(output, events, stateOperations, canonicalArtifactDigests, deviceFrontiers);
    return text;
}

std::string make(const std::vector<TavikEvent> &events, const std::vector<StateOperation> &stateOperations,
                 const std::vector<std::string> &canonicalArtifactDigests, const FrontierMap &deviceFrontiers) {
    Crypto::Sha256 hash;
    Output output{nullptr, &hash};
    writeRecords(output, events, stateOperations, canonicalArtifactDigests, deviceFrontiers);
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
