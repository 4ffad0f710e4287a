// Help: a page for every context number, contents, keyword search, and the help window above
// a modal dialog.

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include "gui_support.h"
#include "shell/dialogs/help_window.h"

using namespace telvane;
using namespace telvane::gui;

// Checks that help can be reached by every route: context numbers, links between pages, the
// contents list, keywords, and a call from within a modal dialog. The first three tests use a
// HelpWindow of their own or its static page list. The last one goes through the shared window of
// the help namespace and closes it at the end, so that none is left open for a later test.
class HelpTest : public QObject {
    Q_OBJECT

  private slots:
    void everyContextNumberHasItsPage() {
        const QList<QPair<int, QString>> contexts{
            {1069, "Batch conversion"},
            {1070, "Batch conversion defaults"},
            {1072, "Center"},
            {1080, "Format conversion"},
            {1085, "Directories"},
            {1089, "DTMF generation"},
            {1094, "External programs"},
            {1097, "Filter"},
            {1100, "Group/Ungroup defaults"},
            {1102, "Group to indexed file"},
            {1108, "Default input format"},
            {1112, "Leader/Trailer"},
            {1117, "Miscellaneous parameters"},
            {1121, "Normalize volume"},
            {1123, "Default output format"},
            {1125, "Playback"},
            {1132, "The Prompter"},
            {1133, "Prompter parameters"},
            {1135, "Record"},
            {1147, "Sound devices"},
            {1154, "Ungroup indexed file"},
        };
        HelpWindow w;
        // A title must equal the page's HTML title and also occur in its visible text, so
        // retitling a page means changing this table too.
        for (const auto& [context, title] : contexts) {
            const QString file = HelpWindow::pageOfContext(context);
            QVERIFY2(!file.isEmpty(), qPrintable(QString::number(context)));
            QVERIFY(w.openContext(context));
            QCOMPARE(w.currentPage(), file);
            QCOMPARE(w.browser()->documentTitle(), title);
            QVERIFY(w.browser()->toPlainText().contains(title));
        }
        // An unknown number is refused, yet it still moves the window from the page of 1154, the
        // last in the table, to the contents.
        QVERIFY(!w.openContext(9999));
        QCOMPARE(w.currentPage(), QStringLiteral("index.html"));
    }

    void everyPageIsThereAndLinksResolve() {
        // A link to convert.html is captured whole, while a target with a # in it does not match
        // and is passed over.
        static const QRegularExpression link(QStringLiteral("href=\"([^\"#]+)\""));
        // Without a lower bound an empty page list would pass, because the loop would check
        // nothing.
        QVERIFY(HelpWindow::pages().size() >= 25);
        for (const HelpPage& p : HelpWindow::pages()) {
            QFile f(QStringLiteral(":/help/") + p.file);
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(p.file));
            const QString text = QString::fromUtf8(f.readAll());
            QVERIFY2(!p.keywords.isEmpty(), qPrintable(p.file));
            for (auto it = link.globalMatch(text); it.hasNext();) {
                const QString target = it.next().captured(1);
                QVERIFY2(QFile::exists(QStringLiteral(":/help/") + target),
                         qPrintable(p.file + " -> " + target));
            }
        }
    }

    void contentsAndSearch() {
        HelpWindow w;
        w.openContents();
        QCOMPARE(w.currentPage(), QStringLiteral("index.html"));
        QCOMPARE(w.contentsList()->count(), HelpWindow::pages().size());
        // Clicking an entry of the contents opens it.
        QListWidgetItem* item = w.contentsList()->item(4);
        // The click goes to the viewport, which receives a list's mouse events and whose
        // coordinates visualItemRect uses. Row 4 must open pages()[4], so the list has to keep the
        // order of pages().
        QTest::mouseClick(w.contentsList()->viewport(), Qt::LeftButton, {},
                          w.contentsList()->visualItemRect(item).center());
        QCOMPARE(w.currentPage(), HelpWindow::pages()[4].file);

        w.openSearch();
        QCOMPARE(w.tabs()->currentIndex(), 1);
        QVERIFY(w.searchEdit()->text().isEmpty());
        QVERIFY(w.keywordList()->count() > 50);  // every keyword
        // No list entry is clicked after the typing, so the current keyword and its topics must
        // follow the text by themselves.
        QTest::keyClicks(w.searchEdit(), QStringLiteral("DTMF"));
        QVERIFY(w.keywordList()->count() >= 1);
        QVERIFY(w.keywordList()->currentItem()->text().startsWith(QStringLiteral("dtmf"),
                                                                  Qt::CaseInsensitive));
        QStringList topics;
        for (int i = 0; i < w.topicList()->count(); ++i) topics << w.topicList()->item(i)->text();
        QVERIFY(topics.contains(QStringLiteral("DTMF generation")));
        QVERIFY(topics.contains(QStringLiteral("Miscellaneous parameters")));
        QTest::keyClick(w.searchEdit(), Qt::Key_Return);
        QVERIFY(!w.currentPage().isEmpty());
        QCOMPARE(HelpWindow::keywordsMatching(QStringLiteral("zzzz")), QStringList());
        QVERIFY(HelpWindow::pagesOfKeyword(QStringLiteral("OKI ADPCM")).contains("formats.html"));
    }

    void helpAboveAModalDialog() {
        QDialog dialog;
        dialog.setObjectName(QStringLiteral("SomeBox"));
        bool checked = false;
        // A failed QVERIFY in here returns only from the lambda. checked then stays false, the
        // watch rejects the dialog so that exec returns, and the check after exec ends the test.
        whenModalShows(QStringLiteral("SomeBox"), [&](QWidget* w) {
            help::showContext(1080);
            HelpWindow* h = help::window();
            QVERIFY(h);
            QVERIFY(h->isVisible());
            QCOMPARE(h->parentWidget(), w);  // so it takes input while the dialog is up
            QCOMPARE(h->currentPage(), QStringLiteral("convert.html"));
            checked = true;
            qobject_cast<QDialog*>(w)->accept();
        });
        dialog.exec();
        QVERIFY(checked);
        // The dialog ended; help stays.
        QVERIFY(help::window());
        QVERIFY(help::window()->isVisible());
        // The window must have let go of the dialog as its parent, since Qt deletes child widgets
        // along with their parent.
        QVERIFY(help::window()->parentWidget() == nullptr);
        help::close();
        QVERIFY(help::window() == nullptr);
    }
};

QTEST_MAIN(HelpTest)
#include "help_test.moc"
