#include "platform/DesktopApplications.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/Text.h"

namespace ZurevEdavePlatform {

namespace fs = std::filesystem;

namespace {

std::atomic<int> sharedReads{0};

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
            DesktopApplication application{file.path().stem().string(), {}, {}, {}};
            if (byID_.contains(application.id)) continue;
            std::ifstream in(file.path());
            std::string line;
            bool inMain = false;
            while (std::getline(in, line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (!line.empty() && line.front() == '[') {
                    inMain = line == "[Desktop Entry]";
                    continue;
                }
                if (!inMain) continue;
                if (line.starts_with("Name="))
                    application.name = line.substr(5);
                else if (line.starts_with("Icon="))
                    application.icon = Text::trimmed(line.substr(5));
                else if (line.starts_with("StartupWMClass="))
                    application.startupWMClass = Text::trimmed(line.substr(15));
            }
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

std::optional<DesktopApplication> DesktopApplications::find(const std::string &identifier) const {
    if (identifier.empty()) return std::nullopt;
    if (auto it = byID_.find(identifier); it != byID_.end()) return it->second;
    if (auto it = idByClass_.find(Text::lowercased(identifier)); it != idByClass_.end()) return byID_.at(it->second);
    return std::nullopt;
}

}  // namespace ZurevEdavePlatform
