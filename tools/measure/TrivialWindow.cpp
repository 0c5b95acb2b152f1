// The baseline for measuring the running application: a plain Qt window that
// answers the application's keys with as little work as Qt allows, so that
// ZurevEdaveWindowProbe gives its figures for the same steps in the same run
// and the application's can be read as a ratio of them.
//   ZurevEdaveTrivialWindow [TITLE]   (default title: trivial-window)
// Control-0 … 9, Control-Shift-R and Control-Shift-D show one of twelve
// pages of labels; Control-Left and -Right change the shown day; Control-N
// opens a sheet with a text field that Control-Return closes; Control-comma
// opens a second window and Control-W closes the window with the focus.

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QWidget *page(int number) {
    auto *widget = new QWidget;
    auto *layout = new QVBoxLayout(widget);
    layout->addWidget(new QLabel(QStringLiteral("第 %1 页").arg(number)));
    for (int row = 0; row < 12; ++row) layout->addWidget(new QLabel(QStringLiteral("行 %1 · %2").arg(number).arg(row)));
    layout->addStretch();
    return widget;
}

}  // namespace

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("trivial-window"));
    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    auto *day = new QLabel;
    auto *pages = new QStackedWidget;
    layout->addWidget(day);
    layout->addWidget(pages, 1);
    window.setCentralWidget(central);
    const QList<QKeySequence> pageKeys = {
        QKeySequence(Qt::CTRL | Qt::Key_1), QKeySequence(Qt::CTRL | Qt::Key_2), QKeySequence(Qt::CTRL | Qt::Key_3),
        QKeySequence(Qt::CTRL | Qt::Key_4), QKeySequence(Qt::CTRL | Qt::Key_5), QKeySequence(Qt::CTRL | Qt::Key_6),
        QKeySequence(Qt::CTRL | Qt::Key_7), QKeySequence(Qt::CTRL | Qt::Key_8), QKeySequence(Qt::CTRL | Qt::Key_9),
        QKeySequence(Qt::CTRL | Qt::Key_0), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)};
    for (int index = 0; index < pageKeys.size(); ++index) {
        pages->addWidget(page(index + 1));
        auto *action = new QAction(&window);
        action->setShortcut(pageKeys[index]);
        QObject::connect(action, &QAction::triggered, pages, [pages, index] { pages->setCurrentIndex(index); });
        window.addAction(action);
    }
    QDate shown = QDate::currentDate();
    const auto showDay = [day, &shown](int step) {
        shown = shown.addDays(step);
        day->setText(shown.toString(Qt::ISODate));
    };
    showDay(0);
    const auto addKey = [&window](const QKeySequence &keys, QWidget *owner, auto run) {
        auto *action = new QAction(owner);
        action->setShortcut(keys);
        QObject::connect(action, &QAction::triggered, &window, run);
        owner->addAction(action);
    };
    addKey(QKeySequence(Qt::CTRL | Qt::Key_Left), &window, [&] { showDay(-1); });
    addKey(QKeySequence(Qt::CTRL | Qt::Key_Right), &window, [&] { showDay(1); });

    auto *sheet = new QDialog(&window);
    sheet->setWindowTitle(QStringLiteral("sheet"));
    auto *field = new QPlainTextEdit(sheet);
    (new QVBoxLayout(sheet))->addWidget(field);
    addKey(QKeySequence(Qt::CTRL | Qt::Key_Return), sheet, [field, sheet] {
        field->clear();
        sheet->accept();
    });
    addKey(QKeySequence(Qt::CTRL | Qt::Key_N), &window, [sheet, field] {
        sheet->show();
        field->setFocus();
    });

    QWidget settings;
    settings.setWindowTitle(QStringLiteral("settings"));
    (new QVBoxLayout(&settings))->addWidget(new QLabel(QStringLiteral("设置")));
    settings.resize(500, 400);
    addKey(QKeySequence(Qt::CTRL | Qt::Key_Comma), &window, [&settings] {
        settings.show();
        settings.activateWindow();
    });
    addKey(QKeySequence(Qt::CTRL | Qt::Key_W), &settings, [&settings] { settings.close(); });

    window.resize(1200, 800);
    window.show();
    return application.exec();
}
