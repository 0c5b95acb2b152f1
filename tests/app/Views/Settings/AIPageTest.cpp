// The AI connection page against a real chat-completions service on
// loopback: profiles, provider defaults, the key, the model list, the
// connection test and its badge, and the road from a passed test to the
// Today page's daily report.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include <cstdio>
#include <mutex>

#include "SettingsTestSupport.h"
#include "app/AI/AIKeychain.h"
#include "app/AI/AIProvider.h"
#include "app/AI/AITaskFixture.h"
#include "app/Design/Panels.h"
#include "app/Presentation/DateContext.h"
#include "app/Presentation/PageRouting.h"
#include "app/Views/Settings/AISettingsView.h"
#include "app/Design/SettingsControls.h"
#include "app/Views/Today/TodayPage.h"
#include "support/EventLoop.h"
#include "support/FakeChatServer.h"

using namespace ZurevEdaveTest::Settings;

namespace {

// Everything Qt would log while the test runs.
std::mutex logMutex;
QStringList &logged() {
    static QStringList lines;
    return lines;
}
void keepMessage(QtMsgType, const QMessageLogContext &, const QString &message) {
    std::lock_guard lock(logMutex);
    logged() << message;
}

class AIPageTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        openStores();
        host = std::make_unique<TavikView>();
        TavikAppEnvironment::apply(host.get(), TavikDensity::standard, false, TavikPalette::seafoam,
                                   ColorScheme::light);
        page = new AISettingsView(*ai, host.get());
        host->resize(880, 1400);
        page->setGeometry(0, 0, 880, 1400);
        host->show();
        settle();
    }
    void TearDown() override {
        host.reset();
        SettingsFixture::TearDown();
    }

    AIConnectionCard &card() { return *page->card(); }
    void render() {
        settle();
        card().flushRendering();
    }
    // Typing as a person does: each character is one edit.
    void type(QLineEdit *field, const QString &text) {
        field->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(field, text);
        render();
    }
    void replaceText(QLineEdit *field, const QString &text) {
        field->selectAll();
        type(field, text);
    }
    void choose(SettingsMenu *menu, const QString &label) {
        const int index = menu->findText(label);
        ASSERT_GE(index, 0) << label.toStdString();
        Q_EMIT menu->activated(index);
        render();
    }
    QStringList menuLabels(SettingsMenu *menu) {
        QStringList labels;
        for (int i = 0; i < menu->count(); ++i) labels << menu->itemText(i);
        return labels;
    }
    bool waitIdle() {
        const bool idle = ZurevEdaveTest::spinUntil([&] { return !ai->isLoadingModels() && !ai->isLoading(); });
        render();
        return idle;
    }

    ZurevEdaveTest::FakeChatServer server;
    std::unique_ptr<TavikView> host;
    AISettingsView *page = nullptr;
};

TEST_F(AIPageTest, ProfilesProviderKeyModelListAndTestAsAPersonGoesThroughThem) {
    qInstallMessageHandler(keepMessage);
    server.setAnswerer(AITaskTest::modelAnswer);
    choose(card().providerMenu(), "DeepSeek");
    ASSERT_EQ(ai->provider(), AIProvider::deepseek);
    EXPECT_EQ(card().endpointField()->text(), QString::fromUtf8(AIProviders::defaultEndpoint(AIProvider::deepseek).data()));
    const std::string defaultModel(AIProviders::defaultModel(AIProvider::deepseek));
    EXPECT_EQ(card().modelField()->text(), QString::fromStdString(defaultModel));
    // With one profile it cannot be removed.
    EXPECT_FALSE(card().removeButton()->isEnabled());

    click(card().addButton());
    render();
    ASSERT_EQ(ai->profiles().size(), 2u);
    EXPECT_EQ(card().profileMenu()->currentText(), QString("DeepSeek 方案 2"));
    EXPECT_EQ(card().nameField()->text(), QString("DeepSeek 方案 2"));
    EXPECT_EQ(ai->provider(), AIProvider::deepseek);
    EXPECT_EQ(card().keyRow()->detailText()->text(), QString("尚未保存"));
    EXPECT_FALSE(card().summary()->isVisibleTo(page));
    EXPECT_TRUE(card().removeButton()->isEnabled());
    click(card().removeButton());
    render();
    EXPECT_EQ(ai->profiles().size(), 1u);
    EXPECT_FALSE(card().removeButton()->isEnabled());

    // A local provider needs no key: the row goes and comes back.
    choose(card().providerMenu(), "Ollama");
    EXPECT_FALSE(card().keyRow()->isVisibleTo(page));
    choose(card().providerMenu(), "DeepSeek");
    EXPECT_TRUE(card().keyRow()->isVisibleTo(page));

    replaceText(card().endpointField(), QString::fromStdString(server.endpoint()));
    EXPECT_EQ(ai->endpoint(), server.endpoint());
    EXPECT_EQ(card().badge()->text(), QString("还需要 Key、地址和模型"));
    EXPECT_FALSE(card().testButton()->isEnabled());
    type(card().keyField(), "s");
    EXPECT_EQ(card().badge()->text(), QString("待验证"));
    EXPECT_EQ(card().badge()->tone(), StatusTone::attention);
    EXPECT_TRUE(card().testButton()->isEnabled());
    type(card().keyField(), "k-test-1234");
    EXPECT_EQ(card().keyField()->echoMode(), QLineEdit::Password);

    // The model list, while it runs and after: trimmed, empty ids dropped,
    // duplicates kept, sorted.
    ZurevEdaveTest::ScriptedReply models = ZurevEdaveTest::ScriptedReply::json(
        200, R"({"object":"list","data":[{"id":"b"},{"id":" a "},{"id":""},{"id":"b"}]})");
    models.delay = std::chrono::milliseconds(400);
    server.setModelsReply(models);
    click(card().fetchButton());
    render();
    EXPECT_EQ(card().fetchButton()->text(), QString("获取中…"));
    EXPECT_TRUE(card().fetchButton()->isBusy());
    EXPECT_FALSE(card().fetchButton()->isEnabled());
    // A second request while one runs is not sent.
    card().model().fetchModels();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(card().fetchButton()->text(), QString("获取可用模型"));
    EXPECT_EQ(card().modelMessage()->text(), QString("已获取 3 个可用模型。"));
    EXPECT_EQ(card().model().modelMessageLine()->color, AISettingsModel::LineColor::ok);
    EXPECT_EQ(card().modelRow()->detailText()->text(), QString("已获取 3 个可用模型"));
    // The typed key was saved on the way, and is not shown again.
    EXPECT_TRUE(ai->hasAPIKey());
    EXPECT_TRUE(card().keyField()->text().isEmpty());
    EXPECT_EQ(card().keyField()->placeholderText(), QString("已保存"));
    EXPECT_EQ(card().keyRow()->detailText()->text(), QString("已保存在本机加密文件"));
    ASSERT_TRUE(card().modelMenu()->isVisibleTo(page));
    EXPECT_FALSE(card().modelField()->isVisibleTo(page));
    EXPECT_EQ(menuLabels(card().modelMenu()), (QStringList{"手动输入：" + QString::fromStdString(defaultModel), "a", "b", "b"}));
    EXPECT_EQ(card().modelMenu()->currentIndex(), 0);
    // Choosing the typed entry changes nothing; choosing a listed model leads the menu with it.
    choose(card().modelMenu(), "手动输入：" + QString::fromStdString(defaultModel));
    EXPECT_EQ(ai->model(), defaultModel);
    choose(card().modelMenu(), "a");
    EXPECT_EQ(ai->model(), "a");
    EXPECT_EQ(menuLabels(card().modelMenu()), (QStringList{"a", "a", "b", "b"}));

    // A refused key reads as a failure although its words name none.
    server.setModelsReply(ZurevEdaveTest::ScriptedReply::json(401, "invalid_api_key"));
    click(card().fetchButton());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(card().modelMessage()->text(), QString("API Key 无效，或还没有保存成功。"));
    EXPECT_EQ(card().model().modelMessageLine()->color, AISettingsModel::LineColor::error);
    EXPECT_FALSE(card().modelMenu()->isVisibleTo(page));

    // The connection test, while it runs and after.
    server.enqueueAnswer("OK", std::chrono::milliseconds(400));
    click(card().testButton());
    render();
    EXPECT_EQ(card().testButton()->text(), QString("测试中…"));
    EXPECT_FALSE(card().testButton()->isEnabled());
    card().model().testConnection();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(server.chatRequests().size(), 1u);
    EXPECT_EQ(card().badge()->text(), QString("已验证可用"));
    EXPECT_EQ(card().badge()->tone(), StatusTone::positive);
    ASSERT_TRUE(card().summary()->isVisibleTo(page));
    EXPECT_TRUE(card().summary()->text().startsWith("上次请求："));
    EXPECT_TRUE(card().summary()->text().endsWith(" · a · 成功")) << card().summary()->text().toStdString();

    // A new name keeps the verification; another endpoint does not.
    const std::string name = ai->profileName();
    type(card().nameField(), " main");
    EXPECT_EQ(ai->profileName(), name + " main");
    EXPECT_EQ(card().badge()->text(), QString("已验证可用"));
    type(card().endpointField(), "x");
    EXPECT_EQ(card().badge()->text(), QString("待验证"));
    EXPECT_FALSE(card().summary()->isVisibleTo(page));

    // The key never shows: not on the page, not in the logs, not in the settings.
    for (const QString &text : visibleTexts(*page)) EXPECT_FALSE(text.contains("sk-test")) << text.toStdString();
    for (QLineEdit *field : page->findChildren<QLineEdit *>()) EXPECT_FALSE(field->text().contains("sk-test"));
    for (const std::string &key : defaults->keys()) {
        if (const auto text = defaults->stringValue(key)) {
            EXPECT_EQ(text->find("sk-test"), std::string::npos) << key;
        }
    }
    qInstallMessageHandler(nullptr);
    std::lock_guard lock(logMutex);
    for (const QString &line : logged()) EXPECT_FALSE(line.contains("sk-test")) << line.toStdString();
}

TEST_F(AIPageTest, APassedTestLetsTheTodayPageWriteTheDailyReportWithThatProfile) {
    server.setAnswerer(AITaskTest::modelAnswer);
    // A morning of work on this real day, recorded by the capture.
    clock = Date::now();
    const Date dayStart = ZurevEdavePlatform::Calendar::current().startOfDay(clock);
    const double span = std::max(120.0, clock.secondsSince(dayStart));
    recordSession("Xcode", "com.apple.dt.Xcode", span / 3, dayStart.addingSeconds(span / 8));
    recordSession("终端", "com.example.terminal", span / 4, dayStart.addingSeconds(span / 2));
    storeSessions();

    choose(card().providerMenu(), "OpenAI 兼容");
    replaceText(card().endpointField(), QString::fromStdString(server.endpoint()));
    replaceText(card().modelField(), "test-model");
    type(card().keyField(), "sk-road");
    click(card().testButton());
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(card().badge()->text(), QString("已验证可用"));

    DateContextStore dates(Date::now(), defaults);
    services.dateContext = &dates;
    ShellPageContext context(services, dates.selectedDate());
    auto *today = qobject_cast<TodayDashboardView *>(TodayDashboardView::build(context));
    ASSERT_NE(today, nullptr);
    today->setParent(host.get());
    today->setGeometry(0, 0, 1100, 1400);
    today->show();
    today->flushRendering();
    ASSERT_NE(today->generateButton(), nullptr);
    EXPECT_EQ(today->generateButton()->text(), QString("生成今日日报"));
    click(today->generateButton());
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] {
        today->flushRendering();
        return today->lastRender().report.has_value();
    }));
    // The report was asked of this profile's model with its stored key.
    bool askedWithKey = false;
    for (const ZurevEdaveTest::CapturedChat &chat : server.chatRequests())
        if (chat.model == "test-model" && chat.header("Authorization") == std::optional<std::string>("Bearer sk-road"))
            askedWithKey = true;
    EXPECT_TRUE(askedWithKey);
    EXPECT_GE(server.chatRequests().size(), 2u);
    services.dateContext = nullptr;
}

}  // namespace

TEST_F(AIPageTest, TypingBesideAHundredThousandModelsChangesOnlyTheMenusFirstEntry) {
    choose(card().providerMenu(), "Ollama");
    replaceText(card().endpointField(), QString::fromStdString(server.endpoint()));
    std::string body = R"({"object":"list","data":[)";
    for (int index = 0; index < 100'000; ++index) {
        char id[16];
        std::snprintf(id, sizeof id, "m%05d", index);
        body += std::string(index == 0 ? "" : ",") + R"({"id":")" + id + R"("})";
    }
    body += "]}";
    server.setModelsReply(ZurevEdaveTest::ScriptedReply::json(200, body));
    click(card().fetchButton());
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(ai->availableModels().size(), 100'000u);
    SettingsMenu *menu = card().modelMenu();
    ASSERT_TRUE(menu->isVisibleTo(page));
    ASSERT_EQ(menu->count(), 100'001);

    // Each key is one edit and one render; the list itself is never made again.
    int rebuilt = 0;
    QAbstractItemModel *items = menu->model();
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        QObject::connect(items, signal, [&] { ++rebuilt; });
    QObject::connect(items, &QAbstractItemModel::modelReset, [&] { ++rebuilt; });
    const int rendersBefore = card().renderCount();
    type(card().manualModelField(), "qwen3");
    EXPECT_GT(card().renderCount(), rendersBefore);
    EXPECT_EQ(rebuilt, 0);
    EXPECT_EQ(menu->count(), 100'001);
    EXPECT_EQ(menu->itemText(0), QString("手动输入：") + QString::fromStdString(ai->model()));
    EXPECT_EQ(menu->currentIndex(), 0);
    // A listed name leads the menu as itself; an emptied field selects nothing.
    replaceText(card().manualModelField(), "m04242");
    EXPECT_EQ(menu->itemText(0), QString("m04242"));
    EXPECT_EQ(menu->currentIndex(), 0);
    card().manualModelField()->selectAll();
    QTest::keyClick(card().manualModelField(), Qt::Key_Backspace);
    render();
    EXPECT_EQ(menu->itemText(0), QString("选择可用模型"));
    EXPECT_EQ(menu->currentIndex(), -1);
    EXPECT_EQ(rebuilt, 0);
    EXPECT_EQ(menu->itemText(100'000), QString("m99999"));
}
