// The layout solver: the evaluation of every word code, propagation with its
// threshold and depth limit, referrer bookkeeping across unregistration, the
// limits of the stack and of the blocks, and the area queues.

#include "UI/Layout/CExpressionSystem.h"

#include "../../Core/CObjectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tul::test {
namespace {

using Token = CExpressionSystem::Token;

constexpr float Before = 77.0f; // the target's value before each case

int countLines(const CLogCapture& log, const std::string& line)
{
    return int(std::count(log.lines.begin(), log.lines.end(), line));
}

// Variables a = 4, b = 2, d = 0.00005, e = 0.0002 and a target t = 77.
class ExpressionFixture : public ::testing::Test {
protected:
    ExpressionFixture()
    {
        for (const char* name : {"a", "b", "d", "e", "t"})
            index[name[0]] = system.registerVariable(this, value[name[0]]);
        system.assignPermanentValue(index['a'], 4.0);
        system.assignPermanentValue(index['b'], 2.0);
        system.assignPermanentValue(index['d'], 0.00005);
        system.assignPermanentValue(index['e'], 0.0002);
        system.assignPermanentValue(index['t'], Before);
    }

    // Words from a text: "c2.5" a constant, "va" a variable, "w65535" a raw
    // word, a plain number an operation code.
    CExpressionSystem::CExpression parse(const std::string& text)
    {
        CExpressionSystem::CExpression expression;
        std::istringstream words(text);
        for (std::string word; words >> word;) {
            if (word[0] == 'c')
                expression.addConstant(system.internConstant(std::stod(word.substr(1))));
            else if (word[0] == 'v')
                expression.addVariable(index[word[1]]);
            else if (word[0] == 'w')
                expression.addElement(std::stoi(word.substr(1)));
            else
                expression.addElement(std::stoi(word));
        }
        return expression;
    }

    CExpressionSystem system;
    // By variable name: the slot, and where its value is.
    std::map<char, int> index;
    std::map<char, const float*> value;
};

struct CCase {
    const char* words;
    std::optional<float> result; // none: the target keeps its value
};

TEST_F(ExpressionFixture, EveryCodeLeavesItsValueOrNone)
{
    const CCase cases[] = {
        {"c3", 3.0f},
        {"", 0.0f},                       // an empty expression gives 0
        {"va vb 1", 2.0f},                // 4 / 2
        {"va c0 1", INFINITY},            // no guard
        {"va vd va 2", 4.0f},             // |0.00005| ≤ 0.0001: the fallback
        {"va ve va 2", 20000.0f},         // 4 / 0.0002
        {"va 3", 2.0f},                   // half
        {"c-2.5 4", -3.0f},               // floor
        {"va vb 5", 4.0f},                // max
        {"vb va 5", 4.0f},
        {"c1 c5 c3 c3 6", 5.0f},          // max of 3
        {"c-7 c-9 c2 6", -7.0f},
        {"c1 c5 c3 c2.6 6", 5.0f},        // the count rounds to 3
        {"c5 c0 6", std::nullopt},        // count 0 becomes 0: two values left
        {"c0 6", 0.0f},
        {"c5 c3 6", std::nullopt},        // more values named than there are
        {"c5 c-1 6", std::nullopt},       // a negative count
        {"va vb 7", 2.0f},
        {"va vb 8", 8.0f},
        {"va vb 9", 6.0f},
        {"c2.5 10", 3.0f},                // halves away from zero
        {"c-2.5 10", -3.0f},
        {"c2.4 10", 2.0f},
        {"va 12", 4.0f},                  // codes of 12 and up are skipped
        {"va 13 w65535", 4.0f},
        {"12", std::nullopt},             // no value left
        {"c1 c2", std::nullopt},          // two values left
        {"9", std::nullopt},              // an operator without operands
        {"va 2", std::nullopt},
        {"w11 w4000", std::nullopt},      // a variable beyond the slots
        {"w0 w999", std::nullopt},        // a constant beyond the pool
        {"w11", std::nullopt},            // a variable word without its index
    };
    CLogCapture log;
    for (const CCase& c : cases) {
        system.assignPermanentValue(index['t'], Before);
        system.assignExpression(index['t'], parse(c.words));
        if (c.result) {
            EXPECT_FLOAT_EQ(*value['t'], *c.result) << c.words;
        } else {
            EXPECT_EQ(*value['t'], Before) << c.words;
        }
    }
    // The malformed ones said so.
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [](const std::string& l) { return l.starts_with("Malformed expression"); }),
              7);
}

TEST_F(ExpressionFixture, AnExpressionPastTheStackStoresNothingAndLogs)
{
    std::string words;
    for (int i = 0; i <= CExpressionSystem::StackSize; ++i)
        words += "c1 ";
    CLogCapture log;
    system.assignExpression(index['t'], parse(words));
    EXPECT_EQ(*value['t'], Before);
    EXPECT_EQ(log.lines.size(), 1u);
    // 256 values still fit: 255 ones and their count.
    std::string fitting;
    for (int i = 0; i < CExpressionSystem::StackSize - 1; ++i)
        fitting += "c1 ";
    system.assignExpression(index['t'], parse(fitting + "c255 6"));
    EXPECT_EQ(*value['t'], 1.0f);
}

TEST_F(ExpressionFixture, ChangesOfAtMostTheThresholdStopThePropagation)
{
    system.assignPermanentValue(index['a'], 0.0);
    system.assignExpression(index['t'], parse("va c1 9")); // t = a + 1
    system.releaseTaken(system.takeQueue(CExpressionSystem::UpdateQueue));
    system.assignPermanentValue(index['a'], 0.0001); // a change of 0.0001 stores nothing
    EXPECT_EQ(*value['a'], 0.0f);
    EXPECT_EQ(*value['t'], 1.0f);
    EXPECT_FALSE(system.hasQueued(CExpressionSystem::UpdateQueue));
    system.assignPermanentValue(index['a'], 0.0002);
    EXPECT_FLOAT_EQ(*value['t'], 1.0002f);
    EXPECT_TRUE(system.isQueued(CExpressionSystem::UpdateQueue, this));
}

TEST(CExpressionSystem, AChainStopsAtTheDepthLimitWithOneLogLine)
{
    CExpressionSystem system;
    constexpr int Length = 250;
    std::vector<int> chain(Length);
    std::vector<const float*> values(Length);
    for (int i = 0; i < Length; ++i) {
        chain[i] = system.registerVariable(nullptr, values[i]);
        if (i > 0) {
            CExpressionSystem::CExpression previous;
            previous.addVariable(chain[i - 1]);
            system.assignExpression(chain[i], previous);
        }
    }
    CLogCapture log;
    system.assignPermanentValue(chain[0], 5.0);
    // Depth 0 for the first, 200 for the 201st; the 202nd is refused.
    for (int i = 0; i < Length; ++i)
        EXPECT_EQ(*values[i], i <= CExpressionSystem::MaxDepth ? 5.0f : 0.0f) << i;
    EXPECT_EQ(countLines(log, "Too many recursions"), 1);
}

TEST(CExpressionSystem, ASelfReferenceRunsToTheDepthLimitOnce)
{
    CExpressionSystem system;
    const float* x;
    const int index = system.registerVariable(nullptr, x);
    CExpressionSystem::CExpression plusOne;
    plusOne.addVariable(index);
    plusOne.addConstant(system.internConstant(1.0));
    plusOne.addElement(Token::Add);
    CLogCapture log;
    system.assignExpression(index, plusOne);
    // Stored at depths 1 to 200.
    EXPECT_EQ(*x, 200.0f);
    EXPECT_EQ(countLines(log, "Too many recursions"), 1);
}

TEST_F(ExpressionFixture, AVariableNamedTwiceIsListedOnce)
{
    system.assignExpression(index['t'], parse("va va 9 vb 9"));
    EXPECT_EQ(system.getReferrerCount(index['a']), 1);
    EXPECT_EQ(system.getReferrerCount(index['b']), 1);
    system.assignPermanentValue(index['a'], 10.0);
    EXPECT_EQ(*value['t'], 22.0f);
    // A new expression detaches the old names.
    system.assignExpression(index['t'], parse("vb"));
    EXPECT_EQ(system.getReferrerCount(index['a']), 0);
}

TEST_F(ExpressionFixture, UnregisteringDetachesTheReferrersEverywhere)
{
    system.assignExpression(index['t'], parse("va vb 9"));
    const int freed = index['b'];
    system.unregisterVariable(freed);
    EXPECT_EQ(*value['t'], 0.0f);
    EXPECT_EQ(system.getExpressionCount(index['t']), 0);
    EXPECT_EQ(system.getReferrerCount(index['a']), 0);
    // The freed slot is handed out next.
    const float* reused;
    EXPECT_EQ(system.registerVariable(this, reused), freed);
    // A value given since survives later changes of a.
    system.assignPermanentValue(index['t'], 42.0);
    system.assignPermanentValue(index['a'], 9.0);
    EXPECT_EQ(*value['t'], 42.0f);
}

TEST(CExpressionSystem, ValuePointersStayValidAcrossBlocks)
{
    CExpressionSystem system;
    const float* first;
    const int firstIndex = system.registerVariable(nullptr, first);
    for (int i = 1; i < CExpressionSystem::SlotsPerBlock; ++i) {
        const float* ignored;
        system.registerVariable(nullptr, ignored);
    }
    const float* second;
    EXPECT_EQ(system.registerVariable(nullptr, second), CExpressionSystem::SlotsPerBlock);
    EXPECT_EQ(system.getSlotCapacity(), 2 * CExpressionSystem::SlotsPerBlock);
    system.assignPermanentValue(firstIndex, 3.0);
    CExpressionSystem::CExpression copy;
    copy.addVariable(firstIndex);
    system.assignExpression(CExpressionSystem::SlotsPerBlock, copy);
    EXPECT_EQ(*first, 3.0f);
    EXPECT_EQ(*second, 3.0f);
}

TEST(CExpressionSystem, ARegistrationPastTheLastBlockIsRefused)
{
    CExpressionSystem system;
    const float* value;
    for (int i = 0; i < CExpressionSystem::MaxBlocks * CExpressionSystem::SlotsPerBlock; ++i)
        ASSERT_EQ(system.registerVariable(nullptr, value), i);
    CLogCapture log;
    const int refused = system.registerVariable(nullptr, value);
    EXPECT_EQ(refused, CExpressionSystem::InvalidIndex);
    EXPECT_EQ(log.lines.size(), 1u);
    // Every operation on it does nothing.
    system.assignPermanentValue(refused, 5.0);
    system.unregisterVariable(refused);
    EXPECT_EQ(*value, 0.0f);
    EXPECT_EQ(system.getValue(refused), 0.0f);
}

TEST(CExpressionSystem, ConstantsWithinTheToleranceShareAnEntry)
{
    CExpressionSystem system;
    EXPECT_EQ(system.internConstant(10.0), 0);
    EXPECT_EQ(system.internConstant(10.00005), 0);
    EXPECT_EQ(system.internConstant(10.0002), 1);
    EXPECT_EQ(system.getConstantCount(), 2);
}

TEST(CExpressionSystem, QueuesHoldEachAreaOnceInInsertionOrder)
{
    CExpressionSystem system;
    int areas[40];
    for (int round = 0; round < 2; ++round)
        for (int& area : areas)
            system.updateObject(&area);
    system.removeFromQueues(&areas[3]);
    EXPECT_FALSE(system.isQueued(CExpressionSystem::UpdateQueue, &areas[3]));
    EXPECT_TRUE(system.isQueued(CExpressionSystem::UpdateQueue, &areas[39]));
    CExpressionSystem::CAreaQueue* queue = system.takeQueue(CExpressionSystem::UpdateQueue);
    ASSERT_NE(queue, nullptr);
    EXPECT_FALSE(system.hasQueued(CExpressionSystem::UpdateQueue));
    std::vector<void*> order;
    for (int i = 0; i < queue->getCount(); ++i)
        if ((*queue)[i])
            order.push_back((*queue)[i]);
    ASSERT_EQ(order.size(), 39u);
    for (int i = 0, k = 0; i < 40; ++i) {
        if (i != 3) {
            EXPECT_EQ(order[k++], &areas[i]);
        }
    }
    // An area removed while its queue is taken leaves that queue too.
    system.removeFromQueues(&areas[10]);
    EXPECT_EQ((*queue)[10], nullptr);
    system.releaseTaken(queue);
}

} // namespace
} // namespace tul::test
