#include "Core/CArray.h"
#include "Core/CPtrKeeper.h"
#include "Core/CString.h"
#include "StringTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tul::CArray;
using tul::CBuffer;
using tul::CInitArray;
using tul::CPtrKeeper;
using tul::CStructArray;

TEST(CArray, CapacityGrowsToTwiceItsSizePlusOne)
{
    // One operation per row, applied in order to one array; the capacity and
    // where the slots live are checked after each.
    struct Step {
        const char* operation;
        int argument;
        int count;
        int capacity;
        bool inlineStorage;
    };
    const Step steps[] = {
        {"new", 0, 0, 0, false},
        {"add", 1, 1, 1, true},
        {"add", 2, 3, 3, true},
        {"add", 4, 7, 7, true},   // 8 ints fit the 32 inline bytes
        {"add", 8, 15, 15, false}, // moves to the heap
        {"add", 1, 16, 31, false}, // reallocated
        {"setItemCount", 2, 2, 31, false},
        {"setItemCount", 0, 0, 31, false},
    };
    CArray<int> array;
    int next = 0;
    for (const Step& step : steps) {
        if (std::string(step.operation) == "add") {
            for (int i = 0; i < step.argument; ++i)
                array.add(next++);
        } else if (std::string(step.operation) == "setItemCount")
            array.setItemCount(step.argument);
        EXPECT_EQ(array.getCount(), step.count) << step.operation << " " << step.argument;
        EXPECT_EQ(array.getCapacity(), step.capacity) << step.operation << " " << step.argument;
        if (step.capacity > 0) {
            EXPECT_EQ(array.isStorageInline(), step.inlineStorage) << step.operation << " " << step.argument;
        }
    }

    // Values survive every move, in order.
    CArray<int> values;
    for (int i = 0; i < 16; ++i)
        values.add(i * 3);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(values[i], i * 3);

    // Four doubles fill the inline bytes: capacities 1 and 3 inline, 7 on the heap.
    CArray<double> doubles;
    std::vector<int> capacities;
    for (int i = 0; i < 4; ++i) {
        doubles.add(i + 0.5);
        capacities.push_back(doubles.getCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{1, 3, 3, 7}));

    // setItemCount grows the capacity in one step along the same sequence.
    CArray<int> counted;
    counted.setItemCount(8);
    EXPECT_EQ(counted.getCapacity(), 15);
    counted.setItemCount(2);
    EXPECT_EQ(counted.getCount(), 2);
    EXPECT_EQ(counted.getCapacity(), 15);
}

TEST(CBuffer, StorageMovesBetweenInlineAndHeap)
{
    struct Case {
        int from;
        int to;
        bool useSetCapacity;
        bool inlineAfter;
    };
    // 8 ints fit inline. realloc back below that returns to the inline
    // storage; setCapacity keeps the heap block while it is still needed.
    const Case cases[] = {
        {20, 3, false, true},
        {20, 10, true, false},
        {20, 8, true, true},
        {3, 20, false, false},
        {3, 5, true, true},
        {20, 30, false, false},
    };
    for (const Case& c : cases) {
        CBuffer<int> buffer;
        buffer.realloc(c.from);
        for (int i = 0; i < c.from; ++i)
            buffer[i] = 100 + i;
        const int* before = buffer.getData();
        if (c.useSetCapacity)
            buffer.setCapacity(c.to);
        else
            buffer.realloc(c.to);
        EXPECT_EQ(buffer.getSize(), c.to);
        EXPECT_EQ(buffer.isInline(), c.inlineAfter) << c.from << " -> " << c.to;
        if (c.useSetCapacity && !c.inlineAfter && c.to < c.from) {
            EXPECT_EQ(buffer.getData(), before);
        }
        for (int i = 0; i < std::min(c.from, c.to); ++i)
            EXPECT_EQ(buffer[i], 100 + i);
    }

    CBuffer<int> empty;
    empty.realloc(0);
    EXPECT_EQ(empty.getData(), nullptr);

    // Inline capacities follow from the byte count: at least one item.
    EXPECT_EQ((CBuffer<double, 128>::InlineCount), 16);
    EXPECT_EQ((CBuffer<unsigned short, 24, unsigned short>::InlineCount), 12);
    EXPECT_EQ((CBuffer<char[40], 32>::InlineCount), 1);
}

TEST(CBuffer, TakeOverMovesAHeapBlockAndCopiesInlineItems)
{
    // 8 ints fit inline: 3 are copied, 20 change owner with their block;
    // the target's own heap block is released either way.
    for (const int count : {3, 20}) {
        CBuffer<int> source;
        source.realloc(count);
        for (int i = 0; i < count; ++i)
            source[i] = 100 + i;
        const int* block = source.getData();
        CBuffer<int> target;
        target.realloc(30);
        target.takeOver(source);
        EXPECT_EQ(source.getSize(), 0) << count;
        ASSERT_EQ(target.getSize(), count);
        EXPECT_EQ(target.getData() == block, count > 8) << count;
        EXPECT_EQ(target.isInline(), count <= 8);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(target[i], 100 + i);
        source.realloc(2); // still usable
        source[1] = 7;
        EXPECT_EQ(source[1], 7);
    }
}

TEST(CArray, AddUniqueReturnsTheFirstEqualItem)
{
    CArray<int> array;
    array.add(5);
    array.add(7);
    array.add(5);
    int& found = array.addUnique(5);
    EXPECT_EQ(&found, &array[0]);
    EXPECT_EQ(array.getCount(), 3);
    array.addUnique(9);
    EXPECT_EQ(array.getCount(), 4);
    EXPECT_EQ(array[3], 9);
}

TEST(CArray, AddingAnItemOfTheArrayItselfSurvivesGrowth)
{
    // Some of these adds run at full capacity (1, 3, 7, 15, 31): the slots
    // move to new storage while the argument still refers to the old slot.
    // The text needs a pool block of its own, so that it moves bitwise.
    const tul::CString text(std::string(60, 't').c_str());
    CArray<int, 4> numbers;
    numbers.add(42);
    CInitArray<tul::CString> texts;
    texts.add() = text;
    CStructArray<tul::CString> owned;
    owned.add(text);
    for (int i = 1; i < 40; ++i) {
        numbers.add(numbers[0]);
        texts.add(texts[0]);
        owned.add(owned[i - 1]);
    }
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(numbers[i], 42) << i;
        EXPECT_EQ(texts[i], text) << i;
        EXPECT_EQ(owned[i], text) << i;
    }
}

namespace {

std::vector<int> destroyed;

struct Probe {
    int id = -1;
    Probe() = default;
    explicit Probe(int id) : id(id) {}
    Probe(const Probe&) = default;
    ~Probe() { destroyed.push_back(id); }
    bool operator==(const Probe&) const = default;
};

struct FailsOnThird {
    static inline int constructed = 0;
    FailsOnThird()
    {
        if (++constructed == 3)
            throw 42;
    }
};

} // namespace

TEST(CStructArray, ItemsKeepTheirAddressAndDieLastToFirst)
{
    destroyed.clear();
    {
        CStructArray<Probe> array;
        for (int i = 0; i < 3; ++i)
            array.add().id = i;
        std::vector<Probe*> addresses{&array[0], &array[1], &array[2]};
        array.setItemCount(20);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(&array[i], addresses[i]);
        array.setItemCount(3); // the 17 defaults die last to first
        destroyed.clear();
    }
    EXPECT_EQ(destroyed, (std::vector<int>{2, 1, 0}));
}

TEST(CStructArray, FailedConstructionLeavesTheArrayConsistent)
{
    FailsOnThird::constructed = 0;
    CStructArray<FailsOnThird> array;
    EXPECT_THROW(array.setItemCount(5), int);
    EXPECT_EQ(array.getCount(), 2);
}

TEST(CInitArray, ItemsAreConstructedAndDestroyedInPlace)
{
    destroyed.clear();
    {
        CInitArray<Probe> array;
        for (int i = 0; i < 10; ++i) // grows past the inline slots
            array.add().id = i;
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(array[i].id, i);
        destroyed.clear();
    }
    EXPECT_EQ(destroyed, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
}

TEST(CPtrKeeper, OwnsWhatItHoldsUntilReleased)
{
    destroyed.clear();
    {
        CPtrKeeper<Probe*> empty; // deletes nothing
        CPtrKeeper<Probe*> keeper(new Probe(1));
        keeper = new Probe(2);
        EXPECT_EQ(destroyed, (std::vector<int>{1}));
        Probe* taken = keeper.release();
        EXPECT_FALSE(keeper);
        EXPECT_EQ(taken->id, 2);
        delete taken;
        keeper = new Probe(3);
    }
    EXPECT_EQ(destroyed, (std::vector<int>{1, 2, 3}));
}
