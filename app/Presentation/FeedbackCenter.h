#pragma once

// The one toast of the application: a short message that floats at the top of
// the main window and goes away by itself 3 seconds after it was shown.

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "app/Presentation/MainThreadScheduler.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

enum class FeedbackKind { success, info, warning, error };

struct FeedbackMessage {
    ZurevEdavePlatform::Uuid id;
    FeedbackKind kind = FeedbackKind::info;
    QString text;
    friend bool operator==(const FeedbackMessage &, const FeedbackMessage &) = default;
};

class FeedbackCenter : public QObject {
    Q_OBJECT
public:
    static constexpr double displaySeconds = 3.0;

    explicit FeedbackCenter(MainThreadScheduler &scheduler = MainThreadScheduler::shared(), QObject *parent = nullptr);
    ~FeedbackCenter() override;

    const std::optional<FeedbackMessage> &message() const { return message_; }
    // Replaces the toast on screen at once; each toast lives 3 seconds from
    // its own call.
    void show(const QString &text, FeedbackKind kind);

Q_SIGNALS:
    void messageChanged();

private:
    MainThreadScheduler &scheduler_;
    std::optional<FeedbackMessage> message_;
    std::shared_ptr<MainThreadScheduler::Handle> dismissTask_;
};

}  // namespace ZurevEdaveMac
