#pragma once

// SIGTERM, SIGINT and SIGHUP (a logout, a Ctrl+C, a closed terminal) turned
// into a Qt signal on the event loop, so that the window closes as by its
// close button instead of the program ending at once.

#include <QObject>
#include <memory>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT

public:
    TerminationSignals();
    ~TerminationSignals() override;  // the default actions again

signals:
    void received(int signalNumber);

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

