#pragma once

// The C library keeps the pages freed inside its heaps until it is asked to
// give them back. A page load or a spin's set-up frees megabytes of pictures
// and engine buffers at once; kept, they would hold the program at its
// highest point ever reached. So some time after such a step (between two of
// the spin's ticks, if it runs) the freed pages go back to the system: a few
// seconds after a spin's set-up, and after a load once the page has had time
// to be read, because the spin that usually follows a load reuses exactly the
// pages the load freed (given back, each would be faulted in again at the
// click: some 1000 of them, 11 ms).
//
// Until then some are kept on purpose, large blocks included: a picture taken
// right after a load (the spin's snapshot) reuses pages the program has
// already touched, where a fresh mapping would fault in every page again
// (some 11 us per 4 KiB page in a virtual machine, milliseconds per picture).

#include <QObject>
#include <QTimer>

class HeapTrim : public QObject {
    Q_OBJECT

public:
    // Past the step's aftermath: the engine goes on letting go of a finished
    // load's or a hidden page's memory for a few seconds.
    static constexpr int kDelayMs = 5000;
    // Longer than the readiness message and a glance at the page take.
    static constexpr int kReadingMs = 30000;

    explicit HeapTrim(QObject* parent);

    // Trims once, kDelayMs from now (after a spin's set-up). A later call of
    // either replaces the earlier one.
    void soon();
    // Trims once, kReadingMs from now (after a load).
    void afterReading();
    // A trim is still to come.
    bool pending() const { return delay_.isActive(); }

private:
    QTimer delay_;
};
