#include "core/SecureReplicationIO.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fcntl.h>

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

constexpr std::string_view movedAsideMark = ".damaged-";

// An entry moveAside() renamed: "<object>.tko.damaged-<n>".
bool isMovedAside(const fs::path &path) {
    const std::string name = path.filename().string();
    const std::string ending = "." + std::string(ReplicationDirectory::objectExtension) + std::string(movedAsideMark);
    const std::size_t at = name.rfind(ending);
    if (at == std::string::npos || at == 0 || at + ending.size() == name.size()) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at + ending.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// Walks `folder` to any depth in name order, skipping hidden entries and
// what was moved aside, and passing over folders that cannot be opened.
// Links are collected apart and never followed.
void collectObjectFiles(const fs::path &folder, std::vector<fs::path> &files, std::vector<fs::path> &links) {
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
        if (isHidden(entry.path()) || isMovedAside(entry.path())) continue;
        std::error_code statusError;
        const fs::file_status status = entry.symlink_status(statusError);
        if (!statusError && fs::is_symlink(status)) {
            links.push_back(entry.path());
            continue;
        }
        if (!statusError && fs::is_directory(status)) {
            collectObjectFiles(entry.path(), files, links);
            continue;
        }
        files.push_back(entry.path());
    }
}

std::string refusalReason(Files::UnsafeFileError::Reason reason) {
    switch (reason) {
        case Files::UnsafeFileError::Reason::link:
            return "是符号链接，已拒绝访问";
        case Files::UnsafeFileError::Reason::notRegularFile:
            return "不是普通文件，已拒绝访问";
        case Files::UnsafeFileError::Reason::tooLarge:
            return "超过 16 MiB 的复制对象大小上限，已拒绝读取";
    }
    return "已拒绝读取";
}

// A path below the root's Devices folder as seen from the root (also when
// the root is spelled with a trailing "/").
fs::path belowRoot(const fs::path &root, const fs::path &path) {
    const fs::path devices(ReplicationDirectory::devicesFolder);
    const fs::path inside = path.lexically_relative(root / devices);
    return inside.empty() || inside == "." ? devices : devices / inside;
}

std::string relativeText(const fs::path &root, const fs::path &path) {
    return belowRoot(root, path).generic_string();
}

// Write-once publication of root/relative under a coordinated write: the
// folders are made below the root without following links, an object
// already there is read without following a link or blocking; equal bytes
// succeed, others throw immutableObjectCollision. Refusals throw
// Files::UnsafeFileError.
void publishOnceBelow(const fs::path &root, const fs::path &relative, const Bytes &bytes, const std::string &objectID) {
    FileCoordination::coordinateWriting(root / relative, [&](const fs::path &target) {
        Files::makeDirectoriesBelow(root, relative.parent_path());
        std::optional<Bytes> held = Files::readFileBelow(root, relative, ReplicationDirectory::maximumObjectLength);
        if (!held) {
            // No replacing publish, so an uncoordinated writer that got there
            // first is still noticed below.
            if (FileCoordination::publishNew(target, bytes) == FileCoordination::PublishResult::published) return;
            held = Files::readFileBelow(root, relative, ReplicationDirectory::maximumObjectLength);
        }
        if (!held || *held != bytes) throw ReplicationIOError::immutableObjectCollision(objectID);
    });
}

// The object a writer's temporary file ".<object>.tko.XXXXXX" stands for,
// or nothing for any other name.
std::optional<std::string> temporaryTarget(const std::string &name) {
    constexpr std::size_t randomLength = 6;
    const std::string ending = "." + std::string(ReplicationDirectory::objectExtension) + ".";
    if (name.size() < 1 + ending.size() + randomLength + 1 || name.front() != '.') return std::nullopt;
    const std::size_t randomStart = name.size() - randomLength;
    for (std::size_t i = randomStart; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return std::nullopt;
    if (name.compare(randomStart - ending.size(), ending.size(), ending) != 0) return std::nullopt;
    return name.substr(1, randomStart - 2);
}

// Every file below `folder` whose name is a writer's temporary one, links
// and hidden folders passed over.
void collectTemporaries(const fs::path &folder, std::vector<fs::path> &temporaries) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code statusError;
        const fs::file_status status = it->symlink_status(statusError);
        if (statusError || fs::is_symlink(status)) continue;
        const std::string name = it->path().filename().string();
        if (fs::is_directory(status)) {
            if (!isHidden(it->path())) collectTemporaries(it->path(), temporaries);
        } else if (fs::is_regular_file(status) && temporaryTarget(name)) {
            temporaries.push_back(it->path());
        }
    }
}

int compareText(std::string_view a, std::string_view b) {
    return Text::compare(a, b);
}

}  // namespace

ReplicationFileRefusedError::ReplicationFileRefusedError(std::string relativePath, std::string reason)
    : std::runtime_error(relativePath + "：" + reason),
      relativePath_(std::move(relativePath)),
      reason_(std::move(reason)) {}

const char *ReplicationIOError::what() const noexcept {
    switch (kind_) {
        case Kind::immutableObjectCollision:
            return "immutableObjectCollision";
        case Kind::invalidObjectPath:
            return "invalidObjectPath";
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
    // The root is the user's choice and may itself be a link; only what lies
    // below it is held to the no-link rule.
    std::error_code error;
    fs::create_directories(rootURL, error);
    if (error) throw Files::FileError(error.value(), rootURL, "mkdir");
    try {
        publishOnceBelow(rootURL, belowRoot(rootURL, path), ZurevEdavePlatform::bytesOf(object.encoded()), object.id);
    } catch (const Files::UnsafeFileError &error) {
        throw ReplicationFileRefusedError(relativeText(rootURL, error.path()), refusalReason(error.reason()));
    }
    return path;
}

std::optional<EncryptedReplicationObject> ReplicationDirectory::readObject(std::string_view id, std::string_view stream,
                                                                           const TavikDeviceID &deviceID) const {
    const fs::path path = objectPath(id, stream, deviceID);
    const std::optional<Bytes> bytes = readBelowRoot(path);
    if (!bytes) return std::nullopt;
    return EncryptedReplicationObject::decode(
        std::string_view(reinterpret_cast<const char *>(bytes->data()), bytes->size()));
}

std::optional<Bytes> ReplicationDirectory::readBelowRoot(const fs::path &path) const {
    std::optional<Bytes> bytes;
    try {
        FileCoordination::coordinateReading(path, [&](const fs::path &) {
            bytes = Files::readFileBelow(rootURL, belowRoot(rootURL, path), maximumObjectLength);
        });
    } catch (const Files::UnsafeFileError &error) {
        throw ReplicationFileRefusedError(relativeText(rootURL, error.path()), refusalReason(error.reason()));
    }
    return bytes;
}

std::string ReplicationDirectory::relativePath(std::string_view id, std::string_view stream,
                                               const TavikDeviceID &deviceID) const {
    return relativeText(rootURL, objectPath(id, stream, deviceID));
}

std::string ReplicationDirectory::moveAside(std::string_view id, std::string_view stream,
                                            const TavikDeviceID &deviceID) const {
    const fs::path path = objectPath(id, stream, deviceID);
    // Only the entry itself is renamed, never anything a folder link leads to.
    refuseLinkedFolders(path);
    std::string newName;
    FileCoordination::coordinateWriting(path, [&](const fs::path &target) {
        for (int number = 1;; ++number) {
            const std::string candidate =
                target.filename().string() + std::string(movedAsideMark) + std::to_string(number);
            const fs::path aside = target.parent_path() / candidate;
            if (::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
                newName = candidate;
                return;
            }
            if (errno == EEXIST) continue;
            if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) throw Files::FileError(errno, target, "rename");
            // No exclusive rename here: the first name nothing holds.
            std::error_code error;
            if (fs::exists(fs::symlink_status(aside, error))) continue;
            if (std::rename(target.c_str(), aside.c_str()) != 0) throw Files::FileError(errno, target, "rename");
            newName = candidate;
            return;
        }
    });
    return newName;
}

void ReplicationDirectory::refuseLinkedFolders(const fs::path &path) const {
    fs::path folder = rootURL;
    for (const fs::path &component : belowRoot(rootURL, path.parent_path())) {
        folder /= component;
        std::error_code error;
        if (fs::is_symlink(fs::symlink_status(folder, error))) {
            throw ReplicationFileRefusedError(relativeText(rootURL, folder),
                                              refusalReason(Files::UnsafeFileError::Reason::link));
        }
    }
}

std::vector<std::string> ReplicationDirectory::objectIDs(std::string_view stream,
                                                         const TavikDeviceID &deviceID) const {
    std::vector<std::string> ids;
    const fs::path folder = objectPath("x", stream, deviceID).parent_path();
    try {
        refuseLinkedFolders(folder / "x");
    } catch (const ReplicationFileRefusedError &) {
        return ids;
    }
    const std::string ending = "." + std::string(objectExtension);
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (isHidden(it->path()) || name.size() <= ending.size() || !name.ends_with(ending)) continue;
        ids.push_back(name.substr(0, name.size() - ending.size()));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool ReplicationDirectory::removeObject(std::string_view id, std::string_view stream, const TavikDeviceID &deviceID,
                                        const std::string &ciphertextSHA256) const {
    const fs::path path = objectPath(id, stream, deviceID);
    refuseLinkedFolders(path);
    bool removed = false;
    FileCoordination::coordinateWriting(path, [&](const fs::path &target) {
        std::optional<Bytes> bytes;
        try {
            bytes = Files::readFileBelow(rootURL, belowRoot(rootURL, target), maximumObjectLength);
        } catch (const Files::UnsafeFileError &) {
            return;
        }
        if (!bytes) return;
        try {
            const EncryptedReplicationObject held = EncryptedReplicationObject::decode(
                std::string_view(reinterpret_cast<const char *>(bytes->data()), bytes->size()));
            if (held.ciphertextSHA256 != ciphertextSHA256) return;
        } catch (const ZurevEdavePlatform::JsonError &) {
            return;
        }
        removed = ::unlink(target.c_str()) == 0;
    });
    return removed;
}

std::size_t ReplicationDirectory::removeAbandonedTemporaries(const TavikDeviceID &deviceID) const {
    const std::string device = safeComponent(deviceID.rawValue);
    if (isUnusableComponent(device)) return 0;
    const fs::path devices = rootURL / devicesFolder;
    std::error_code error;
    for (const fs::path &folder : {devices, devices / device}) {
        if (!fs::is_directory(fs::symlink_status(folder, error))) return 0;
    }
    std::vector<fs::path> temporaries;
    collectTemporaries(devices / device, temporaries);
    std::size_t removed = 0;
    for (const fs::path &temporary : temporaries) {
        const fs::path target = temporary.parent_path() / *temporaryTarget(temporary.filename().string());
        FileCoordination::coordinateWriting(target, [&](const fs::path &) {
            // A writer at work holds this lock and removes its own file; one
            // still here now was left by a writer that never came back.
            if (::unlink(temporary.c_str()) == 0) ++removed;
        });
    }
    return removed;
}

ReplicationFolderScan ReplicationDirectory::scanFolder() const {
    ReplicationFolderScan scan;
    const fs::path devices = rootURL / devicesFolder;
    const auto refuse = [&](const fs::path &path, std::string reason, std::exception_ptr error) {
        scan.unreadable.push_back(UnreadableReplicationEntry{relativeText(rootURL, path), std::move(reason), error});
    };
    std::error_code error;
    const fs::file_status devicesStatus = fs::symlink_status(devices, error);
    if (error || !fs::exists(devicesStatus)) return scan;
    if (fs::is_symlink(devicesStatus)) {
        const Files::UnsafeFileError refusal(Files::UnsafeFileError::Reason::link, devices);
        refuse(devices, refusalReason(refusal.reason()), std::make_exception_ptr(refusal));
        return scan;
    }

    std::vector<fs::path> candidates;
    std::vector<fs::path> links;
    collectObjectFiles(devices, candidates, links);
    for (const fs::path &link : links) {
        const Files::UnsafeFileError refusal(Files::UnsafeFileError::Reason::link, link);
        refuse(link, refusalReason(refusal.reason()), std::make_exception_ptr(refusal));
    }

    for (const fs::path &path : candidates) {
        if (path.extension() != ".tko") continue;
        const fs::path streamFolder = path.parent_path();
        LocatedEncryptedReplicationObject entry;
        entry.stream = streamFolder.filename().string();
        entry.deviceID = TavikDeviceID(streamFolder.parent_path().filename().string());
        try {
            std::optional<Bytes> bytes = readBelowRoot(path);
            if (!bytes) continue;  // gone since the listing
            entry.object = EncryptedReplicationObject::decode(
                std::string_view(reinterpret_cast<const char *>(bytes->data()), bytes->size()));
        } catch (const ReplicationFileRefusedError &refusal) {
            refuse(path, refusal.reason(), std::current_exception());
            continue;
        } catch (const Files::FileError &) {
            refuse(path, "无法读取复制对象", std::current_exception());
            continue;
        } catch (const ZurevEdavePlatform::JsonError &) {
            // A zero-byte or cut-off file, as a half-synced cloud file is.
            refuse(path, "无法解析复制对象，文件可能不完整", std::current_exception());
            continue;
        }
        scan.objects.push_back(std::move(entry));
    }
    std::sort(scan.unreadable.begin(), scan.unreadable.end(),
              [](const UnreadableReplicationEntry &a, const UnreadableReplicationEntry &b) {
                  return a.relativePath < b.relativePath;
              });
    std::stable_sort(scan.objects.begin(), scan.objects.end(),
                     [](const LocatedEncryptedReplicationObject &a, const LocatedEncryptedReplicationObject &b) {
                         if (const int byDevice = compareText(a.deviceID.rawValue, b.deviceID.rawValue)) {
                             return byDevice < 0;
                         }
                         if (const int byStream = compareText(a.stream, b.stream)) return byStream < 0;
                         return compareText(a.object.id, b.object.id) < 0;
                     });
    return scan;
}

std::vector<LocatedEncryptedReplicationObject> ReplicationDirectory::scanFiles() const {
    ReplicationFolderScan scan = scanFolder();
    if (!scan.unreadable.empty()) std::rethrow_exception(scan.unreadable.front().error);
    return std::move(scan.objects);
}

std::vector<EncryptedReplicationObject> ReplicationDirectory::scan() const {
    std::vector<EncryptedReplicationObject> objects;
    for (LocatedEncryptedReplicationObject &entry : scanFiles()) objects.push_back(std::move(entry.object));
    return objects;
}

// MARK: Coordinated file access

namespace CoordinatedFileIO {

Bytes read(const fs::path &url) {
    return FileCoordination::read(url);
}

void writeAtomically(const Bytes &bytes, const fs::path &url) {
    FileCoordination::writeAtomically(url, bytes);
}

void writeImmutable(const Bytes &bytes, const fs::path &url, const std::string &objectID) {
    const fs::path folder = url.parent_path().empty() ? fs::path(".") : url.parent_path();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw Files::FileError(error.value(), folder, "mkdir");
    publishOnceBelow(folder, url.filename(), bytes, objectID);
}

}  // namespace CoordinatedFileIO

// MARK: Bookmarks

namespace SecurityScopedBookmark {

Bytes create(const fs::path &folder) {
    return ZurevEdavePlatform::Bookmark::create(folder);
}

Resolved resolve(const Bytes &bookmark) {
    const ZurevEdavePlatform::Bookmark::Resolved resolved = ZurevEdavePlatform::Bookmark::resolve(bookmark);
    return Resolved{resolved.path, resolved.isStale};
}

}  // namespace SecurityScopedBookmark

}  // namespace ZurevEdaveCore
