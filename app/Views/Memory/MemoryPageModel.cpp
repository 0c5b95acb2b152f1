#include "app/Views/Memory/MemoryPageModel.h"

#include <QTimer>

#include <charconv>
#include <cmath>
#include <utility>

#include "app/Diary/ZazarStore.h"
#include "app/Library/MemoryLibraryStore.h"
#include "app/Models/TimelineAnnotation.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

namespace ZurevEdaveMac {

namespace Text = ZurevEdavePlatform::Text;

namespace {

std::size_t noteCount(const ZazarStore &store) {
    std::size_t count = 0;
    for (const auto &[day, notes] : store.quickCaptures()) count += notes.size();
    return count;
}

// A signed decimal of 64 bits: optional "+" or "-", then digits only.
std::optional<std::int64_t> parseSeconds(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // Read with the sign so that the smallest value fits.
    const std::string signedText = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    if (error != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
    return value;
}

}  // namespace

MemoryPageModel::MemoryPageModel(Stores stores, QObject *parent) : QObject(parent), stores_(std::move(stores)) {
    debounce_ = new QTimer(this);
    debounce_->setSingleShot(true);
    debounce_->setInterval(debounceMilliseconds);
    connect(debounce_, &QTimer::timeout, this, &MemoryPageModel::applyQuery);
    if (stores_.library != nullptr) {
        using Section = MemoryPresentation::Section;
        for (auto [signal, section] : {std::pair{&MemoryLibraryStore::durableMemoriesChanged, Section::durable},
                                       std::pair{&MemoryLibraryStore::savedReflectionsChanged, Section::reflections},
                                       std::pair{&MemoryLibraryStore::archiveDaysChanged, Section::archive}})
            connect(stores_.library, signal, this, [this, section] { invalidate(bit(section)); });
        for (auto signal : {&MemoryLibraryStore::confirmationsChanged, &MemoryLibraryStore::sourceEpisodesChanged})
            connect(stores_.library, signal, this, [this] {
                ++badgesRevision_;
                Q_EMIT changed();
            });
        connect(stores_.library, &MemoryLibraryStore::refreshingChanged, this, &MemoryPageModel::changed);
    }
    if (stores_.store != nullptr) {
        connect(stores_.store, &ZazarStore::dataChanged, this, &MemoryPageModel::storeChanged);
        connect(stores_.store, &ZazarStore::localStateChanged, this, &MemoryPageModel::storeChanged);
    }
}

MemoryPageModel::~MemoryPageModel() = default;

void MemoryPageModel::appear() {
    if (query_.isEmpty() && stores_.defaults) {
        const std::optional<ZurevEdavePlatform::UserDefaultsValue> kept = stores_.defaults->get(queryKey);
        const std::string *text = kept ? kept->as<std::string>() : nullptr;
        query_ = text != nullptr ? QString::fromStdString(*text) : QString();
        const std::string needle = Text::trimmed(query_.toStdString());
        if (needle != appliedNeedle_) {
            appliedNeedle_ = needle;
            invalidate();
        }
    }
    refreshLibrary();
    Q_EMIT changed();
}

void MemoryPageModel::disappear() {
    debounce_->stop();
}

void MemoryPageModel::setQuery(const QString &query) {
    if (query == query_) return;
    const std::string before = Text::trimmed(query_.toStdString());
    query_ = query;
    const std::string after = Text::trimmed(query_.toStdString());
    // Spaces added or removed at either end start nothing.
    if (after == before) return;
    debounce_->stop();
    if (after != appliedNeedle_) debounce_->start();
}

bool MemoryPageModel::hasPendingQuery() const {
    return debounce_->isActive();
}

void MemoryPageModel::applyQuery() {
    appliedNeedle_ = Text::trimmed(query_.toStdString());
    if (stores_.defaults) stores_.defaults->set(queryKey, query_.toStdString());
    invalidate();
}

void MemoryPageModel::setScope(MemoryScope scope) {
    if (scope == scope_) return;
    scope_ = scope;
    invalidate();
}

std::vector<MemoryPresentation::Section> MemoryPageModel::sections() const {
    using S = MemoryPresentation::Section;
    switch (scope_) {
    case MemoryScope::all: return {S::durable, S::reflections, S::archive};
    case MemoryScope::durable: return {S::durable};
    case MemoryScope::reflections: return {S::reflections};
    case MemoryScope::archive: return {S::archive};
    case MemoryScope::favorites: return {S::reflections, S::archive};
    }
    return {};
}

void MemoryPageModel::setShowsReview(bool shows) {
    if (shows == showsReview_) return;
    showsReview_ = shows;
    Q_EMIT changed();
}

std::set<std::string> MemoryPageModel::favoriteDates(const std::map<std::string, TimelineAnnotation> &annotations) {
    const DayKeyFormatter days = ZazarEntry::dateFormatter();
    std::set<std::string> dates;
    for (const auto &[key, annotation] : annotations) {
        if (!annotation.isFavorite) continue;
        std::string_view rest = key;
        std::string_view first;
        while (first.empty() && !rest.empty()) {
            const std::size_t bar = rest.find('|');
            first = rest.substr(0, bar);
            rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
        }
        const std::optional<std::int64_t> seconds = parseSeconds(first);
        if (!seconds) continue;
        const std::string day = days.string(ZurevEdavePlatform::Date::fromUnix(static_cast<double>(*seconds)));
        if (!day.empty()) dates.insert(day);
    }
    return dates;
}

const std::set<std::string> &MemoryPageModel::favoriteDates() {
    if (!favoritesValid_) {
        favoriteDates_ = stores_.store != nullptr ? favoriteDates(stores_.store->timelineAnnotations())
                                                  : std::set<std::string>{};
        favoritesValid_ = true;
    }
    return favoriteDates_;
}

const MemoryPageModel::Lists &MemoryPageModel::lists() {
    using Section = MemoryPresentation::Section;
    if (staleSections_ == 0) return lists_;
    const unsigned stale = std::exchange(staleSections_, 0u);
    ++filters_;
    for (Section section : {Section::durable, Section::reflections, Section::archive})
        if (stale & bit(section)) ++sectionFilters_[static_cast<std::size_t>(section)];
    if (stores_.library == nullptr) {
        lists_ = {};
        return lists_;
    }
    const MemoryLibraryStore &library = *stores_.library;
    // The library's prepared texts once they are ready; the same answers
    // without them, only slower.
    const MemoryLibraryStore::SearchIndex *index = library.searchIndex().get();
    if (stale & bit(Section::durable))
        lists_.durable = MemoryPresentation::keptDurableMemories(library.durableMemories(), appliedNeedle_,
                                                                 index ? &index->durable : nullptr);
    if (stale & bit(Section::reflections))
        lists_.reflections = MemoryPresentation::keptReflections(library.savedReflections(), scope_, appliedNeedle_,
                                                                 index ? &index->reflections : nullptr);
    if (stale & bit(Section::archive))
        lists_.archive = MemoryPresentation::keptArchiveDays(library.archiveDays(), scope_, favoriteDates(),
                                                             appliedNeedle_, index ? &index->archive : nullptr);
    return lists_;
}

int MemoryPageModel::filterCount(MemoryPresentation::Section section) const {
    return sectionFilters_[static_cast<std::size_t>(section)];
}

bool MemoryPageModel::listsCurrent(MemoryPresentation::Section section, int filtering) const {
    return !(staleSections_ & bit(section)) && filterCount(section) == filtering;
}

bool MemoryPageModel::isConfirmed(const Memory &memory) const {
    if (stores_.library == nullptr) return false;
    const auto &confirmations = stores_.library->confirmations();
    const auto found = confirmations.find(memory.id.uuidString());
    return found != confirmations.end() && found->second.confirmed;
}

std::size_t MemoryPageModel::sourceCount(const Memory &memory) const {
    if (stores_.library != nullptr) {
        const auto &episodes = stores_.library->sourceEpisodes();
        // The library keys every memory; one whose episodes are not stored
        // falls back to its own source ids.
        if (const auto found = episodes.find(memory.id.uuidString()); found != episodes.end() && !found->second.empty())
            return found->second.size();
    }
    return memory.sourceEpisodeIDs.size();
}

void MemoryPageModel::refreshLibrary() {
    if (stores_.library == nullptr || stores_.store == nullptr) return;
    const ZazarStore &store = *stores_.store;
    entryCount_ = store.entries().size();
    captureCount_ = noteCount(store);
    letterCount_ = store.monthlyLetters().size();
    countsKnown_ = true;
    stores_.library->refreshInBackground(store);
}

bool MemoryPageModel::awaitsLibrary() const {
    return stores_.library != nullptr && stores_.library->isRefreshing() && stores_.library->refreshes() == 0;
}

void MemoryPageModel::storeChanged() {
    // Favourites follow the annotations; the library follows the counts only.
    if (favoritesValid_ && stores_.store != nullptr) {
        std::set<std::string> dates = favoriteDates(stores_.store->timelineAnnotations());
        if (dates != favoriteDates_) {
            favoriteDates_ = std::move(dates);
            ++favoritesRevision_;
            if (scope_ == MemoryScope::favorites)
                invalidate(bit(MemoryPresentation::Section::archive));
            else Q_EMIT changed();
        }
    }
    if (!countsKnown_ || stores_.store == nullptr) return;
    const ZazarStore &store = *stores_.store;
    if (store.entries().size() != entryCount_ || noteCount(store) != captureCount_ ||
        store.monthlyLetters().size() != letterCount_)
        refreshLibrary();
}

void MemoryPageModel::invalidate(unsigned sections) {
    staleSections_ |= sections;
    Q_EMIT changed();
}

}  // namespace ZurevEdaveMac
