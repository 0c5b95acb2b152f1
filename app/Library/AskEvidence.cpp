#include "app/Library/AskEvidence.h"

#include <algorithm>

#include "platform/Text.h"

namespace ZurevEdaveMac {

namespace {

constexpr AskEvidence::Kind allKinds[] = {
    AskEvidence::Kind::zazar,  AskEvidence::Kind::capture,    AskEvidence::Kind::browser,  AskEvidence::Kind::location,
    AskEvidence::Kind::memory, AskEvidence::Kind::reflection, AskEvidence::Kind::timeline, AskEvidence::Kind::goal,
};

constexpr std::string_view goalTag = "每日目标";

}  // namespace

std::string_view toString(AskEvidence::Kind kind) {
    switch (kind) {
        case AskEvidence::Kind::zazar:
            return "日记";
        case AskEvidence::Kind::capture:
            return "快记";
        case AskEvidence::Kind::browser:
            return "浏览";
        case AskEvidence::Kind::location:
            return "地点";
        case AskEvidence::Kind::memory:
            return "长期记忆";
        case AskEvidence::Kind::reflection:
            return "沃岚信";
        case AskEvidence::Kind::timeline:
            return "时间线";
        case AskEvidence::Kind::goal:
            return "每日目标";
    }
    return "日记";
}

std::optional<AskEvidence::Kind> parseAskEvidenceKind(std::string_view text) {
    for (AskEvidence::Kind kind : allKinds)
        if (toString(kind) == text) return kind;
    return std::nullopt;
}

std::string AskCandidateContextFormatter::manualNotes(const std::vector<MemoryNote> &notes) {
    if (notes.empty()) return "- 无";
    std::string block;
    for (const MemoryNote &note : notes) {
        std::string source;
        for (const std::string &tag : note.tags) source += (source.empty() ? "" : "、") + tag;
        if (note.tags.empty()) source = "用户标注";
        if (!block.empty()) block += '\n';
        block += "- " + note.date + " · 来源：" + source + " · " + note.text;
    }
    return block;
}

std::vector<std::map<std::string, std::string>> AskCandidateContextFormatter::manualNoteReferences(
    const std::vector<MemoryNote> &notes) {
    std::vector<std::map<std::string, std::string>> references;
    references.reserve(notes.size());
    for (const MemoryNote &note : notes) {
        const bool goal = std::find(note.tags.begin(), note.tags.end(), goalTag) != note.tags.end();
        references.push_back({{"id", note.id}, {"date", note.date}, {"kind", goal ? "goal" : "timeline_annotation"}});
    }
    return references;
}

bool AskQuestionIntent::asksAboutKnownPlace(std::string_view question) {
    static constexpr std::string_view placeWords[] = {"图书馆", "咖啡馆", "办公室", "学校", "公司", "家里",
                                                      "回家",   "在家",   "地点",   "位置", "哪里", "去哪"};
    for (std::string_view word : placeWords)
        if (ZurevEdavePlatform::Text::containsInsensitive(question, word)) return true;
    return false;
}

}  // namespace ZurevEdaveMac
