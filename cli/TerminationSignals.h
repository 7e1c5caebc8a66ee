#pragma once

// SIGTERM, SIGINT and SIGHUP turned into a Qt signal on the event loop, so
// that the program ends through its own clean-up instead of at once.

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace cli {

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

}  // namespace cli
