#include "app/Design/DesignGallery.h"

#include <QPainter>

#include "app/Design/DesignSystem.h"
#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"

namespace ZurevEdaveMac {

namespace {

// A column on the sidebar surface.
class SidebarPane : public TavikView {
public:
    explicit SidebarPane(QWidget *parent) : TavikView(parent) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), Color::sidebarSurface().qcolor(dark()));
        p.fillRect(QRectF(width() - 1, 0, 1, height()), Color::separator().qcolor(dark()));
    }
};

QWidget *hstack(QWidget *parent, double spacing, const QList<QWidget *> &children,
                TavikStack::Align align = TavikStack::Align::center) {
    auto *w = new QWidget(parent);
    auto *stack = new TavikStack(TavikStack::Axis::horizontal, w);
    stack->setAlign(align);
    stack->setStackSpacing(spacing);
    for (QWidget *child : children) {
        child->setParent(w);
        stack->addWidget(child);
    }
    stack->addFlexibleSpace(0);
    return w;
}

TavikPanel *section(const QString &title, const QString &symbol, const QString &detail) {
    return new TavikPanel(TavikPanelTitleContent{title, symbol, detail, std::nullopt, std::nullopt},
                          TavikPanelLevel::raised);
}

}  // namespace

DesignGallery::DesignGallery(QWidget *parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("设计画廊"));
    auto *row = new TavikStack(TavikStack::Axis::horizontal, this);
    row->setAlign(TavikStack::Align::fill);
    QWidget *sidebar = buildSidebar();
    QWidget *page = buildPage();
    row->addWidget(sidebar);
    row->addWidget(page);
    resize(1180, 1960);
}

QWidget *DesignGallery::buildSidebar() {
    auto *pane = new SidebarPane(this);
    pane->setFixedWidth(236);
    pane->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto *stack = new TavikStack(TavikStack::Axis::vertical, pane);
    stack->setAlign(TavikStack::Align::fill);
    stack->addWidget(new SidebarIdentity(pane));

    auto *today = new SidebarGroup(QStringLiteral("Today 今日"), pane);
    selectedRow_ = new SidebarNavRow(QStringLiteral("今日概览"), iconNamed("sun.max"), QStringLiteral("⌘1"),
                                     std::nullopt, false, true, nullptr);
    today->addRow(selectedRow_);
    idleRow_ = new SidebarNavRow(QStringLiteral("时间线"), iconNamed("clock"), QStringLiteral("⌘2"),
                                 QStringLiteral("3"), true, false, nullptr);
    today->addRow(idleRow_);
    auto *hovered = new SidebarNavRow(QStringLiteral("日记与信件"), iconNamed("book.closed"), std::nullopt,
                                      QStringLiteral("待写"), false, false, nullptr);
    hovered->setHovered(true);
    today->addRow(hovered);
    stack->addWidget(today);

    auto *review = new SidebarGroup(QStringLiteral("回顾"), pane);
    review->addRow(new SidebarNavRow(QStringLiteral("问答"), iconNamed("sparkles"), std::nullopt, QString(), true,
                                     false, nullptr));
    review->addRow(new SidebarNavRow(QStringLiteral("进展与趋势图表（很长的标题会被截断）"), iconNamed("chart.bar"),
                                     std::nullopt, std::nullopt, false, false, nullptr));
    review->addRow(new SidebarNavRow(QStringLiteral("健康"), iconNamed("heart"), std::nullopt, std::nullopt, false,
                                     false, nullptr));
    stack->addWidget(review);
    stack->addFlexibleSpace(0);
    stack->addWidget(
        new SidebarFooter({{AppTheme::ok(), QStringLiteral("记录中 · 已同步 2 分钟前")},
                           {AppTheme::warning(), QStringLiteral("iCloud 文件夹尚未选择，这一行很长会在末尾省略")}},
                          nullptr, pane));
    return pane;
}

QWidget *DesignGallery::buildPage() {
    auto *page = new QWidget(this);
    page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *column = new TavikStack(TavikStack::Axis::vertical, page);
    column->setAlign(TavikStack::Align::fill);

    auto *band = new TavikHeaderBand(880, 12, true, page);
    auto *headerButton = new TavikButton(QStringLiteral("新建记录"), smallAction(true));
    band->addContent(new PageHeader(QStringLiteral("设计画廊"),
                                    QStringLiteral("沃岚日记的设计系统：面板、行、按钮、徽章、控件与侧边栏。"),
                                    QStringLiteral("预览"), false, headerButton));
    auto *filters = hstack(nullptr, 8,
                           {new FilterChip(QStringLiteral("全部"), true), new FilterChip(QStringLiteral("工作"), false),
                            new FilterChip(QStringLiteral("学习 Study"), false)});
    band->addContent(filters);
    column->addWidget(band);

    body_ = new TavikPage(880, 18, 20, 40, true, page);
    column->addWidget(body_);

    // Buttons and badges.
    auto *buttons = section(QStringLiteral("按钮与徽章"), iconNamed("sparkles"), QStringLiteral("五种外观"));
    auto *disabled = new TavikButton(QStringLiteral("已停用"), primaryCTA());
    disabled->setEnabled(false);
    iconAction_ = TavikButton::symbolButton(iconNamed("xmark"), iconAction(false), QStringLiteral("关闭"));
    buttons->addContent(
        hstack(nullptr, 10,
               {new TavikButton(QStringLiteral("开始分析"), primaryCTA()),
                new TavikButton(QStringLiteral("稍后"), secondaryCTA()),
                new TavikButton(QStringLiteral("连接"), smallAction(true)),
                new TavikButton(QStringLiteral("详情"), smallAction(false)), iconAction_,
                TavikButton::symbolButton(iconNamed("magnifyingglass"), iconAction(true), QStringLiteral("搜索")),
                new TavikButton(QStringLiteral("查看全部"), linkAction()), disabled}));
    auto *spacer = new QWidget;
    spacer->setFixedHeight(12);
    buttons->addContent(spacer);
    buttons->addContent(hstack(nullptr, 8,
                               {new BrandMark(40), new StatusBadge(QStringLiteral("已同步"), StatusTone::positive),
                                new StatusBadge(QStringLiteral("未开始"), StatusTone::neutral),
                                new StatusBadge(QStringLiteral("需要注意"), StatusTone::attention),
                                new StatusBadge(QStringLiteral("失败"), StatusTone::critical)}));
    body_->addContent(buttons);

    // Rows and stats.
    raisedPanel_ =
        new TavikPanel(TavikPanelTitleContent{QStringLiteral("记录来源"), iconNamed("gearshape"),
                                              QStringLiteral("3 项"), AppTheme::accent(), QStringLiteral("12:40")},
                       TavikPanelLevel::raised);
    raisedPanel_->addContent(
        new TavikPanelRow(QStringLiteral("前台应用"), QStringLiteral("每 25 秒采样一次窗口标题，仅保存在本机。"),
                          iconNamed("clock"), true, new TavikButton(QStringLiteral("开启"), smallAction(true))));
    raisedPanel_->addContent(new TavikPanelRow(QStringLiteral("Chrome 历史"), std::nullopt, std::nullopt, true,
                                               new FilterChip(QStringLiteral("已连接"), true)));
    raisedPanel_->addContent(new TavikValueRow(QStringLiteral("位置"), QStringLiteral("已授权"),
                                               QStringLiteral("使用期间"), AppTheme::ok(), true));
    raisedPanel_->addContent(new TavikValueRow(
        QStringLiteral("备忘录"), QStringLiteral("1,284 条"),
        QStringLiteral("一段较长的说明文字，最多显示两行，超出的部分会在第二行末尾以省略号截断，不会继续换行。"),
        Color::ink(), false));
    body_->addContent(raisedPanel_);

    auto *stats = new TavikPanel(TavikPanelLevel::inline_);
    auto *strip = new QWidget;
    auto *stripStack = new TavikStack(TavikStack::Axis::horizontal, strip);
    stripStack->setAlign(TavikStack::Align::center);
    stripStack->addWidget(new TavikStat(QStringLiteral("专注时长"), QStringLiteral("6 小时 42 分"),
                                        QStringLiteral("比昨天多 38 分钟"), {22, QFont::DemiBold}, strip));
    stripStack->addWidget(new TavikStatDivider(strip));
    stripStack->addWidget(
        new TavikStat(QStringLiteral("应用切换"), QStringLiteral("128"), std::nullopt, {22, QFont::DemiBold}, strip));
    stripStack->addWidget(new TavikStatDivider(strip));
    stripStack->addWidget(new TavikStat(QStringLiteral("最常用"), QStringLiteral("Visual Studio Code Insiders"),
                                        QStringLiteral("编程"), {22, QFont::DemiBold}, strip));
    strip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stats->addContent(strip);
    body_->addContent(stats);

    // Elevations in an equal-width row.
    auto *levels = new QWidget;
    levels->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *equal = new EqualWidthRow(14, levels);
    auto *inlinePanel = new TavikPanel(
        TavikPanelTitleContent{QStringLiteral("平铺"), std::nullopt, std::nullopt, AppTheme::ok(), std::nullopt},
        TavikPanelLevel::inline_, 14.0);
    inlinePanel->addContent(
        new TavikSectionHeading(QStringLiteral("没有阴影"), QStringLiteral("inline"), QStringLiteral("level")));
    auto *floating = new TavikPanel(
        TavikPanelTitleContent{QStringLiteral("浮起"), std::nullopt, std::nullopt, std::nullopt, QStringLiteral("3")},
        TavikPanelLevel::floating, 14.0);
    floating->addContent(new TavikGroupLabel(QStringLiteral("floating 阴影最强")));
    auto *tinted = new TavikPanel(TavikPanelTitleContent{QStringLiteral("着色"), iconNamed("lightbulb"), std::nullopt,
                                                         AppTheme::warning(), std::nullopt},
                                  TavikPanelLevel::raised, 14.0, AppTheme::warning());
    tinted->addContent(new SettingsFootnote(QStringLiteral("渐变从左上角的淡色过渡到面板底色。")));
    tintedPanel_ = tinted;
    equal->addWidget(inlinePanel);
    equal->addWidget(floating);
    equal->addWidget(tinted);
    body_->addContent(levels);

    // Shared controls.
    auto *controls = section(QStringLiteral("共享控件"), iconNamed("magnifyingglass"), QStringLiteral("搜索与筛选"));
    auto *search = new TavikSearchField(QStringLiteral("搜索记忆、日记与笔记"), QStringLiteral("周末 爬山"),
                                        iconNamed("magnifyingglass"), true);
    controls->addContent(search);
    auto *gap = new QWidget;
    gap->setFixedHeight(12);
    controls->addContent(gap);
    controls->addContent(
        hstack(nullptr, 12,
               {new TavikSegmentedPicker(QStringLiteral("范围"), QStringLiteral("week"),
                                         {QStringLiteral("day"), QStringLiteral("week"), QStringLiteral("month")},
                                         [](const QVariant &v) {
                                             const QString s = v.toString();
                                             return s == QLatin1String("day")    ? QStringLiteral("日")
                                                    : s == QLatin1String("week") ? QStringLiteral("周")
                                                                                 : QStringLiteral("月");
                                         }),
                new TavikSegmentedPicker(QStringLiteral("密度"), 1, {0, 1}, [](const QVariant &v) {
                    return v.toInt() == 0 ? QStringLiteral("标准") : QStringLiteral("紧凑");
                })}));
    auto *gap2 = new QWidget;
    gap2->setFixedHeight(12);
    controls->addContent(gap2);
    controls->addContent(
        new TavikInsetPanel(iconNamed("lightbulb"), QStringLiteral("小提示"),
                            QStringLiteral("连接模型后，沃岚日记会在每天结束时整理时间线，并给出可核对证据的日报。")));
    auto *gap3 = new QWidget;
    gap3->setFixedHeight(12);
    controls->addContent(gap3);
    controls->addContent(new TavikInlineNotice(
        iconNamed("info.circle"), QStringLiteral("部分窗口标题无法读取：请在系统设置中授予辅助功能权限。"),
        AppTheme::warning(), QStringLiteral("去授权"), [] {}, [] {}));
    body_->addContent(controls);

    auto *group = new SettingsGroup(QStringLiteral("空状态"), QStringLiteral("列表、图表或面板没有内容时显示。"));
    group->addContent(new EmptyStateView(
        {QStringLiteral("还没有记忆"), QStringLiteral("写下日记或连接模型后，这里会出现值得记住的事情。"),
         iconNamed("tray"), QStringLiteral("写日记"), [] {}, QStringLiteral("了解更多"), [] {}, true}));
    group->addContent(
        new SettingsFootnote(QStringLiteral("脚注：所有数据只保存在这台电脑上，并以本机密钥加密。较长的脚注会自动换行，"
                                            "行间距为 3 点，不会以省略号结尾。")));
    body_->addContent(group);
    return page;
}

void DesignGallery::applyAppearance(TavikDensity density, ColorScheme scheme, TavikPalette palette, bool highContrast) {
    TavikAppEnvironment::apply(this, density, highContrast, palette, scheme);
}

}  // namespace ZurevEdaveMac
