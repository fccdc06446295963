#pragma once

#include "platform/SavePanel.h"

#include <vector>

// A save panel that answers with a set path (nothing: cancelled) and keeps every request.
class ScriptedSavePanel final : public SavePanel {
public:
    std::optional<QString> run(Request const& request) override
    {
        requests.push_back(request);
        return answer;
    }

    std::optional<QString> answer;
    std::vector<Request> requests;
};
