/*
 * Keeps one QTimer per nesting depth. Before emitting timeout, tick starts the timer one level
 * deeper, which can fire from a nested event loop while the outer handler still runs. depth_
 * counts the handlers running. start and isActive act on level 0 and, when nested, on the
 * innermost level; stop acts on every level.
 */
#include "MessageTimer.h"

MessageTimer::MessageTimer(int intervalMs, Qt::TimerType type, QObject* parent)
    : QObject(parent), interval_(intervalMs), type_(type)
{
    // Level 0 always exists, so isActive can index levels_[0] without a check.
    level(0);
}

MessageTimer::~MessageTimer() = default;

QTimer* MessageTimer::level(std::size_t depth)
{
    while (levels_.size() <= depth) {
        auto timer = std::make_unique<QTimer>();
        timer->setInterval(interval_);
        timer->setTimerType(type_);
        const std::size_t at = levels_.size();
        // Each timer reports its own depth through the captured index.
        connect(timer.get(), &QTimer::timeout, this, [this, at] { tick(at); });
        levels_.push_back(std::move(timer));
    }
    return levels_[depth].get();
}

void MessageTimer::start()
{
    level(0)->start();
    if (depth_ > 0)
        level(depth_)->start();  // the levels below are inside their handlers
}

void MessageTimer::stop()
{
    for (const auto& timer : levels_)
        timer->stop();
}

bool MessageTimer::isActive() const
{
    return levels_[0]->isActive() || (depth_ > 0 && levels_[depth_]->isActive());
}

int MessageTimer::interval() const
{
    return interval_;
}

void MessageTimer::tick(std::size_t depth)
{
    const std::size_t outer = depth_;
    depth_ = depth + 1;
    level(depth_)->start();
    emit timeout();
    // Back at this level: its own timer fires again from here on.
    const bool running = level(depth_)->isActive();
    level(depth_)->stop();
    depth_ = outer;
    // If the handler left the deeper level stopped, the level that fired is stopped too, so a stop
    // made inside the handler still holds once it returns.
    if (!running)
        level(depth)->stop();
}
