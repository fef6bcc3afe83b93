/*
 * Gives the wizard tests their common ground: fake dialogs that answer from queues, recordings and
 * folders to work on, and a fixture that presses the wizard's buttons. A test queues its answers,
 * moves with GoToFilesWith, GoToReview and RunToFinish in that order, and then reads the buttons,
 * lists or recorded requests. Each press is followed by Settle, so that the results of a click are
 * in place before they are checked. The fixture clears the stored settings before it builds a
 * sheet, which is why SettingsOfTheirOwn has to redirect them before the first test.
 */
#include "tests/wizard/wizard_harness.h"

#include "platform/path_text.h"
#include "tests/support/recording_builder.h"
#include "wizard/extent_list_widget.h"
#include "wizard/overwrite_setting.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QListWidget>
#include <QSettings>
#include <QTest>
#include <QTimer>

namespace wizard_test {

// The request is recorded first and whileShown runs before the answer is picked, so the callback
// can see the request in messages and still queue an answer for it. A box with just an OK button
// takes nothing from the queue; other questions get Yes when the queue is empty.
MessageAnswer FakeUserDialogs::ShowMessage(const MessageRequest& request) {
    messages.push_back(request);
    if (whileShown)
        whileShown(request);
    if (request.buttons == MessageButtons::Ok)
        return MessageAnswer::Ok;
    if (answers.empty())
        return MessageAnswer::Yes;
    const MessageAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

// An empty queue stands for a user who cancels the dialog. The request is recorded in that case
// too, so tests can check what was asked.
std::optional<QStringList> FakeUserDialogs::ChooseOpenFiles(QWidget* owner, const QString& filter,
                                                            const QString& defaultSuffix) {
    fileRequests.push_back({owner, filter, defaultSuffix});
    if (fileChoices.empty())
        return std::nullopt;
    auto choice = fileChoices.front();
    fileChoices.pop_front();
    return choice;
}

std::optional<QUrl> FakeUserDialogs::ChooseDirectory(QWidget*, const QString& startDir) {
    directoryStarts.push_back(startDir);
    if (directoryChoices.empty())
        return std::nullopt;
    auto choice = directoryChoices.front();
    directoryChoices.pop_front();
    return choice;
}

// Unlike the choosers, opening a link succeeds when nothing is queued; a test that wants a failure
// has to queue false.
bool FakeUserDialogs::OpenUrl(const QUrl& url) {
    openedUrls.push_back(url);
    if (openResults.empty())
        return true;
    const bool opened = openResults.front();
    openResults.pop_front();
    return opened;
}

void PrintTo(const ButtonStates& s, std::ostream* out) {
    *out << "{back " << s.back << ", next " << s.next << ", finish " << s.finish << ", cancel "
         << s.cancel << " \"" << s.cancelText.toStdString() << "\"}";
}

QString Q(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}
std::wstring W(const std::filesystem::path& path) {
    return platform::WideFromPath(path);
}

// Handling one event can post others, such as a new layout after a page change, so several passes
// are made. It does not wait for timers or for work on other threads that has yet to report.
void Settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

test_support::Bytes CutOffRecording(std::size_t frames, std::uint32_t frameSize,
                                    std::size_t cutLength) {
    test_support::RecordingLayout layout;
    layout.indexChunkLength = 4096;
    layout.framesPerIndexChunk = 50;
    test_support::RecordingBuilder builder(layout);
    builder.AddFrames(frames, frameSize);
    // A cutLength of 0 means a cut in the middle of the last frame: with 10000 bytes built and a
    // frame size of 1000, the recording ends after 9500.
    return builder.CutAt(cutLength != 0 ? cutLength : builder.Data().size() - frameSize / 2);
}

// Builds a folder for drop tests with names in different letter cases, a file one level deeper,
// other file types, and a directory that is itself called "dir.avi". Two more files lie beside the
// returned folder, not inside it.
std::filesystem::path MakeDropTree(const std::filesystem::path& dir) {
    const auto folder = dir / "folder";
    std::filesystem::create_directories(folder / "nested");
    for (const char* name : {"a.avi", "B.AVI", "notes.txt", "nested/deep.avi"})
        test_support::WriteFileBytes(folder / name, test_support::Bytes(10, 'x'));
    std::filesystem::create_directory(folder / "dir.avi");
    test_support::WriteFileBytes(dir / "single.Avi", test_support::Bytes(10, 'x'));
    test_support::WriteFileBytes(dir / "other.mp4", test_support::Bytes(10, 'x'));
    return folder;
}

QStringList NamesFirst(const QStringList& paths) {
    QStringList shown;
    for (const QString& path : paths)
        shown.push_back(NameFirst(path));
    return shown;
}

// Works out independently what UpdateHorizontalExtent should set: texts 120 and 300 pixels wide
// give 308, and no texts give 0.
int ExpectedExtent(const QWidget& page, const QStringList& texts) {
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, page.fontMetrics().horizontalAdvance(text));
    return texts.isEmpty() ? 0 : widest + 8;
}

SettingsOfTheirOwn::SettingsOfTheirOwn() {
    // Without a temporary folder nothing is redirected. The caller has to ask IsValid() and stop,
    // because the fixture would otherwise clear the user's own settings.
    if (!home.isValid())
        return;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    // Affects only QSettings objects created afterwards, so this has to happen before the
    // application or a test opens its settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
}

QString Text(const wchar_t* key) {
    return CatalogText(key);
}

QString WithoutAccessKey(const QString& text) {
    QString shown = text;
    // A doubled '&' stands for a visible one, so it is set aside as \x01 while the single ones are
    // removed: "R&&D &Add" becomes "R&D Add". The text must not contain \x01 itself.
    shown.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    shown.remove(QLatin1Char('&'));
    shown.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return shown;
}

WizardTest::WizardTest() {
    // Every test starts as a first run: no overwrite choice kept yet.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("QuorvialHarvane"),
              QStringLiteral("OperatorDesk"))
        .clear();
    // Built after the settings are cleared, so that it cannot pick up a choice kept by an earlier
    // test.
    sheet = std::make_unique<CClipMendMainSheet>();
}

WizardTest::~WizardTest() {
    // Destroyed here and not with the other members, so that events left over from closing it are
    // handled while the fake dialogs still exist.
    sheet.reset();
    Settle();
}

void WizardTest::Show() {
    sheet->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    Settle();
}

// Clicking a disabled button does nothing in Qt, so a press that was not allowed shows up as an
// unchanged page; callers check currentId() for this.
void WizardTest::Press(QWizard::WizardButton which) {
    sheet->button(which)->click();
    Settle();
}

ButtonStates WizardTest::Buttons() const {
    const auto enabled = [this](QWizard::WizardButton which) {
        const QAbstractButton* button = sheet->button(which);
        // A button also counts as invisible while the wizard itself is hidden, so the sheet has to
        // be shown before the states mean anything.
        return button->isVisible() && button->isEnabled();
    };
    return {enabled(QWizard::BackButton), enabled(QWizard::NextButton),
            enabled(QWizard::FinishButton), enabled(QWizard::CancelButton),
            sheet->button(QWizard::CancelButton)->text()};
}

QStringList WizardTest::ListTexts(int pageIndex, std::uint32_t listId) const {
    QStringList texts;
    const auto* list = ControlOf<QListWidget>(pageIndex, listId);
    for (int row = 0; row < list->count(); ++row)
        texts.push_back(list->item(row)->text());
    return texts;
}

// Expects the sheet on its welcome page. With no files the dialog is not opened, and the test
// stands on the files page with an empty list.
void WizardTest::GoToFilesWith(const QStringList& files) {
    Show();
    Next();
    if (!files.isEmpty()) {
        dialogs.fileChoices.push_back(files);
        ControlOf<QAbstractButton>(1, 1013)->click();
        Settle();
    }
}

// Starts from the files page with at least one file listed, since Next is disabled for an empty
// list. A failed ASSERT leaves only this helper, so the calling test goes on from whatever page is
// showing.
void WizardTest::GoToReview(const std::filesystem::path& destination, bool askBeforeOverwrite) {
    Next();
    ASSERT_EQ(sheet->currentId(), 2);
    dialogs.directoryChoices.push_back(QUrl::fromLocalFile(Q(destination)));
    ControlOf<QAbstractButton>(2, 1008)->click();
    ControlOf<QCheckBox>(2, 1094)->setChecked(askBeforeOverwrite);
    Next();
    ASSERT_EQ(sheet->currentId(), 3);
}

void WizardTest::RunToFinish() {
    // An event loop of its own wakes at once for each request of the worker, as the
    // program's does; polling with pauses would hold the worker up at every bar change.
    QEventLoop loop;
    // Connected before Next starts the run, so that a quick run cannot reach page 5 unnoticed.
    // With the loop as its context, the connection ends when this function returns.
    QObject::connect(sheet.get(), &QWizard::currentIdChanged, &loop, [&loop](int id) {
        if (id == 5)
            loop.quit();
    });
    // Ends the wait for a run that hangs; the timer is tied to the loop and does nothing once the
    // loop is gone.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    Next();
    // The events handled inside Next() may already have brought the run to its end. The quit would
    // then have come before exec() and had no effect, and the loop would wait out the full minute.
    if (sheet->currentId() != 5)
        loop.exec();
    ASSERT_EQ(sheet->currentId(), 5) << "the run did not end within a minute";
    Settle();
}

} // namespace wizard_test
