#pragma once

#include "batch/clip_mend_job.h"

#include <QList>
#include <QUrl>
#include <QWizard>

class CClipMendAddFilesPage;
class CClipMendDoJobPage;
class CClipMendFinishPage;
class CClipMendPage;
class CClipMendReviewPage;
class CClipMendSetDestPage;
class CClipMendWelcomePage;

// The wizard: six pages over one shared job, in the order of their ids.
class CClipMendMainSheet : public QWizard {
    Q_OBJECT

public:
    enum PageIndex {
        WelcomePage = 0,
        AddFilesPage = 1,
        SetDestPage = 2,
        ReviewPage = 3,
        DoJobPage = 4,
        FinishPage = 5,
    };

    explicit CClipMendMainSheet(QWidget* parent = nullptr);
    ~CClipMendMainSheet() override;

    // Before the wizard is shown: puts these addresses into the file list as a drop onto
    // it would, and opens the wizard on that list when they brought a recording.
    void StartWith(const QList<QUrl>& urls);

    // Cancel, Escape and the close box: the first four pages close at once, the run page
    // turns them into a cancellation request, the finish page closes as Finish does.
    void reject() override;

    CClipMendJob job;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void AddPage(int index, CClipMendPage* page);
    void GiveEveryPageTheRoomOfTheLargest();
    void OnCurrentIdChanged(int id);

    CClipMendWelcomePage* welcomePage = nullptr;
    CClipMendAddFilesPage* addFilesPage = nullptr;
    CClipMendSetDestPage* setDestPage = nullptr;
    CClipMendReviewPage* reviewPage = nullptr;
    CClipMendDoJobPage* doJobPage = nullptr;
    CClipMendFinishPage* finishPage = nullptr;
};
