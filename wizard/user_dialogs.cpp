/*
 * Puts the wizard's message boxes, choosers and desktop links behind one replaceable object.
 * Callers reach it through UserDialogs, or for a message box through ShowWizardMessage, which
 * fills in a request and passes it to whichever implementation is current. The pointer to that
 * implementation is a plain global without a lock, and it starts at the built-in Qt object.
 */
#include "wizard/user_dialogs.h"

#include "text/product_constants.h"
#include "text/qt_string.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

namespace {

class CQtUserDialogs final : public IUserDialogs {
public:
    MessageAnswer ShowMessage(const MessageRequest& request) override {
        QMessageBox box(IconOf(request.icon), request.caption, request.text, QMessageBox::NoButton,
                        request.owner);
        if (request.buttons == MessageButtons::YesNo) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
        } else {
            box.setStandardButtons(QMessageBox::Ok);
        }
        const int pressed = box.exec();
        // A box with only Ok has one answer however it was closed, so the result of exec counts
        // for YesNo alone.
        if (request.buttons == MessageButtons::Ok)
            return MessageAnswer::Ok;
        // Whatever is not Yes becomes No: closing the question with Escape declines it.
        return pressed == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    }

    std::optional<QStringList> ChooseOpenFiles(QWidget* owner, const QString& filter,
                                               const QString& defaultSuffix) override {
        QFileDialog dialog(owner);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setNameFilter(filter);
        dialog.setDefaultSuffix(defaultSuffix);
        // The desktop's own dialog, as for Browse: the one the user knows, with its
        // places and recent files. Where there is none, Qt's own matches the pattern
        // without regard to case, as recordings copied from other systems often end in
        // ".AVI"; some desktops' dialogs match it by letter case.
        dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.selectedFiles();
    }

    std::optional<QUrl> ChooseDirectory(QWidget* owner, const QString& startDir) override {
        QFileDialog dialog(owner);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        if (!startDir.isEmpty())
            dialog.setDirectory(startDir);
        // constFirst needs a list that is not empty, so an accepted dialog without a selection is
        // treated like a cancelled one.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
            return std::nullopt;
        return dialog.selectedUrls().constFirst();
    }

    bool OpenUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }

private:
    static QMessageBox::Icon IconOf(MessageIcon icon) {
        switch (icon) {
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::None:
            // Leaves the switch for the return below, which also catches a value outside the
            // enumeration.
            break;
        }
        return QMessageBox::NoIcon;
    }
};

CQtUserDialogs qtDialogs;
IUserDialogs* current = &qtDialogs;

} // namespace

IUserDialogs& UserDialogs() {
    return *current;
}

// Only the pointer is stored: the caller keeps ownership, and must put back null or another object
// before destroying this one.
void SetUserDialogs(IUserDialogs* dialogs) noexcept {
    current = dialogs != nullptr ? dialogs : &qtDialogs;
}

MessageAnswer ShowWizardMessage(QWidget* owner, const QString& text, MessageButtons buttons,
                                MessageIcon icon) {
    MessageRequest request;
    request.owner = owner;
    request.caption = ToQString(ProductDisplayName);
    request.text = text;
    request.buttons = buttons;
    request.icon = icon;
    return UserDialogs().ShowMessage(request);
}
