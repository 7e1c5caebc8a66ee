#pragma once

// A timer that ticks like a window-message timer: its ticks are also
// delivered while its own handler runs a nested message loop (a modal box),
// entering the handler again. A plain QTimer holds its next tick back until
// the handler has returned.

#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

class MessageTimer : public QObject {
    Q_OBJECT

public:
    MessageTimer(int intervalMs, Qt::TimerType type, QObject* parent);
    ~MessageTimer() override;

    void start();
    void stop();
    bool isActive() const;
    int interval() const;

signals:
    void timeout();

private:
    QTimer* level(std::size_t depth);
    void tick(std::size_t depth);

    int interval_;
    Qt::TimerType type_;
    // levels_[0] is the timer itself; levels_[n] ticks while n of its
    // handlers are running, because the ones below it cannot fire then.
    std::vector<std::unique_ptr<QTimer>> levels_;
    std::size_t depth_ = 0;
};
