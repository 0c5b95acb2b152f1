// The sync card driven as a person drives it: two application data folders
// in one process, each with its own page, connected through the page (folder,
// key, sync button) and then over loopback LAN; and the place decision rows.

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QHostAddress>
#include <QLineEdit>
#include <QThread>
#include <QUdpSocket>

#include <chrono>

#include "PrivacyTestSupport.h"
#include "app/Network/NearbyTransport.h"
#include "support/EventLoop.h"
#include "support/LoopbackNearby.h"

using namespace ZurevEdaveTest::Privacy;

namespace {

// One data folder with the application's stores and its privacy page.
struct Device {
    Device(fs::path folder, std::string id, ZurevEdaveCore::NearbyLinkFactory lan)
        : folder(std::move(folder)), id(std::move(id)) {
        fs::create_directories(this->folder);
        legacy = std::make_unique<AppDatabase>(this->folder / "legacy.db");
        AppStoresOptions options;
        options.supportDirectory = this->folder / "support";
        options.v2DatabaseURL = this->folder / "V2" / "tavik-v2.db";
        options.activityDirectory = this->folder / "activity";
        options.defaults = preferences;
        options.workspace = &workspace;
        options.deviceID = this->id;
        options.legacyDatabase = legacy.get();
        options.ingestion.defaults = preferences;
        options.ingestion.applicationSupport = this->folder / "application-support";
        options.ingestion.readChrome = [] { return ChromeHistoryReader::ReadResult{}; };
        options.ingestion.readNotes = [] { return std::vector<DailyNoteEntry>{}; };
        options.lanLinkFactory = std::move(lan);
        stores = std::make_unique<AppStores>(std::move(options), services);
        const PrivacySettingsModel::Stores made = privacyStores(services, legacy.get(), &feedback);
        host = std::make_unique<TavikView>();
        TavikAppEnvironment::apply(host.get(), TavikDensity::standard, false, TavikPalette::seafoam,
                                   ColorScheme::light);
        page = new PrivacySettingsView(made, host.get());
        host->resize(880, 2400);
        page->setGeometry(0, 0, 880, 2400);
        host->show();
        // The shell's first appearance attaches the collection to the stores.
        ZurevEdaveMac::startIngestion(services);
        settle();
    }
    ~Device() {
        if (SyncSettingsStore *sync = page->model().sync()) sync->stopLANReplication();
        services.ingestion->stop();
        render();
        host.reset();
        stores.reset();
        legacy.reset();
    }

    // Chooses the folder through the card's button and the folder dialog.
    void chooseFolder(const fs::path &chosen) {
        click(button(*page, "选择 iCloud Drive 文件夹"));
        QFileDialog *dialog = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->objectName() == "syncFolderDialog" && top->isVisible()) dialog = qobject_cast<QFileDialog *>(top);
        ASSERT_NE(dialog, nullptr);
        Q_EMIT dialog->fileSelected(QString::fromStdString(chosen.string()));
        dialog->close();
        render();
    }
    // Until no capture or sync run is in progress and a few turns went by.
    void render() {
        int quiet = 0;
        ZurevEdaveTest::waitUntil(
            [&] {
                const SyncSettingsStore *sync = page->model().sync();
                const bool busy = services.ingestion->isRunning() || (sync != nullptr && sync->isSyncing());
                quiet = busy ? 0 : quiet + 1;
                return quiet > 5;
            },
            60'000);
        page->flushRendering();
    }
    void synchronize() {
        render();
        click(button(*page, "立即同步并核对"));
        render();
    }
    bool hasNote(const std::string &text) const {
        for (const auto &[day, notes] : services.store->quickCaptures())
            for (const auto &note : notes)
                if (note.text == text) return true;
        return false;
    }

    fs::path folder;
    ZurevEdaveCore::TavikDeviceID id;
    std::shared_ptr<ZurevEdavePlatform::InMemoryUserDefaults> preferences =
        std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
    ScriptedWorkspace workspace;
    FeedbackCenter feedback;
    AppServices services;
    std::unique_ptr<AppDatabase> legacy;
    std::unique_ptr<AppStores> stores;
    std::unique_ptr<TavikView> host;
    PrivacySettingsView *page = nullptr;
};

class PrivacySyncTest : public PrivacyFixture {};

// Nearby transport over loopback on a free discovery port, quick beacons.
ZurevEdaveMac::NearbyTransportOptions loopbackOptions() {
    return ZurevEdaveTest::loopbackNearbyOptions(ZurevEdaveTest::freeLoopbackPort(), 100, 1000);
}

TEST_F(PrivacySyncTest, TwoDataFoldersConnectedThroughThePageExchangeNotesAndRetireEachOther) {
    const ZurevEdaveMac::NearbyTransportOptions options = loopbackOptions();
    const fs::path shared = root / "Shared";
    fs::create_directories(shared);
    Device a(root / "A", "mac_a1a1a1a1-0000-4000-8000-00000000000a", ZurevEdaveMac::NearbyTransport::factory(options));
    Device b(root / "B", "mac_b2b2b2b2-0000-4000-8000-00000000000b", ZurevEdaveMac::NearbyTransport::factory(options));

    // Fresh: nothing chosen, nothing to sync.
    EXPECT_TRUE(visibleTexts(*a.page).contains("尚未选择共享文件夹"));
    EXPECT_FALSE(button(*a.page, "立即同步并核对")->isEnabled());
    a.chooseFolder(shared);
    b.chooseFolder(shared);
    EXPECT_TRUE(visibleTexts(*a.page).contains("共享文件夹 · Shared"));
    EXPECT_TRUE(button(*a.page, "立即同步并核对")->isEnabled());

    // The key of A, imported on B.
    click(button(*a.page, "显示或创建同步密钥"));
    a.render();
    const QString code = a.page->model().transferCode();
    ASSERT_TRUE(code.startsWith("tavik-sync-v1:"));
    auto *field = b.page->findChild<QLineEdit *>("sync.keyField");
    QTest::keyClicks(field, code);
    b.render();
    click(button(*b.page, "导入"));
    b.render();
    EXPECT_EQ(b.page->model().syncStatus(), "同步密钥已导入");
    EXPECT_TRUE(field->text().isEmpty());

    // A quick note and a journal entry written on A show on B.
    ASSERT_TRUE(a.services.store->addQuickCapture("来自 A 的快记", std::nullopt, ZurevEdavePlatform::Date::now()));
    ZazarStore &diaryA = *a.services.store;
    diaryA.saveWriting(diaryA.entry(ZurevEdavePlatform::Date::now()), "A 写的日记", 4);
    a.render();
    bool arrived = false;
    for (int round = 0; round < 4 && !arrived; ++round) {
        a.synchronize();
        b.synchronize();
        arrived = b.hasNote("来自 A 的快记");
    }
    EXPECT_TRUE(arrived);
    ZazarStore &diaryB = *b.services.store;
    EXPECT_NE(diaryB.overview(diaryB.entry(ZurevEdavePlatform::Date::now())).find("A 写的日记"), std::string::npos);

    // Devices: A lists both; its own row has no "退役", B's has, and one
    // press retires it.
    a.synchronize();
    const QStringList textsA = visibleTexts(*a.page);
    auto *ownRow = a.page->findChild<QWidget *>(QStringLiteral("device:") + QString::fromStdString(a.id.rawValue));
    auto *otherRow = a.page->findChild<QWidget *>(QStringLiteral("device:") + QString::fromStdString(b.id.rawValue));
    ASSERT_NE(ownRow, nullptr);
    ASSERT_NE(otherRow, nullptr);
    EXPECT_EQ(button(*ownRow, "退役"), nullptr);
    click(button(*otherRow, "退役"));
    a.render();
    otherRow = a.page->findChild<QWidget *>(QStringLiteral("device:") + QString::fromStdString(b.id.rawValue));
    ASSERT_NE(otherRow, nullptr);
    EXPECT_TRUE(visibleTexts(*otherRow).join("|").contains("已退役"));
    EXPECT_EQ(button(*otherRow, "退役"), nullptr);
}

TEST_F(PrivacySyncTest, LANSwitchOnBothCarriesANewNoteWithoutASharedFolder) {
    const ZurevEdaveMac::NearbyTransportOptions options = loopbackOptions();
    Device a(root / "A", "mac_a1a1a1a1-0000-4000-8000-00000000000a", ZurevEdaveMac::NearbyTransport::factory(options));
    Device b(root / "B", "mac_b2b2b2b2-0000-4000-8000-00000000000b", ZurevEdaveMac::NearbyTransport::factory(options));
    // Each its own folder: only the local network joins them.
    fs::create_directories(root / "folder-a");
    fs::create_directories(root / "folder-b");
    a.chooseFolder(root / "folder-a");
    b.chooseFolder(root / "folder-b");
    click(button(*a.page, "显示或创建同步密钥"));
    a.render();

    ASSERT_TRUE(a.services.store->addQuickCapture("经由局域网", std::nullopt, ZurevEdavePlatform::Date::now()));
    a.page->findChild<TavikSwitch *>("sync.lan")->click();
    b.page->findChild<TavikSwitch *>("sync.lan")->click();
    a.render();
    b.render();
    EXPECT_TRUE(a.page->findChild<TavikSwitch *>("sync.lan")->isOn()) << a.page->model().lanStatus().toStdString();
    EXPECT_TRUE(b.page->findChild<TavikSwitch *>("sync.lan")->isOn());
    const bool arrived = ZurevEdaveTest::spinUntil([&] { return b.hasNote("经由局域网"); });
    EXPECT_TRUE(arrived) << a.page->model().lanStatus().toStdString() << " / "
                         << b.page->model().lanStatus().toStdString();
}

TEST_F(PrivacySyncTest, PlaceRowsNameUnnamedPlacesAndSaveTrimmedDecisions) {
    openStores();
    V2Store &facts = *services.v2Store;
    for (double offset : {0.0, 600.0}) {
        RawEvent event;
        event.id = ZurevEdavePlatform::Uuid::random();
        event.timestamp = clock.addingSeconds(offset - 3600);
        event.recordedAt = event.timestamp;
        event.source = RawEventSource::location;
        event.kind = RawEventKind::locationUpdate;
        event.payload.latitude = 31.23;
        event.payload.longitude = 121.47;
        event.sourceHash = "hash";
        ASSERT_TRUE(facts.insertRawEvent(event));
    }
    ASSERT_TRUE(facts.rebuildPlaces());
    PrivacySettingsView &view = showPage(TavikDensity::standard, ColorScheme::light, 2400);
    sync().refreshDevices();
    view.flushRendering();
    ASSERT_EQ(view.model().places().size(), 1u);
    const std::string id = view.model().places().front().id;
    auto *row = view.findChild<QWidget *>(QStringLiteral("place:") + QString::fromStdString(id));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(visibleTexts(*row).contains("未命名地点"));
    EXPECT_TRUE(visibleTexts(*row).contains("候选"));
    const auto fields = row->findChildren<QLineEdit *>();
    ASSERT_EQ(fields.size(), 2);
    EXPECT_TRUE(fields[0]->text().isEmpty());
    QAbstractButton *save = button(*row, "保存决定");
    EXPECT_FALSE(save->isEnabled());
    fields[0]->insert(" 家 ");
    EXPECT_FALSE(save->isEnabled());
    QTest::keyClicks(fields[1], " residence ");
    EXPECT_TRUE(save->isEnabled());
    click(save);
    settle();
    view.flushRendering();
    const auto place = view.model().places().front();
    EXPECT_EQ(place.userDefinedName.value_or(""), "家");
    EXPECT_EQ(place.semanticType.value_or(""), "residence");
    // The same row, its typed texts kept, now confirmed.
    EXPECT_EQ(view.findChild<QWidget *>(QStringLiteral("place:") + QString::fromStdString(id)), row);
    EXPECT_TRUE(visibleTexts(*row).contains("已确认"));
    EXPECT_TRUE(visibleTexts(*row).contains("家"));
    EXPECT_EQ(fields[0]->text(), " 家 ");
}

}  // namespace
