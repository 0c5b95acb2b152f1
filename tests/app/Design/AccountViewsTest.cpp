// The sign-in screen and the account page against the development account
// service on loopback.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include "app/Design/AccountViews.h"
#include "app/Account/AccountTestSupport.h"
#include "support/EventLoop.h"
#include "support/WidgetTests.h"

using namespace ZurevEdaveMac;
using ZurevEdaveTest::saveScreenshot;

namespace {

void settle() {
    for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
}

class AccountScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZurevEdaveTest::widgetApplication();
        accounts = std::make_unique<ZurevEdaveTest::AccountServiceFixture>();
        store = accounts->makeStore();
    }
    void TearDown() override {
        screen.reset();
        settings.reset();
        store.reset();
        accounts.reset();
    }

    MacAccountLoginView &showScreen() {
        screen = std::make_unique<MacAccountLoginView>(*store);
        screen->resize(900, 700);
        screen->show();
        settle();
        return *screen;
    }

    static void type(QLineEdit *field, const QString &text) {
        field->clear();
        QTest::keyClicks(field, text);
    }

    // Requests a code for the address and waits for the code step.
    void reachCodeStep(MacAccountLoginView &view, const QString &email = "lin@example.com") {
        type(view.emailField(), email);
        view.sendCodeButton()->click();
        ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return view.isCodeStep() || view.errorMessage(); }));
        ASSERT_TRUE(view.isCodeStep());
    }

    std::unique_ptr<ZurevEdaveTest::AccountServiceFixture> accounts;
    std::unique_ptr<TavikAccountSessionStore> store;
    std::unique_ptr<MacAccountLoginView> screen;
    std::unique_ptr<MacAccountSettingsView> settings;
};

}  // namespace

TEST_F(AccountScreensTest, SendCodeNeedsAnAtSignInTheRawAddress) {
    MacAccountLoginView &view = showScreen();
    EXPECT_FALSE(view.isCodeStep());
    EXPECT_FALSE(view.codeField()->isVisible());
    struct Case {
        const char *email;
        bool enabled;
    };
    for (const Case &c :
         {Case{"", false}, Case{"lin.example.com", false}, Case{"  lin@example.com  ", true}, Case{"@", true}}) {
        type(view.emailField(), QString::fromUtf8(c.email));
        EXPECT_EQ(view.sendCodeButton()->isEnabled(), c.enabled) << c.email;
    }
    // Sending does not need the terms box; the store trims the address.
    reachCodeStep(view, "  lin@example.com  ");
    EXPECT_FALSE(accounts->code("lin@example.com").empty());
    EXPECT_EQ(view.notice(), QString("验证码已请求。若邮箱可接收邮件，请检查收件箱和垃圾邮件；验证码 10 分钟内有效。"));
    EXPECT_TRUE(view.codeField()->isVisible());
    EXPECT_FALSE(view.sendCodeButton()->isVisible());
    EXPECT_TRUE(saveScreenshot(view, "sign-in-code-step"));
}

TEST_F(AccountScreensTest, VerifyNeedsExactlyEightCharactersAndTheTerms) {
    MacAccountLoginView &view = showScreen();
    reachCodeStep(view);
    struct Case {
        const char *code;
        bool accepted;
        bool enabled;
    };
    for (const Case &c : {Case{"1234567", true, false}, Case{"123456789", true, false}, Case{"1234567 ", true, true},
                          Case{"abcdefgh", true, true}, Case{"12345678", false, false}, Case{"12345678", true, true}}) {
        view.termsToggle()->setChecked(c.accepted);
        type(view.codeField(), QString::fromUtf8(c.code));
        EXPECT_EQ(view.verifyButton()->isEnabled(), c.enabled) << '"' << c.code << "\" terms " << c.accepted;
    }
}

TEST_F(AccountScreensTest, FailedVerificationsRepeatTheKeyUntilTheCodeIsEdited) {
    MacAccountLoginView &view = showScreen();
    reachCodeStep(view);
    view.termsToggle()->setChecked(true);
    const std::string right = accounts->code("lin@example.com");
    const QString wrong = right.front() == '0' ? "11111111" : "00000000";
    type(view.codeField(), wrong);
    accounts->server.clearRequests();
    for (int attempt = 0; attempt < 2; ++attempt) {
        view.verifyButton()->click();
        ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return view.errorMessage().has_value(); }));
        EXPECT_EQ(view.errorMessage(), QString("验证码不正确或已过期，请重新获取。"));
        // The request's notice stays above the error.
        EXPECT_TRUE(view.notice().has_value());
        if (attempt == 0) {
            EXPECT_TRUE(saveScreenshot(view, "sign-in-error"));
        }
    }
    auto verifies = accounts->server.requestsTo("/v1/auth/email/verify");
    ASSERT_EQ(verifies.size(), 2u);
    EXPECT_EQ(verifies[0].header("Idempotency-Key"), verifies[1].header("Idempotency-Key"));
    EXPECT_EQ(verifies[0].header("Idempotency-Key"), view.verifyRequestID());

    // Deleting and retyping one character is a new intention.
    QTest::keyClick(view.codeField(), Qt::Key_Backspace);
    QTest::keyClicks(view.codeField(), wrong.right(1));
    EXPECT_NE(std::optional<std::string>(view.verifyRequestID()), verifies[1].header("Idempotency-Key"));

    type(view.codeField(), QString::fromStdString(right));
    view.verifyButton()->click();
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return store->isSignedIn(); }));
    EXPECT_EQ(store->accountEmail(), std::optional<std::string>("lin@example.com"));
}

TEST_F(AccountScreensTest, ReturnInAFieldPressesTheStepsButtonOnlyWhenItIsEnabled) {
    MacAccountLoginView &view = showScreen();
    accounts->server.clearRequests();
    // No '@' yet: Return sends nothing.
    type(view.emailField(), "lin.example.com");
    QTest::keyClick(view.emailField(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(accounts->server.requestsTo("/v1/auth/email/start").empty());
    EXPECT_FALSE(view.isCodeStep());

    type(view.emailField(), "lin@example.com");
    QTest::keyClick(view.emailField(), Qt::Key_Return);
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return view.isCodeStep() || view.errorMessage(); }));
    ASSERT_TRUE(view.isCodeStep());

    // Without the terms the code is not sent; with them Return signs in.
    type(view.codeField(), QString::fromStdString(accounts->code("lin@example.com")));
    QTest::keyClick(view.codeField(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(accounts->server.requestsTo("/v1/auth/email/verify").empty());
    view.termsToggle()->setChecked(true);
    QTest::keyClick(view.codeField(), Qt::Key_Return);
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return store->isSignedIn() || view.errorMessage(); }));
    EXPECT_TRUE(store->isSignedIn());
}

TEST_F(AccountScreensTest, BackToTheEmailStepKeepsAddressAndTickAndClearsTheRest) {
    MacAccountLoginView &view = showScreen();
    reachCodeStep(view);
    view.termsToggle()->setChecked(true);
    type(view.codeField(), "12345678");
    const std::string keyBefore = view.verifyRequestID();
    view.backButton()->click();
    EXPECT_FALSE(view.isCodeStep());
    EXPECT_EQ(view.email(), QString("lin@example.com"));
    EXPECT_TRUE(view.accepted());
    EXPECT_TRUE(view.code().isEmpty());
    EXPECT_FALSE(view.codeField()->isVisible());
    EXPECT_TRUE(view.sendCodeButton()->isVisible());
    EXPECT_FALSE(view.notice());
    EXPECT_FALSE(view.errorMessage());
    EXPECT_NE(view.verifyRequestID(), keyBefore);
}

TEST_F(AccountScreensTest, BusyStoreShowsOnlyASpinnerAndKeepsTheFieldsLive) {
    MacAccountLoginView &view = showScreen();
    type(view.emailField(), "lin@example.com");
    view.sendCodeButton()->click();
    // The request is in flight until the loop turns.
    ASSERT_TRUE(store->isBusy());
    EXPECT_TRUE(view.showsSpinner());
    EXPECT_FALSE(view.sendCodeButton()->isEnabled());
    EXPECT_TRUE(view.sendCodeButton()->text().isEmpty());
    EXPECT_TRUE(view.emailField()->isEnabled());
    EXPECT_TRUE(view.termsToggle()->isEnabled());
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return !store->isBusy(); }));
    EXPECT_FALSE(view.showsSpinner());
}

TEST_F(AccountScreensTest, UnreachableServiceShowsTheTransportText) {
    MacAccountLoginView &view = showScreen();
    accounts->dropConnections = true;
    type(view.emailField(), "lin@example.com");
    view.sendCodeButton()->click();
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return view.errorMessage().has_value(); }));
    EXPECT_EQ(view.errorMessage(), QString("无法连接 Tavik Zazar 账号服务，请检查网络后重试。"));
    EXPECT_FALSE(view.isCodeStep());
}

TEST_F(AccountScreensTest, AccountPageShowsTheAddressAndSignsOutAtOnceEvenOffline) {
    ASSERT_TRUE(accounts->signIn(*store, "lin@example.com").succeeded());
    settings = std::make_unique<MacAccountSettingsView>(*store);
    settings->resize(760, 420);
    settings->show();
    settle();
    EXPECT_TRUE(settings->showsAddressRow());
    EXPECT_EQ(settings->shownText(), QString("lin@example.com"));
    EXPECT_TRUE(saveScreenshot(*settings, "account-page"));

    // Pressed twice: the second sign-out finds no session and sends nothing.
    settings->signOutButton()->click();
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return !accounts->server.requestsTo("/v1/auth/logout").empty(); }));
    settle();
    accounts->server.clearRequests();
    settings->signOutButton()->click();
    settle();
    EXPECT_EQ(settings->shownText(), QString("当前没有账号会话。"));
    EXPECT_TRUE(accounts->server.requestsTo("/v1/auth/logout").empty());

    // Local first: offline, the page changes before the service could answer.
    ASSERT_TRUE(accounts->signIn(*store, "lin@example.com").succeeded());
    EXPECT_TRUE(settings->showsAddressRow());
    accounts->dropConnections = true;
    settings->signOutButton()->click();
    EXPECT_FALSE(settings->showsAddressRow());
    EXPECT_EQ(settings->shownText(), QString("当前没有账号会话。"));
    EXPECT_TRUE(settings->signOutButton()->isEnabled());
}
