#include "Platform/Threads/CPlatformThread.h"

#include <gtest/gtest.h>

using tul::CPlatformThread;

namespace {

void* recordIdentity(void* slot)
{
    *static_cast<CPlatformThread::Handle*>(slot) = CPlatformThread::current();
    return nullptr;
}

} // namespace

TEST(CPlatformThread, HandleIsTheThreadsIdentity)
{
    CPlatformThread::Handle seen = 0;
    CPlatformThread::Handle handle = 0;
    ASSERT_EQ(CPlatformThread::create(recordIdentity, &seen, handle), 0);
    ASSERT_EQ(CPlatformThread::join(handle), 0);
    EXPECT_EQ(seen, handle);
    EXPECT_NE(handle, CPlatformThread::current());
}
