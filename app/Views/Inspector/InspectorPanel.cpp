#include "app/Views/Inspector/InspectorPanel.h"

#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>

#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Library/AskEvidence.h"
#include "app/Library/MemoryLibraryStore.h"
#include "app/Presentation/CoalescedRefresh.h"
#include "app/Timeline/ActivityTimeline.h"
#include "app/Views/Inspector/InspectorTexts.h"
#include "app/Design/PageViews.h"

namespace ZurevEdaveMac {

namespace {

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

// The header row: symbol, title, flexible space and the close button.
class InspectorHeader : public TavikView {
public:
    explicit InspectorHeader(QWidget *parent) : TavikView(parent) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(QRectF(0, height() - 1, width(), 1), Color::separator().qcolor(dark()));
    }
};

}  // namespace

InspectorPanel::InspectorPanel(InspectorPanelModel::Stores stores, std::function<void()> onClose, QWidget *parent)
    : TavikView(parent), onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("inspector"));
    MemoryLibraryStore *library = stores.library;
    model_ = new InspectorPanelModel(std::move(stores), this);
    refresh_ = new CoalescedRefresh([this] { render(); }, this);

    header_ = new InspectorHeader(this);
    auto *row = new TavikStack(TavikStack::Axis::horizontal, header_);
    row->setAlign(TavikStack::Align::center);
    row->setStackSpacing(metric(8));
    row->setPadding(metric(18), metric(12), metric(18), metric(12));
    row->setMinimumCrossLength(44);
    row->addWidget(new TavikSymbol(iconNamed("sidebar.trailing"), 14, QFont::Medium, Color::secondaryInk(), header_));
    headerTitle_ = new TavikText(QStringLiteral("证据详情"), {14, QFont::DemiBold}, Color::ink(), header_);
    headerTitle_->setObjectName(QStringLiteral("inspectorTitle"));
    row->addWidget(headerTitle_);
    row->addFlexibleSpace(0);
    auto *close = TavikButton::symbolButton(iconNamed("xmark"), iconAction(false), QStringLiteral("关闭证据详情"),
                                            header_);
    close->setObjectName(QStringLiteral("closeInspector"));
    close->setToolTip(QStringLiteral("关闭详情（Esc）"));
    close->setAccessibleName(QStringLiteral("关闭证据详情"));
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (onClose_) onClose_();
    });
    row->addWidget(close);
    close_ = close;

    // Escape belongs to the panel: it closes it wherever the focus is inside.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (onClose_) onClose_();
    });

    scroll_ = nullptr;
    connect(model_, &InspectorPanelModel::changed, refresh_, &CoalescedRefresh::request);
    if (library != nullptr) {
        const auto bump = [this] {
            ++libraryRevision_;
            refresh_->request();
        };
        connect(library, &MemoryLibraryStore::confirmationsChanged, this, bump);
        connect(library, &MemoryLibraryStore::sourceEpisodesChanged, this, bump);
        connect(library, &MemoryLibraryStore::durableMemoriesChanged, this, bump);
    }
    render();
}

InspectorPanel::~InspectorPanel() = default;

void InspectorPanel::setContent(std::optional<InspectorContent> content) {
    model_->setContent(std::move(content));
}

void InspectorPanel::flushRendering() {
    refresh_->flush();
}

void InspectorPanel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Color::sidebarSurface().qcolor(dark()));
    p.fillRect(QRectF(0, 0, 1, height()), Color::border().qcolor(dark()));
}

void InspectorPanel::resizeEvent(QResizeEvent *event) {
    TavikView::resizeEvent(event);
    layoutParts();
}

void InspectorPanel::environmentChanged() {
    renderedKey_.clear();
    if (auto *row = qobject_cast<TavikStack *>(header_->layout())) {
        row->setStackSpacing(metric(8));
        row->setPadding(metric(18), metric(12), metric(18), metric(12));
    }
    refresh_->request();
    TavikView::environmentChanged();
}

void InspectorPanel::layoutParts() {
    const int headerHeight = std::max(44, header_->layout()->heightForWidth(width()));
    header_->setGeometry(0, 0, width(), headerHeight);
    if (body_ != nullptr) body_->setGeometry(0, headerHeight, width(), std::max(0, height() - headerHeight));
}

void InspectorPanel::render() {
    const InspectorPanelModel &m = *model_;
    std::optional<InspectorContent> subject = m.currentContent();
    const std::string key = std::string(m.isEditing() ? "e" : "v") + "|" + (m.editingItemID().value_or("")) + "|" +
                            std::to_string(libraryRevision_) + "|" + std::to_string(metric(100));
    if (m.captureToDelete() && confirmation_ == nullptr) showDeleteConfirmation();
    const bool sameSubject = subject && renderedContent_ ? InspectorPanelModel::sameContent(*subject, *renderedContent_)
                                                         : !subject && !renderedContent_;
    if (key == renderedKey_ && sameSubject && body_ != nullptr) {
        updateFeedbackLine();
        return;
    }
    renderedKey_ = key;
    renderedContent_ = std::move(subject);
    ++renders_;
    if (body_ != nullptr) {
        body_->hide();
        body_->deleteLater();
    }
    feedbackLine_ = nullptr;
    if (!renderedContent_) {
        body_ = buildEmpty(this);
    } else {
        auto *page = new TavikScrollPage(400, this);
        QWidget *content = std::visit(
            [&](const auto &subject) -> QWidget * {
                using T = std::decay_t<decltype(subject)>;
                if constexpr (std::is_same_v<T, InspectorContent::Episode>) {
                    if (const auto *item = std::any_cast<ActivityTimelineItem>(&subject.item))
                        return buildEpisode(*item, page);
                    return buildEmpty(page);
                } else if constexpr (std::is_same_v<T, InspectorContent::Evidence>) {
                    const auto *items = std::any_cast<std::vector<AskEvidence>>(&subject.items);
                    return buildEvidence(subject.title, items != nullptr ? *items : std::vector<AskEvidence>{},
                                         page);
                } else if constexpr (std::is_same_v<T, InspectorContent::ArchiveDay>) {
                    if (const auto *day = std::any_cast<MemoryArchiveDay>(&subject.day))
                        return buildArchiveDay(*day, page);
                    MemoryArchiveDay bare;
                    bare.entry.date = subject.dayKey;
                    return buildArchiveDay(bare, page);
                } else if constexpr (std::is_same_v<T, InspectorContent::DurableMemory>) {
                    return buildMemory(subject.memory, page);
                } else {
                    return buildReflection(subject.letter, page);
                }
            },
            renderedContent_->value);
        page->addContent(content);
        body_ = page;
    }
    body_->setObjectName(QStringLiteral("inspectorContent"));
    body_->show();
    layoutParts();
    updateFeedbackLine();
}

void InspectorPanel::updateFeedbackLine() {
    if (feedbackLine_ == nullptr) return;
    const std::optional<std::string> &feedback = model_->feedback();
    feedbackLine_->setVisible(feedback.has_value());
    if (!feedback) return;
    feedbackLine_->setText(qs(*feedback));
    feedbackLine_->setColor(feedback->find("失败") != std::string::npos ? AppTheme::error() : Color::secondaryInk());
}

void InspectorPanel::showDeleteConfirmation() {
    auto *box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("deleteCaptureConfirmation"));
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("删除这条快记？"));
    QPushButton *remove = box->addButton(QStringLiteral("删除"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("confirmDelete"));
    QPushButton *cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelDelete"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    confirmation_ = box;
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        const bool confirmed = box->clickedButton() == remove;
        confirmation_ = nullptr;
        // Every way out but 删除 counts as 取消.
        if (confirmed)
            model_->confirmDelete();
        else
            model_->cancelDelete();
    });
    box->open();
}

TavikPanel *InspectorPanel::section(const QString &title, QWidget *parent) {
    auto *panel = new TavikPanel(TavikPanelTitleContent{title, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                                 TavikPanelLevel::inline_, 12, std::nullopt, parent);
    panel->contentLayout()->setAlign(TavikStack::Align::fill);
    return panel;
}

QWidget *InspectorPanel::buildEmpty(QWidget *parent) {
    QWidget *column = todayStack(TavikStack::Axis::vertical, metric(8), TavikStack::Align::center, parent);
    TavikStack *stack = stackOf(column);
    stack->addFlexibleSpace(0);
    stack->addWidget(new TavikIconWell(iconNamed("sidebar.trailing"), AppTheme::neutral(), 34, column));
    stack->addWidget(new TavikText(QStringLiteral("选择一条记录查看详情"), {13}, Color::secondaryInk(), column));
    stack->addFlexibleSpace(0);
    return column;
}

}  // namespace ZurevEdaveMac
