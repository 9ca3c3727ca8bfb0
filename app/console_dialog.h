#pragma once

// Automatic mode without a window: the controller's view on a console. It
// shows nothing itself (automatic mode's report speaks on standard output
// and standard error) and runs the controller's events on the calling
// thread: the engine's answers, the stop requests and the close the
// controller posts, with OnKickIdle once when the events the opening
// posted have run, as the dialog's zero-time timer does.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "upgrade_dialog_controller.h"

class ConsoleDialog final : private DialogView {
   public:
    explicit ConsoleDialog(UpgradeDialogController &controller);
    ~ConsoleDialog() override;
    ConsoleDialog(const ConsoleDialog &) = delete;
    ConsoleDialog &operator=(const ConsoleDialog &) = delete;

    // Runs the dialog until the controller agrees to close it; the engine's
    // thread has finished when this returns.
    void Run();
    // From any thread: a stop request (a signal, Ctrl+C), handled as the
    // dialog's OnStopSignal.
    void PostStop();

   private:
    using Event = std::function<void()>;
    void Post(Event event);
    // The next event; empty when none is waiting and wait is false.
    Event Take(bool wait);

    // DialogView: a console has no controls, so most of it shows nothing.
    void ApplyState(DialogState) override {}
    int SelectedPortIndex() const override { return selectedPortIndex_; }
    void SelectPortIndex(int index) override { selectedPortIndex_ = index; }
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    void SetProgressText(const std::string &) override {}
    void ShowProgressText(bool) override {}
    void MarkProgressFailed(bool) override {}
    void SetVersionText(const std::string &) override {}
    void SetDeviceText(const std::string &) override {}
    void SetUpgradeIsDefault(bool) override {}
    void SetTitleProgress(int) override {}
    void ShowMessage(const std::string &text) override;
    void ShowInformation(const std::string &text) override;
    // Nobody is there to answer: No, and the run goes on.
    bool AskYesNo(const std::string &) override { return false; }
    void PostClose() override;

    UpgradeDialogController &controller_;
    int selectedPortIndex_ = -1;
    bool closed_ = false;  // the dialog's thread only
    std::mutex mutex_;     // guards events_ and finished_
    std::condition_variable wake_;
    std::deque<Event> events_;
    bool finished_ = false;  // the loop has ended: later events are dropped
    std::unique_ptr<EngineWorker> worker_;
};
