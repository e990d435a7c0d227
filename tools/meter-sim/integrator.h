#pragma once

#include "livesignal.h"

#include <QVector>

// The meter's energy and ampere-hour integration, switched by its integration
// setting: start, stop and clear act at a moment; the values follow the signals.
class Integrator
{
public:
    explicit Integrator(const LiveSignal* signal);

    void start(double now);
    void stop(double now);
    void clear(double now);
    bool isRunning() const { return m_running; }
    UnitIntegrals valuesAt(int unit, double now) const;

private:
    const LiveSignal* m_signal = nullptr;
    bool m_running = false;
    double m_start = 0;
    QVector<UnitIntegrals> m_accumulated;
};
