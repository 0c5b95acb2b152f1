// Fills a data folder through the application's own stores, for measuring
// the running application on a month, a year or three years of use.
//   ZurevEdaveFillDataFolder --home DIR [--days N] [--sessions-per-day N]
//       [--heavy-day OFFSET] [--heavy-day-sessions N] [--journal N] [--notes N]
//       [--notes-only-in-diary] [--memories N] [--sign-in EMAIL]
// DIR takes the place of the home folder (the data folder is
// DIR/.local/share/ZurevEdaveMac) and the secrets go to the private file
// store inside it: start the application with HOME=DIR and
// ZUREVEDAVE_KEYCHAIN=file to open what was filled. --sign-in signs EMAIL in
// through a development account service on loopback, so the application
// opens on its main window.

#include <httplib.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "DataFill.h"
#include "DevelopmentAccountService.h"
#include "HttpRoutes.h"
#include "app/Account/AccountSessionStore.h"
#include "app/Capture/ActivityStore.h"
#include "app/Shell/ZurevEdaveMacApp.h"
#include "platform/Uuid.h"

namespace {

int usage(const char *program) {
    std::cerr << "usage: " << program
              << " --home DIR [--days N] [--sessions-per-day N] [--heavy-day OFFSET] [--heavy-day-sessions N]"
                 " [--journal N] [--notes N] [--notes-only-in-diary] [--memories N] [--sign-in EMAIL]\n";
    return 2;
}

// Runs the event loop until `done` is set.
void waitFor(const bool &done) {
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

bool signIn(ZurevEdaveMac::TavikAccountSessionStore &account, ZurevEdaveTools::DevelopmentAccountService &service,
            const std::string &email) {
    std::string code;
    service.onCode = [&code](const std::string &, const std::string &issued) { code = issued; };
    bool done = false;
    std::string challenge;
    account.requestEmailCode(email, [&](ZurevEdaveMac::AccountResult<std::string> result) {
        if (result.succeeded() && result.value) challenge = *result.value;
        else std::cerr << "code request: " << result.description() << "\n";
        done = true;
    });
    waitFor(done);
    if (challenge.empty() || code.empty()) return false;
    done = false;
    bool signedIn = false;
    account.verifyEmailCode(challenge, code, email, true, ZurevEdavePlatform::Uuid::random().lowercaseString(),
                            [&](ZurevEdaveMac::AccountResult<ZurevEdaveMac::AccountDone> result) {
                                signedIn = result.succeeded();
                                if (!signedIn) std::cerr << "verification: " << result.description() << "\n";
                                done = true;
                            });
    waitFor(done);
    return signedIn && account.isSignedIn();
}

}  // namespace

int main(int argc, char **argv) {
    ZurevEdaveTools::FillPlan plan;
    plan.heavyDayOffset = -1;
    std::string dataHome;
    std::string email;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        auto number = [&](int &into) {
            if (i + 1 >= argc) return false;
            into = std::atoi(argv[++i]);
            return true;
        };
        bool ok = true;
        if (argument == "--home" && i + 1 < argc) dataHome = argv[++i];
        else if (argument == "--sign-in" && i + 1 < argc) email = argv[++i];
        else if (argument == "--days") ok = number(plan.days);
        else if (argument == "--sessions-per-day") ok = number(plan.sessionsPerDay);
        else if (argument == "--heavy-day") ok = number(plan.heavyDayOffset);
        else if (argument == "--heavy-day-sessions") ok = number(plan.heavyDaySessions);
        else if (argument == "--journal") ok = number(plan.journalEntries);
        else if (argument == "--notes") ok = number(plan.quickNotes);
        else if (argument == "--memories") ok = number(plan.memories);
        else if (argument == "--notes-only-in-diary") plan.notesOnlyInDiary = true;
        else ok = false;
        if (!ok) return usage(argv[0]);
    }
    if (dataHome.empty()) return usage(argv[0]);
    std::filesystem::create_directories(dataHome);
    const std::string absolute = std::filesystem::absolute(dataHome).string();
    // Only this folder is touched: the home, the data folder and the file
    // secret store inside it.
    setenv("HOME", absolute.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("CFFIXED_USER_HOME");
    unsetenv("XDG_CONFIG_HOME");
    setenv("ZUREVEDAVE_KEYCHAIN", "file", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    httplib::Server server;
    ZurevEdaveTools::DevelopmentAccountService service;
    std::thread serving;
    if (!email.empty()) {
        ZurevEdaveTools::routeToAccountService(server, service);
        const int port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0) {
            std::cerr << "no loopback port for the account service\n";
            return 1;
        }
        serving = std::thread([&server] { server.listen_after_bind(); });
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/v1";
        setenv("TAVIK_ACCOUNT_BASE_URL", url.c_str(), 1);
    }

    QApplication application(argc, argv);
    int status = 0;
    {
        ZurevEdaveMac::ZurevEdaveMacApp::Options options;
        options.trayIcon = false;
        ZurevEdaveMac::ZurevEdaveMacApp app(options);
        if (!app.services().hasDataStores()) {
            std::cerr << "the stores did not open\n";
            status = 1;
        } else {
            // Recording on, as for someone who uses the application daily.
            app.services().defaults->set(ZurevEdaveMac::ActivityStore::enabledKey, true);
            const auto report =
                ZurevEdaveTools::fill(app.services(), plan, [](const std::string &line) { std::cout << line << "\n"; });
            std::cout << "filled " << absolute << ": " << report.sessions << " sessions, " << report.journalEntries
                      << " journal entries, " << report.quickNotes << " quick notes, " << report.memories
                      << " memories\n";
            if (!email.empty()) {
                if (signIn(*app.services().account, service, email)) {
                    std::cout << "signed in as " << email << "\n";
                } else {
                    std::cerr << "sign-in failed\n";
                    status = 1;
                }
            }
            // Every day's rows are written before the folder is handed over.
            if (app.services().activity != nullptr) app.services().activity->finishProjectionCheck();
        }
    }
    if (serving.joinable()) {
        server.stop();
        serving.join();
    }
    return status;
}
