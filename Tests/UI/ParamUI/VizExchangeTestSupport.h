#pragma once

// Shared by the visualization exchange's tests: a listener that logs what
// reaches it.

#include "ParamUITestSupport.h"

#include "Audio/Link/CAudioVizData.h"
#include "UI/ParamUI/CVizExchange.h"
#include "UI/ParamUI/CVizListener.h"

#include <utility>

namespace tul::test {

// Logs "clear" and "<name> i<index> t<time>" of each call.
class CTestVizListener : public CVizListener {
public:
    void onVizClear() override { calls.push_back("clear"); }
    void onVizUpdate(const CString& name, CAudioVizData* data) override
    {
        calls.push_back(toStdString(name) + " i" + std::to_string(data->index) + " t" + num(data->displayTime));
    }
    Lines take() { return std::exchange(calls, Lines{}); }
    Lines calls;
};

} // namespace tul::test
