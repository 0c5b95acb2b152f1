#include "platform/DesktopApplications.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Text.h"

namespace ZurevEdavePlatform {

namespace fs = std::filesystem;

namespace {

std::atomic<int> sharedReads{0};

// The file's text when it is a regular file (links followed) of at most
// `limit` bytes; opened without blocking, so a FIFO named like an entry
// cannot hold the reader.
std::optional<std::string> readEntryFile(const fs::path &path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> text;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && static_cast<std::size_t>(status.st_size) <= limit) {
        std::string content(static_cast<std::size_t>(status.st_size), '\0');
        std::size_t done = 0;
        while (done < content.size()) {
            const ssize_t got = ::read(fd, content.data() + done, content.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        content.resize(done);
        text = std::move(content);
    }
    ::close(fd);
    return text;
}

// A value with the entry format's escapes (\s \n \t \r \\) resolved, as
// valid UTF-8.
std::string entryValue(std::string_view raw) {
    std::string value;
    value.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            value.push_back(raw[i]);
            continue;
        }
        switch (raw[++i]) {
            case 's': value.push_back(' '); break;
            case 'n': value.push_back('\n'); break;
            case 't': value.push_back('\t'); break;
            case 'r': value.push_back('\r'); break;
            case '\\': value.push_back('\\'); break;
            default:
                value.push_back('\\');
                value.push_back(raw[i]);
        }
    }
    return Text::isValidUtf8(value) ? value : Text::utf8(Text::scalars(value));
}

std::vector<std::string> listValue(std::string_view raw) {
    std::vector<std::string> items;
    std::size_t position = 0;
    while (position < raw.size()) {
        std::size_t next = raw.find(';', position);
        if (next == std::string_view::npos) next = raw.size();
        std::string item = Text::trimmed(entryValue(raw.substr(position, next - position)));
        if (!item.empty()) items.push_back(std::move(item));
        position = next + 1;
    }
    return items;
}

std::string_view trimmedSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

DesktopApplication parseEntry(std::string id, std::string_view text) {
    DesktopApplication application{std::move(id), {}, {}, {}, {}};
    // Most preferred first: the interface is Simplified Chinese.
    std::optional<std::string> names[3];
    bool inMain = false;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t end = text.find('\n', position);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(position, end - position);
        position = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inMain = trimmedSpaces(line) == "[Desktop Entry]";
            continue;
        }
        if (!inMain) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trimmedSpaces(line.substr(0, equals));
        const std::string_view value = trimmedSpaces(line.substr(equals + 1));
        if (key == "Name[zh_CN]")
            names[0] = entryValue(value);
        else if (key == "Name[zh]")
            names[1] = entryValue(value);
        else if (key == "Name")
            names[2] = entryValue(value);
        else if (key == "Icon")
            application.icon = Text::trimmed(entryValue(value));
        else if (key == "StartupWMClass")
            application.startupWMClass = Text::trimmed(entryValue(value));
        else if (key == "Categories")
            application.categories = listValue(value);
    }
    for (const std::optional<std::string> &name : names) {
        if (name && !name->empty()) {
            application.name = *name;
            break;
        }
    }
    return application;
}

}  // namespace

std::vector<std::string> DesktopApplications::defaultFolders() {
    std::vector<std::string> folders;
    const char *home = std::getenv("XDG_DATA_HOME");
    const char *userHome = std::getenv("HOME");
    if (home && *home)
        folders.push_back(std::string(home) + "/applications");
    else if (userHome && *userHome)
        folders.push_back(std::string(userHome) + "/.local/share/applications");
    const char *dirs = std::getenv("XDG_DATA_DIRS");
    const std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    std::size_t position = 0;
    while (position <= list.size()) {
        std::size_t next = list.find(':', position);
        if (next == std::string::npos) next = list.size();
        if (next > position) folders.push_back(list.substr(position, next - position) + "/applications");
        position = next + 1;
    }
    return folders;
}

DesktopApplications::DesktopApplications(const std::vector<std::string> &folders) {
    for (const std::string &folder : folders) {
        std::error_code error;
        for (const fs::directory_entry &file : fs::directory_iterator(folder, error)) {
            if (file.path().extension() != ".desktop") continue;
            std::string id = file.path().stem().string();
            if (byID_.contains(id)) continue;
            const std::optional<std::string> text = readEntryFile(file.path(), maximumEntrySize);
            if (!text) continue;
            DesktopApplication application = parseEntry(std::move(id), *text);
            if (!application.startupWMClass.empty())
                idByClass_.try_emplace(Text::lowercased(application.startupWMClass), application.id);
            byID_.emplace(application.id, std::move(application));
        }
    }
}

const DesktopApplications &DesktopApplications::shared() {
    static const DesktopApplications index = [] {
        ++sharedReads;
        return DesktopApplications(defaultFolders());
    }();
    return index;
}

int DesktopApplications::sharedReadCount() {
    return sharedReads.load();
}

std::optional<DesktopApplication> DesktopApplications::byID(const std::string &id) const {
    if (auto it = byID_.find(id); it != byID_.end()) return it->second;
    return std::nullopt;
}

std::optional<DesktopApplication> DesktopApplications::byWindowClass(const std::string &windowClass) const {
    if (windowClass.empty()) return std::nullopt;
    if (auto it = idByClass_.find(Text::lowercased(windowClass)); it != idByClass_.end()) return byID_.at(it->second);
    return std::nullopt;
}

std::optional<DesktopApplication> DesktopApplications::find(const std::string &identifier) const {
    if (identifier.empty()) return std::nullopt;
    if (auto application = byID(identifier)) return application;
    return byWindowClass(identifier);
}

}  // namespace ZurevEdavePlatform
