// No widget under app/Views/ or app/Design/ writes to a store: a page's writes
// go through its model (`*Model.cpp`, `*Model.h`, or a model class of a lower
// area). The sources are scanned for calls of the
// stores' public mutating members; each call outside a model file, on a
// receiver that is not a model, fails with its file and line unless the
// allowed callers below name it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/TestHome.h"

namespace {

// The stores' public non-const members that write or start work that writes.
// Names Qt or the models also use for something else (setEnabled, start,
// refresh, persist, select ...) are left out: the scan could not tell them apart.
const std::map<std::string, std::vector<std::string>> &storeWrites() {
    static const std::map<std::string, std::vector<std::string>> writes{
        {"ZazarStore",
         {"addQuickCapture", "applyDailyCapture", "applySharedZazarRecords", "clearLocalJournal", "discardLetterDraft",
          "disconnectExternalSnapshot", "exportCurrentData", "exportFullBackup", "persistCurrentState",
          "removeJournalDraft", "removeQuickCapture", "restoreFullBackup", "saveDailyGoal", "saveJournalDraft",
          "saveLetterDraft", "saveMonthlyLetter", "saveMood", "saveSavedQuery", "saveTimelineAnnotation", "saveWriting",
          "setAutoDraftPaused", "setExternalSourceError", "setExternalSourceURL", "watchExternalSnapshot"}},
        {"HabitReviewStore",
         {"acceptRuleSuggestion", "evaluateWithAIIfNeeded", "expireStaleCards", "markBatchShownIfFirstOpen",
          "resolvePendingConfirmation", "retireRule", "setCadence", "setTimePreset", "undoAnswer"}},
        {"ActivityStore",
         {"clearActivity", "generateDiagnosticTestEvent", "rebuildDiagnosticProjections",
          "rebuildV2EvidenceAfterRestore", "replicateQuickCapture", "replicateQuickCaptures",
          "requestAccessibilityPermission", "restoreBackup", "setCapturesTitles", "setCategoryOverride",
          "setPauseSchedule", "startTracking", "stopTracking", "tombstoneQuickCapture"}},
        {"MemoryLibraryStore", {"refreshFacts", "setConfirmation"}},
        {"AIAssistantStore",
         {"addProfile", "deleteAPIKey", "discardTransientAnswer", "duplicateProfile", "generateHabitReviewProposals",
          "generateMemoryCandidates", "organizeTimeline", "removeProfile", "resetAnswer", "respondToHabitReview",
          "restoreAnalysisResults", "runAnalysisDaily", "runAnalysisWeekly", "runTask", "saveAPIKey", "searchMemory",
          "sendChat", "setAPIKeyInput", "setAllowRemoteAnalysis", "setEndpoint", "setIncludeBrowserHistory",
          "setIncludePlaceNames", "setIncludeTitles", "setLastAutomaticAnalysisDate", "setProfileName",
          "setProfiles", "setSelectedProfileID", "testConnection"}},
        {"DataIngestionStore",
         {"captureNow", "clearExportPath", "exportDailyRecord", "pruneRetention", "setCaptureHour", "setCaptureMinute",
          "setCollectsChrome", "setCollectsHealth", "setCollectsNotes", "setCollectsScreenTime", "setExportPath",
          "setExportURL", "setRetentionDays", "setSourceURL"}},
        {"LocationSourceStore", {"connectSource", "stopRecording"}},
        {"SyncSettingsStore",
         {"importKey", "invalidateArtifactsForDiagnostics", "retireDevice", "revealOrCreateKey",
          "runDiagnosticSyncAction", "saveFolderBookmark", "savePlaceDecision", "startLANReplication",
          "stopLANReplication"}},
        {"SettingsWindowModel", {"setAppearanceModeRaw", "setDensityRaw"}},
        {"TavikAccountSessionStore", {"requestEmailCode", "signOut", "verifyEmailCode"}},
    };
    return writes;
}

struct Call {
    std::string path;  // under app/
    int line = 0;
    std::string receiver;
    std::string method;
    std::string where() const { return path + ":" + std::to_string(line) + ": " + receiver + "." + method + "()"; }
};

bool isIdentifier(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The line without its `//` comment; a `//` inside a string literal stays.
std::string_view withoutComment(std::string_view line) {
    bool quoted = false;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        if (quoted && line[i] == '\\') {
            ++i;
            continue;
        }
        if (line[i] == '"') quoted = !quoted;
        if (!quoted && line[i] == '/' && line[i + 1] == '/') return line.substr(0, i);
    }
    return line;
}

// The identifier the call goes through: `store` in `stores_.store->saveMood(`.
std::string receiverBefore(std::string_view code, std::size_t accessAt) {
    std::size_t end = accessAt;
    while (end > 0 && code[end - 1] == ' ') --end;
    std::size_t start = end;
    while (start > 0 && isIdentifier(code[start - 1])) --start;
    return std::string(code.substr(start, end - start));
}

bool isModel(std::string receiver) {
    std::transform(receiver.begin(), receiver.end(), receiver.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return receiver.find("model") != std::string::npos;
}

// Every `.name(` or `->name(` of a store write, on a receiver that is not a model.
std::vector<Call> storeWritesIn(const std::string &path, const std::string &text) {
    std::set<std::string, std::less<>> names;
    for (const auto &[store, methods] : storeWrites()) names.insert(methods.begin(), methods.end());
    std::vector<Call> calls;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        const std::string_view code = withoutComment(line);
        for (std::size_t at = 0; at < code.size(); ++at) {
            std::size_t nameAt;
            if (code[at] == '.')
                nameAt = at + 1;
            else if (code.compare(at, 2, "->") == 0)
                nameAt = at + 2;
            else
                continue;
            while (nameAt < code.size() && code[nameAt] == ' ') ++nameAt;
            std::size_t nameEnd = nameAt;
            while (nameEnd < code.size() && isIdentifier(code[nameEnd])) ++nameEnd;
            std::size_t paren = nameEnd;
            while (paren < code.size() && code[paren] == ' ') ++paren;
            if (paren >= code.size() || code[paren] != '(') continue;
            const std::string_view name = code.substr(nameAt, nameEnd - nameAt);
            if (!names.contains(name)) continue;
            const std::string receiver = receiverBefore(code, at);
            if (isModel(receiver)) continue;
            calls.push_back({path, number, receiver, std::string(name)});
        }
    }
    return calls;
}

bool isModelFile(const std::filesystem::path &file) {
    const std::string stem = file.stem().string();
    return stem.size() >= 5 && stem.compare(stem.size() - 5, 5, "Model") == 0;
}

struct Allowed {
    std::string path;
    std::string method;
    const char *why;
};

// Callers that are not widgets, or whose call is not a widget's write.
const std::vector<Allowed> &allowedCallers() {
    static const std::vector<Allowed> allowed{
        {"Views/Timeline/TimelinePageDigest.cpp", "restoreAnalysisResults", "the timeline model's digest half"},
        {"Views/Timeline/TimelinePageDigest.cpp", "organizeTimeline", "the timeline model's digest half"},
        {"Views/EvidenceConsole/EvidenceReanalysis.cpp", "organizeTimeline", "a job of the AI store, no widget"},
        {"Views/EvidenceConsole/EvidenceReanalysis.cpp", "runAnalysisDaily", "a job of the AI store, no widget"},
        {"Views/Today/TodayPage.cpp", "runAnalysisDaily", "the page's build hands the runner to its model"},
        {"Views/Settings/PrivacySettingsView.cpp", "runDiagnosticSyncAction", "called on the privacy model (`m`)"},
    };
    return allowed;
}

bool matches(const Allowed &allowed, const Call &call) {
    return allowed.path == call.path && allowed.method == call.method;
}

TEST(PageWritesTest, TheScannerFlagsAWidgetsStoreWriteAndNothingElse) {
    const std::string sample =
        "void MoodView::save() {\n"
        "    // store_->saveMood(entry, mood) is what the model does\n"
        "    model_->saveMood(mood);\n"
        "    stores_.store->saveMood(entry, *draft.value);\n"
        "    label_->setText(\"see https://x.y/saveMood(\");\n"
        "    saveMoodLater(entry);\n"
        "    store.saveMoodsLater(entry);\n"
        "    if (location && location -> stopRecording ()) return;\n"
        "    pageModel.stopRecording();\n"
        "}\n";
    const std::vector<Call> found = storeWritesIn("Health/MoodView.cpp", sample);
    std::vector<std::string> where;
    for (const Call &call : found) where.push_back(call.where());
    EXPECT_EQ(where, (std::vector<std::string>{"Health/MoodView.cpp:4: store.saveMood()",
                                               "Health/MoodView.cpp:8: location.stopRecording()"}));
}

TEST(PageWritesTest, NoWidgetUnderViewsOrDesignCallsAStoreWrite) {
    const std::filesystem::path app = std::filesystem::path(ZurevEdaveTest::sourceDir()) / "app";
    std::vector<Call> calls;
    int scanned = 0;
    for (const char *area : {"Views", "Design"}) {
        ASSERT_TRUE(std::filesystem::is_directory(app / area)) << app / area;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(app / area)) {
            const std::filesystem::path &file = entry.path();
            if (!entry.is_regular_file() || (file.extension() != ".cpp" && file.extension() != ".h")) continue;
            if (isModelFile(file)) continue;
            ++scanned;
            std::ifstream in(file);
            std::ostringstream text;
            text << in.rdbuf();
            const std::vector<Call> found =
                storeWritesIn(std::filesystem::relative(file, app).generic_string(), text.str());
            calls.insert(calls.end(), found.begin(), found.end());
        }
    }
    // The pages' widget files are there to scan.
    EXPECT_GT(scanned, 40);

    std::vector<const Allowed *> everyAllowed;
    for (const Allowed &allowed : allowedCallers()) everyAllowed.push_back(&allowed);
    std::set<const Allowed *> used;
    for (const Call &call : calls) {
        const auto allowed = std::find_if(everyAllowed.begin(), everyAllowed.end(),
                                          [&](const Allowed *each) { return matches(*each, call); });
        if (allowed != everyAllowed.end()) {
            used.insert(*allowed);
            continue;
        }
        ADD_FAILURE() << "app/" << call.where()
                      << ": a widget writes to a store; send the intent to the page's model instead";
    }
    for (const Allowed *allowed : everyAllowed)
        if (!used.contains(allowed))
            ADD_FAILURE() << "allowed caller " << allowed->path << " " << allowed->method
                          << " no longer calls it: remove the entry (" << allowed->why << ")";
}

}  // namespace
