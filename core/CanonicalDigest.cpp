#include "core/CanonicalDigest.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <bit>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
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

// Writes an entry's fields straight onto the end of a text: room is made
// once for the longest the fields can be, and the text is cut to what was
// written when the writer goes.
class FieldWriter {
public:
    // Room for a field's length, its colon and up to 20 characters of a
    // number.
    static constexpr std::size_t fieldRoom = 21;
    static constexpr std::size_t numberRoom = fieldRoom + 20;

    FieldWriter(std::string &out, std::size_t room) : out_(out) {
        const std::size_t start = out.size();
        out.resize(start + room);
        at_ = out.data() + start;
    }
    ~FieldWriter() { out_.resize(static_cast<std::size_t>(at_ - out_.data())); }
    FieldWriter(const FieldWriter &) = delete;
    FieldWriter &operator=(const FieldWriter &) = delete;

    void text(std::string_view text) {
        length(text.size());
        std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
    }
    void decimal(std::uint64_t value) { number(value, 10); }
    // Seconds since 1970 as the bit pattern of the double, so every device
    // writes the same text for the same instant without any decimal rounding.
    void instant(ZurevEdavePlatform::Date date) { number(std::bit_cast<std::uint64_t>(date.unixSeconds()), 16); }

private:
    void length(std::size_t size) {
        if (size < 10) {
            *at_++ = static_cast<char>('0' + size);
        } else if (size < 100) {
            *at_++ = static_cast<char>('0' + size / 10);
            *at_++ = static_cast<char>('0' + size % 10);
        } else {
            at_ = std::to_chars(at_, at_ + 20, size).ptr;
        }
        *at_++ = ':';
    }
    void number(std::uint64_t value, int base) {
        char digits[20];
        const auto result = std::to_chars(digits, digits + sizeof digits, value, base);
        text(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
    }

    std::string &out_;
    char *at_;
};

constexpr char lowercaseHex[] = "0123456789abcdef";

// The lower-case text of an id, as Uuid::lowercaseString writes it, without
// a heap text per entry.
std::string_view idText(const Builder::ID &id, std::array<char, 36> &out) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < id.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out[at++] = '-';
        out[at++] = lowercaseHex[id[i] >> 4];
        out[at++] = lowercaseHex[id[i] & 15];
    }
    return std::string_view(out.data(), out.size());
}

std::string_view hashText(const Crypto::Digest &digest, std::array<char, 64> &out) {
    for (std::size_t i = 0; i < digest.size(); ++i) {
        out[2 * i] = lowercaseHex[digest[i] >> 4];
        out[2 * i + 1] = lowercaseHex[digest[i] & 15];
    }
    return std::string_view(out.data(), out.size());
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

EventEntryFields eventFieldsOf(const TavikEvent &event, std::string_view id, std::string_view payloadHash) {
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

void appendEventEntryOf(std::string &out, const TavikEvent &event, const Crypto::Digest &payloadDigest) {
    std::array<char, 36> id;
    std::array<char, 64> payloadHash;
    appendEventEntry(out, eventFieldsOf(event, idText(event.id.bytes, id), hashText(payloadDigest, payloadHash)));
}

OperationEntryFields operationFieldsOf(const StateOperation &operation, std::string_view id,
                                       std::string_view frontierKey, std::string_view payloadHash) {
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

void appendOperationEntryOf(std::string &out, const StateOperation &operation, const Crypto::Digest &payloadDigest) {
    std::array<char, 36> id;
    std::array<char, 64> payloadHash;
    const std::string frontierKey = operation.causalFrontier.stableKey();
    appendOperationEntry(out, operationFieldsOf(operation, idText(operation.id.bytes, id), frontierKey,
                                                hashText(payloadDigest, payloadHash)));
}

// The payloads' hashes in the records' own order, computed before the lines
// are written in id order: one pass along the payloads instead of a jump to
// each in turn.
std::vector<Crypto::Digest> payloadDigests(const auto &records) {
    std::vector<Crypto::Digest> digests;
    digests.reserve(records.size());
    for (const auto &record : records) digests.push_back(Crypto::sha256(record.payload));
    return digests;
}

// Hashes the text's pieces on a thread of its own while the next piece is
// written: a large digest then costs about what writing its lines costs.
// Pieces are handed over by swapping two buffers, so neither is copied.
class PipelinedHash {
public:
    explicit PipelinedHash(Crypto::Sha256 &hash) : hash_(hash), worker_([this] { run(); }) {}
    PipelinedHash(const PipelinedHash &) = delete;
    PipelinedHash &operator=(const PipelinedHash &) = delete;
    ~PipelinedHash() {
        if (worker_.joinable()) stop();
    }

    // Takes `piece` (left empty, holding the previous piece's buffer).
    void submit(std::string &piece) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !full_; });
        std::swap(piece, handed_);
        piece.clear();
        full_ = true;
        changed_.notify_all();
    }
    // Waits for every piece; a failure of the hash comes out here.
    void finish() {
        stop();
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    void stop() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return full_ || done_; });
            if (!full_) return;
            lock.unlock();
            try {
                if (!failure_) hash_.update(handed_);
            } catch (...) {
                failure_ = std::current_exception();
            }
            lock.lock();
            full_ = false;
            changed_.notify_all();
        }
    }

    Crypto::Sha256 &hash_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string handed_;
    bool full_ = false;
    bool done_ = false;
    std::exception_ptr failure_;
    std::thread worker_;
};

// Where the digest text goes: a string for digestText, a hash for make. The
// hash takes the text in large pieces: one update per line costs more than
// hashing the line. A text of many entries is hashed on a second thread.
class Output {
public:
    explicit Output(std::string &text) : text_(&text) {}
    Output(Crypto::Sha256 &hash, std::size_t entries) : hash_(&hash) {
        if (entries >= pipelinedEntries) {
            try {
                pipeline_.emplace(hash);
            } catch (const std::system_error &) {
                // No thread to be had: the pieces are hashed here.
            }
        }
        pending_.reserve(pieceSize() + 4096);
    }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    void write(std::string_view piece) {
        if (text_ != nullptr) {
            text_->append(piece);
            return;
        }
        pending_.append(piece);
        if (pending_.size() >= pieceSize()) flush();
    }
    void line(std::string_view line) {
        write("\n");
        write(line);
    }
    // The text a caller builds in place before it is written.
    std::string &lineBuffer() { return text_ != nullptr ? *text_ : pending_; }
    void lineBuilt() {
        if (text_ == nullptr && pending_.size() >= pieceSize()) flush();
    }
    void flush() {
        if (hash_ == nullptr || pending_.empty()) return;
        if (pipeline_) {
            pipeline_->submit(pending_);
            pending_.reserve(pieceSize() + 4096);
            return;
        }
        hash_->update(pending_);
        pending_.clear();
    }
    // Everything written is in the hash.
    void finish() {
        flush();
        if (pipeline_) pipeline_->finish();
    }

private:
    static constexpr std::size_t pipelinedEntries = 4096;
    // Larger pieces on the second thread: fewer hand-overs.
    std::size_t pieceSize() const { return pipeline_ ? 256 * 1024 : 64 * 1024; }

    std::string *text_ = nullptr;
    Crypto::Sha256 *hash_ = nullptr;
    std::optional<PipelinedHash> pipeline_;
    std::string pending_;
};

constexpr std::size_t pieceCapacity = 1024 * 1024;

void addEntry(Builder::Section &section, const Builder::ID &id, const auto &append) {
    if (section.pieces.empty()) section.pieces.emplace_back().reserve(pieceCapacity);
    std::string *piece = &section.pieces.back();
    std::size_t offset = piece->size();
    append(*piece);
    // An entry that does not fit moves to a fresh piece (of its own size if
    // it is larger than a piece).
    if (piece->size() > pieceCapacity && offset > 0) {
        std::string moved = piece->substr(offset);
        piece->resize(offset);
        piece = &section.pieces.emplace_back();
        piece->reserve(std::max(pieceCapacity, moved.size()));
        *piece += moved;
        offset = 0;
    }
    section.slots.push_back(Builder::Section::Slot{id, static_cast<std::uint32_t>(section.pieces.size() - 1),
                                                   static_cast<std::uint32_t>(offset),
                                                   static_cast<std::uint32_t>(piece->size() - offset)});
}

// An id as two big-endian numbers: comparing them orders ids as their bytes,
// which is also the order of their lower-case texts.
struct SortKey {
    std::uint64_t high;
    std::uint64_t low;
    std::uint32_t index;

    bool operator<(const SortKey &other) const { return high != other.high ? high < other.high : low < other.low; }
    bool sameID(const SortKey &other) const { return high == other.high && low == other.low; }
};

std::uint64_t bigEndian(const std::uint8_t *bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | bytes[i];
    return value;
}

// The entries' ids in order. Ids are mostly random, so the entries are first
// dealt into buckets by their leading 16 bits (in the order they came) and
// each bucket is sorted on its own; a bucket holding most ids costs no more
// than one sort of them all.
std::vector<SortKey> sortedKeys(std::size_t count, const auto &source) {
    constexpr std::size_t bucketCount = 1 << 16;
    auto bucketOf = [](const SortKey &key) { return static_cast<std::size_t>(key.high >> 48); };
    std::vector<SortKey> keys(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Builder::ID &id = source.id(i);
        keys[i] = SortKey{bigEndian(id.data()), bigEndian(id.data() + 8), static_cast<std::uint32_t>(i)};
    }
    if (count < 4096) {
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    std::vector<std::uint32_t> starts(bucketCount + 1, 0);
    for (const SortKey &key : keys) ++starts[bucketOf(key) + 1];
    for (std::size_t bucket = 0; bucket < bucketCount; ++bucket) starts[bucket + 1] += starts[bucket];
    std::vector<SortKey> sorted(count);
    {
        std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
        for (const SortKey &key : keys) sorted[next[bucketOf(key)]++] = key;
    }
    for (std::size_t bucket = 0; bucket < bucketCount; ++bucket) {
        const auto first = sorted.begin() + starts[bucket];
        const auto last = sorted.begin() + starts[bucket + 1];
        if (last - first > 1) std::sort(first, last);
    }
    return sorted;
}

// Lines are written in id order, which visits the entries' records all over
// memory: each record is fetched ahead of its turn, first the record itself,
// then (once that has arrived) what it points to.
constexpr std::size_t farAhead = 32;
constexpr std::size_t nearAhead = 16;

inline void prefetchBytes(const void *start, std::size_t size) {
    const char *at = static_cast<const char *>(start);
    for (std::size_t offset = 0; offset < size; offset += 64) __builtin_prefetch(at + offset);
}

// The sorted lines of entries whose lines all start with the same prefix and
// then the entry's id as 36 lower-case characters, built one at a time.
// Distinct ids decide the order by themselves (an ASCII prefix is its own
// normal form), so only entries sharing an id need their lines built
// together and sorted as sortLines does. `source` gives entry i's id
// (`id(i)`), appends its entry (`append(out, i)`) and fetches its record
// ahead (`prefetchRecord(i)`, `prefetchContents(i)`).
void writeSortedById(Output &output, std::string_view prefix, std::size_t count, const auto &source) {
    const std::vector<SortKey> keys = sortedKeys(count, source);
    for (std::size_t first = 0; first < keys.size();) {
        if (first + farAhead < keys.size()) source.prefetchRecord(keys[first + farAhead].index);
        if (first + nearAhead < keys.size()) source.prefetchContents(keys[first + nearAhead].index);
        std::size_t last = first + 1;
        while (last < keys.size() && keys[last].sameID(keys[first])) ++last;
        if (last - first == 1) {
            std::string &out = output.lineBuffer();
            out += '\n';
            out += prefix;
            source.append(out, keys[first].index);
            output.lineBuilt();
        } else {
            std::vector<std::string> same;
            for (std::size_t index = first; index < last; ++index) {
                std::string line(prefix);
                source.append(line, keys[index].index);
                same.push_back(std::move(line));
            }
            sortLines(same);
            for (const std::string &each : same) output.line(each);
        }
        first = last;
    }
}

struct SectionSource {
    const Builder::Section &section;

    const Builder::ID &id(std::size_t i) const { return section.slots[i].id; }
    void append(std::string &out, std::size_t i) const { out += section.entry(section.slots[i]); }
    void prefetchRecord(std::size_t i) const { __builtin_prefetch(&section.slots[i]); }
    void prefetchContents(std::size_t i) const {
        const Builder::Section::Slot &slot = section.slots[i];
        prefetchBytes(section.entryData(slot), slot.length);
    }
};

// What an event's line needs from beyond its record, gathered in one pass
// along the events: the payload's hash, the device (each device's text kept
// once) and the source hash. Lines are then written in id order from the
// record and its side, whose address needs no load of the record: two texts
// elsewhere on the heap per line cost more than the rest of the line.
struct EventSide {
    Crypto::Digest payload;
    std::uint32_t device = 0;
    std::uint32_t sourceHashLength = 0;
    std::array<char, 64> sourceHash;

    static constexpr std::uint32_t sourceHashElsewhere = UINT32_MAX;
};

struct EventSource {
    const std::vector<TavikEvent> &events;
    std::vector<std::string_view> devices;
    std::vector<EventSide> sides;

    explicit EventSource(const std::vector<TavikEvent> &records) : events(records), sides(records.size()) {
        std::unordered_map<std::string_view, std::uint32_t> deviceIndex;
        for (std::size_t i = 0; i < events.size(); ++i) {
            const TavikEvent &event = events[i];
            EventSide &side = sides[i];
            side.payload = Crypto::sha256(event.payload);
            const std::string_view device = event.originDeviceID.rawValue;
            if (i > 0 && device == devices[sides[i - 1].device]) {
                side.device = sides[i - 1].device;
            } else {
                const auto [found, added] = deviceIndex.try_emplace(device, static_cast<std::uint32_t>(devices.size()));
                if (added) devices.push_back(device);
                side.device = found->second;
            }
            if (event.sourceHash.size() <= side.sourceHash.size()) {
                side.sourceHashLength = static_cast<std::uint32_t>(event.sourceHash.size());
                std::memcpy(side.sourceHash.data(), event.sourceHash.data(), event.sourceHash.size());
            } else {
                side.sourceHashLength = EventSide::sourceHashElsewhere;
            }
        }
    }

    const Builder::ID &id(std::size_t i) const { return events[i].id.bytes; }
    void append(std::string &out, std::size_t i) const {
        const TavikEvent &event = events[i];
        const EventSide &side = sides[i];
        std::array<char, 36> id;
        std::array<char, 64> payloadHash;
        EventEntryFields fields = eventFieldsOf(event, idText(event.id.bytes, id), hashText(side.payload, payloadHash));
        fields.originDeviceID = devices[side.device];
        if (side.sourceHashLength != EventSide::sourceHashElsewhere)
            fields.sourceHash = std::string_view(side.sourceHash.data(), side.sourceHashLength);
        appendEventEntry(out, fields);
    }
    void prefetchRecord(std::size_t i) const {
        prefetchBytes(&events[i], sizeof(TavikEvent));
        prefetchBytes(&sides[i], sizeof(EventSide));
    }
    void prefetchContents(std::size_t) const {}
};

struct OperationSource {
    const std::vector<StateOperation> &operations;
    std::vector<Crypto::Digest> payloads = payloadDigests(operations);

    const Builder::ID &id(std::size_t i) const { return operations[i].id.bytes; }
    void append(std::string &out, std::size_t i) const { appendOperationEntryOf(out, operations[i], payloads[i]); }
    void prefetchRecord(std::size_t i) const { prefetchBytes(&operations[i], sizeof(StateOperation)); }
    void prefetchContents(std::size_t i) const {
        const StateOperation &operation = operations[i];
        prefetchBytes(operation.targetID.data(), operation.targetID.size());
        __builtin_prefetch(&payloads[i]);
    }
};

void writeTail(Output &output, const std::vector<std::string> &canonicalArtifactDigests,
               const FrontierMap &deviceFrontiers) {
    // Entries are sorted before they are prefixed; one common prefix keeps
    // the order the same.
    for (const std::string &line : prefixedLines("artifact|", canonicalArtifactDigests)) output.line(line);
    for (const std::string &line : frontierLines(deviceFrontiers)) output.line(line);
    output.flush();
}

void writeSections(Output &output, const Builder::Section &events, const Builder::Section &operations,
                   const std::vector<std::string> &canonicalArtifactDigests, const FrontierMap &deviceFrontiers) {
    output.write(header);
    writeSortedById(output, "event|", events.slots.size(), SectionSource{events});
    writeSortedById(output, "operation|", operations.slots.size(), SectionSource{operations});
    writeTail(output, canonicalArtifactDigests, deviceFrontiers);
}

// Records held by the caller: each entry is built when its line is written.
void writeRecords(Output &output, const std::vector<TavikEvent> &events,
                  const std::vector<StateOperation> &stateOperations,
                  const std::vector<std::string> &canonicalArtifactDigests, const FrontierMap &deviceFrontiers) {
    output.write(header);
    writeSortedById(output, "event|", events.size(), EventSource{events});
    writeSortedById(output, "operation|", stateOperations.size(), OperationSource{stateOperations});
    writeTail(output, canonicalArtifactDigests, deviceFrontiers);
}

}  // namespace

void appendEventEntry(std::string &out, const EventEntryFields &fields) {
    const std::string_view timeZone =
        fields.observedTimeZoneIdentifier ? *fields.observedTimeZoneIdentifier : std::string_view("<nil>");
    const std::size_t textBytes = fields.lowercaseID.size() + fields.originDeviceID.size() + timeZone.size() +
                                  fields.source.size() + fields.kind.size() + fields.sourceHash.size() +
                                  fields.payloadSha256Hex.size();
    FieldWriter writer(out, textBytes + 7 * FieldWriter::fieldRoom + 3 * FieldWriter::numberRoom);
    writer.text(fields.lowercaseID);
    writer.text(fields.originDeviceID);
    writer.decimal(fields.originSequence);
    writer.instant(fields.observedAt);
    writer.instant(fields.recordedAt);
    writer.text(timeZone);
    writer.text(fields.source);
    writer.text(fields.kind);
    writer.text(fields.sourceHash);
    writer.text(fields.payloadSha256Hex);
}

void appendOperationEntry(std::string &out, const OperationEntryFields &fields) {
    const std::size_t textBytes = fields.lowercaseID.size() + fields.actorDeviceID.size() +
                                  fields.clockDeviceID.size() + fields.targetID.size() + fields.fieldKey.size() +
                                  fields.operationType.size() + fields.causalFrontierStableKey.size() +
                                  fields.payloadSha256Hex.size();
    FieldWriter writer(out, textBytes + 8 * FieldWriter::fieldRoom + 3 * FieldWriter::numberRoom);
    writer.text(fields.lowercaseID);
    writer.text(fields.actorDeviceID);
    writer.decimal(fields.originSequence);
    writer.decimal(fields.physicalMilliseconds);
    writer.decimal(fields.logicalCounter);
    writer.text(fields.clockDeviceID);
    writer.text(fields.targetID);
    writer.text(fields.fieldKey);
    writer.text(fields.operationType);
    writer.text(fields.causalFrontierStableKey);
    writer.text(fields.payloadSha256Hex);
}

std::string_view lowercaseIDText(const std::array<std::uint8_t, 16> &id, std::array<char, 36> &out) {
    return idText(id, out);
}

std::string_view sha256Text(std::string_view bytes, std::array<char, 64> &out) {
    return hashText(Crypto::sha256(bytes), out);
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
    {
        Output output(hash, events_.slots.size() + operations_.slots.size());
        writeSections(output, events_, operations_, canonicalArtifactDigests, deviceFrontiers);
        output.finish();
    }
    events_ = {};
    operations_ = {};
    const Crypto::Digest digest = hash.finish();
    return ZurevEdavePlatform::hexEncode(digest.data(), digest.size());
}

std::string Builder::finishText(const std::vector<std::string> &canonicalArtifactDigests,
                                const FrontierMap &deviceFrontiers) {
    std::string text;
    Output output(text);
    writeSections(output, events_, operations_, canonicalArtifactDigests, deviceFrontiers);
    events_ = {};
    operations_ = {};
    return text;
}

std::string eventEntry(const TavikEvent &event) {
    std::string entry;
    appendEventEntryOf(entry, event, Crypto::sha256(event.payload));
    return entry;
}

std::string operationEntry(const StateOperation &operation) {
    std::string entry;
    appendOperationEntryOf(entry, operation, Crypto::sha256(operation.payload));
    return entry;
}

std::string digestText(const std::vector<TavikEvent> &events, const std::vector<StateOperation> &stateOperations,
                       const std::vector<std::string> &canonicalArtifactDigests, const FrontierMap &deviceFrontiers) {
    std::string text;
    Output output(text);
    writeRecords(output, events, stateOperations, canonicalArtifactDigests, deviceFrontiers);
    return text;
}

std::string make(const std::vector<TavikEvent> &events, const std::vector<StateOperation> &stateOperations,
                 const std::vector<std::string> &canonicalArtifactDigests, const FrontierMap &deviceFrontiers) {
    Crypto::Sha256 hash;
    {
        Output output(hash, events.size() + stateOperations.size());
        writeRecords(output, events, stateOperations, canonicalArtifactDigests, deviceFrontiers);
        output.finish();
    }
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
