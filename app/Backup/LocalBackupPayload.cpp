#include "app/Backup/LocalBackupPayload.h"

#include <filesystem>

#include <cstring>
#include <functional>
#include <utility>

#include "app/Models/StatePartsJson.h"
#include "app/Storage/StateEncryption.h"
#include "platform/Crypto.h"

namespace ZurevEdaveMac {

namespace {

using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
namespace JsonRead = ZurevEdavePlatform::JsonRead;
using StatePartsJson::arrayOf;
using StatePartsJson::mapOf;
using StatePartsJson::objectOf;

// Files up to this size are opened whole before their start is judged.
constexpr std::uintmax_t wholeReadSize = 8u << 20;
constexpr JsonDateCoding backupDates = JsonDateCoding::iso8601;

Date readDate(const Json &value) {
    return decodeDate(value, backupDates);
}
Json writeDate(Date date) {
    return encodeDate(date, backupDates);
}

auto dateMap(const Json &value) {
    return StatePartsJson::dateMap(value, backupDates);
}

Bytes base64Blob(const Json &value) {
    return JsonRead::as<Bytes>(value);
}

}  // namespace

LocalBackupPayload LocalBackupPayload::fromJson(const Json &json) {
    JsonRead::object(json, "backup payload");
    LocalBackupPayload payload;
    payload.version = JsonRead::required<std::int64_t>(json, "version");
    payload.exportedAt = JsonRead::requiredWith(json, "exportedAt", readDate);
    payload.sourcePath = JsonRead::optional<std::string>(json, "sourcePath");
    payload.data = JsonRead::optionalWith(json, "data", [](const Json &v) { return ZazarData::fromJson(v); });
    payload.overrides = JsonRead::requiredWith(json, "overrides", [](const Json &value) {
        return mapOf<EntryOverride>(value, [](const Json &v) { return EntryOverride::fromJson(v, backupDates); });
    });
    payload.quickCaptures = JsonRead::requiredWith(
        json, "quickCaptures", [](const Json &value) { return StatePartsJson::captureLists(value, backupDates); });
    payload.dismissedDrafts = JsonRead::requiredWith(json, "dismissedDrafts", dateMap);
    payload.careAcknowledgments = JsonRead::requiredWith(json, "careAcknowledgments", dateMap);
    payload.autoDraftPaused = JsonRead::optional<bool>(json, "autoDraftPaused");
    payload.activitySessions = JsonRead::optionalWith(json, "activitySessions", [](const Json &value) {
        return JsonRead::arrayOf<ActivitySession>(
            value, [](const Json &v) { return ActivitySession::fromJson(v, backupDates); });
    });
    StatePartsJson::readSharedParts(json, payload, backupDates);
    payload.legacyDatabaseSnapshot = JsonRead::optionalWith(json, "legacyDatabaseSnapshot", base64Blob);
    payload.v2DatabaseSnapshot = JsonRead::optionalWith(json, "v2DatabaseSnapshot", base64Blob);
    return payload;
}

namespace {
// The sessions the text holds, counted by a key only a session has: a quote
// inside a string is escaped, so the unescaped key is found nowhere else. It
// only sizes the list at once; grown a half at a time, the list would hold
// its old and new storage together, half as much again as the whole list.
// A file can repeat the key where no session is: the count stays below what
// sessions of the smallest text the file could hold, so the list reserved
// stays within a few times the text.
std::size_t sessionKeyCount(std::string_view text) {
    constexpr std::string_view key = "\"bundle\":";
    constexpr std::size_t smallestSessionText = 64;
    const std::size_t most = text.size() / smallestSessionText;
    std::size_t count = 0;
    for (std::size_t at = text.find(key); at != std::string_view::npos && count < most;
         at = text.find(key, at + key.size()))
        ++count;
    return count;
}
}  // namespace

LocalBackupPayload LocalBackupPayload::decode(std::string_view text) {
    // Read member by member: the snapshots go from their text straight to
    // bytes and the activity sessions are built one at a time, so neither a
    // snapshot's text nor a tree of every session is ever held. A repeated
    // member counts last, as in a parsed tree.
    static constexpr std::string_view sessionsKey = "activitySessions";
    static constexpr std::string_view streamed[] = {sessionsKey};
    Json members = Json::object();
    std::optional<Bytes> legacy, v2;
    std::optional<std::vector<ActivitySession>> sessions;
    auto sessionsError = [](const std::string &what) {
        return ZurevEdavePlatform::JsonError("key \"" + std::string(sessionsKey) + "\": " + what);
    };
    ZurevEdavePlatform::JsonObjectStream stream;
    stream.streamed = streamed;
    stream.begin = [&](std::string_view, Json::value_t kind) {
        sessions.reset();
        if (kind == Json::value_t::array) {
            sessions.emplace().reserve(sessionKeyCount(text));
        } else if (kind != Json::value_t::null) {
            // The tree's own complaint about a member of the wrong type.
            try {
                JsonRead::array(Json(kind));
            } catch (const ZurevEdavePlatform::JsonError &error) {
                throw sessionsError(error.what());
            }
        }
    };
    stream.element = [&](std::string_view, std::string_view, Json &value) {
        try {
            sessions->push_back(ActivitySession::fromJson(value, backupDates));
        } catch (const ZurevEdavePlatform::JsonError &error) {
            throw sessionsError(error.what());
        }
    };
    stream.member = [&](std::string_view key, Json &value) {
        if (key == legacySnapshotKey || key == v2SnapshotKey) {
            std::optional<Bytes> &snapshot = key == legacySnapshotKey ? legacy : v2;
            snapshot.reset();
            if (value.is_string()) {
                snapshot = ZurevEdavePlatform::base64Decode(value.get_ref<const std::string &>());
                if (!snapshot)
                    throw ZurevEdavePlatform::JsonError("key \"" + std::string(key) +
                                                        "\": string is not strict base64");
                value = nullptr;
            }
        }
        members[std::string(key)] = std::move(value);
    };
    // Not an object: the tree's reader gives the error.
    if (!ZurevEdavePlatform::parseJsonObjectStreaming(text, stream))
        return fromJson(ZurevEdavePlatform::parseJson(text));
    LocalBackupPayload payload = fromJson(members);
    payload.activitySessions = std::move(sessions);
    if (legacy) payload.legacyDatabaseSnapshot = std::move(legacy);
    if (v2) payload.v2DatabaseSnapshot = std::move(v2);
    return payload;
}

namespace {

// The two snapshot strings of a backup's plaintext, found in one pass over
// its pieces. Only the top-level object's structure is followed; string
// contents are skipped with memchr, as the snapshots are nearly all of the
// text. Anything unexpected (a top level that is not an object, a snapshot
// key written with escapes or given twice) leaves `usable` false, and the
// whole-text reader decides.
class SnapshotLocator {
public:
    struct Span {
        bool legacy;
        // From the opening quote to just after the closing one.
        std::uint64_t begin;
        std::uint64_t end;
    };

    void add(std::string_view piece) {
        const char *text = piece.data();
        const std::size_t size = piece.size();
        std::size_t at = 0;
        // The next quote of this piece at or after `at` (the piece's end when
        // there is none), looked up again only once passed.
        const char *quote = nullptr;
        bool looked = false;
        while (at < size && usable_) {
            if (inString_) {
                if (escaped_) {
                    escaped_ = false;
                    keyPlain_ = false;
                    ++at;
                    continue;
                }
                if (!looked || (quote != nullptr && quote < text + at)) {
                    quote = static_cast<const char *>(std::memchr(text + at, '"', size - at));
                    looked = true;
                }
                const char *stop = quote != nullptr ? quote : text + size;
                const char *backslash = static_cast<const char *>(std::memchr(text + at, '\\', stop - (text + at)));
                if (backslash != nullptr) {
                    collectKey(std::string_view(text + at, static_cast<std::size_t>(backslash - (text + at))));
                    escaped_ = true;
                    at = static_cast<std::size_t>(backslash - text) + 1;
                    continue;
                }
                collectKey(std::string_view(text + at, static_cast<std::size_t>(stop - (text + at))));
                if (quote == nullptr) {
                    at = size;
                    continue;
                }
                at = static_cast<std::size_t>(quote - text) + 1;
                endString(offset_ + at);
                continue;
            }
            const char c = text[at];
            const std::uint64_t position = offset_ + at;
            ++at;
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
            if (depth_ == 0 && (sawObject_ || c != '{')) {
                // Only an object's text, and nothing the reader would take after it.
                usable_ = false;
                continue;
            }
            if (c == '"') {
                inString_ = true;
                role_ = Role::other;
                if (depth_ == 1 && expectKey_) {
                    role_ = Role::key;
                    key_.clear();
                    keyPlain_ = true;
                } else if (depth_ == 1 && afterColon_ && snapshotKey_) {
                    role_ = Role::snapshot;
                    spanBegin_ = position;
                }
                expectKey_ = false;
                afterColon_ = false;
            } else if (c == '{' || c == '[') {
                if (depth_ == 0) sawObject_ = true;
                ++depth_;
                expectKey_ = depth_ == 1;
                afterColon_ = false;
            } else if (c == '}' || c == ']') {
                if (depth_ == 0) {
                    usable_ = false;
                    continue;
                }
                --depth_;
                afterColon_ = false;
            } else if (c == ',' && depth_ == 1) {
                expectKey_ = true;
            } else if (c == ':' && depth_ == 1) {
                afterColon_ = true;
            } else {
                afterColon_ = false;
            }
        }
        offset_ += size;
    }

    bool usable() const { return usable_ && sawObject_ && depth_ == 0 && !inString_; }
    const std::vector<Span> &spans() const { return spans_; }

private:
    enum class Role { key, snapshot, other };

    void collectKey(std::string_view run) {
        if (role_ != Role::key) return;
        if (key_.size() + run.size() > 64) {
            keyPlain_ = false;
            return;
        }
        key_.append(run);
    }

    void endString(std::uint64_t end) {
        inString_ = false;
        if (role_ == Role::key) {
            const bool legacy = keyPlain_ && key_ == LocalBackupPayload::legacySnapshotKey;
            const bool v2 = keyPlain_ && key_ == LocalBackupPayload::v2SnapshotKey;
            snapshotKey_ = legacy || v2;
            snapshotIsLegacy_ = legacy;
            // A repeated snapshot key: the last one counts, which the whole-text reader settles.
            if (legacy && std::exchange(sawLegacy_, true)) usable_ = false;
            if (v2 && std::exchange(sawV2_, true)) usable_ = false;
        } else if (role_ == Role::snapshot) {
            spans_.push_back(Span{snapshotIsLegacy_, spanBegin_, end});
        }
        if (role_ != Role::key) snapshotKey_ = false;
    }

    std::uint64_t offset_ = 0;
    std::size_t depth_ = 0;
    bool usable_ = true;
    bool sawObject_ = false;
    bool inString_ = false;
    bool escaped_ = false;
    bool expectKey_ = false;
    bool afterColon_ = false;
    Role role_ = Role::other;
    std::string key_;
    bool keyPlain_ = true;
    bool snapshotKey_ = false;
    bool snapshotIsLegacy_ = false;
    bool sawLegacy_ = false;
    bool sawV2_ = false;
    std::uint64_t spanBegin_ = 0;
    std::vector<Span> spans_;
};

// A snapshot string's content (between its quotes) decoded as it arrives,
// into bytes sized once for the longest the content can give. Only what the
// whole-text reader reads the same way is taken: base64 characters, '='
// padding at the end and the writer's "\/"; anything else leaves `ok` false.
class Base64Stream {
public:
    Base64Stream(Bytes &out, std::uint64_t contentSize) : out_(out) {
        out_.clear();
        out_.reserve(static_cast<std::size_t>(contentSize / 4 * 3));
        clean_.reserve(block + 8);
    }

    void add(std::string_view raw) {
        while (!raw.empty() && ok_) {
            if (escaped_) {
                escaped_ = false;
                if (raw.front() != '/') {
                    ok_ = false;
                    return;
                }
                clean_.push_back('/');
                raw.remove_prefix(1);
                continue;
            }
            const auto *backslash = static_cast<const char *>(std::memchr(raw.data(), '\\', raw.size()));
            const std::size_t run = backslash != nullptr ? static_cast<std::size_t>(backslash - raw.data()) : raw.size();
            std::size_t taken = 0;
            while (taken < run && ok_) {
                const std::size_t room = block - clean_.size();
                const std::size_t count = std::min(room, run - taken);
                clean_.append(raw.data() + taken, count);
                taken += count;
                if (clean_.size() >= block) flush(false);
            }
            raw.remove_prefix(run);
            if (backslash != nullptr) {
                escaped_ = true;
                raw.remove_prefix(1);
            }
        }
    }

    // True when the whole content was strict base64.
    bool finish() {
        if (ok_ && !escaped_) flush(true);
        return ok_ && !escaped_;
    }

private:
    static constexpr std::size_t block = 256 * 1024;

    // Decodes what is gathered; before the end, the last four characters
    // stay, so padding is only ever read as the content's end.
    void flush(bool last) {
        std::size_t count = clean_.size();
        if (!last) count = count >= 8 ? (count / 4 - 1) * 4 : 0;
        if (count == 0 && !last) return;
        const std::string_view text(clean_.data(), count);
        if (!last && !text.empty() && text.back() == '=') {
            ok_ = false;
            return;
        }
        const std::optional<Bytes> bytes = ZurevEdavePlatform::base64Decode(text);
        if (!bytes || out_.size() + bytes->size() > out_.capacity()) {
            ok_ = false;
            return;
        }
        out_.insert(out_.end(), bytes->begin(), bytes->end());
        clean_.erase(0, count);
    }

    Bytes &out_;
    std::string clean_;
    bool escaped_ = false;
    bool ok_ = true;
};

constexpr std::size_t plaintextHeadSize = 16;

// "{" and then a member's quote (or the end of the head), blanks allowed
// between: the start of every object the backup writer has made.
bool beginsAsObject(std::string_view head) {
    const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    std::size_t at = 0;
    while (at < head.size() && blank(head[at])) ++at;
    if (at == head.size() || head[at] != '{') return false;
    for (++at; at < head.size() && blank(head[at]); ++at) {
    }
    return at == head.size() || head[at] == '"';
}

}  // namespace

LocalBackupPayload LocalBackupPayload::readSealed(const std::filesystem::path &file) {
    auto undecryptable = [](const auto &open) {
        try {
            return open();
        } catch (const StateEncryptionError &error) {
            throw Undecryptable(error.what());
        } catch (const ZurevEdavePlatform::Crypto::CryptoError &error) {
            throw Undecryptable(error.what());
        }
    };
    auto opening = [&](const std::function<void(std::string_view)> &consume) {
        return undecryptable([&] { return StateEncryption::openFile(file, consume, fileByteLimit); });
    };
    // A backup's plaintext is a JSON object: a large file that opens to
    // anything else is no backup of this key, refused before the rest of it
    // (up to 16 GiB) is read and its tag checked. A small one is read whole,
    // so its tag tells a wrong key from damaged text.
    std::error_code sizeError;
    const auto fileSize = std::filesystem::file_size(file, sizeError);
    if (sizeError || fileSize > wholeReadSize) {
        const std::string head =
            undecryptable([&] { return StateEncryption::openFileHead(file, plaintextHeadSize, fileByteLimit); });
        if (!beginsAsObject(head)) throw Undecryptable("not a backup of this key");
    }
    // The whole-text reader, for what the pieces cannot be read as.
    auto whole = [&] {
        Bytes sealed = ZurevEdavePlatform::Files::readRegularFile(file, fileByteLimit);
        std::string_view text;
        try {
            text = StateEncryption::decryptInPlace(sealed);
        } catch (const ZurevEdavePlatform::Files::FileError &) {
            throw;
        } catch (const std::exception &error) {
            throw Undecryptable(error.what());
        }
        return decode(text);
    };

    // First pass: where the snapshots are, and that the file opens at all.
    SnapshotLocator locator;
    std::uint64_t size = 0;
    const StateEncryption::Nonce nonce = opening([&](std::string_view piece) {
        locator.add(piece);
        size += piece.size();
    });
    if (!locator.usable()) return whole();

    // Second pass: the snapshots' text decoded into their bytes, the rest of
    // the text gathered with `null` in their place.
    const std::vector<SnapshotLocator::Span> &spans = locator.spans();
    std::uint64_t restSize = size;
    for (const auto &span : spans) restSize = restSize - (span.end - span.begin) + 4;
    std::string rest;
    rest.reserve(static_cast<std::size_t>(restSize));
    std::optional<Bytes> legacy, v2;
    std::optional<Base64Stream> decoder;
    bool decoded = true;
    std::size_t next = 0;
    std::uint64_t offset = 0;
    const StateEncryption::Nonce again = opening([&](std::string_view piece) {
        while (!piece.empty()) {
            const std::uint64_t end = offset + piece.size();
            if (decoder) {
                // Inside a snapshot's content, up to its closing quote.
                const SnapshotLocator::Span &span = spans[next];
                const std::uint64_t contentEnd = span.end - 1;
                const std::size_t count = static_cast<std::size_t>(std::min(end, contentEnd) - offset);
                decoder->add(piece.substr(0, count));
                piece.remove_prefix(count);
                offset += count;
                if (offset == contentEnd && !piece.empty()) {
                    decoded = decoded && decoder->finish();
                    decoder.reset();
                    piece.remove_prefix(1);
                    offset += 1;
                    ++next;
                }
                continue;
            }
            const std::uint64_t stop = next < spans.size() ? std::min(end, spans[next].begin) : end;
            const std::size_t count = static_cast<std::size_t>(stop - offset);
            rest.append(piece.data(), count);
            piece.remove_prefix(count);
            offset += count;
            if (next < spans.size() && offset == spans[next].begin && !piece.empty()) {
                const SnapshotLocator::Span &span = spans[next];
                rest.append("null");
                std::optional<Bytes> &bytes = span.legacy ? legacy : v2;
                decoder.emplace(bytes.emplace(), span.end - span.begin - 2);
                piece.remove_prefix(1);
                offset += 1;
            }
        }
    });
    // Another file in the meantime, or content the pieces cannot take.
    if (again != nonce || offset != size || decoder || next != spans.size() || !decoded) return whole();

    LocalBackupPayload payload = decode(rest);
    if (legacy) payload.legacyDatabaseSnapshot = std::move(legacy);
    if (v2) payload.v2DatabaseSnapshot = std::move(v2);
    return payload;
}

namespace {

constexpr std::string_view activitySessionsKey = "activitySessions";

// Every member but the activity sessions and the two database snapshots.
Json jsonWithoutSessionsOrSnapshots(const LocalBackupPayload &payload) {
    Json json = Json::object();
    json["version"] = payload.version;
    json["exportedAt"] = writeDate(payload.exportedAt);
    ZurevEdavePlatform::putOptional(json, "sourcePath", payload.sourcePath);
    if (payload.data) json["data"] = toJson(*payload.data);
    json["overrides"] = objectOf(payload.overrides, [](const EntryOverride &e) { return toJson(e, backupDates); });
    json["quickCaptures"] = StatePartsJson::captureListsJson(payload.quickCaptures, backupDates);
    json["dismissedDrafts"] = StatePartsJson::dateMapJson(payload.dismissedDrafts, backupDates);
    json["careAcknowledgments"] = StatePartsJson::dateMapJson(payload.careAcknowledgments, backupDates);
    ZurevEdavePlatform::putOptional(json, "autoDraftPaused", payload.autoDraftPaused);
    StatePartsJson::writeSharedParts(json, payload, backupDates);
    return json;
}

}  // namespace

Json toJson(const LocalBackupPayload &payload) {
    Json json = jsonWithoutSessionsOrSnapshots(payload);
    if (payload.activitySessions)
        json[std::string(activitySessionsKey)] =
            arrayOf(*payload.activitySessions, [](const ActivitySession &s) { return toJson(s, backupDates); });
    if (payload.legacyDatabaseSnapshot)
        json[std::string(LocalBackupPayload::legacySnapshotKey)] =
            ZurevEdavePlatform::jsonBytes(*payload.legacyDatabaseSnapshot);
    if (payload.v2DatabaseSnapshot)
        json[std::string(LocalBackupPayload::v2SnapshotKey)] =
            ZurevEdavePlatform::jsonBytes(*payload.v2DatabaseSnapshot);
    return json;
}

void writeSealed(const LocalBackupPayload &payload, const std::vector<ActivitySession> *activitySessions,
                 const std::optional<Bytes> &legacyDatabaseSnapshot, const std::optional<Bytes> &v2DatabaseSnapshot,
                 const ZurevEdavePlatform::Files::Writer &output) {
    const Json json = jsonWithoutSessionsOrSnapshots(payload);
    std::vector<ZurevEdavePlatform::JsonBytesMember> snapshots;
    if (legacyDatabaseSnapshot) snapshots.push_back({LocalBackupPayload::legacySnapshotKey, &*legacyDatabaseSnapshot});
    if (v2DatabaseSnapshot) snapshots.push_back({LocalBackupPayload::v2SnapshotKey, &*v2DatabaseSnapshot});
    std::vector<ZurevEdavePlatform::JsonArrayMember> arrays;
    if (activitySessions != nullptr)
        arrays.push_back({activitySessionsKey, activitySessions->size(),
                          [&](std::size_t index) { return toJson((*activitySessions)[index], backupDates); }});
    StateEncryption::Sealer sealer(output);
    ZurevEdavePlatform::encodeJsonStreaming(json, snapshots, arrays,
                                            [&](std::string_view piece) { sealer.add(piece); });
    sealer.finish();
}

std::string encode(const LocalBackupPayload &payload) {
    return ZurevEdavePlatform::encodeJson(toJson(payload));
}

bool operator==(const LocalBackupPayload &a, const LocalBackupPayload &b) {
    const bool sameData = a.data.has_value() == b.data.has_value() && (!a.data || toJson(*a.data) == toJson(*b.data));
    return sameData && a.version == b.version && a.exportedAt == b.exportedAt && a.sourcePath == b.sourcePath &&
           a.overrides == b.overrides && a.quickCaptures == b.quickCaptures && a.dismissedDrafts == b.dismissedDrafts &&
           a.careAcknowledgments == b.careAcknowledgments && a.autoDraftPaused == b.autoDraftPaused &&
           a.activitySessions == b.activitySessions && a.monthlyLetters == b.monthlyLetters &&
           a.savedQueries == b.savedQueries && a.timelineAnnotations == b.timelineAnnotations &&
           a.dailyGoals == b.dailyGoals && a.journalDrafts == b.journalDrafts && a.letterDrafts == b.letterDrafts &&
           a.letterDraftUpdatedAt == b.letterDraftUpdatedAt && a.letterDraftDeletedAt == b.letterDraftDeletedAt &&
           a.legacyDatabaseSnapshot == b.legacyDatabaseSnapshot && a.v2DatabaseSnapshot == b.v2DatabaseSnapshot;
}

}  // namespace ZurevEdaveMac
