#pragma once

#include "Core/CArray.h"
#include "Core/CBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CPtrKeeper.h"

#include <cstdint>

namespace tul {

// The solver behind the layout of views. Every position, size, border,
// offset and ratio of the layout areas under one root area is a float
// variable of one system: a permanent value, or a postfix expression over
// constants and other variables. A change of more than ChangeThreshold
// re-evaluates at once, depth first, every variable whose expression refers
// to the changed one, and records the owners of the changed variables in
// the update queue, which the layout's deferred update works through.
//
// Invariants:
// - Slots live in blocks of SlotsPerBlock that never move or shrink while
//   the system lives, so the value pointer that registerVariable hands out
//   stays valid until the system is destroyed.
// - A variable's referrer list names every variable whose expression holds
//   a variable token for it, each once; an emptied or freed variable names
//   itself in no referrer list.
// - Evaluation uses one shared stack of StackSize floats; a result is stored
//   only after the stack is idle, so the propagation that follows never
//   overlaps two evaluations.
// - Each of the four area queues holds an area at most once, in insertion
//   order.
//
// Expressions come from the layout's own builders, but the evaluator
// checks every word anyway: an operator without its operands, an index
// beyond the pool or the slots, or a push past the stack stores nothing and
// logs. A registration past the last block is refused (logged) with
// InvalidIndex, on which every operation does nothing.
//
// Main (editor) thread only; nothing locks.
class CExpressionSystem : public CCheckedObject {
public:
    static constexpr int SlotsPerBlock = 512;
    static constexpr int MaxBlocks = 64;
    static constexpr int StackSize = 256;
    // Propagation deeper than this stops with "Too many recursions".
    static constexpr int MaxDepth = 200;
    // Changes of no more than this stop the propagation.
    static constexpr float ChangeThreshold = 0.0001f;
    // Constants within this distance share a pool entry.
    static constexpr double ConstantTolerance = 0.0001;
    static constexpr int InvalidIndex = -1;
    // Constant-pool indices are 16-bit words; past this the first entry
    // stands in (logged).
    static constexpr int MaxConstants = 0x10000;

    // Token codes of the postfix words.
    enum Token : uint16_t {
        Constant = 0,      // + pool index: pushes the constant
        Divide = 1,        // a, b: a / b
        GuardedDivide = 2, // a, b, c: a / b when |b| > 0.0001, else c
        Half = 3,          // a: a × 0.5
        Floor = 4,         // a: floor(a)
        Max = 5,           // a, b: a when a > b, else b
        MaxOfN = 6,        // n values, n: the largest (n = 0: replaces n by 0)
        Subtract = 7,      // a, b: a - b
        Multiply = 8,      // a, b: a × b
        Add = 9,           // a, b: a + b
        Round = 10,        // a: nearest integer, halves away from zero
        Variable = 11,     // + variable index: pushes its stored value
    };

    // An expression under construction: 16-bit words with room for 12
    // inside; when full the capacity grows to twice itself plus one. An
    // expression that would pass 65535 words is marked overflowed and
    // assigns as an empty one (logged).
    class CExpression {
    public:
        void addConstant(int poolIndex) { addPair(Constant, poolIndex); }
        void addVariable(int variableIndex) { addPair(Variable, variableIndex); }
        void addElement(int code) { addWord(uint16_t(code)); }
        // Appends all words of another expression.
        void append(const CExpression& other);
        void clear() { count = 0; overflowed = false; }

        int getCount() const { return count; }
        const uint16_t* getWords() const { return words.getData(); }
        bool isOverflowed() const { return overflowed; }

    private:
        void addPair(uint16_t code, int operand);
        void addWord(uint16_t word);
        bool reserve(int extra);

        uint16_t count = 0;
        bool overflowed = false;
        CBuffer<uint16_t, 24, uint16_t> words;
    };

    // An insertion-ordered set of opaque pointers (the layout areas), each
    // held once; membership is a hash lookup, never a walk of the list.
    // Removed entries leave a null in the list, which readers skip.
    class CAreaQueue : public CCheckedObject {
    public:
        // Appends p unless it is there; true when it was added.
        bool add(void* p);
        // Takes p out (its list entry becomes null); false when absent.
        bool remove(void* p);
        bool contains(const void* p) const { return findSlot(p) >= 0; }
        // Entries in insertion order, nulls included.
        int getCount() const { return items.getCount(); }
        void* operator[](int i) const { return items[i]; }
        int getLiveCount() const { return live; }

    private:
        struct Entry {
            const void* key;
            int32_t position;
        };
        int findSlot(const void* p) const;
        void rehash(int capacity);
        static uint32_t hashOf(const void* p, uint32_t mask);

        CArray<void*, 64> items;
        CBuffer<Entry, 16 * 16> table; // size 0 or a power of two
        int live = 0;
    };

    CExpressionSystem();
    CExpressionSystem(const CExpressionSystem&) = delete;
    CExpressionSystem& operator=(const CExpressionSystem&) = delete;
    ~CExpressionSystem();

    // Variables ---------------------------------------------------------

    // A new variable of the owner with value 0.0 and no expression; value
    // receives the address of its value. InvalidIndex (value pointing at a
    // constant 0.0) when all MaxBlocks blocks are taken.
    int registerVariable(void* owner, const float*& value);
    // Releases the variable. Every variable that referred to it is detached
    // from everything its expression named, then emptied with the value
    // 0.0, without evaluation; the freed slot is the next one handed out.
    void unregisterVariable(int index);
    // Replaces the expression with a copy of the given one and evaluates it.
    void assignExpression(int index, const CExpression& expression);
    // Drops the expression and sets the value (rounded to float), propagating.
    void assignPermanentValue(int index, double value);
    // Drops the expression, keeping the value; nothing is evaluated.
    void clearExpression(int index);
    // Stores a value and propagates it; depth counts the levels above.
    void setVariableValue(int index, float value, int depth);
    // Evaluates the expression and stores the result with depth + 1.
    void evaluateVariable(int index, int depth);
    // Adds the variable to (detach false) or removes it from (true) the
    // referrer list of every variable its expression names.
    void processVariableReferrers(int index, bool detach);

    float getValue(int index) const;
    // The expression's words; count 0 for a permanent value.
    int getExpressionCount(int index) const;
    const uint16_t* getExpressionWords(int index) const;
    int getReferrerCount(int index) const;
    void* getOwner(int index) const;
    int getSlotCapacity() const { return blockCount * SlotsPerBlock; }
    bool isValidIndex(int index) const { return index >= 0 && index < getSlotCapacity(); }

    // Constants ---------------------------------------------------------

    // The pool index of the first entry within ConstantTolerance of value
    // (or equal to it, for infinities and NaN), appending it when there is
    // none.
    int internConstant(double value);
    int getConstantCount() const { return constants.getCount(); }
    float getConstant(int i) const { return constants[i]; }

    // Area queues ---------------------------------------------------------

    enum QueueKind { RearrangeQueue, UpdateQueue, CompactQueue, RedrawQueue, QueueCount };
    void rearrangeObject(void* area) { enqueue(RearrangeQueue, area); }
    void updateObject(void* area) { enqueue(UpdateQueue, area); }
    void compactObject(void* area) { enqueue(CompactQueue, area); }
    void redrawObject(void* area) { enqueue(RedrawQueue, area); }
    void enqueue(QueueKind kind, void* area);
    bool isQueued(QueueKind kind, const void* area) const;
    bool hasQueued(QueueKind kind) const;
    // Takes the queue whole (null when empty); later requests go to a new
    // one. Hand it back with releaseTaken when done.
    CAreaQueue* takeQueue(QueueKind kind);
    void releaseTaken(CAreaQueue* queue);
    // Removes the area from all four queues and from every taken one.
    void removeFromQueues(void* area);

private:
    struct Slot {
        CBuffer<uint16_t, 24, uint16_t> tokens;
        CBuffer<uint16_t, 8, uint16_t> referrers; // capacity; referrerCount used
        void* owner = nullptr;
        uint16_t tokenCount = 0;
        uint16_t referrerCount = 0;
        uint16_t nextFree = 0;
        float value = 0.0f;
    };
    struct Block;

    // A block by a shift, the slot by a mask; the index must be valid.
    Slot& slot(int index) const;
    void addBlock();
    void emptyExpression(Slot& s);
    void addReferrer(Slot& target, uint16_t referrer);
    void removeReferrer(Slot& target, uint16_t referrer);
    // Runs the words; false (nothing to store) unless exactly one value is
    // left. An empty expression gives 0.
    bool evaluate(int index, float& result);

    CArray<float, 32> constants;
    uint16_t freeHead = 0xFFFF;
    static_assert((SlotsPerBlock & (SlotsPerBlock - 1)) == 0, "a block is found by a shift");
    Block* blocks[MaxBlocks] = {};
    int blockCount = 0;
    float stack[StackSize];
    CPtrKeeper<CAreaQueue*> queues[QueueCount];
    // Queues taken and not yet handed back, so that an area destroyed
    // meanwhile leaves them too.
    CArray<CAreaQueue*, 8 * 8> taken;
    float refusedValue = 0.0f;
    // The owner last put into the update queue: a propagation changes
    // several variables of one area in a row, which then costs no lookup.
    const void* lastUpdated = nullptr;
};

} // namespace tul
