#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class QWidget;

enum class MessageButtons { Ok, YesNo };
enum class MessageIcon { None, Warning, Question };
enum class MessageAnswer { Ok, Yes, No };

struct MessageRequest {
    QWidget* owner = nullptr;
    QString caption;
    QString text;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
};

// Everything the wizard shows outside its own window: message boxes, the file and folder
// choosers and the file browser. The program uses the Qt implementation; tests put their
// own in its place so that nothing waits for a person.
class IUserDialogs {
public:
    virtual ~IUserDialogs() = default;

    // Modal over the owner; returns the button pressed.
    virtual MessageAnswer ShowMessage(const MessageRequest& request) = 0;
    // Several existing files, as full paths; nothing when the user cancels.
    virtual std::optional<QStringList> ChooseOpenFiles(QWidget* owner, const QString& filter,
                                                       const QString& defaultSuffix) = 0;
    // One directory, starting in startDir when it is not empty; nothing when the user
    // cancels. The address need not be a local file.
    virtual std::optional<QUrl> ChooseDirectory(QWidget* owner, const QString& startDir) = 0;
    // Opens the address in the desktop's own program for it (a folder in the file browser).
    virtual bool OpenUrl(const QUrl& url) = 0;
};

// The dialogs in use: the Qt ones unless a test has put others in place.
IUserDialogs& UserDialogs();
// Null puts the Qt dialogs back.
void SetUserDialogs(IUserDialogs* dialogs) noexcept;

// A message box of the wizard: its caption is the product's display name.
MessageAnswer ShowWizardMessage(QWidget* owner, const QString& text, MessageButtons buttons,
                                MessageIcon icon);
