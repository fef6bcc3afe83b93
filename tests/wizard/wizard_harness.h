#pragma once

#include "tests/support/temp_dir.h"
#include "wizard/control_texts.h"
#include "wizard/main_sheet.h"
#include "wizard/user_dialogs.h"

#include <QAbstractButton>
#include <QTemporaryDir>
#include <deque>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

// Failures show texts, not their UTF-16 code units.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace wizard_test {

// Keeps the user's settings away from the tests, whatever the environment says: while it
// lives, settings go to a temporary folder of their own. Made before the application.
class SettingsOfTheirOwn {
public:
    SettingsOfTheirOwn();
    bool IsValid() const { return home.isValid(); }

private:
    QTemporaryDir home;
};

// Stands in for every dialog outside the wizard: answers come from queues, and every
// request is kept for the test to look at.
class FakeUserDialogs final : public IUserDialogs {
public:
    FakeUserDialogs() { SetUserDialogs(this); }
    ~FakeUserDialogs() override { SetUserDialogs(nullptr); }

    MessageAnswer ShowMessage(const MessageRequest& request) override;
    std::optional<QStringList> ChooseOpenFiles(QWidget* owner, const QString& filter,
                                               const QString& defaultSuffix) override;
    std::optional<QUrl> ChooseDirectory(QWidget* owner, const QString& startDir) override;
    bool OpenUrl(const QUrl& url) override;

    std::vector<MessageRequest> messages;
    // Runs while a message box would be open, before it is answered.
    std::function<void(const MessageRequest&)> whileShown;
    // Answers to Yes/No questions, in turn; Yes once they have run out.
    std::deque<MessageAnswer> answers;
    std::deque<std::optional<QStringList>> fileChoices;
    std::deque<std::optional<QUrl>> directoryChoices;
    // Whether the desktop opened each address, in turn; opened once they have run out.
    std::deque<bool> openResults;

    struct FileRequest {
        QWidget* owner;
        QString filter;
        QString defaultSuffix;
    };
    std::vector<FileRequest> fileRequests;
    std::vector<QString> directoryStarts;
    std::vector<QUrl> openedUrls;
};

struct ButtonStates {
    bool back;
    bool next;
    bool finish;
    bool cancel;
    QString cancelText;

    bool operator==(const ButtonStates&) const = default;
};
void PrintTo(const ButtonStates& states, std::ostream* out);

QString Q(const std::filesystem::path& path);
std::wstring W(const std::filesystem::path& path);
// Lets queued work (the sheet's button updates, the worker's requests) run.
void Settle();

// A shown wizard over a fresh temporary folder, with the dialogs faked.
class WizardTest : public ::testing::Test {
protected:
    WizardTest();
    ~WizardTest() override;

    void Show();
    // Presses a wizard button as the user would; a disabled button does nothing.
    void Press(QWizard::WizardButton which);
    void Next() { Press(QWizard::NextButton); }
    void Back() { Press(QWizard::BackButton); }
    ButtonStates Buttons() const;

    template <typename Page> Page* PageAt(int index) const {
        return static_cast<Page*>(sheet->page(index));
    }
    template <typename Control> Control* ControlOf(int pageIndex, std::uint32_t id) const {
        QWidget* control = FindControl(*sheet->page(pageIndex), id);
        return qobject_cast<Control*>(control);
    }
    QStringList ListTexts(int pageIndex, std::uint32_t listId) const;

    // From the welcome page to the file page, adding these files with the Add button.
    void GoToFilesWith(const QStringList& files);
    // On to the review page with this destination (browsed) and overwrite question.
    void GoToReview(const std::filesystem::path& destination, bool askBeforeOverwrite);
    // Starts the run and waits until the finish page is shown.
    void RunToFinish();

    test_support::TempDir dir;
    FakeUserDialogs dialogs;
    std::unique_ptr<CClipMendMainSheet> sheet;
};

// A recording cut off while it was written, as the recorder lays it out: an index chunk
// after every 50 frames, the last frame cut short (or everything from cutLength on).
test_support::Bytes CutOffRecording(std::size_t frames, std::uint32_t frameSize = 100,
                                    std::size_t cutLength = 0);

// Files and folders to drop, in `dir`: "folder" (returned) with a.avi, B.AVI, notes.txt,
// a folder named dir.avi and a folder "nested" holding deep.avi; beside it single.Avi
// and other.mp4.
std::filesystem::path MakeDropTree(const std::filesystem::path& dir);

// What the rows of a list of these paths show: each file's name first.
QStringList NamesFirst(const QStringList& paths);

// What UpdateHorizontalExtent should give for these texts on that page.
int ExpectedExtent(const QWidget& page, const QStringList& texts);

// The text of a catalog key, as the wizard shows it.
QString Text(const wchar_t* key);
// A control's text as it reads, without the '&' that marks its access key.
QString WithoutAccessKey(const QString& text);

} // namespace wizard_test
