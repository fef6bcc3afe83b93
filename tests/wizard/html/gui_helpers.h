#pragma once

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <string>

class QTextEdit;
class QWidget;

// Sets an environment variable for the lifetime of the object, then puts back what was
// there before.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QString& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    QByteArray name;
    QByteArray previous;
    bool wasSet;
};

// A fresh folder that QDir::tempPath() names while the object lives.
class PrivateTempPath {
public:
    PrivateTempPath();

    bool IsValid() const { return folder.isValid(); }
    QString Path() const { return folder.path(); }
    QString FilePath(const QString& name) const { return folder.filePath(name); }
    QStringList Files() const;

    // From now on the temporary path names a folder that does not exist.
    void PointAtMissingFolder();

private:
    QTemporaryDir folder;
    std::optional<ScopedEnvironment> variable;
};

std::string TestExecutableName();

// Where, in the view's viewport, the middle of the first character after text's first
// character lies: a point on that text.
QPoint PointOfText(QTextEdit& view, const QString& text);

// Whether a context menu request on target pops up a menu; a menu that opens is closed
// again at once.
bool ContextMenuOpensOn(QWidget& target);

// Whether a right button press on target reaches watched, one of target's ancestors.
bool RightPressReaches(QWidget& target, QWidget& watched);
