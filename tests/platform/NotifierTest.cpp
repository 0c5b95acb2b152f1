#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <thread>

#include "platform/Notifier.h"
#include "support/EventLoop.h"

namespace {

using ZurevEdavePlatform::Notifier;

using ZurevEdaveTest::ensureApplication;

struct Received {
    QString name;
    QVariant object;
    QVariantMap userInfo;
    QThread *thread = nullptr;
};

class NotifierTest : public testing::Test {
protected:
    void SetUp() override { ensureApplication(); }
};

TEST_F(NotifierTest, EachNameReachesItsOwnSignalSynchronouslyOnTheMainThread) {
    Notifier &notifier = Notifier::instance();
    struct Name {
        const char *text;
        void (Notifier::*signal)(const QVariant &, const QVariantMap &);
    };
    const Name names[] = {
        {"tavik.menuCommand", &Notifier::menuCommand},
        {"tavik.reopenMain", &Notifier::reopenMain},
        {"tavik.analysisRunDidChange", &Notifier::analysisRunDidChange},
        {"tavik.canonicalSyncDidChange", &Notifier::canonicalSyncDidChange},
        {"tavik.localCanonicalStateDidChange", &Notifier::localCanonicalStateDidChange},
        {"tavik.settingsWindowDidOpen", &Notifier::settingsWindowDidOpen},
    };
    std::vector<QString> heard;
    QObject context;
    for (const Name &name : names) {
        QString text = name.text;
        QObject::connect(&notifier, name.signal, &context, [&heard, text] { heard.push_back(text); });
    }
    std::vector<QString> generic;
    QObject::connect(&notifier, &Notifier::notified, &context,
                     [&generic](const QString &name) { generic.push_back(name); });

    for (const Name &name : names) {
        SCOPED_TRACE(name.text);
        heard.clear();
        generic.clear();
        notifier.post(name.text);
        EXPECT_EQ(heard, std::vector<QString>{name.text});
        EXPECT_EQ(generic, std::vector<QString>{name.text});
    }

    heard.clear();
    generic.clear();
    notifier.post("tavik.somethingElse");
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(generic, std::vector<QString>{"tavik.somethingElse"});
}

TEST_F(NotifierTest, TypedPostsCarryObjectAndUserInfo) {
    Notifier &notifier = Notifier::instance();
    QObject context;
    Received command, sync, local;
    QObject::connect(&notifier, &Notifier::menuCommand, &context,
                     [&](const QVariant &object, const QVariantMap &userInfo) { command = {{}, object, userInfo}; });
    QObject::connect(&notifier, &Notifier::canonicalSyncDidChange, &context,
                     [&](const QVariant &object) { sync.object = object; });
    QObject::connect(&notifier, &Notifier::localCanonicalStateDidChange, &context,
                     [&](const QVariant &object) { local.object = object; });

    notifier.postMenuCommand({{"value", "goDate"}, {"date", "2024-05-01"}});
    EXPECT_FALSE(command.object.isValid());
    EXPECT_EQ(command.userInfo.value("value").toString(), "goDate");
    EXPECT_EQ(command.userInfo.value("date").toString(), "2024-05-01");

    notifier.postCanonicalSyncDidChange(QVariant::fromValue(QVariantMap{{"isVerified", true}}));
    EXPECT_TRUE(sync.object.toMap().value("isVerified").toBool());
    notifier.postLocalCanonicalStateDidChange(QString("DEVICE-1"));
    EXPECT_EQ(local.object.toString(), "DEVICE-1");
}

TEST_F(NotifierTest, PostsFromAnotherThreadArriveOnTheMainThread) {
    Notifier &notifier = Notifier::instance();
    QThread *mainThread = QCoreApplication::instance()->thread();
    ASSERT_EQ(QThread::currentThread(), mainThread);

    QEventLoop loop;
    QObject context;
    std::vector<Received> received;
    QObject::connect(&notifier, &Notifier::notified, &context,
                     [&](const QString &name, const QVariant &object, const QVariantMap &userInfo) {
                         received.push_back({name, object, userInfo, QThread::currentThread()});
                         if (received.size() == 2) loop.quit();
                     });
    bool returnedBeforeDelivery = false;
    std::thread worker([&] {
        notifier.postAnalysisRunDidChange();
        notifier.post("tavik.menuCommand", {}, {{"value", "goToday"}});
        returnedBeforeDelivery = received.empty();
    });
    worker.join();
    EXPECT_TRUE(returnedBeforeDelivery);

    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].name, "tavik.analysisRunDidChange");
    EXPECT_EQ(received[1].name, "tavik.menuCommand");
    EXPECT_EQ(received[1].userInfo.value("value").toString(), "goToday");
    for (const Received &r : received) EXPECT_EQ(r.thread, mainThread);
}

}  // namespace
