#pragma once

// The inspector panel without its widgets: the subject it shows, the view
// state its content views share (the annotation form, the quick note waiting
// for deletion, the last message) and the operations behind their buttons.
// It owns no data: it reads the diary store and the memory library and
// changes them only through their operations. Main thread only.

#include <QObject>

#include <functional>
#include <optional>
#include <string>

#include "app/Models/UserState.h"
#include "app/Presentation/Destinations.h"
#include "platform/Date.h"

class QTimer;

namespace ZurevEdaveMac {

class FeedbackCenter;
class MemoryLibraryStore;
class ZazarStore;
struct ActivityTimelineItem;

class InspectorPanelModel : public QObject {
    Q_OBJECT
public:
    struct Stores {
        ZazarStore *store = nullptr;
        MemoryLibraryStore *library = nullptr;
        FeedbackCenter *feedback = nullptr;
        std::function<ZurevEdavePlatform::Date()> clock;
    };

    // The form's texts and switches.
    struct EditingFields {
        std::string title;
        std::string note;
        std::string placeName;
        std::string activityLabel;
        bool favorite = false;
        bool reviewed = false;
        friend bool operator==(const EditingFields &, const EditingFields &) = default;
    };

    static constexpr int feedbackMilliseconds = 3000;

    explicit InspectorPanelModel(Stores stores, QObject *parent = nullptr);

    const std::optional<InspectorContent> &content() const { return content_; }
    const MemoryLibraryStore *library() const { return stores_.library; }
    // A new subject keeps the view state; another timeline item drops the
    // editing state that belonged to the one before.
    void setContent(std::optional<InspectorContent> content);
    // The timeline item shown, when the subject is one.
    const ActivityTimelineItem *episode() const;
    // The subject as the diary holds it now: a saved letter by its month and
    // an archived day with the day's entry and notes; any other subject as it
    // was handed in.
    std::optional<InspectorContent> currentContent() const;
    // Whether two subjects show the same thing: the same kind and equal
    // records, not only the same identifier.
    static bool sameContent(const InspectorContent &a, const InspectorContent &b);

    // Annotation form.
    const EditingFields &fields() const { return fields_; }
    void setFields(EditingFields fields);
    bool isEditing() const { return isEditing_; }
    const std::optional<std::string> &editingItemID() const { return editingItemID_; }
    // 编辑: fills the form from the annotation the store holds under the key.
    // 保存整理: saves, and keeps the form open with its values when it fails.
    void toggleEditing(const ActivityTimelineItem &item);
    // 取消: closes the form, keeping what was typed.
    void cancelEditing();
    // 清除整理: removes the stored annotation of the item.
    void clearAnnotation(const ActivityTimelineItem &item);
    void resetEditingIfNecessary(const ActivityTimelineItem &item);

    // Quick-note deletion.
    const std::optional<QuickCapture> &captureToDelete() const { return captureToDelete_; }
    void requestDelete(const QuickCapture &capture);
    // 删除: deletes the note waiting for it; 取消 or any other way out: forgets it.
    void confirmDelete();
    void cancelDelete();
    void deleteCapture(const QuickCapture &capture);

    // Long-term memory confirmation (确认 / 不准确).
    void setMemoryConfirmation(const Memory &memory, bool confirmed);
    // 在 Today 打开: asks the shell for that day on the Today page.
    static void openDayInToday(const std::string &dayKey);

    const std::optional<std::string> &feedback() const { return feedback_; }
    // Shows the message as a toast (an error when it contains "失败") and as
    // the inline line, which clears 3 seconds after the latest message.
    void notify(const std::string &message);
    QTimer *feedbackTimer() const { return feedbackTimer_; }

Q_SIGNALS:
    // The subject, a view-state field or the diary the subject is read from changed.
    void changed();

private:
    ZurevEdavePlatform::Date now() const;

    Stores stores_;
    std::optional<InspectorContent> content_;
    EditingFields fields_;
    bool isEditing_ = false;
    std::optional<std::string> editingItemID_;
    std::optional<QuickCapture> captureToDelete_;
    std::optional<std::string> feedback_;
    QTimer *feedbackTimer_;
};

}  // namespace ZurevEdaveMac
