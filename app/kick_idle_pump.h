#pragma once

// Calls a dialog's idle handler the way a modal loop's idle notification
// does: only when the event queue is empty, one call at a time, again at once
// while the handler asks for it (result 1), and otherwise not before some
// other event has been handled. Only the loop the pump was started for
// counts: while a nested loop runs (a message box, the About box) the
// handler is not called.
//
// The queue is seen as empty when the event dispatcher is about to wait;
// the call itself arrives as a low-priority posted event, so every event
// queued by then, input included, is handled first.

#include <QEvent>
#include <QObject>
#include <functional>

class KickIdlePump : public QObject {
   public:
    using Handler = std::function<int()>;

    explicit KickIdlePump(Handler handler, QObject *parent = nullptr);
    ~KickIdlePump() override;

    // Starts calling the handler for the event loop about to run at the
    // given level of the current thread.
    void Start(int loopLevel);
    void Stop();

    static const QEvent::Type kKickIdleEvent;

   protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

   private:
    void OnAboutToBlock();
    void Post();

    Handler handler_;
    int loopLevel_ = -1;
    bool posted_ = false;
    bool inHandler_ = false;
    bool idle_ = false;  // an event arrived since the handler last said "enough"
};
