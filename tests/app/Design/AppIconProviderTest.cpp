// Application icons by identifier: the desktop entries read from real
// folders, icons from a file the entry names, and one index per process.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "app/Design/AppIconProvider.h"
#include "platform/DesktopApplications.h"
#include "support/WidgetTests.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::DesktopApplications;

namespace {

void writeEntry(const QString &folder, const QString &id, const QString &body) {
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + id + QStringLiteral(".desktop"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(body.toUtf8());
}

}  // namespace

TEST(AppIcons, DesktopEntriesAreFoundByIdOrWindowClass) {
    QTemporaryDir home, system;
    const QString user = home.path() + QStringLiteral("/applications");
    const QString shared = system.path() + QStringLiteral("/applications");
    writeEntry(user, QStringLiteral("org.example.Editor"),
               QStringLiteral("[Desktop Entry]\nName=编辑器\nIcon=/tmp/none.png\nStartupWMClass=EditorWindow\n"
                              "[Desktop Action new]\nIcon=wrong\n"));
    writeEntry(shared, QStringLiteral("org.example.Editor"), QStringLiteral("[Desktop Entry]\nName=旧的\nIcon=old\n"));
    writeEntry(shared, QStringLiteral("viewer"),
               QStringLiteral("[Desktop Entry]\r\nName=Viewer\r\nIcon=image-viewer\r\n"));
    QFile(shared + QStringLiteral("/notes.txt")).open(QIODevice::WriteOnly);

    const DesktopApplications index({user.toStdString(), shared.toStdString(), "/does/not/exist"});
    EXPECT_EQ(index.size(), 2u);
    const auto editor = index.find("org.example.Editor");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->name, "编辑器") << "the first folder wins";
    EXPECT_EQ(editor->icon, "/tmp/none.png") << "actions' keys are not the entry's";
    EXPECT_EQ(index.find("editorwindow"), editor) << "window classes match without case";
    EXPECT_EQ(index.find("viewer")->icon, "image-viewer");
    EXPECT_FALSE(index.find(""));
    EXPECT_FALSE(index.find("com.example.Missing"));
}

TEST(AppIcons, TheDesktopProviderTakesTheEntrysIconAndTheIndexIsReadOncePerProcess) {
    ZurevEdaveTest::widgetApplication();
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/applications");
    const QString png = dir.path() + QStringLiteral("/editor.png");
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(QColor(200, 30, 30));
    ASSERT_TRUE(image.save(png));
    writeEntry(folder, QStringLiteral("editor"), QStringLiteral("[Desktop Entry]\nName=Editor\nIcon=%1\n").arg(png));
    writeEntry(folder, QStringLiteral("gone"),
               QStringLiteral("[Desktop Entry]\nName=Gone\nIcon=%1/missing.png\n").arg(dir.path()));
    writeEntry(folder, QStringLiteral("themed"),
               QStringLiteral("[Desktop Entry]\nName=Themed\nIcon=no-such-theme-icon-anywhere\n"));
    const DesktopApplications index({folder.toStdString()});
    DesktopAppIconProvider provider(index);

    const auto icon = provider.icon(QStringLiteral("editor"));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->pixmap(16, 16).toImage().pixelColor(8, 8), QColor(200, 30, 30));
    EXPECT_FALSE(provider.icon(QStringLiteral("gone")));
    EXPECT_FALSE(provider.icon(QStringLiteral("themed")));
    EXPECT_FALSE(provider.icon(QStringLiteral("not.installed")));
    EXPECT_FALSE(provider.icon(QString()));

    // The shared index: read on first use, never again.
    AppIconProvider::current().icon(QStringLiteral("a"));
    AppIconProvider::current().icon(QStringLiteral("b"));
    DesktopAppIconProvider another;
    another.icon(QStringLiteral("c"));
    EXPECT_EQ(DesktopApplications::sharedReadCount(), 1);

    ScriptedAppIconProvider scripted;
    scripted.setIcon(QStringLiteral("x"), *icon);
    AppIconProvider::setCurrent(&scripted);
    EXPECT_TRUE(AppIconProvider::current().icon(QStringLiteral("x")));
    EXPECT_EQ(scripted.lookups(), QStringList{QStringLiteral("x")});
    AppIconProvider::setCurrent(nullptr);
}
