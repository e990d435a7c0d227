/*
 * Keeps per-unit totals for finished runs and adds the open run on demand from the signal's
 * closed-form integrals, so no periodic update is needed. The signal is held by pointer and must
 * outlive this object.
 */
#include "integrator.h"

Integrator::Integrator(const LiveSignal* signal)
    : m_signal(signal)
    , m_accumulated(LiveSignal::kUnits)
{
}

void Integrator::start(double now)
{
    if (m_running)
        return;
    m_running = true;
    m_start = now;
}

void Integrator::stop(double now)
{
    if (!m_running)
        return;
    // Must happen while m_running is still true, since valuesAt() adds the open interval only
    // then.
    for (int u = 0; u < m_accumulated.size(); ++u)
        m_accumulated[u] = valuesAt(u, now);
    m_running = false;
}

void Integrator::clear(double now)
{
    m_running = false;
    m_start = now;
    m_accumulated.fill(UnitIntegrals());
}

UnitIntegrals Integrator::valuesAt(int unit, double now) const
{
    UnitIntegrals v = m_accumulated.value(unit);
    if (m_running) {
        const UnitIntegrals d = m_signal->integralsBetween(unit, m_start, now);
        v.seconds += d.seconds;
        v.activeEnergy += d.activeEnergy;
        v.ampereHours += d.ampereHours;
    }
    return v;
}
