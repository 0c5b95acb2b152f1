#include "app/Views/Settings/AISettingsView.h"

#include <QVBoxLayout>

#include "app/AI/AIAssistantStore.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/CoalescedRefresh.h"
#include "app/Design/SettingsControls.h"
#include "app/Views/Settings/SettingsPages.h"

namespace ZurevEdaveMac {

namespace {

using SettingsLayout::field;

QWidget *line(std::initializer_list<QWidget *> items, QWidget *parent, bool trailingSpace = false) {
    TavikStack *stack = nullptr;
    QWidget *box = SettingsLayout::stack(TavikStack::Axis::horizontal, 8, parent, &stack);
    for (QWidget *item : items) {
        item->setParent(box);
        stack->addWidget(item);
    }
    if (trailingSpace) stack->addFlexibleSpace(0);
    return box;
}

ThemeColor lineColor(AISettingsModel::LineColor color) {
    switch (color) {
        case AISettingsModel::LineColor::ok:
            return AppTheme::ok();
        case AISettingsModel::LineColor::error:
            return AppTheme::error();
        case AISettingsModel::LineColor::tertiary:
            return Color::tertiaryInk();
    }
    return Color::tertiaryInk();
}

void showLine(TavikText *text, const std::optional<AISettingsModel::Line> &value) {
    text->setVisible(value.has_value());
    if (!value) return;
    text->setText(value->text);
    text->setColor(lineColor(value->color));
}

}  // namespace

AIConnectionCard::AIConnectionCard(AIAssistantStore &ai, QWidget *parent) : TavikView(parent) {
    setObjectName(QStringLiteral("aiConnectionCard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    model_ = new AISettingsModel(ai, this);
    refresh_ = new CoalescedRefresh([this] { render(); }, this);
    auto *stack = new TavikStack(TavikStack::Axis::vertical, this);
    stack->setAlign(TavikStack::Align::fill);
    auto *group = new SettingsGroup(
        QStringLiteral("模型连接"),
        QStringLiteral("支持 OpenAI 兼容、DeepSeek、Moonshot、OpenRouter、阿里云百炼、智谱、xAI、Groq、Mistral、"
                       "SiliconFlow、Ollama 和 LM Studio。模型连接为可选；未连接时仍可使用本机记录、时间线和数据库。"
                       "只有主动测试连接或请求 AI 分析、查询时才会调用模型。"),
        this);
    group->addContent(makeRows(group));
    stack->addWidget(group);
    connect(&ai, &AIAssistantStore::changed, refresh_, &CoalescedRefresh::request);
    render();
}

QWidget *AIConnectionCard::makeRows(QWidget *parent) {
    TavikPanel *panel = SettingsLayout::rowPanel(parent);
    AISettingsModel *m = model_;

    profiles_ = new SettingsMenu(QStringLiteral("模型方案"), 180);
    profiles_->setObjectName(QStringLiteral("ai.profiles"));
    add_ = SettingsLayout::smallButton(QStringLiteral("新增"), false, nullptr);
    duplicate_ = SettingsLayout::smallButton(QStringLiteral("复制"), false, nullptr);
    remove_ = SettingsLayout::smallButton(QStringLiteral("删除"), false, nullptr);
    panel->addContent(new TavikPanelRow(QStringLiteral("模型方案"), QStringLiteral("可以保存多套连接并在它们之间切换"),
                                        std::nullopt, true, line({profiles_, add_, duplicate_, remove_}, nullptr),
                                        panel));
    connect(profiles_, &SettingsMenu::picked, m, [m](const QVariant &id) { m->selectProfile(id.toString()); });
    connect(add_, &QAbstractButton::clicked, m, &AISettingsModel::addProfile);
    connect(duplicate_, &QAbstractButton::clicked, m, &AISettingsModel::duplicateProfile);
    connect(remove_, &QAbstractButton::clicked, m, &AISettingsModel::removeProfile);

    name_ = field(QStringLiteral("方案名称"), QStringLiteral("方案名称"), nullptr);
    name_->setFixedWidth(160);
    provider_ = new SettingsMenu(QStringLiteral("服务商"), 150);
    provider_->setObjectName(QStringLiteral("ai.provider"));
    std::vector<SettingsMenu::Entry> providers;
    for (const AISettingsModel::Entry &entry : AISettingsModel::providerEntries())
        providers.push_back({entry.label, entry.value});
    provider_->setEntries(providers, QVariant());
    panel->addContent(
        new TavikPanelRow(QStringLiteral("方案名称"), std::nullopt, std::nullopt, true, line({name_, provider_}, nullptr), panel));
    connect(name_, &QLineEdit::textEdited, m, &AISettingsModel::setProfileName);
    connect(provider_, &SettingsMenu::picked, m, [m](const QVariant &value) { m->setProvider(value.toString()); });

    endpoint_ = field(QStringLiteral("https://api.example.com/v1/chat/completions"), QStringLiteral("API 地址"), nullptr);
    endpoint_->setMinimumWidth(200);
    endpoint_->setMaximumWidth(320);
    endpoint_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    panel->addContent(new TavikPanelRow(QStringLiteral("API 地址"), std::nullopt, std::nullopt, true,
                                        line({endpoint_}, nullptr), panel));
    connect(endpoint_, &QLineEdit::textEdited, m, &AISettingsModel::setEndpoint);

    key_ = field(QString(), QStringLiteral("API Key"), nullptr);
    // The key is typed blind and never shown once stored.
    key_->setEchoMode(QLineEdit::Password);
    key_->setMinimumWidth(160);
    key_->setMaximumWidth(220);
    key_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    key_->setObjectName(QStringLiteral("ai.key"));
    saveKey_ = SettingsLayout::smallButton(QStringLiteral("保存"), true, nullptr);
    removeKey_ = SettingsLayout::smallButton(QStringLiteral("移除"), false, nullptr);
    keyRow_ = new TavikPanelRow(QStringLiteral("API Key"), QStringLiteral(" "), std::nullopt, true,
                                line({key_, saveKey_, removeKey_}, nullptr), panel);
    panel->addContent(keyRow_);
    connect(key_, &QLineEdit::textEdited, m, &AISettingsModel::setKeyInput);
    connect(saveKey_, &QAbstractButton::clicked, m, &AISettingsModel::saveKey);
    connect(removeKey_, &QAbstractButton::clicked, m, &AISettingsModel::removeKey);

    modelField_ = field(QStringLiteral("例如 gpt-4o-mini / deepseek-chat"), QStringLiteral("模型"), nullptr);
    modelField_->setMinimumWidth(160);
    modelField_->setMaximumWidth(240);
    modelField_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    modelMenu_ = new SettingsMenu(QStringLiteral("可用模型"), 220);
    modelMenu_->setObjectName(QStringLiteral("ai.models"));
    manualModel_ = field(QStringLiteral("手动输入"), QStringLiteral("手动输入模型"), nullptr);
    manualModel_->setFixedWidth(160);
    modelMenuBox_ = line({modelMenu_, manualModel_}, nullptr);
    modelRow_ = new TavikPanelRow(QStringLiteral("模型"), QStringLiteral(" "), std::nullopt, true,
                                  line({modelField_, modelMenuBox_}, nullptr), panel);
    panel->addContent(modelRow_);
    connect(modelField_, &QLineEdit::textEdited, m, &AISettingsModel::setModel);
    connect(manualModel_, &QLineEdit::textEdited, m, &AISettingsModel::setModel);
    connect(modelMenu_, &SettingsMenu::picked, m, [m](const QVariant &value) { m->pickModel(value.toString()); });

    TavikStack *switches = nullptr;
    QWidget *switchBox = SettingsLayout::stack(TavikStack::Axis::vertical, 4, nullptr, &switches,
                                               TavikStack::Align::leading);
    titles_ = new TavikSwitch(QStringLiteral("发送窗口标题"), false, true, 12, switchBox);
    browser_ = new TavikSwitch(QStringLiteral("发送 Chrome 页面标题"), false, true, 12, switchBox);
    places_ = new TavikSwitch(QStringLiteral("发送地点名称"), false, true, 12, switchBox);
    for (TavikSwitch *toggle : {titles_, browser_, places_}) switches->addWidget(toggle);
    panel->addContent(new TavikPanelRow(
        QStringLiteral("发送给模型的上下文"),
        QStringLiteral("窗口标题、Chrome 页面标题和附近地名可帮助理解活动；各自独立控制，不发送坐标或完整网址。"),
        std::nullopt, true, switchBox, panel));
    connect(titles_, &TavikSwitch::switched, m, &AISettingsModel::setIncludesTitles);
    connect(browser_, &TavikSwitch::switched, m, &AISettingsModel::setIncludesBrowserHistory);
    connect(places_, &TavikSwitch::switched, m, &AISettingsModel::setIncludesPlaceNames);

    // The action area, set 12 points below the rows.
    auto *actions = new LinesColumn(12, 8, panel);
    fetch_ = new BusyActionButton(QStringLiteral("获取可用模型"), QStringLiteral("获取中…"), true);
    fetch_->setObjectName(QStringLiteral("ai.fetchModels"));
    test_ = new BusyActionButton(QStringLiteral("测试连接"), QStringLiteral("测试中…"), true);
    test_->setObjectName(QStringLiteral("ai.test"));
    badge_ = new StatusBadge(QString(), StatusTone::neutral);
    TavikStack *buttons = nullptr;
    QWidget *buttonLine = SettingsLayout::stack(TavikStack::Axis::horizontal, 8, actions, &buttons);
    for (QWidget *item : {static_cast<QWidget *>(fetch_), static_cast<QWidget *>(test_)}) {
        item->setParent(buttonLine);
        buttons->addWidget(item);
    }
    buttons->addFlexibleSpace(8);
    badge_->setParent(buttonLine);
    buttons->addWidget(badge_);
    actions->stack()->addWidget(buttonLine);
    modelMessage_ = SettingsLayout::resultLine(AppTheme::ok(), actions);
    modelMessage_->setObjectName(QStringLiteral("ai.modelMessage"));
    error_ = SettingsLayout::resultLine(AppTheme::error(), actions);
    error_->setObjectName(QStringLiteral("ai.error"));
    summary_ = SettingsLayout::resultLine(Color::tertiaryInk(), actions);
    summary_->setObjectName(QStringLiteral("ai.summary"));
    for (TavikText *text : {modelMessage_, error_, summary_}) actions->stack()->addWidget(text);
    clearAnswer_ = SettingsLayout::smallButton(QStringLiteral("清除回答"), false, nullptr);
    actions->stack()->addWidget(line({clearAnswer_}, actions, true));
    panel->addContent(actions);
    connect(fetch_, &QAbstractButton::clicked, m, &AISettingsModel::fetchModels);
    connect(test_, &QAbstractButton::clicked, m, &AISettingsModel::testConnection);
    connect(clearAnswer_, &QAbstractButton::clicked, m, &AISettingsModel::clearAnswer);
    return panel;
}

void AIConnectionCard::flushRendering() {
    refresh_->flush();
}

void AIConnectionCard::showEvent(QShowEvent *event) {
    TavikView::showEvent(event);
    refresh_->flush();
}

void AIConnectionCard::render() {
    ++renders_;
    const AISettingsModel &m = *model_;
    std::vector<SettingsMenu::Entry> profiles;
    for (const AISettingsModel::Entry &entry : m.profileEntries()) profiles.push_back({entry.label, entry.value});
    profiles_->setEntries(profiles, m.selectedProfile());
    remove_->setEnabled(m.canRemoveProfile());
    SettingsLayout::setFieldText(name_, m.profileName());
    provider_->setValue(m.provider());
    SettingsLayout::setFieldText(endpoint_, m.endpoint());

    keyRow_->setVisible(m.showsKeyRow());
    keyRow_->detailText()->setText(m.keyDetail());
    if (key_->placeholderText() != m.keyPlaceholder()) key_->setPlaceholderText(m.keyPlaceholder());
    SettingsLayout::setFieldText(key_, m.keyInput());
    removeKey_->setVisible(m.showsRemoveKey());

    modelRow_->detailText()->setText(m.modelStatus());
    const bool menu = m.showsModelMenu();
    modelField_->setVisible(!menu);
    modelMenuBox_->setVisible(menu);
    SettingsLayout::setFieldText(modelField_, m.model());
    SettingsLayout::setFieldText(manualModel_, m.model());
    if (menu && modelMenuRevision_ == m.modelMenuRevision()) {
        const AISettingsModel::Entry head = m.modelMenuHead();
        modelMenu_->setLeadingEntry({head.label, head.value}, !m.modelMenuSelection().isEmpty());
    } else if (menu) {
        std::vector<SettingsMenu::Entry> models;
        for (const AISettingsModel::Entry &entry : m.modelMenuEntries()) models.push_back({entry.label, entry.value});
        modelMenu_->setEntries(models, m.modelMenuSelection());
        modelMenuRevision_ = m.modelMenuRevision();
    }

    titles_->setOn(m.includesTitles());
    browser_->setOn(m.includesBrowserHistory());
    places_->setOn(m.includesPlaceNames());

    fetch_->setBusy(m.isFetchingModels());
    fetch_->setEnabled(!m.isFetchingModels());
    test_->setBusy(m.isTesting());
    test_->setDark(m.canTest());
    test_->setEnabled(m.canTest() && !m.isTesting());
    const AISettingsModel::Badge badge = m.badge();
    SettingsLayout::setBadge(badge_, badge.text, badge.tone);
    showLine(modelMessage_, m.modelMessageLine());
    showLine(error_, m.errorLine());
    showLine(summary_, m.summaryLine());
}

AISettingsView::AISettingsView(AIAssistantStore &ai, QWidget *parent) : TavikView(parent) {
    setObjectName(QStringLiteral("aiSettings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    page_ = new SettingsPage(652, this);
    layout->addWidget(page_);
    card_ = new AIConnectionCard(ai, page_);
    page_->addContent(card_);
}

void AISettingsView::registerPage() {
    SettingsPages::registerPage(SettingsCategory::ai, [](SettingsPageContext &context) -> QWidget * {
        if (context.services.ai == nullptr) return nullptr;
        return new AISettingsView(*context.services.ai);
    });
}

}  // namespace ZurevEdaveMac
