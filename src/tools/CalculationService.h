#pragma once

#include "tools/ClipText.h"

#include <QString>

#include <optional>

class ClipboardItem;
class Scheduler;

// Stores a clip's arithmetic expression together with its value.
class CalculationService {
public:
    explicit CalculationService(Scheduler& scheduler)
        : m_scheduler(scheduler)
    {
    }

    // Nothing happens (and nothing is called) without a plain-text entry or a value.
    void calculate(ClipboardItem& clip, ClipText::Completion completion);

    // The text, " = " and the value with at most 12 significant digits (as C's "%.12g",
    // whatever the user's locale); nothing when the trimmed text has no value.
    static std::optional<QString> calculation(QString const& text);

private:
    Scheduler& m_scheduler;
};
