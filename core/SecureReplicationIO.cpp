#include "core/SecureReplicationIO.h"

#include <algorithm>
#include <system_error>

#include "platform/Bookmark.h"
#include "platform/FileCoordination.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace ZurevEdaveCore {

namespace fs = std::filesystem;

namespace {

namespace Files = ZurevEdavePlatform::Files;
namespace FileCoordination = ZurevEdavePlatform::FileCoordination;
namespace Text = ZurevEdavePlatform::Text;

// One scalar from UTF-8 at `index`, advancing it; -1 (one byte consumed) for
// anything that is not a well-formed, shortest-form scalar.
std::int32_t nextScalar(std::string_view text, std::size_t &index) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(index);
    std::size_t length = 0;
    std::int32_t scalar = 0;
    std::int32_t minimum = 0;
    if (lead < 0x80) {
        ++index;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, scalar = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, scalar = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, scalar = lead & 0x07, minimum = 0x10000;
    } else {
        ++index;
        return -1;
    }
    if (index + length > text.size()) {
        ++index;
        return -1;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char continuation = byte(index + i);
        if ((continuation & 0xC0) != 0x80) {
            ++index;
            return -1;
        }
        scalar = (scalar << 6) | (continuation & 0x3F);
    }
    if (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
        ++index;
        return -1;
    }
    index += length;
    return scalar;
}

bool keepsScalar(std::int32_t scalar) {
    if (scalar == '-' || scalar == '_' || scalar == '.') return true;
    if (scalar < 0) return false;
    if (scalar < 0x80) {
        return (scalar >= '0' && scalar <= '9') || (scalar >= 'a' && scalar <= 'z') || (scalar >= 'A' && scalar <= 'Z');
    }
    return ZurevEdavePlatform::Text::isAlphanumeric(static_cast<char32_t>(scalar));
}

bool isUnusableComponent(const std::string &component) {
    return component.empty() || component == "." || component == "..";
}

bool isHidden(const fs::path &path) {
    const std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

// Walks `folder` to any depth in name order, skipping hidden entries and
// passing over folders that cannot be opened.
void collectObjectFiles(const fs::path &folder, std::vector<fs::path> &files) {
    std::error_code error;
    fs::directory_iterator iterator(folder, error);
    if (error) return;
    std::vector<fs::directory_entry> entries;
    for (const fs::directory_iterator end; iterator != end; iterator.increment(error)) {
        if (error) break;
        entries.push_back(*iterator);
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry &a, const fs::directory_entry &b) { return a.path() < b.path(); });
    for (const fs::directory_entry &entry : entries) {
        if (isHidden(entry.path())) continue;
        std::error_code statusError;
        const fs::file_status status = entry.symlink_status(statusError);
        if (!statusError && fs::is_directory(status)) {
            collectObjectFiles(entry.path(), files);
            continue;
        }
        files.push_back(entry.path());
    }
}

int compareText(std::string_view a, std::string_view b) { return Text::compare(a, b); }

}  // namespace

const char *ReplicationIOError::what() const noexcept {
    switch (kind_) {
    case Kind::immutableObjectCollision: return "immutableObjectCollision";
    case Kind::invalidObjectPath: return "invalidObjectPath";
    }
    return "unknown";
}

bool operator==(const ReplicationIOError &a, const ReplicationIOError &b) {
    return a.kind_ == b.kind_ && Text::equal(a.objectID_, b.objectID_);
}

// MARK: Directory

std::string ReplicationDirectory::safeComponent(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    std::size_t index = 0;
    while (index < text.size()) {
        const std::size_t start = index;
        const std::int32_t scalar = nextScalar(text, index);
        if (keepsScalar(scalar)) {
            safe.append(text.substr(start, index - start));
        } else {
            safe += '_';
        }
    }
    return safe;
}

fs::path ReplicationDirectory::objectPath(std::string_view id, std::string_view stream,
                                          const TavikDeviceID &deviceID) const {
    const std::string device = safeComponent(deviceID.rawValue);
    const std::string safeStream = safeComponent(stream);
    const std::string object = safeComponent(id);
    if (isUnusableComponent(device) || isUnusableComponent(safeStream) || isUnusableComponent(object)) {
        throw ReplicationIOError::invalidObjectPath();
    }
    return rootURL / devicesFolder / device / safeStream / (object + "." + std::string(objectExtension));
}

fs::path ReplicationDirectory::publish(const EncryptedReplicationObject &object, std::string_view stream,
                                       const TavikDeviceID &deviceID) const {
    const fs::path path = objectPath(object.id, stream, deviceID);
    CoordinatedFileIO::writeImmutable(ZurevEdavePlatform::bytesOf(object.encoded()), path, object.id);
    return path;
}

std::optional<EncryptedReplicationObject> ReplicationDirectory::readObject(std::string_view id,
                                                                            std::string_view stream,
                                                                            const TavikDeviceID &deviceID) const {
    const fs::path path = objectPath(id, stream, deviceID);
    if (!Files::fileExists(path)) return std::nullopt;
    const Bytes bytes = CoordinatedFileIO::read(path);
    return EncryptedReplicationObject::decode(
        std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

std::vector<LocatedEncryptedReplicationObject> ReplicationDirectory::scanFiles() const {
    const fs::path devices = rootURL / devicesFolder;
    std::error_code error;
    if (!fs::exists(devices, error)) return {};

    std::vector<fs::path> candidates;
    collectObjectFiles(devices, candidates);

    std::vector<LocatedEncryptedReplicationObject> located;
    for (const fs::path &path : candidates) {
        if (path.extension() != ".tko") continue;
        std::error_code statusError;
        const fs::file_status status = fs::symlink_status(path, statusError);
        if (statusError) throw Files::FileError(statusError.value(), path, "stat");
        if (!fs::is_regular_file(status)) continue;

        const fs::path streamFolder = path.parent_path();
        LocatedEncryptedReplicationObject entry;
        entry.stream = streamFolder.filename().string();
        entry.deviceID = TavikDeviceID(streamFolder.parent_path().filename().string());
        const Bytes bytes = CoordinatedFileIO::read(path);
        entry.object = EncryptedReplicationObject::decode(
            std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
        located.push_back(std::move(entry));
    }
    std::stable_sort(located.begin(), located.end(),
                     [](const LocatedEncryptedReplicationObject &a, const LocatedEncryptedReplicationObject &b) {
                         if (const int byDevice = compareText(a.deviceID.rawValue, b.deviceID.rawValue)) {
                             return byDevice < 0;
                         }
                         if (const int byStream = compareText(a.stream, b.stream)) return byStream < 0;
                         return compareText(a.object.id, b.object.id) < 0;
                     });
    return located;
}

std::vector<EncryptedReplicationObject> ReplicationDirectory::scan() const {
    std::vector<EncryptedReplicationObject> objects;
    for (LocatedEncryptedReplicationObject &entry : scanFiles()) objects.push_back(std::move(entry.object));
    return objects;
}

// MARK: Coordinated file access

namespace CoordinatedFileIO {

Bytes read(const fs::path &url) { return FileCoordination::read(url); }

void writeAtomically(const Bytes &bytes, const fs::path &url) { FileCoordination::writeAtomically(url, bytes); }

void writeImmutable(const Bytes &bytes, const fs::path &url, const std::string &objectID) {
    FileCoordination::coordinateWriting(url, [&](const fs::path &target) {
        if (!Files::fileExists(target)) {
            // No replacing publish, so an uncoordinated writer that got there
            // first is still noticed below.
            if (FileCoordination::publishNew(target, bytes) == FileCoordination::PublishResult::published) return;
        }
        if (Files::readFile(target) != bytes) throw ReplicationIOError::immutableObjectCollision(objectID);
    });
}

}  // namespace CoordinatedFileIO

// MARK: Bookmarks

namespace SecurityScopedBookmark {

Bytes create(const fs::path &folder) { return ZurevEdavePlatform::Bookmark::create(folder); }

Resolved resolve(const Bytes &bookmark) {
    const ZurevEdavePlatform::Bookmark::Resolved resolved = ZurevEdavePlatform::Bookmark::resolve(bookmark);
    return Resolved{resolved.path, resolved.isStale};
}

}  // namespace SecurityScopedBookmark

}  // namespace ZurevEdaveCore
