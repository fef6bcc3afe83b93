#pragma once

#include "wizard/clip_mend_page.h"

#include <QTimer>
#include <memory>

class CMiddleElidedLabel;
class CRepairWorker;
class QProgressBar;
namespace Ui {
class DoJobPage;
}

// The fifth page: repairs the batch on a worker thread and shows its progress. The run
// itself is the batch runner the command line uses; this page is its view.
class CClipMendDoJobPage : public CClipMendPage {
    Q_OBJECT

public:
    explicit CClipMendDoJobPage(QWidget* parent = nullptr);
    ~CClipMendDoJobPage() override;

    void OnSetActive() override;
    // Cancel, Escape or the close box while the page is shown: the run asks at its next
    // poll whether to stop. The wizard never closes from here.
    void OnCancelRequest();
    // The user never goes on from here: the run does, once it is over.
    bool isComplete() const override { return false; }
    bool validatePage() override { return runOver; }

    bool HasRunStarted() const noexcept { return worker != nullptr; }
    // Once runFinished has come: whether the user confirmed a cancellation.
    bool RunWasCancelled() const noexcept;

signals:
    // The run is over and its log complete: time for the finish page.
    void runFinished();

private:
    void OnFileStarted(const QString& sourcePath);
    void OnFirstPositionsSet();
    void OnQuestionAsked(const QString& question);
    void OnRunFinished();
    void ShowPositions();

    std::unique_ptr<Ui::DoJobPage> ui;
    QProgressBar* overallProgress = nullptr;
    QProgressBar* fileProgress = nullptr;
    CMiddleElidedLabel* currentFileLabel = nullptr;
    std::unique_ptr<CRepairWorker> worker;
    QTimer positionTimer;
    bool runOver = false;
};
