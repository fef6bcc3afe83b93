// Walks the wizard from the first page to the last over real recordings, as a user
// would, and saves a picture of every page:
//   render_wizard_pages OUTPUT_FOLDER DESTINATION_FOLDER RECORDING.avi...
// The run page is taken while a file is half repaired: the tool presses Cancel once the
// file's bar has moved, takes the picture while the question is open, and goes on.
#include "text/process_catalog.h"
#include "wizard/control_texts.h"
#include "wizard/main_sheet.h"
#include "wizard/user_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QThread>
#include <cstdio>
#include <stdexcept>

namespace {

// The ids by which ControlOn finds controls on the current page. One that no longer fits ends the
// tool with an error that gives the number.
constexpr std::uint32_t AddButton = 1013;
constexpr std::uint32_t DestinationEdit = 1010;
constexpr std::uint32_t AskBeforeOverwriteCheck = 1094;
constexpr std::uint32_t FileProgressBar = 1007;
constexpr std::uint32_t DetailsButton = 1018;
// A quarter of the way through a file: far enough to show, early enough to catch.
constexpr int CancelAtFilePosition = 2500;

class CPictureTaker {
public:
    CPictureTaker(CClipMendMainSheet& pictured, QDir into)
        : sheet(pictured), folder(std::move(into)) {}

    // Pending events are handled first, so that the picture shows the page after its latest
    // changes. A failed save throws, which ends the whole walk.
    void Take(const QString& name) {
        QCoreApplication::processEvents();
        const QString path = folder.filePath(name);
        if (!sheet.grab().save(path))
            throw std::runtime_error("cannot write " + path.toStdString());
        std::printf("%s\n", qPrintable(path));
    }

private:
    CClipMendMainSheet& sheet;
    QDir folder;
};

// The user: chooses the recordings, and when asked whether to cancel, has the run page
// pictured and lets the run go on.
class CScriptedUser final : public IUserDialogs {
public:
    CScriptedUser(QStringList chosen, CPictureTaker& taker)
        : recordings(std::move(chosen)), pictures(taker) {
        // Registers a bare pointer, so this object must live as long as the wizard may ask
        // something; the destructor takes it back.
        SetUserDialogs(this);
    }
    ~CScriptedUser() override { SetUserDialogs(nullptr); }

    MessageAnswer ShowMessage(const MessageRequest& request) override {
        // The picture is taken before the answer is given, while the caller is still waiting
        // inside its question. Any yes-or-no question is treated this way, so a second one would
        // write over the same file.
        if (request.buttons == MessageButtons::YesNo) {
            pictures.Take(QStringLiteral("wizard-5-repair.png"));
            return MessageAnswer::No;
        }
        return MessageAnswer::Ok;
    }
    std::optional<QStringList> ChooseOpenFiles(QWidget*, const QString&, const QString&) override {
        return recordings;
    }
    std::optional<QUrl> ChooseDirectory(QWidget*, const QString&) override { return std::nullopt; }
    bool OpenUrl(const QUrl&) override { return false; }

private:
    QStringList recordings;
    CPictureTaker& pictures;
};

// Looks only at the page now shown, so it has to be called after the step that leads there. A
// missing control and one of another type both give null and the same error.
template <typename Control> Control& ControlOn(CClipMendMainSheet& sheet, std::uint32_t id) {
    auto* control = qobject_cast<Control*>(FindControl(*sheet.currentPage(), id));
    if (control == nullptr)
        throw std::runtime_error("control " + std::to_string(id) + " is missing");
    return *control;
}

void Next(CClipMendMainSheet& sheet) {
    QAbstractButton* next = sheet.button(QWizard::NextButton);
    // Clicking a disabled button does nothing, and the walk would go on to picture the wrong page;
    // so it stops here.
    if (!next->isEnabled())
        throw std::runtime_error("Next is not enabled");
    next->click();
    QCoreApplication::processEvents();
}

void WaitForPage(CClipMendMainSheet& sheet, int page) {
    // Two minutes for the whole run. Events are handled in rounds of at most about 50 ms, with a
    // short sleep between them so that waiting does not keep a processor busy.
    const QDeadlineTimer deadline(120'000);
    while (sheet.currentId() != page) {
        if (deadline.hasExpired())
            throw std::runtime_error("the run did not finish");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    QCoreApplication::processEvents();
}

void RenderPages(const QDir& output, const QString& destination, const QStringList& recordings) {
    // The order matters: locals are destroyed in reverse, so the scripted user signs off first,
    // while the picture taker and the sheet it refers to still exist.
    CClipMendMainSheet sheet;
    CPictureTaker pictures(sheet, output);
    CScriptedUser user(recordings, pictures);
    sheet.show();
    QCoreApplication::processEvents();
    pictures.Take(QStringLiteral("wizard-1-welcome.png"));

    Next(sheet);
    ControlOn<QAbstractButton>(sheet, AddButton).click();
    pictures.Take(QStringLiteral("wizard-2-files.png"));

    Next(sheet);
    ControlOn<QLineEdit>(sheet, DestinationEdit).setText(destination);
    ControlOn<QCheckBox>(sheet, AskBeforeOverwriteCheck).setChecked(true);
    pictures.Take(QStringLiteral("wizard-3-destination.png"));

    Next(sheet);
    pictures.Take(QStringLiteral("wizard-4-review.png"));

    Next(sheet);
    // The bar is looked up after Next, once the run page is current, and connected before
    // WaitForPage starts handling events again.
    auto& fileBar = ControlOn<QProgressBar>(sheet, FileProgressBar);
    bool cancelPressed = false;
    QObject::connect(&fileBar, &QProgressBar::valueChanged, &sheet, [&](int value) {
        if (!cancelPressed && value >= CancelAtFilePosition) {
            // Set before the click, because the click asks its question at once and taking the
            // picture handles events. The bar may move again meanwhile, and this handler would
            // then press Cancel a second time.
            cancelPressed = true;
            sheet.button(QWizard::CancelButton)->click();
        }
    });
    WaitForPage(sheet, CClipMendMainSheet::FinishPage);
    // Without the press there was no question and so no picture of the run page; a recording that
    // is repaired too quickly must not pass as success.
    if (!cancelPressed)
        throw std::runtime_error("the run ended before a file was half repaired");
    pictures.Take(QStringLiteral("wizard-6-finish.png"));

    ControlOn<QAbstractButton>(sheet, DetailsButton).click();
    pictures.Take(QStringLiteral("wizard-6-finish-details.png"));
}

} // namespace

int main(int argc, char** argv) {
    // The program's name, two folders and at least one recording make four.
    if (argc < 4) {
        std::fputs("usage: render_wizard_pages OUTPUT_FOLDER DESTINATION_FOLDER RECORDING.avi...\n",
                   stderr);
        return 2;
    }
    // Qt reads this when the application object is created, so it must be set before that.
    // Offscreen needs no display; a platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    TheMessageCatalog().Load();
    QStringList recordings;
    // Relative paths are resolved here against the current folder, so the wizard gets full paths,
    // as from a file dialog.
    for (int i = 3; i < argc; ++i)
        recordings.append(QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath());
    // The helpers above report failure by throwing, and here it becomes a message and exit code 1;
    // code 2 is kept for wrong arguments.
    try {
        RenderPages(QDir(QString::fromLocal8Bit(argv[1])),
                    QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath(), recordings);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "render_wizard_pages: %s\n", error.what());
        return 1;
    }
    return 0;
}
