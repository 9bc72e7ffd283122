#include "Audio/Graph/CAudioEnv.h"

#include "Core/CErrorCodeInfo.h"

#include <chrono>

namespace tul {

namespace {

// The platform's absolute time counts from 1 January 2001, 978307200
// seconds after the system clock's epoch; whole seconds of it fit an int
// for decades.
constexpr long long AbsoluteTimeEpoch = 978307200;

} // namespace

std::atomic<int> CAudioEnv::rndinit{0};

CObject* CAudioEnv::create(const CObjectHandlers* handlers) { return createBound<CAudioEnv>(handlers); }

unsigned long CAudioEnv::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    vizFps = getDoubleAttribute(CString(VizFpsAttr), 0.0);
    return 0;
}

void CAudioEnv::setRandomSeed()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    rndinit.store(int(std::chrono::duration_cast<std::chrono::seconds>(now).count() - AbsoluteTimeEpoch));
}

} // namespace tul
