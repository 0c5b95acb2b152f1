#pragma once

// The memory page without its widgets: the search text with its 250 ms
// debounce and its user default, the scope, the review card's visibility,
// the favourite days and the three filtered lists.
//
// The library's reads never run on the window's thread: the page asks it to
// refresh in the background and filters again when it publishes.
//
// The lists are filtered again only when the library, the scope, the applied
// search text or the favourite days changed since the last filtering; the
// page asks for them once per turn of the event loop. A keystroke only
// restarts the debounce timer.

#include <QObject>
#include <QString>

#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/Library/MemoryPresentation.h"

class QTimer;

namespace ZurevEdavePlatform {
class UserDefaults;
}

namespace ZurevEdaveMac {

class MemoryLibraryStore;
class ZazarStore;
struct TimelineAnnotation;

class MemoryPageModel : public QObject {
    Q_OBJECT
public:
    struct Stores {
        ZazarStore *store = nullptr;
        MemoryLibraryStore *library = nullptr;
        std::shared_ptr<ZurevEdavePlatform::UserDefaults> defaults;  // may be null: nothing kept
    };

    static constexpr int debounceMilliseconds = 250;
    static constexpr const char *queryKey = "memory.query";

    // The items point into the library's own lists, which are not copied:
    // they hold until the library publishes a list again, and the model
    // filters anew then (`listsCurrent` is false until it has).
    struct Lists {
        MemoryPresentation::Kept<Memory> durable;
        MemoryPresentation::Kept<MonthlyLetter> reflections;
        MemoryPresentation::Kept<MemoryArchiveDay> archive;
    };

    explicit MemoryPageModel(Stores stores, QObject *parent = nullptr);
    ~MemoryPageModel() override;

    // Shown: the kept search text when the field is empty, applied at once,
    // and the library refreshed.
    void appear();
    // Left: a search text not yet applied is neither applied nor kept.
    void disappear();

    const QString &query() const { return query_; }
    // The field's text as typed.
    void setQuery(const QString &query);
    const std::string &appliedNeedle() const { return appliedNeedle_; }
    bool hasPendingQuery() const;
    // The search text's debounce, for a test to end it when it chooses.
    QTimer *debounceTimer() const { return debounce_; }

    MemoryScope scope() const { return scope_; }
    void setScope(MemoryScope scope);
    std::vector<MemoryPresentation::Section> sections() const;

    bool showsReview() const { return showsReview_; }
    void setShowsReview(bool shows);

    // Day keys on which a favourite timeline annotation starts.
    const std::set<std::string> &favoriteDates();
    static std::set<std::string> favoriteDates(const std::map<std::string, TimelineAnnotation> &annotations);

    int favoritesRevision() const { return favoritesRevision_; }
    // Counts the library's changes of confirmations and source episodes.
    int badgesRevision() const { return badgesRevision_; }

    const Lists &lists();
    // How often the lists were filtered again, and how often one section's
    // list was: a section whose own count stayed keeps its rows (a new day in
    // the archive leaves two thousand memories' rows as they are).
    int filterCount() const { return filters_; }
    int filterCount(MemoryPresentation::Section section) const;
    // The section's list of filtering `filtering` is still the one to read.
    bool listsCurrent(MemoryPresentation::Section section, int filtering) const;

    // Per memory, by its upper-case UUID text.
    bool isConfirmed(const Memory &memory) const;
    std::size_t sourceCount(const Memory &memory) const;

    // The library read again on a worker; the lists stay as they are until
    // its answer is published.
    void refreshLibrary();
    // The library has published nothing yet and its first read is under way.
    bool awaitsLibrary() const;

Q_SIGNALS:
    void changed();

private:
    void applyQuery();
    void storeChanged();
    static constexpr unsigned everySection = 0b111;
    static unsigned bit(MemoryPresentation::Section section) { return 1u << static_cast<unsigned>(section); }
    // The sections whose lists are filtered again at the next read of them.
    void invalidate(unsigned sections = everySection);

    Stores stores_;
    QTimer *debounce_;
    QString query_;
    std::string appliedNeedle_;
    MemoryScope scope_ = MemoryScope::all;
    bool showsReview_ = false;
    unsigned staleSections_ = everySection;
    bool favoritesValid_ = false;
    Lists lists_;
    std::set<std::string> favoriteDates_;
    int filters_ = 0;
    std::array<int, 3> sectionFilters_{};
    int favoritesRevision_ = 0;
    int badgesRevision_ = 0;
    std::size_t entryCount_ = 0, captureCount_ = 0, letterCount_ = 0;
    bool countsKnown_ = false;
};

}  // namespace ZurevEdaveMac
