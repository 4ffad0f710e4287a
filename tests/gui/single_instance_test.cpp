// Only one copy runs: a later start brings the first (and its dialog) to the front and ends.

#include "shell/app/single_instance.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include "gui_support.h"
#include "shell/app/main_window.h"

using namespace telvane;
using namespace telvane::gui;

// Runs copies that share a key, first as objects inside this process and then as two processes of
// the real program, and checks that the later one yields to the earlier. The key comes from the
// settings path, and the server name is derived from the key, so a test can work out the name and
// probe the socket itself. The request to come forward arrives as a signal, which is why tests spy
// on it and wait. What a raise brings to the front is checked apart from that, directly on a main
// window.
class SingleInstanceTest : public QObject {
    Q_OBJECT

    static QString freshKey() {
        // A random key keeps a test from meeting the socket of another test or of a copy already
        // running.
        return QStringLiteral("telvane-test-") + QUuid::createUuid().toString(QUuid::Id128);
    }

  private slots:
    void secondCopyAsksTheFirst() {
        const QString key = freshKey();
        SingleInstance first(key);
        QVERIFY(first.isFirst());
        // The spy is in place before the second copy asks, so the signal cannot slip past.
        QSignalSpy raised(&first, &SingleInstance::raiseRequested);
        {
            // The second copy is destroyed before the wait begins, so its request must outlive it.
            SingleInstance second(key);
            QVERIFY(!second.isFirst());
            QVERIFY(second.askFirstToRaise());
        }
        QVERIFY(raised.wait(5000));
        QCOMPARE(raised.count(), 1);
        // The first cannot ask itself.
        QVERIFY(!first.askFirstToRaise());
    }

    void aLeftOverSocketDoesNotBlock() {
        const QString key = freshKey();
        QString name;
        {
            // The probe is there to learn the name; it must be gone before the stale file is
            // written in its place.
            SingleInstance probe(key);
            name = probe.serverName();
        }
        // What a crashed copy leaves: a file where the socket was, nobody listening.
        writeBytes(name, "stale");
        SingleInstance next(key);
        QVERIFY(next.isFirst());
    }

    void keysFollowTheSettingsFile() {
        QCOMPARE(SingleInstance::keyFor("/a/telvane.ini"),
                 SingleInstance::keyFor("/a/telvane.ini"));
        // The file name is the same in both, so the directory has to count as well.
        QVERIFY(SingleInstance::keyFor("/a/telvane.ini") !=
                SingleInstance::keyFor("/b/telvane.ini"));
    }

    void raiseBringsTheActiveDialog() {
        Home home;
        MainWindow w(home.paths());
        w.show();
        QCOMPARE(w.raiseFromSecondStart(), static_cast<QWidget*>(&w));
        QDialog dialog(&w);
        dialog.setObjectName(QStringLiteral("SomeBox"));
        QWidget* front = nullptr;
        // Registered before exec(), which blocks; the callback runs inside it and ends it with
        // accept().
        whenModalShows(QStringLiteral("SomeBox"), [&](QWidget* d) {
            front = w.raiseFromSecondStart();
            qobject_cast<QDialog*>(d)->accept();
        });
        dialog.exec();
        QCOMPARE(front, static_cast<QWidget*>(&dialog));
        // A modeless dialog of the window counts too.
        QDialog modeless(&w);
        modeless.show();
        QCOMPARE(w.raiseFromSecondStart(), static_cast<QWidget*>(&modeless));
    }

    // The program itself, started twice with the same settings.
    void theProgramStartsOnce() {
        Home home;
        // The sockets go where the test can see them and where they are cleaned up.
        QDir(home.path()).mkpath(QStringLiteral("run"));
        // Changed in this process too, since the probe below must look where the children listen.
        const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.file(QStringLiteral("run"))));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TELVANE_HOME"), home.path());
        QProcess first;
        first.setProcessEnvironment(env);
        first.start(QStringLiteral(TELVANE_PROGRAM), {});
        QVERIFY(first.waitForStarted(10000));
        // Wait until it listens.
        const QString key = SingleInstance::keyFor(QFile::decodeName(home.paths().iniPath.c_str()));
        const QString name = SingleInstance::serverNameFor(key);
        // Each retry connects anew. Starting the second copy before the first listens would let it
        // become the first.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QLocalSocket probe;
                probe.connectToServer(name);
                return probe.waitForConnected(200);
            }(),
            15000);

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(TELVANE_PROGRAM), {});
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // The second ended while the first still ran, so it did yield.
        QCOMPARE(first.state(), QProcess::Running);

        first.terminate();
        if (!first.waitForFinished(5000)) {
            first.kill();
            first.waitForFinished(5000);
        }
        // qgetenv() gives an empty array for an unset variable, so empty is put back as unset.
        if (oldRuntime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", oldRuntime);
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
