#pragma once

// Whether this program may send synthetic input to other applications.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    virtual bool isProcessTrusted() = 0;
};
