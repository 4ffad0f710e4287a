/*
 * Keeps window tests from hanging on modal dialogs and gives them a private environment and sound
 * files. A blocking call such as exec runs its own event loop, so timers armed beforehand still
 * tick inside it, find the active modal widget and answer it. whenModalShows does this for dialogs
 * and answerSaveAs builds on it, while MessageRecorder takes the message boxes. Home points the
 * environment at its own directory until it is destroyed, so it must outlive the code that uses
 * its paths.
 */
#include "gui_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <memory>

#include "tests/support/test_signals.h"

namespace telvane::gui {

void whenModalShows(const QString& objectName, std::function<void(QWidget*)> f, int timeoutMs) {
    // Owned by the application, so a watch that never saw its dialog goes with it.
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // A watch whose test ended before its dialog came (a failed check) must not answer, or write
    // through, what the next test shows.
    const QByteArray armedIn = QTest::currentTestFunction();
    // The timer is stopped before f runs, because f may enter another event loop and a further
    // tick would answer the same dialog twice. deleteLater keeps the timer, and with it this
    // lambda's captures, alive until f has returned.
    QObject::connect(timer, &QTimer::timeout, [timer, clock, f, timeoutMs, objectName, armedIn]() {
        if (QByteArray(QTest::currentTestFunction()) != armedIn) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        QWidget* w = QApplication::activeModalWidget();
        const bool wanted = w != nullptr && w->isVisible() &&
                            (objectName.isEmpty() ? qobject_cast<QMessageBox*>(w) == nullptr
                                                  : w->objectName() == objectName);
        if (wanted) {
            timer->stop();
            timer->deleteLater();
            // f may close or even delete the dialog, so afterwards it is reached through a pointer
            // that turns null.
            QPointer<QWidget> guard(w);
            f(w);
            if (guard && guard->isVisible())
                if (auto* d = qobject_cast<QDialog*>(guard.data())) d->done(QDialog::Rejected);
        } else if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

struct MessageRecorder::Poll {
    QTimer timer;
};

MessageRecorder::MessageRecorder(QMessageBox::StandardButton a) : answer(a), poll_(new Poll) {
    poll_->timer.setInterval(5);
    QObject::connect(&poll_->timer, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        // Recorded before the box is answered, since answering may end its life.
        shown.append({box->windowTitle(), box->text(), box->icon()});
        if (QAbstractButton* b = box->button(answer))
            b->click();
        else
            box->done(QMessageBox::Cancel);
    });
    poll_->timer.start();
}

MessageRecorder::~MessageRecorder() { delete poll_; }

QString shownText(const char* stored) {
    return QString::fromLatin1(stored).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

Home::Home() : oldHome_(qgetenv("TELVANE_HOME")), oldTmp_(qgetenv("TMPDIR")) {
    qputenv("TELVANE_HOME", QFile::encodeName(dir_.path()));
    QDir(dir_.path()).mkpath(QStringLiteral("tmp"));
    qputenv("TMPDIR", QFile::encodeName(dir_.filePath(QStringLiteral("tmp"))));
}

Home::~Home() {
    // qgetenv gives an empty array for a variable that is not set, so empty means remove it. dir_
    // is deleted after this body, when the environment no longer names it.
    auto restore = [](const char* name, const QByteArray& old) {
        if (old.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, old);
    };
    restore("TELVANE_HOME", oldHome_);
    restore("TMPDIR", oldTmp_);
}

SettingsPaths Home::paths() const { return defaultSettingsPaths(); }

QString Home::iniText() const {
    QFile f(QFile::decodeName(paths().iniPath.c_str()));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

void Home::writeIni(const QString& text) const {
    writeBytes(QFile::decodeName(paths().iniPath.c_str()), text.toUtf8());
}

CurrentSound openSound(const QString& path, PhoneFormat format, uint32_t rate) {
    const OpenResult r = openSoundFile(QFile::encodeName(path).toStdString(), [&] {
        return PhoneChoice{format, rate};
    });
    if (r.status != OpenStatus::Ok) qFatal("test sound did not open");
    return r.sound;
}

QStringList tempFiles(const Home& home) {
    return QDir(home.file(QStringLiteral("tmp"))).entryList({QStringLiteral("VOX*")}, QDir::Files);
}

void answerSaveAs(const QString& path, SaveAsSeen* seen) {
    whenModalShows(QStringLiteral("SaveAsDialog"), [=](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        auto* edit =
            dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        // The field's object name is that of Qt's own file dialog; a native one has no such child.
        if (edit == nullptr) qFatal("the Save As dialog is not the one the program shows");
        if (seen != nullptr) {
            seen->shown = true;
            seen->directory = dialog->directory().absolutePath();
            seen->fileName = edit->text();
            seen->filters = dialog->nameFilters();
        }
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(path);
        // selectFile goes to the path's directory but can leave a focused name field as it was, so
        // the name is set too.
        edit->setText(QFileInfo(path).fileName());
        // accept is protected in QFileDialog but public in QDialog; being virtual, it still runs
        // the file dialog's version.
        static_cast<QDialog*>(dialog)->accept();
    });
}

// The first = splits a line: under [Play], a=b=c gives Play/a with the value b=c. Keys before any
// section start with a bare slash, and the last of two equal keys wins.
QMap<QString, QString> iniKeys(const QString& text) {
    QMap<QString, QString> keys;
    QString section;
    for (QString line : text.split('\n')) {
        line = line.trimmed();
        if (line.startsWith('[') && line.endsWith(']')) {
            section = line.mid(1, line.size() - 2);
        } else if (const int eq = line.indexOf('='); eq > 0 && !line.startsWith(';')) {
            keys.insert(section + '/' + line.left(eq), line.mid(eq + 1));
        }
    }
    return keys;
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

QByteArray waveBytes(uint32_t samples, uint32_t rate, uint16_t tag) {
    auto u32 = [](QByteArray& b, uint32_t v) {
        char c[4];
        qToLittleEndian(v, c);
        b.append(c, 4);
    };
    auto u16 = [](QByteArray& b, uint16_t v) {
        char c[2];
        qToLittleEndian(v, c);
        b.append(c, 2);
    };
    QByteArray data;
    // Values climb by 97 from -30000 and start over before 30000: sample 618 is 29946, sample 619
    // is -29957. The unsigned subtraction wraps, and the 16-bit cast restores the negative value.
    for (uint32_t i = 0; i < samples; ++i)
        u16(data, static_cast<uint16_t>(static_cast<int16_t>((i * 97) % 60000 - 30000)));
    QByteArray out("RIFF");
    // Counts the bytes after this field, with 12 more for the fact chunk when tag is not 1. For
    // 8000 samples with tag 1 it is 36 + 16000 = 16036, and the samples start at byte 44.
    u32(out, 4 + 8 + 16 + 8 + static_cast<uint32_t>(data.size()) + (tag == 1 ? 0 : 12));
    out.append("WAVEfmt ");
    u32(out, 16);
    u16(out, tag);
    u16(out, 1);
    u32(out, rate);
    u32(out, rate * 2);
    u16(out, 2);
    u16(out, 16);
    if (tag != 1) {
        out.append("fact");
        u32(out, 4);
        u32(out, samples);
    }
    out.append("data");
    u32(out, static_cast<uint32_t>(data.size()));
    out.append(data);
    return out;
}

QByteArray patternBytes(int size, int seed) {
    const std::vector<uint8_t> b = test::pattern(size_t(size), uint8_t(seed));
    return QByteArray(reinterpret_cast<const char*>(b.data()), size);
}

}  // namespace telvane::gui
