#pragma once

// SIGTERM, SIGINT and SIGHUP (a logout, a Ctrl+C, a closed terminal), or
// those of them asked for, turned into a Qt signal on the event loop, so
// that the program ends as by its own close instead of at once.

#include <QObject>
#include <csignal>
#include <memory>
#include <vector>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(std::vector<int> watched = {SIGTERM, SIGINT, SIGHUP});
    ~TerminationSignals() override;  // the default actions again

signals:
    void received(int signalNumber);

private:
    std::vector<int> watched_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

