#pragma once

// The desktop's installed applications as its desktop entries name them: id
// (the entry's file name without ".desktop", as application identifiers are
// kept), name, icon, window class and categories, read from the XDG data
// folders. The index of the running process is read once and shared.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ZurevEdavePlatform {

struct DesktopApplication {
    std::string id;
    // The name for a Simplified Chinese interface: "Name[zh_CN]", else
    // "Name[zh]", else "Name".
    std::string name;
    // A theme icon name, or an absolute file path.
    std::string icon;
    std::string startupWMClass;
    // The entry's "Categories" ("WebBrowser", "TerminalEmulator" …), in order.
    std::vector<std::string> categories;
    friend bool operator==(const DesktopApplication &, const DesktopApplication &) = default;
};

class DesktopApplications {
public:
    // An entry file larger than this is not an application's entry and is skipped.
    static constexpr std::size_t maximumEntrySize = 256 * 1024;

    // Reads the "applications" folders of XDG_DATA_HOME (else ~/.local/share)
    // and XDG_DATA_DIRS (else /usr/local/share:/usr/share); the first folder
    // that holds an id wins. Hidden and NoDisplay entries still count.
    static std::vector<std::string> defaultFolders();
    // Only regular files (links followed) are read; FIFOs, devices and
    // oversized files are skipped without blocking.
    explicit DesktopApplications(const std::vector<std::string> &folders);
    // The index of this process, read on first use.
    static const DesktopApplications &shared();
    // How many indexes shared() has read (one per process).
    static int sharedReadCount();

    // By id, else by window class (case-insensitive).
    std::optional<DesktopApplication> find(const std::string &identifier) const;
    std::optional<DesktopApplication> byID(const std::string &id) const;
    // The entry whose StartupWMClass is this window class (case-insensitive).
    std::optional<DesktopApplication> byWindowClass(const std::string &windowClass) const;
    std::size_t size() const { return byID_.size(); }

private:
    std::map<std::string, DesktopApplication> byID_;
    std::map<std::string, std::string> idByClass_;
};

}  // namespace ZurevEdavePlatform
