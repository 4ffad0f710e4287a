#pragma once
// Only one copy of the program per user and settings file: the first listens on a local socket,
// a later start hands it the files it was given, asks it to come to the front and ends.

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace telvane {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // key names the socket; serverName() is where it lives.
    explicit SingleInstance(const QString& key, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this is the first copy (it listens now).
    bool isFirst() const { return first_; }
    // From a later copy: ask the first to open files (absolute paths) and to come to the front.
    // True when it was told.
    bool askFirstToRaise(const QStringList& files = {});
    QString serverName() const { return name_; }

    // The key for a settings file: one per user and file.
    static QString keyFor(const QString& iniPath);
    // Where the socket of a key lives: $XDG_RUNTIME_DIR, else the temporary directory.
    static QString serverNameFor(const QString& key);

  signals:
    void raiseRequested();
    void openRequested(const QString& path);

  private:
    void accept();

    QString name_;
    QLocalServer* server_ = nullptr;
    bool first_ = false;
};

}  // namespace telvane
