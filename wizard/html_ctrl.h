#pragma once

#include <QString>
#include <QTextBrowser>
#include <optional>
#include <string_view>

// The view that shows an HTML page of the program: the page is written to a temporary
// file, loaded from there and the file deleted; res:// addresses name the program's own
// embedded resources, and "app:" links are commands for the program, never navigations.
class CHtmlCtrl : public QTextBrowser {
    Q_OBJECT

public:
    explicit CHtmlCtrl(QWidget* parent = nullptr);
    ~CHtmlCtrl() override;

    // Puts the view in place of the parent's control with that id (the dynamic property
    // "controlId"): same place, same size, same id, same slot in the parent's layout. The
    // placeholder is destroyed. False when the parent has no such control.
    bool CreateFromPlaceholder(int controlId, QWidget* parent);

    // Writes text as UTF-8 to a new temporary file "zya….htm" and loads it. False, and the
    // view unchanged, when no such file could be written.
    bool ShowHtmlText(std::wstring_view text);

    // The temporary page file not yet loaded; empty when none is pending.
    const QString& PendingPagePath() const noexcept { return pendingPagePath; }

    // The bytes a res:// address stands for: res://<program>/<name> or
    // res://<program>/<type>/<name>, type HTML by default, names compared without regard
    // to letter case. <program> is this executable's file name or the name the program's
    // templates use for it (ClipMender.exe). nullopt for any other address.
    static std::optional<QByteArray> ReadResourceAddress(const QUrl& address);

    // In a layout the view asks for the room its placeholder asked for.
    QSize sizeHint() const override;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Handles the part of an "app:" address after its scheme; the wizard has no commands.
    virtual void OnAppCommand(const QString& command);

private:
    void OnDocumentComplete();
    void RepeatBackgroundsAcrossOnly();

    QString pendingPagePath;
    QSize placeholderSizeHint;
};
