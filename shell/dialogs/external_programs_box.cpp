#include "shell/dialogs/external_programs_box.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QValidator>

#include "shell/dialogs/path_text.h"
#include "ui_ExtProgramsBox.h"

namespace telvane {
namespace {

// The settings file keeps a menu name in 31 bytes; a longer one would come back cut in the
// middle of a character. Whole characters are kept while they fit.
QString cutToNameBytes(const QString& text) {
    int bytes = 0;
    int end = 0;
    while (end < text.size()) {
        const int width = text.at(end).isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
        const int more = QStringView(text).mid(end, width).toUtf8().size();
        if (bytes + more > kProgramNameBytes) break;
        bytes += more;
        end += width;
    }
    return text.left(end);
}

// Cuts what is typed or pasted into a menu name field, as the field's length cuts plain letters.
class NameLength : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override {
        const QString cut = cutToNameBytes(input);
        if (cut.size() != input.size()) {
            input = cut;
            pos = qMin(pos, static_cast<int>(input.size()));
        }
        return Acceptable;
    }
};

// Programs here carry no extension of their own: the chooser lists the files one may run, and
// the folders to get to them.
class RunnableOnly : public QSortFilterProxyModel {
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

  protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (files == nullptr) return true;
        const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
        return info.isDir() || info.isExecutable();
    }
};

// A path of blanks names no program, and "[None]" is what the settings file says for none: the
// slot is taken as emptied.
bool namesNoProgram(const QString& path) {
    return path.trimmed().isEmpty() || path == QLatin1String("[None]");
}

}  // namespace

QString programNameOf(const QString& path) {
    const QString base = QFileInfo(QDir::fromNativeSeparators(path)).completeBaseName();
    if (base.isEmpty()) return {};
    return cutToNameBytes(base.left(1) + base.mid(1).toLower());
}

ExtProgramsBox::ExtProgramsBox(QWidget* owner, Settings& settings)
    : SettingsBox(owner, settings, "ExtProgramsBox", 1094), ui_(new Ui::ExtProgramsBox) {
    ui_->setupUi(this);
    for (int slot = 0; slot < 4; ++slot) {
        const ProgramSlotIds& ids = kProgramSlotIds[slot];
        edit(ids.name)->setValidator(new NameLength(edit(ids.name)));
        const ExternalProgram& p = settings.programs[static_cast<size_t>(slot)];
        if (p.configured()) {
            edit(ids.name)->setText(cutToNameBytes(QString::fromStdString(p.name)));
            ui::showPath(edit(ids.path), p.fileName);
            button(ids.comLine)->setChecked(p.comLine);
        }
        connect(button(ids.browse), &QPushButton::clicked, this, [this, slot] { browse(slot); });
    }
    connectButtons();
    adjustSize();
    setFixedSize(qMax(width(), 460), height());
}

ExtProgramsBox::~ExtProgramsBox() = default;

void ExtProgramsBox::browse(int slot) {
    const ProgramSlotIds& ids = kProgramSlotIds[slot];
    QFileDialog dialog(this, QString(), QDir::currentPath());
    dialog.setObjectName(QStringLiteral("ProgramChooser"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(QStringLiteral("Program files (*)"));
    dialog.setProxyModel(new RunnableOnly(&dialog));
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return;
    const QString path = QDir::toNativeSeparators(QDir::cleanPath(chosen.first()));
    edit(ids.path)->setText(path);
    if (edit(ids.name)->text().isEmpty()) edit(ids.name)->setText(programNameOf(path));
}

void ExtProgramsBox::apply(Settings& s) {
    for (int slot = 0; slot < 4; ++slot) {
        const ProgramSlotIds& ids = kProgramSlotIds[slot];
        ExternalProgram& p = s.programs[static_cast<size_t>(slot)];
        const QString path = edit(ids.path)->text();
        if (namesNoProgram(path)) {
            p = ExternalProgram{};
            continue;
        }
        p.fileName = ui::pathIn(edit(ids.path));
        p.name = cutToNameBytes(edit(ids.name)->text()).toStdString();
        p.comLine = button(ids.comLine)->isChecked();
    }
}

int runExternalProgramsBox(ShellContext& shell) {
    ExtProgramsBox box(shell.mainWindow(), shell.settings());
    return box.exec() == QDialog::Accepted ? 1 : 0;
}

}  // namespace telvane
