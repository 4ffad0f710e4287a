/*
 * Shows the HTML help pages kept in the program's resources and finds them by contents list,
 * keyword or context number. A text resource names the pages; it is parsed once into a static
 * list, from which a static keyword index is built when first needed. Lists and context numbers
 * open a page through openPage, and the browser's sourceChanged signal then updates the caption
 * and the contents row, so links inside pages and Back are followed too. The functions in
 * namespace help share one window, which is hung under the active modal dialog and let go again
 * when that dialog hides.
 */
#include "shell/dialogs/help_window.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "shell/dialogs/window_support.h"

namespace telvane {
namespace {

// Item data under which the lists keep a page's file name; the visible text is only its title.
constexpr int kFileRole = Qt::UserRole;

// A resource that cannot be opened reads as empty text. A listed page whose file is absent
// therefore still gets its entry, only without keywords.
QString readResource(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

QList<HelpPage> loadPages() {
    // Done here as well as in the constructor, because the static functions can be used before any
    // window exists.
    ui::initResources();
    QList<HelpPage> pages;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Matches only when name stands before content and both values are in double quotes. Group 1
    // is the comma-separated keyword list.
    static const QRegularExpression keywords(
        QStringLiteral("<meta\\s+name=\"keywords\"\\s+content=\"([^\"]*)\""),
        QRegularExpression::CaseInsensitiveOption);
    // Each line: file, context number or "-", title.
    const QStringList lines = readResource(QStringLiteral(":/help/pages.txt")).split('\n');
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QStringList parts = line.split(blanks);
        // A line "convert.html 12 Converting sound files" splits into five parts: the file, the
        // number and three title words, which are joined again with single blanks. A line without
        // a title is passed over.
        if (parts.size() < 3) continue;
        HelpPage p;
        p.file = parts[0];
        // toInt gives 0 for text that is not a number, so such an entry counts as having no
        // context number, like "-".
        p.context = parts[1] == QLatin1String("-") ? 0 : parts[1].toInt();
        p.title = QStringList(parts.mid(2)).join(' ');
        const auto m = keywords.match(readResource(QStringLiteral(":/help/") + p.file));
        // The list "record, , play" gives two keywords: the middle part is only a blank and falls
        // to the trimmed test, not to SkipEmptyParts.
        if (m.hasMatch())
            for (const QString& k : m.captured(1).split(',', Qt::SkipEmptyParts))
                if (!k.trimmed().isEmpty()) p.keywords << k.trimmed();
        pages << p;
    }
    return pages;
}

// Keyword (folded) -> its first spelling and the pages that carry it.
struct KeywordIndex {
    // QMap iterates in key order, which is what sorts the keyword list by folded spelling.
    QMap<QString, QString> spelling;
    QMap<QString, QStringList> pages;
};

// Built on the first call and kept for the rest of the run, so the returned reference stays valid.
const KeywordIndex& keywordIndex() {
    static const KeywordIndex index = [] {
        KeywordIndex i;
        for (const HelpPage& p : HelpWindow::pages())
            for (const QString& k : p.keywords) {
                const QString key = k.toCaseFolded();
                // The first spelling met wins: "Wave" on one page and "wave" on a later one become
                // a single entry shown as "Wave".
                if (!i.spelling.contains(key)) i.spelling.insert(key, k);
                // A page that names the same keyword twice is still listed once under it.
                if (!i.pages[key].contains(p.file)) i.pages[key] << p.file;
            }
        return i;
    }();
    return index;
}

// A page that is not in the list goes by its file name.
QString titleOf(const QString& file) {
    for (const HelpPage& p : HelpWindow::pages())
        if (p.file == file) return p.title;
    return file;
}

constexpr const char* kHelpTitle = "Telvane Help";

// The program's name once: the contents page is itself called "Telvane Help".
QString helpCaption(const QString& pageTitle) {
    const QString name = QString::fromLatin1(kHelpTitle);
    if (pageTitle.isEmpty() || pageTitle == name) return name;
    return name + QStringLiteral(" - ") + pageTitle;
}

}  // namespace

const QList<HelpPage>& HelpWindow::pages() {
    static const QList<HelpPage> all = loadPages();
    return all;
}

QString HelpWindow::pageOfContext(int context) {
    // 0 marks pages without a number; searching for it would return the first of those.
    if (context == 0) return {};
    for (const HelpPage& p : pages())
        if (p.context == context) return p.file;
    return {};
}

// The text may stand anywhere in a keyword: "ave" finds both "Save" and "Wave". Blank text matches
// all of them.
QStringList HelpWindow::keywordsMatching(const QString& text) {
    QStringList out;
    const QString t = text.trimmed().toCaseFolded();
    const KeywordIndex& index = keywordIndex();
    for (auto it = index.spelling.cbegin(); it != index.spelling.cend(); ++it)
        if (t.isEmpty() || it.key().contains(t)) out << it.value();
    return out;
}

QStringList HelpWindow::pagesOfKeyword(const QString& keyword) {
    // Folded the same way as the index keys, so a spelling taken from the list finds its entry. An
    // unknown keyword gives an empty list.
    return keywordIndex().pages.value(keyword.trimmed().toCaseFolded());
}

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QString::fromLatin1(kHelpTitle));
    ui::initResources();

    // The widgets are made without a parent; the layouts, tabs and splitter below hand them to the
    // window, which then owns them.
    auto* contentsButton = new QPushButton(QStringLiteral("&Contents"));
    auto* searchButton = new QPushButton(QStringLiteral("&Search"));
    auto* backButton = new QPushButton(QStringLiteral("&Back"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(contentsButton);
    buttons->addWidget(searchButton);
    buttons->addWidget(backButton);
    buttons->addStretch();

    contents_ = new QListWidget;
    contents_->setObjectName(QStringLiteral("helpContents"));
    for (const HelpPage& p : pages()) {
        auto* item = new QListWidgetItem(p.title, contents_);
        item->setData(kFileRole, p.file);
    }

    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("helpSearchEdit"));
    keywords_ = new QListWidget;
    keywords_->setObjectName(QStringLiteral("helpKeywords"));
    topics_ = new QListWidget;
    topics_->setObjectName(QStringLiteral("helpTopics"));
    auto* searchPane = new QWidget;
    auto* searchLayout = new QVBoxLayout(searchPane);
    searchLayout->addWidget(
        new QLabel(QStringLiteral("Type a word, or choose one from the list:")));
    searchLayout->addWidget(search_);
    searchLayout->addWidget(keywords_, 2);
    searchLayout->addWidget(new QLabel(QStringLiteral("Topics found:")));
    searchLayout->addWidget(topics_, 1);

    tabs_ = new QTabWidget;
    tabs_->addTab(contents_, QStringLiteral("Contents"));
    tabs_->addTab(searchPane, QStringLiteral("Search"));

    browser_ = new QTextBrowser;
    browser_->setObjectName(QStringLiteral("helpBrowser"));
    browser_->setOpenExternalLinks(false);
    browser_->setSearchPaths({QStringLiteral(":/help")});

    auto* split = new QSplitter;
    split->addWidget(tabs_);
    split->addWidget(browser_);
    split->setStretchFactor(1, 3);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(split);
    resize(820, 600);
    ui::boundToScreen(this);
    // A plain QWidget does not react to Escape by itself, as a QDialog would.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    connect(contentsButton, &QPushButton::clicked, this, &HelpWindow::openContents);
    connect(searchButton, &QPushButton::clicked, this, [this] { openSearch(search_->text()); });
    connect(backButton, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    // Activation covers the Enter key, itemClicked the single mouse click; the topics list below
    // is wired the same way.
    connect(contents_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { openPage(item->data(kFileRole).toString()); });
    connect(contents_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { openPage(item->data(kFileRole).toString()); });
    connect(search_, &QLineEdit::textChanged, this, &HelpWindow::fillKeywords);
    connect(keywords_, &QListWidget::currentRowChanged, this, [this] { fillTopics(); });
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        if (topics_->count() > 0) openPage(topics_->item(0)->data(kFileRole).toString());
    });
    connect(topics_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { openPage(item->data(kFileRole).toString()); });
    connect(topics_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { openPage(item->data(kFileRole).toString()); });
    // Fires for every change of page, also through a link or Back, so caption and contents row
    // need no care elsewhere. A page missing from the contents leaves the old row marked.
    connect(browser_, &QTextBrowser::sourceChanged, this, [this](const QUrl& url) {
        // Only the last part of the path counts: "qrc:/help/convert.html#rates" gives
        // "convert.html".
        const QString file = url.fileName();
        setWindowTitle(helpCaption(titleOf(file)));
        for (int i = 0; i < contents_->count(); ++i)
            if (contents_->item(i)->data(kFileRole).toString() == file) {
                QSignalBlocker block(contents_);
                contents_->setCurrentRow(i);
            }
    });
    // The search field starts empty and has sent no textChanged, so the full keyword list is
    // filled in by hand.
    fillKeywords({});
}

void HelpWindow::fillKeywords(const QString& text) {
    keywords_->clear();
    const QStringList found = keywordsMatching(text);
    keywords_->addItems(found);
    // The keyword that begins with the text comes first to hand.
    int row = found.isEmpty() ? -1 : 0;
    // Matches may lie inside a word: for "wav" the sorted list could be "microwave", "wave", and
    // row 1 is chosen. Empty text takes row 0, and no match at all leaves -1, no selection.
    for (int i = 0; i < found.size(); ++i)
        if (found[i].startsWith(text.trimmed(), Qt::CaseInsensitive)) {
            row = i;
            break;
        }
    keywords_->setCurrentRow(row);
    // Called directly too, since currentRowChanged stays silent when the row number does not
    // change.
    fillTopics();
}

void HelpWindow::fillTopics() {
    topics_->clear();
    QListWidgetItem* current = keywords_->currentItem();
    if (current == nullptr) return;
    for (const QString& file : pagesOfKeyword(current->text())) {
        auto* item = new QListWidgetItem(titleOf(file), topics_);
        item->setData(kFileRole, file);
    }
}

void HelpWindow::openContents() {
    tabs_->setCurrentIndex(0);
    openPage(pages().isEmpty() ? QStringLiteral("index.html") : pages().first().file);
}

void HelpWindow::openSearch(const QString& keyword) {
    tabs_->setCurrentIndex(1);
    search_->setText(keyword);
    // setText sends no textChanged when the text is the same, as when the Search button passes the
    // field's own text, so the lists are filled explicitly.
    fillKeywords(keyword);
    search_->setFocus();
}

bool HelpWindow::openContext(int context) {
    const QString file = pageOfContext(context);
    if (file.isEmpty()) {
        openContents();
        return false;
    }
    tabs_->setCurrentIndex(0);
    // Still false when the page is listed but its file does not exist.
    return openPage(file);
}

bool HelpWindow::openPage(const QString& file) {
    // QFile wants the ":/help/" form of the resource path, the browser the "qrc:/help/" form. An
    // unknown file leaves the present page up.
    if (!QFile::exists(QStringLiteral(":/help/") + file)) return false;
    browser_->setSource(QUrl(QStringLiteral("qrc:/help/") + file));
    return true;
}

QString HelpWindow::currentPage() const { return browser_->source().fileName(); }

namespace help {
namespace {

// Becomes null when the window is deleted, whether by close() or by a parent; the next present()
// then makes a new one.
QPointer<HelpWindow> theWindow;

// Keeps the help window usable above a modal dialog, and keeps it when the dialog ends.
class ModalWatch : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The dialog hides before it is destroyed, and its destruction would delete the help
        // window as its child. The parent test ignores a dialog the window has already left for
        // another.
        if (event->type() == QEvent::Hide && theWindow && theWindow->parent() == watched) {
            // setParent hides the window, so its place and visibility are read first and restored
            // afterwards.
            const QRect where = theWindow->geometry();
            const bool shown = theWindow->isVisible();
            watched->removeEventFilter(this);
            theWindow->setParent(nullptr, Qt::Window);
            theWindow->setGeometry(where);
            if (shown) theWindow->show();
        }
        return false;
    }
};

HelpWindow* present() {
    if (!theWindow) {
        theWindow = new HelpWindow;
        ui::centreOnScreen(theWindow);
    }
    QWidget* modal = QApplication::activeModalWidget();
    // A modal dialog blocks input to windows that are not its children, so help becomes its child.
    // If it already is, nothing is reparented.
    if (modal != nullptr && modal != theWindow && theWindow->parentWidget() != modal) {
        static ModalWatch* watch = new ModalWatch(qApp);
        const bool shown = theWindow->isVisible();
        const QRect where = theWindow->geometry();
        theWindow->setParent(modal, Qt::Window);
        if (shown) theWindow->setGeometry(where);
        modal->installEventFilter(watch);
    }
    theWindow->show();
    theWindow->raise();
    theWindow->activateWindow();
    return theWindow;
}

}  // namespace

void showContents() { present()->openContents(); }
void showSearch() { present()->openSearch({}); }
void showContext(int context) { present()->openContext(context); }

// Deleting clears the guarded pointer, so calling this twice or before help was opened does
// nothing.
void close() {
    if (theWindow) delete theWindow.data();
}

// Null before help is first shown and after close().
HelpWindow* window() { return theWindow; }

}  // namespace help
}  // namespace telvane
