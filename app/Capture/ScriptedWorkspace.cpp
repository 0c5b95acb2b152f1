#include "app/Capture/ScriptedWorkspace.h"

namespace ZurevEdaveMac {

std::optional<std::string> ScriptedWorkspace::focusedWindowTitle(std::int64_t processIdentifier) const {
    std::lock_guard lock(mutex_);
    auto found = titles_.find(processIdentifier);
    return found == titles_.end() ? std::nullopt : found->second;
}

void ScriptedWorkspace::setTitle(std::int64_t processIdentifier, std::optional<std::string> title) {
    std::lock_guard lock(mutex_);
    titles_[processIdentifier] = std::move(title);
}

std::vector<std::string> ScriptedWorkspace::applicationCategories(const std::string &applicationID) const {
    auto found = categories_.find(applicationID);
    return found == categories_.end() ? std::vector<std::string>{} : found->second;
}

void ScriptedWorkspace::setCategories(const std::string &applicationID, std::vector<std::string> categories) {
    categories_[applicationID] = std::move(categories);
}

void ScriptedWorkspace::activate(const RunningApplication &application) {
    std::optional<RunningApplication> previous = frontmost_;
    frontmost_ = application;
    if (previous && *previous != application) Q_EMIT didDeactivateApplication(*previous);
    Q_EMIT didActivateApplication(application);
}

void ScriptedWorkspace::terminateFrontmost() {
    std::optional<RunningApplication> previous = std::exchange(frontmost_, std::nullopt);
    if (previous) Q_EMIT didTerminateApplication(*previous);
}

}  // namespace ZurevEdaveMac
