// The account screens' models without widgets, against the development
// account service on loopback.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/Account/AccountScreenModels.h"
#include "app/Account/AccountTestSupport.h"

using namespace ZurevEdaveMac;
using ZurevEdaveTest::spinUntil;

namespace {

class AccountScreenModelsTest : public ::testing::Test {
protected:
    // Requests a code and waits for its answer.
    void requestCode(AccountSignInModel &model, const std::string &email) {
        model.requestCode(email);
        ASSERT_TRUE(spinUntil([&] { return !store->isBusy(); }));
    }

    ZurevEdaveTest::AccountServiceFixture accounts;
    std::unique_ptr<TavikAccountSessionStore> store = accounts.makeStore();
};

}  // namespace

TEST_F(AccountScreenModelsTest, WhatEachStepNeedsAndThatABusyStoreAllowsNothing) {
    AccountSignInModel model(*store);
    struct Case {
        const char *email;
        bool canRequest;
    };
    for (const Case &c : {Case{"", false}, Case{"lin.example.com", false}, Case{"  lin@example.com ", true},
                          Case{"@", true}})
        EXPECT_EQ(model.canRequestCode(c.email), c.canRequest) << c.email;
    struct Code {
        const char *code;
        bool accepted;
        bool canVerify;
    };
    for (const Code &c : {Code{"1234567", true, false}, Code{"123456789", true, false}, Code{"一二三四五六七八", true, true},
                          Code{"12345678", false, false}, Code{"12345678", true, true}})
        EXPECT_EQ(model.canVerify(c.code, c.accepted), c.canVerify) << c.code << " terms " << c.accepted;

    QSignalSpy changed(&model, &AccountSignInModel::changed);
    model.requestCode("lin@example.com");
    ASSERT_TRUE(model.isBusy());
    EXPECT_FALSE(model.canRequestCode("lin@example.com"));
    EXPECT_FALSE(model.canVerify("12345678", true));
    ASSERT_TRUE(spinUntil([&] { return !model.isBusy(); }));
    // Cleared on the press, busy, idle, answered: the screen redraws at each.
    EXPECT_GE(changed.count(), 3);
    EXPECT_TRUE(model.canRequestCode("lin@example.com"));
}

TEST_F(AccountScreenModelsTest, ARequestedCodeOpensTheCodeStepAndAFailureSaysWhyInChinese) {
    AccountSignInModel model(*store);
    accounts.dropConnections = true;
    requestCode(model, "lin@example.com");
    EXPECT_FALSE(model.isCodeStep());
    EXPECT_EQ(model.errorMessage(), std::optional<std::string>("无法连接 Tavik Zazar 账号服务，请检查网络后重试。"));
    EXPECT_FALSE(model.notice());

    accounts.dropConnections = false;
    QSignalSpy reached(&model, &AccountSignInModel::codeStepReached);
    const std::string keyBefore = model.verifyRequestID();
    requestCode(model, "lin@example.com");
    ASSERT_TRUE(model.isCodeStep());
    EXPECT_EQ(reached.count(), 1);
    EXPECT_FALSE(model.errorMessage());
    EXPECT_EQ(model.notice(), std::optional<std::string>(AccountSignInModel::requestedNotice()));
    EXPECT_NE(model.verifyRequestID(), keyBefore);
    EXPECT_FALSE(accounts.code("lin@example.com").empty());

    model.backToEmailStep();
    EXPECT_FALSE(model.isCodeStep());
    EXPECT_FALSE(model.notice());
    EXPECT_FALSE(model.errorMessage());
}

TEST_F(AccountScreenModelsTest, AFailedVerificationKeepsItsKeyUntilTheCodeIsEditedAndTheRightCodeSignsIn) {
    AccountSignInModel model(*store);
    // Without a requested code there is nothing to verify.
    model.verifyCode("12345678", "lin@example.com", true);
    EXPECT_FALSE(store->isBusy());
    requestCode(model, "lin@example.com");
    const std::string right = accounts.code("lin@example.com");
    const std::string wrong = right.front() == '0' ? "11111111" : "00000000";
    accounts.server.clearRequests();
    for (int attempt = 0; attempt < 2; ++attempt) {
        model.verifyCode(wrong, "lin@example.com", true);
        ASSERT_TRUE(spinUntil([&] { return model.errorMessage().has_value(); }));
        EXPECT_EQ(model.errorMessage(), std::optional<std::string>("验证码不正确或已过期，请重新获取。"));
        EXPECT_TRUE(model.notice());
    }
    const auto verifies = accounts.server.requestsTo("/v1/auth/email/verify");
    ASSERT_EQ(verifies.size(), 2u);
    EXPECT_EQ(verifies[0].header("Idempotency-Key"), verifies[1].header("Idempotency-Key"));
    EXPECT_EQ(verifies[1].header("Idempotency-Key"), model.verifyRequestID());
    model.codeEdited();
    EXPECT_NE(verifies[1].header("Idempotency-Key"), model.verifyRequestID());

    model.verifyCode(right, "lin@example.com", true);
    ASSERT_TRUE(spinUntil([&] { return store->isSignedIn() || (!store->isBusy() && model.errorMessage()); }));
    EXPECT_TRUE(store->isSignedIn());
}

TEST_F(AccountScreenModelsTest, TheSettingsModelFollowsTheSessionAndSignsOutAtOnceEvenOffline) {
    AccountSettingsModel model(*store);
    QSignalSpy changed(&model, &AccountSettingsModel::changed);
    EXPECT_FALSE(model.accountEmail());
    ASSERT_TRUE(accounts.signIn(*store, "lin@example.com").succeeded());
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(model.accountEmail(), std::optional<std::string>("lin@example.com"));

    accounts.dropConnections = true;
    const int before = changed.count();
    model.signOut();
    EXPECT_FALSE(model.accountEmail());
    EXPECT_GT(changed.count(), before);
    EXPECT_FALSE(store->isSignedIn());
}
