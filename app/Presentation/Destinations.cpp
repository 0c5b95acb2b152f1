#include "app/Presentation/Destinations.h"

namespace ZurevEdaveMac {

namespace {

struct Row {
    TavikDestination destination;
    std::string_view raw;
    const char *title;
    const char *symbol;
    char key;
    bool shift;
};

// Control-1, -2 and -3 go to today, memory and ask; Control-4 to timeline.
constexpr Row rows[] = {
    {TavikDestination::today, "today", "今日", "book.closed", '1', false},
    {TavikDestination::timeline, "timeline", "时间线", "timeline.selection", '4', false},
    {TavikDestination::dailyReview, "dailyReview", "每日复盘", "checklist", '5', false},
    {TavikDestination::habitReview, "habitReview", "习惯回顾", "sparkles", 'r', true},
    {TavikDestination::health, "health", "健康", "heart.text.square", '6', false},
    {TavikDestination::footprints, "footprints", "足迹", "mappin.and.ellipse", '7', false},
    {TavikDestination::workLearn, "workLearn", "学习与工作", "hammer.fill", '8', false},
    {TavikDestination::memory, "memory", "记忆", "archivebox", '2', false},
    {TavikDestination::ask, "ask", "询问", "questionmark.circle", '3', false},
    {TavikDestination::progress, "progress", "进展", "chart.line.uptrend.xyaxis", '9', false},
    {TavikDestination::database, "database", "数据库", "cylinder.split.1x2", '0', false},
    {TavikDestination::sources, "sources", "数据源", "antenna.radiowaves.left.and.right", 'd', true},
};

const Row &row(TavikDestination destination) {
    return rows[static_cast<int>(destination)];
}

}  // namespace

QKeySequence TavikNavigationShortcut::sequence() const {
    const int keyCode = key.isEmpty() ? 0 : QKeySequence::fromString(key.toUpper())[0].key();
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(keyCode)));
}

QString shortcutLabel(const QKeySequence &sequence) {
    return sequence.toString(QKeySequence::NativeText);
}

namespace AppShortcuts {
QKeySequence writeNote() {
    return QKeySequence(Qt::CTRL | Qt::Key_N);
}
QKeySequence commandPalette() {
    return QKeySequence(Qt::CTRL | Qt::Key_K);
}
QKeySequence settings() {
    return QKeySequence(Qt::CTRL | Qt::Key_Comma);
}
QKeySequence closeWindow() {
    return QKeySequence(Qt::CTRL | Qt::Key_W);
}
QKeySequence quit() {
    return QKeySequence(Qt::CTRL | Qt::Key_Q);
}
QKeySequence previousDay() {
    return QKeySequence(Qt::CTRL | Qt::Key_Left);
}
QKeySequence nextDay() {
    return QKeySequence(Qt::CTRL | Qt::Key_Right);
}
QKeySequence saveNote() {
    return QKeySequence(Qt::CTRL | Qt::Key_Return);
}
}  // namespace AppShortcuts

std::string_view toString(TavikDestination destination) {
    return row(destination).raw;
}

std::optional<TavikDestination> parseDestination(std::string_view raw) {
    for (const Row &r : rows)
        if (r.raw == raw) return r.destination;
    return std::nullopt;
}

std::optional<TavikDestination> parseDestination(const QString &raw) {
    return parseDestination(std::string_view(raw.toStdString()));
}

QString title(TavikDestination destination) {
    return QString::fromUtf8(row(destination).title);
}

QString symbol(TavikDestination destination) {
    return QString::fromLatin1(row(destination).symbol);
}

TavikNavigationShortcut navigationShortcut(TavikDestination destination) {
    const Row &r = row(destination);
    TavikNavigationShortcut shortcut;
    shortcut.key = QString(QLatin1Char(r.key));
    shortcut.modifiers = r.shift ? Qt::ControlModifier | Qt::ShiftModifier : Qt::KeyboardModifiers(Qt::ControlModifier);
    shortcut.label = shortcutLabel(shortcut.sequence());
    return shortcut;
}

std::string InspectorContent::id() const {
    struct Visitor {
        std::string operator()(const Episode &episode) const { return "episode-" + episode.itemID; }
        std::string operator()(const Evidence &evidence) const { return "evidence-" + evidence.title; }
        std::string operator()(const ArchiveDay &day) const { return "archive-" + day.dayKey; }
        std::string operator()(const DurableMemory &memory) const { return "memory-" + memory.memory.id.uuidString(); }
        std::string operator()(const Reflection &reflection) const { return "reflection-" + reflection.letter.month; }
    };
    return std::visit(Visitor{}, value);
}

}  // namespace ZurevEdaveMac
