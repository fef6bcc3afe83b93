/*
 * Lets the wizard's GUI tests steer the process environment and send mouse events to widgets.
 * PrivateTempPath holds a ScopedEnvironment on TMPDIR, which makes QDir::tempPath() name its own
 * folder. The event helpers deliver straight to a widget and report the outcome through a timer or
 * an event filter.
 */
#include "tests/wizard/html/gui_helpers.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

// The old value is read before the new one is written. wasSet is kept apart because qgetenv()
// returns an empty array both for an unset variable and for an empty one.
ScopedEnvironment::ScopedEnvironment(const char* variable, const QString& value)
    : name(variable), previous(qgetenv(variable)), wasSet(qEnvironmentVariableIsSet(variable)) {
    qputenv(variable, value.toLocal8Bit());
}

ScopedEnvironment::~ScopedEnvironment() {
    if (wasSet)
        qputenv(name.constData(), previous);
    else
        qunsetenv(name.constData());
}

PrivateTempPath::PrivateTempPath() {
    if (folder.isValid())
        variable.emplace("TMPDIR", folder.path());
}

QStringList PrivateTempPath::Files() const {
    return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// emplace() destroys the held ScopedEnvironment first, which puts the original TMPDIR back, and
// only then saves and replaces it. The value restored at the end is thus the original, not the
// private folder.
void PrivateTempPath::PointAtMissingFolder() {
    variable.emplace("TMPDIR", folder.filePath(QStringLiteral("missing/folder")));
}

std::string TestExecutableName() {
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
}

// The text has to occur in the document.
QPoint PointOfText(QTextEdit& view, const QString& text) {
    const QTextCursor found = view.document()->find(text);
    QTextCursor inside(view.document());
    inside.setPosition(found.selectionStart() + 1);
    return view.cursorRect(inside).center();
}

bool ContextMenuOpensOn(QWidget& target) {
    bool opened = false;
    // A menu runs its own event loop; this closes it from inside that loop.
    QTimer::singleShot(0, &target, [&opened] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            opened = true;
            popup->close();
        }
    });
    const QPoint where(5, 5);
    QContextMenuEvent request(QContextMenuEvent::Mouse, where, target.mapToGlobal(where));
    QCoreApplication::sendEvent(&target, &request);
    // When no menu opened, the timer is still waiting; it has to fire here, while the local
    // variable it refers to exists.
    QCoreApplication::processEvents();
    return opened;
}

namespace {

// Only records the press; the event goes on to the watched widget as usual.
class PressWatcher : public QObject {
public:
    bool seen = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress)
            seen = true;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

bool RightPressReaches(QWidget& target, QWidget& watched) {
    PressWatcher watcher;
    watched.installEventFilter(&watcher);
    const QPointF where(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, where, target.mapToGlobal(where), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    // sendEvent() returns after delivery, including the passing on to parents, so seen is final
    // once it is back.
    QCoreApplication::sendEvent(&target, &press);
    watched.removeEventFilter(&watcher);
    return watcher.seen;
}
