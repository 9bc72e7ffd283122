#include "Platform/Threads/CPlatformThread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using tul::CPlatformThread;
using tul::CPlatformThreadValue;

namespace {

void* recordIdentity(void* slot)
{
    *static_cast<CPlatformThread::Handle*>(slot) = CPlatformThread::current();
    return nullptr;
}

// The values that the end call of the test's key was handed.
std::vector<void*> endedValues;
void recordEnd(void* value) { endedValues.push_back(value); }

CPlatformThreadValue* testValue = nullptr;
int thisThreadsValue = 0;
void* setValue(void*)
{
    return reinterpret_cast<void*>(intptr_t(testValue->set(&thisThreadsValue)));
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

// A thread's value is handed to the end call as the thread ends, once; the
// value of a thread that lives on is not, nor a value set back to none.
TEST(CPlatformThreadValue, AThreadsValueIsEndedAsItEnds)
{
    endedValues.clear();
    CPlatformThreadValue value(recordEnd);
    ASSERT_TRUE(value.valid());
    testValue = &value;
    int mine = 0;
    ASSERT_EQ(value.set(&mine), 0);
    CPlatformThread::Handle handle = 0;
    ASSERT_EQ(CPlatformThread::create(setValue, nullptr, handle), 0);
    ASSERT_EQ(CPlatformThread::join(handle), 0);
    EXPECT_EQ(endedValues, std::vector<void*> {&thisThreadsValue});
    ASSERT_EQ(value.set(nullptr), 0);
}
