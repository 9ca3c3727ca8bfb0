#include "console_dialog.h"

#include <cstdio>

ConsoleDialog::ConsoleDialog(UpgradeDialogController &controller) : controller_(controller)
{
    worker_ =
        std::make_unique<EngineWorker>([this](EngineAnswer answer) { Post(std::move(answer)); });
    controller_.AttachEngineThread(worker_.get());
    controller_.AttachView(this);
}

ConsoleDialog::~ConsoleDialog()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    worker_->Finish();
    controller_.AttachEngineThread(nullptr);
    controller_.AttachView(nullptr);
}

void ConsoleDialog::Post(Event event)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (finished_) {
            return;
        }
        events_.push_back(std::move(event));
    }
    wake_.notify_one();
}

ConsoleDialog::Event ConsoleDialog::Take(bool wait)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (wait) {
        wake_.wait(lock, [this] { return !events_.empty(); });
    } else if (events_.empty()) {
        return {};
    }
    Event event = std::move(events_.front());
    events_.pop_front();
    return event;
}

void ConsoleDialog::PostStop()
{
    Post([this] { controller_.OnStopSignal(); });
}

void ConsoleDialog::PostClose()
{
    // Like the dialog's close request: handled once the current handler has
    // returned, and only when the controller agrees.
    Post([this] { closed_ = closed_ || controller_.OnCancel(); });
}

void ConsoleDialog::ShowMessage(const std::string &text)
{
    std::fprintf(stderr, "dunmere: %s\n", text.c_str());
}

void ConsoleDialog::ShowInformation(const std::string &text)
{
    std::fprintf(stderr, "dunmere: %s\n", text.c_str());
}

void ConsoleDialog::Run()
{
    controller_.OnInitDialog();
    // Automatic mode starts once the events the opening posted have run, as
    // the dialog's zero-time timer starts it once its loop runs.
    while (!closed_) {
        Event event = Take(false);
        if (!event) break;
        event();
    }
    if (!closed_) controller_.OnKickIdle();
    while (!closed_) Take(true)();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        events_.clear();
    }
    // The engine's current call and the abandoning of a run end first.
    worker_->Finish();
}
