/*
 * Carries a value to its target by integrating a damped spring in slices of at most 1/240 s, and
 * snaps onto the target once both the distance and the speed are negligible.
 */
#include "palettes/StripSpring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

StripSpring StripSpring::withResponse(double response, double dampingFraction, double value)
{
    double omega = 2 * std::numbers::pi / response;
    return StripSpring(omega * omega, 2 * dampingFraction * omega, value);
}

void StripSpring::reset(double value)
{
    m_value = value;
    m_target = value;
    m_velocity = 0;
}

void StripSpring::step(double seconds)
{
    constexpr double fixedStep = 1.0 / 240;
    // A long pause (a hidden window) ends at rest rather than replaying every step.
    if (seconds > 1) {
        reset(m_target);
        return;
    }
    for (double left = seconds; left > 0; left -= fixedStep) {
        double dt = std::min(fixedStep, left);
        double acceleration = -m_stiffness * (m_value - m_target) - m_damping * m_velocity;
        // The updated velocity moves the value; with the old one, a lightly damped swing could
        // gain energy.
        m_velocity += acceleration * dt;
        m_value += m_velocity * dt;
    }
    if (isSettled())
        reset(m_target);
}

bool StripSpring::isSettled() const
{
    // Tolerances grow with the target: at 400 it may be 0.4 off.
    double scale = std::max(1.0, std::abs(m_target));
    return std::abs(m_value - m_target) < 1e-3 * scale && std::abs(m_velocity) < 1e-2 * scale;
}
