// Opening from outside the program: a file named on the command line or by a second start, a
// file dropped on the window, and File > Recent files, kept across restarts.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include "gui_support.h"
#include "shell/app/main_window.h"
#include "shell/app/single_instance.h"
#include "shell/dialogs/voice_format_box.h"
#include "shell/dialogs/window_support.h"

using namespace telvane;
using namespace telvane::gui;

namespace {

QString caption(const QString& title) { return QStringLiteral("Telvane : ") + title; }

// The paths File > Recent files offers, as the File menu shows them.
QStringList offered(MainWindow& w) {
    emit w.popup(0)->aboutToShow();
    QStringList paths;
    for (QAction* a : w.recentMenu()->actions()) paths << a->data().toString();
    return paths;
}

// Drops a list of URLs on the window as a file manager would; true when the window took it.
bool drop(MainWindow& w, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = w.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &dropped);
    return dropped.isAccepted();
}

}  // namespace

class OpenOutsideTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { ui::installDialogCentring(*qApp); }

    void aNamedFileOpensAsOpenWould() {
        Home home;
        MainWindow w(home.paths());
        const QString wave = home.file(QStringLiteral("take.wav"));
        writeBytes(wave, waveBytes(800));
        w.openFromOutside(wave);
        QCOMPARE(w.windowTitle(), caption(QStringLiteral("take.wav")));
        QCOMPARE(w.currentSound().path, QFile::encodeName(wave).toStdString());

        // A phone file asks for its format, as after File > Open.
        const QString phone = home.file(QStringLiteral("hello.vox"));
        writeBytes(phone, QByteArray(1000, '\x11'));
        QString asked;
        whenModalShows(QStringLiteral("VoiceFormatBox"), [&](QWidget* d) {
            auto* box = qobject_cast<VoiceFormatBox*>(d);
            asked = box->windowTitle();
            box->button(1044)->click();
            box->button(1047)->click();
            box->button(1)->click();
        });
        w.openFromOutside(phone);
        QCOMPARE(asked, QStringLiteral("Phone format : hello.vox"));
        QCOMPARE(w.windowTitle(), caption(QStringLiteral("hello.vox")));
        QCOMPARE(w.currentSound().info.sampleCount, 2000u);
        // The phone entry is the Open dialog's next file type, as if it had been picked there.
        QCOMPARE(w.openFilterIndex(), 2);

        // A file that is not there says so and changes nothing.
        MessageRecorder messages;
        const QString missing = home.file(QStringLiteral("gone.wav"));
        w.openFromOutside(missing);
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].caption, missing);
        QCOMPARE(messages.shown[0].text, QStringLiteral("Sorry, cannot open this file."));
        QCOMPARE(w.windowTitle(), caption(QStringLiteral("hello.vox")));
    }

    void aFileArrivingDuringADialogWaitsForIt() {
        Home home;
        MainWindow w(home.paths());
        const QString wave = home.file(QStringLiteral("later.wav"));
        writeBytes(wave, waveBytes(800));
        QDialog dialog(&w);
        dialog.setObjectName(QStringLiteral("SomeBox"));
        QString duringDialog;
        whenModalShows(QStringLiteral("SomeBox"), [&](QWidget* d) {
            w.openFromOutside(wave);
            QTest::qWait(600);
            duringDialog = w.windowTitle();
            qobject_cast<QDialog*>(d)->accept();
        });
        dialog.exec();
        QCOMPARE(duringDialog, QStringLiteral("Telvane : [Untitled]"));
        QTRY_COMPARE(w.windowTitle(), caption(QStringLiteral("later.wav")));
    }

    void aSecondStartHandsOverItsFiles() {
        const QString key =
            QStringLiteral("telvane-test-") + QUuid::createUuid().toString(QUuid::Id128);
        SingleInstance first(key);
        QVERIFY(first.isFirst());
        QSignalSpy raised(&first, &SingleInstance::raiseRequested);
        QSignalSpy opened(&first, &SingleInstance::openRequested);
        // Names that would break a line-based message if sent as they are.
        const QStringList files{QStringLiteral("/tmp/a take.wav"),
                                QStringLiteral("/tmp/100% \u00e9t\u00e9\nnext.vox")};
        {
            SingleInstance second(key);
            QVERIFY(second.askFirstToRaise(files));
        }
        QTRY_COMPARE(opened.count(), 2);
        QCOMPARE(raised.count(), 1);
        QCOMPARE(opened[0][0].toString(), files[0]);
        QCOMPARE(opened[1][0].toString(), files[1]);
    }

    void aDroppedFileOpens() {
        Home home;
        MainWindow w(home.paths());
        w.show();
        const QString wave = home.file(QStringLiteral("dropped.wav"));
        writeBytes(wave, waveBytes(800));
        // Not a file: refused.
        QVERIFY(!drop(w, {QUrl(QStringLiteral("https://example.org/a.wav"))}));
        QVERIFY(drop(w, {QUrl::fromLocalFile(wave)}));
        QTRY_COMPARE(w.windowTitle(), caption(QStringLiteral("dropped.wav")));
        QCOMPARE(offered(w), QStringList{wave});
    }

    void recentFilesSurviveARestartNewestFirst() {
        Home home;
        QStringList paths;
        for (int i = 0; i < 10; ++i) {
            paths << home.file(QStringLiteral("take%1.wav").arg(i));
            writeBytes(paths.last(), waveBytes(400));
        }
        {
            MainWindow w(home.paths());
            QVERIFY(!w.recentMenu()->menuAction()->isEnabled());
            for (int i : {0, 1, 2}) w.openFromOutside(paths[i]);
            w.openFromOutside(paths[0]);  // again: to the front, not twice
            QCOMPARE(offered(w), (QStringList{paths[0], paths[2], paths[1]}));
        }
        const QMap<QString, QString> keys = iniKeys(home.iniText());
        QCOMPARE(keys.value(QStringLiteral("Recent/File1")), paths[0]);
        QCOMPARE(keys.value(QStringLiteral("Recent/File3")), paths[1]);
        {
            MainWindow w(home.paths());
            QCOMPARE(offered(w), (QStringList{paths[0], paths[2], paths[1]}));
            QVERIFY(w.recentMenu()->menuAction()->isEnabled());
            QCOMPARE(w.recentMenu()->actions()[1]->text(), QStringLiteral("&2 ") + paths[2]);
            // A file that has gone is dropped when the menu opens, in the settings file too.
            QVERIFY(QFile::remove(paths[2]));
            QCOMPARE(offered(w), (QStringList{paths[0], paths[1]}));
            QVERIFY(!home.iniText().contains(QStringLiteral("take2.wav")));
            // Choosing one opens it.
            w.recentMenu()->actions()[1]->trigger();
            QTRY_COMPARE(w.windowTitle(), caption(QStringLiteral("take1.wav")));
            QCOMPARE(offered(w), (QStringList{paths[1], paths[0]}));
            // Eight at most: the oldest goes.
            for (int i = 3; i < 10; ++i) w.openFromOutside(paths[i]);
            const QStringList eight = offered(w);
            QCOMPARE(eight.size(), 8);
            QCOMPARE(eight.first(), paths[9]);
            QCOMPARE(eight.last(), paths[1]);
            QVERIFY(!eight.contains(paths[0]));
        }
        // The other sections of the settings file are the dialogs'; [Recent] is its own.
        QVERIFY(!home.iniText().contains(QStringLiteral("[Directories]")));
    }
};

QTEST_MAIN(OpenOutsideTest)
#include "open_outside_test.moc"
