#pragma once

// Spoken announcements for screen readers. The desktop toolkit has no
// announcement request, so the application's announcer changes the accessible
// description of an invisible element and raises the change event that screen
// readers follow; tests use a recording announcer.

#include <QString>
#include <QStringList>

class QWidget;

namespace ZurevEdaveMac {

class Announcer {
public:
    virtual ~Announcer() = default;
    // priority follows the scale the shell uses (2: an opened detail).
    virtual void announce(const QString &text, int priority) = 0;
};

class AccessibleAnnouncer : public Announcer {
public:
    // The element lives in `host` (the main window's content).
    explicit AccessibleAnnouncer(QWidget *host);
    void announce(const QString &text, int priority) override;

private:
    QWidget *element_;
};

class RecordingAnnouncer : public Announcer {
public:
    void announce(const QString &text, int priority) override {
        texts.append(text);
        lastPriority = priority;
    }
    QStringList texts;
    int lastPriority = 0;
};

}  // namespace ZurevEdaveMac
