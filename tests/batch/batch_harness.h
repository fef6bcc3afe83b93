#pragma once

#include "platform/path_text.h"
#include "tests/support/engine_harness.h"
#include "tests/support/recording_builder.h"
#include "tests/support/temp_dir.h"
#include "text/message_catalog.h"
#include "batch/job_rules.h"
#include "batch/repair_run.h"

#include <functional>
#include <string>
#include <vector>

namespace test_support {

using Lines = std::vector<std::wstring>;

// Answers the run's questions as told and records everything it shows.
class ScriptedView final : public IRepairRunView {
public:
    void SetOverallPosition(int position) override { overall.push_back(position); }
    void SetFilePosition(int position) override {
        file.push_back(position);
        if (onFilePosition)
            onFilePosition(position);
    }
    void SetCurrentFile(std::wstring_view path) override { currentFiles.emplace_back(path); }
    bool AskOverwrite(std::wstring_view question) override {
        overwriteQuestions.emplace_back(question);
        interrupted = interruptions > 0;
        if (!interrupted)
            return overwriteAnswer;
        --interruptions;
        if (onInterruption)
            onInterruption();
        return false;
    }
    bool OverwriteQuestionInterrupted() const override { return interrupted; }
    bool AskCancel(std::wstring_view question) override {
        cancelQuestions.emplace_back(question);
        return cancelAnswer;
    }
    void SourceSkipped(std::wstring_view source, std::wstring_view, SkipReason reason) override {
        skipped.emplace_back(std::wstring(source), reason);
    }
    void SourceDone() override {
        ++sourcesDone;
        if (onSourceDone)
            onSourceDone();
    }
    void RunFinished() override { ++finished; }

    std::vector<int> overall, file;
    Lines currentFiles, overwriteQuestions, cancelQuestions;
    bool overwriteAnswer = true;
    bool cancelAnswer = true;
    // How many overwrite questions end unanswered, as a Cancel that arrives while they are
    // open ends them; onInterruption is the Cancel.
    int interruptions = 0;
    bool interrupted = false;
    std::function<void()> onInterruption;
    int finished = 0;
    std::size_t sourcesDone = 0;
    std::vector<std::pair<std::wstring, SkipReason>> skipped;
    std::function<void(int)> onFilePosition;
    // Runs once the run has recorded what became of a source, before it deletes it.
    std::function<void()> onSourceDone;
};

// A batch in a temporary folder: sources under src/, outputs into out/.
class Batch {
public:
    Batch() {
        std::filesystem::create_directories(dir / "src");
        std::filesystem::create_directories(dir / "out");
        job.destinationDir = platform::WideFromPath(dir / "out");
        catalog.Load();
    }

    std::wstring Source(const std::string& name, const Bytes& content) {
        WriteFileBytes(dir / "src" / name, content);
        return platform::WideFromPath(dir / "src" / name);
    }
    std::wstring Output(const std::string& name) const {
        return platform::WideFromPath(dir / "out" / name);
    }

    void Run(const std::vector<std::wstring>& sources) {
        TakeFileSelection(job, sources, job.deleteSources);
        MeasureSourceSizes(job);
        run.RunRepairs();
    }

    // Where the sources chosen for deletion go.
    TrashOfItsOwn trash;
    TempDir dir;
    CClipMendJob job;
    ScriptedView view;
    CMessageCatalog catalog{L"en"};
    CRepairRun run{job, view, catalog};
};


} // namespace test_support
