#pragma once
// The program's help: HTML pages under ":/help", a contents list, a keyword search, and a page
// for every context number a dialog's Help button names.

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QTabWidget;
class QTextBrowser;

namespace telvane {

struct HelpPage {
    QString file;  // "convert.html"
    int context;   // the context number that opens it, 0 for none
    QString title;
    QStringList keywords;
};

class HelpWindow : public QWidget {
    Q_OBJECT
  public:
    explicit HelpWindow(QWidget* parent = nullptr);

    void openContents();
    // The search with `keyword` typed in (empty: every keyword listed).
    void openSearch(const QString& keyword = {});
    // False (and the contents shown) for a number without a page.
    bool openContext(int context);
    bool openPage(const QString& file);
    QString currentPage() const;

    // Every page in the order of the contents.
    static const QList<HelpPage>& pages();
    static QString pageOfContext(int context);
    // Keywords containing text, without regard to case, sorted.
    static QStringList keywordsMatching(const QString& text);
    static QStringList pagesOfKeyword(const QString& keyword);

    QTextBrowser* browser() const { return browser_; }
    QTabWidget* tabs() const { return tabs_; }
    QListWidget* contentsList() const { return contents_; }
    QLineEdit* searchEdit() const { return search_; }
    QListWidget* keywordList() const { return keywords_; }
    QListWidget* topicList() const { return topics_; }

  private:
    void fillKeywords(const QString& text);
    void fillTopics();

    QTabWidget* tabs_;
    QListWidget* contents_;
    QLineEdit* search_;
    QListWidget* keywords_;
    QListWidget* topics_;
    QTextBrowser* browser_;
};

// The one help window of the program, made on first use. While a modal dialog is up the window
// is put above it, so it can be read and used; it stays when the dialog ends.
namespace help {
void showContents();
void showSearch();
void showContext(int context);
// The main window goes: so does help.
void close();
HelpWindow* window();
}  // namespace help

}  // namespace telvane
