#pragma once

// The tray window's quick capture, without widgets: keeps a sentence or link
// in today's quick notes through the diary store and reads, on every ask,
// whether automatic journal drafts run and how the store's latest save ended.

#include <QObject>

#include <functional>
#include <string>

#include "platform/Date.h"

namespace ZurevEdaveMac {

struct JournalSaveState;
class ZazarStore;

class QuickCaptureModel : public QObject {
    Q_OBJECT
public:
    explicit QuickCaptureModel(ZazarStore &store, std::function<ZurevEdavePlatform::Date()> clock = {},
                               QObject *parent = nullptr);

    bool autoDraftPaused() const;
    const JournalSaveState &saveState() const;
    // Keeps the text in today's notes, whatever day the main window shows; a
    // blank text does nothing. True when the note was kept.
    bool keep(const std::string &text);

Q_SIGNALS:
    void changed();

private:
    ZazarStore &store_;
    std::function<ZurevEdavePlatform::Date()> clock_;
};

}  // namespace ZurevEdaveMac
