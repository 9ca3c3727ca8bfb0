#include "kick_idle_pump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

const QEvent::Type KickIdlePump::kKickIdleEvent =
    static_cast<QEvent::Type>(QEvent::registerEventType());

namespace {

// Events that do not end an idle period: painting, and the pump's own.
bool WakesIdle(QEvent::Type type)
{
    switch (type) {
        case QEvent::Paint:
        case QEvent::UpdateRequest:
        case QEvent::UpdateLater:
            return false;
        default:
            return type != KickIdlePump::kKickIdleEvent;
    }
}

}  // namespace

KickIdlePump::KickIdlePump(Handler handler, QObject *parent)
    : QObject(parent), handler_(std::move(handler))
{
}

KickIdlePump::~KickIdlePump()
{
    Stop();
}

void KickIdlePump::Start(int loopLevel)
{
    loopLevel_ = loopLevel;
    idle_ = true;
    QCoreApplication::instance()->installEventFilter(this);
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &KickIdlePump::OnAboutToBlock, Qt::UniqueConnection);
    Post();
}

void KickIdlePump::Stop()
{
    loopLevel_ = -1;
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
    if (auto *dispatcher = QAbstractEventDispatcher::instance()) {
        disconnect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                   &KickIdlePump::OnAboutToBlock);
    }
}

void KickIdlePump::Post()
{
    if (posted_) {
        return;
    }
    posted_ = true;
    QCoreApplication::postEvent(this, new QEvent(kKickIdleEvent), Qt::LowEventPriority);
}

void KickIdlePump::OnAboutToBlock()
{
    if (idle_ && !inHandler_ && QThread::currentThread()->loopLevel() == loopLevel_) {
        Post();
    }
}

bool KickIdlePump::eventFilter(QObject *watched, QEvent *event)
{
    // Events the handler causes itself (or that a nested loop handles while
    // it runs) do not count as new work for the pump's loop.
    if (!inHandler_ && WakesIdle(event->type())) {
        idle_ = true;
    }
    return QObject::eventFilter(watched, event);
}

bool KickIdlePump::event(QEvent *event)
{
    if (event->type() != kKickIdleEvent) {
        return QObject::event(event);
    }
    posted_ = false;
    // A kick that arrives inside a nested loop waits for the next idle
    // moment of the pump's own loop.
    if (inHandler_ || QThread::currentThread()->loopLevel() != loopLevel_) {
        return true;
    }
    idle_ = false;
    inHandler_ = true;
    const int again = handler_();
    inHandler_ = false;
    if (again != 0) {
        idle_ = true;
        Post();
    }
    return true;
}
