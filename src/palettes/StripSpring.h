#pragma once

// A damped spring of unit mass that carries a value to its target; stepped in small fixed
// steps so that it behaves the same at any frame rate.
class StripSpring {
public:
    StripSpring(double stiffness, double damping, double value = 0) : m_stiffness(stiffness), m_damping(damping), m_value(value), m_target(value) {}
    // The spring of a response (seconds per swing) and a damping fraction.
    static StripSpring withResponse(double response, double dampingFraction, double value = 0);

    double value() const { return m_value; }
    double target() const { return m_target; }
    void setTarget(double target) { m_target = target; }
    // Jumps to the value, at rest.
    void reset(double value);
    void step(double seconds);
    bool isSettled() const;

private:
    double m_stiffness;
    double m_damping;
    double m_value;
    double m_target;
    double m_velocity = 0;
};
