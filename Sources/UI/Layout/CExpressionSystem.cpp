#include "UI/Layout/CExpressionSystem.h"

#include "Core/CConsole.h"

#include <cmath>
#include <new>

namespace tul {

namespace {

constexpr uint16_t NoFreeSlot = 0xFFFF;
constexpr int MaxWords = 0xFFFF;
// The start of a max of n: the nearest float to -1e20.
constexpr float MaxOfNStart = -1e20f;
constexpr float GuardedDivisor = 0.0001f;

constexpr const char* TooManyRecursions = "Too many recursions";
constexpr const char* StackOverflow = "Expression of layout variable %d overflows the evaluation stack";
constexpr const char* MalformedExpression = "Malformed expression of layout variable %d";
constexpr const char* OverflowedExpression = "Expression of layout variable %d is too long";
constexpr const char* NoMoreVariables = "No more layout variables: all %d are in use";
constexpr const char* NoMoreConstants = "No more layout constants: all %d are in use, the first one stands in";

} // namespace

struct CExpressionSystem::Block : CCheckedObject {
    Slot slots[SlotsPerBlock];
};

inline CExpressionSystem::Slot& CExpressionSystem::slot(int index) const
{
    return blocks[unsigned(index) / SlotsPerBlock]->slots[unsigned(index) % SlotsPerBlock];
}

// CExpression ---------------------------------------------------------------

bool CExpressionSystem::CExpression::reserve(int extra)
{
    if (overflowed || count + extra > MaxWords) {
        overflowed = true;
        return false;
    }
    const int needed = count + extra;
    if (needed > words.getSize()) {
        int capacity = words.getSize();
        while (capacity < needed)
            capacity = capacity * 2 + 1;
        words.realloc(uint16_t(capacity > MaxWords ? MaxWords : capacity));
    }
    return true;
}

void CExpressionSystem::CExpression::addWord(uint16_t word)
{
    if (reserve(1))
        words[count++] = word;
}

void CExpressionSystem::CExpression::addPair(uint16_t code, int operand)
{
    if (reserve(2)) {
        words[count++] = code;
        words[count++] = uint16_t(operand);
    }
}

void CExpressionSystem::CExpression::append(const CExpression& other)
{
    if (other.overflowed)
        overflowed = true;
    if (other.count == 0 || !reserve(other.count))
        return;
    for (int i = 0; i < other.count; ++i)
        words[count + i] = other.words[i];
    count = uint16_t(count + other.count);
}

// CAreaQueue ----------------------------------------------------------------

uint32_t CExpressionSystem::CAreaQueue::hashOf(const void* p, uint32_t mask)
{
    const uint64_t bits = uint64_t(reinterpret_cast<uintptr_t>(p)) >> 4;
    return uint32_t((bits * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

int CExpressionSystem::CAreaQueue::findSlot(const void* p) const
{
    const int size = table.getSize();
    if (size == 0 || !p)
        return -1;
    const uint32_t mask = uint32_t(size - 1);
    for (uint32_t i = hashOf(p, mask);; i = (i + 1) & mask) {
        if (table[int(i)].key == p)
            return int(i);
        if (!table[int(i)].key)
            return -1;
    }
}

void CExpressionSystem::CAreaQueue::rehash(int capacity)
{
    CBuffer<Entry, 16 * 16> old(table);
    table.realloc(capacity);
    for (Entry& entry : table)
        entry = Entry{nullptr, 0};
    const uint32_t mask = uint32_t(capacity - 1);
    for (const Entry& entry : old) {
        if (!entry.key)
            continue;
        uint32_t i = hashOf(entry.key, mask);
        while (table[int(i)].key)
            i = (i + 1) & mask;
        table[int(i)] = entry;
    }
}

bool CExpressionSystem::CAreaQueue::add(void* p)
{
    if (!p || contains(p))
        return false;
    // At most half full, so that probes stay short.
    if ((live + 1) * 2 > table.getSize())
        rehash(table.getSize() ? table.getSize() * 2 : 16);
    const uint32_t mask = uint32_t(table.getSize() - 1);
    uint32_t i = hashOf(p, mask);
    while (table[int(i)].key)
        i = (i + 1) & mask;
    table[int(i)] = Entry{p, items.getCount()};
    items.add(p);
    ++live;
    return true;
}

bool CExpressionSystem::CAreaQueue::remove(void* p)
{
    const int found = findSlot(p);
    if (found < 0)
        return false;
    items[table[found].position] = nullptr;
    --live;
    // Backward-shift deletion keeps every probe chain unbroken.
    const uint32_t mask = uint32_t(table.getSize() - 1);
    uint32_t hole = uint32_t(found);
    for (uint32_t i = (hole + 1) & mask; table[int(i)].key; i = (i + 1) & mask) {
        const uint32_t home = hashOf(table[int(i)].key, mask);
        // Moves the entry into the hole unless its home lies after the hole
        // within the chain (cyclically between hole and i).
        const bool homeBetween = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
        if (!homeBetween) {
            table[int(hole)] = table[int(i)];
            hole = i;
        }
    }
    table[int(hole)] = Entry{nullptr, 0};
    return true;
}

// The system ----------------------------------------------------------------

CExpressionSystem::CExpressionSystem() = default;

CExpressionSystem::~CExpressionSystem()
{
    for (int i = blockCount - 1; i >= 0; --i)
        delete blocks[i];
}


void CExpressionSystem::addBlock()
{
    Block* block = new Block;
    blocks[blockCount] = block;
    const int first = blockCount * SlotsPerBlock;
    ++blockCount;
    for (int i = 0; i < SlotsPerBlock; ++i)
        block->slots[i].nextFree = i + 1 < SlotsPerBlock ? uint16_t(first + i + 1) : NoFreeSlot;
    freeHead = uint16_t(first);
}

int CExpressionSystem::registerVariable(void* owner, const float*& value)
{
    if (freeHead == NoFreeSlot) {
        if (blockCount == MaxBlocks) {
            echoMessage(CString::EmptyString, NoMoreVariables, MaxBlocks * SlotsPerBlock);
            value = &refusedValue;
            return InvalidIndex;
        }
        addBlock();
    }
    const int index = freeHead;
    Slot& s = slot(index);
    freeHead = s.nextFree;
    s.tokens.clear();
    s.tokenCount = 0;
    s.referrers.clear();
    s.referrerCount = 0;
    s.owner = owner;
    s.value = 0.0f;
    value = &s.value;
    return index;
}

void CExpressionSystem::emptyExpression(Slot& s)
{
    s.tokens.clear();
    s.tokenCount = 0;
}

void CExpressionSystem::unregisterVariable(int index)
{
    if (!isValidIndex(index))
        return;
    // Each referrer first leaves the referrer lists of everything its
    // expression named, so that no later change there evaluates it again.
    Slot& s = slot(index);
    const CBuffer<uint16_t, 8, uint16_t> referrers(s.referrers);
    const int referrerCount = s.referrerCount;
    for (int i = 0; i < referrerCount; ++i) {
        const int referrer = referrers[i];
        if (!isValidIndex(referrer))
            continue;
        processVariableReferrers(referrer, true);
        Slot& r = slot(referrer);
        emptyExpression(r);
        r.value = 0.0f;
    }
    processVariableReferrers(index, true);
    emptyExpression(s);
    s.referrers.clear();
    s.referrerCount = 0;
    s.owner = nullptr;
    s.value = 0.0f;
    s.nextFree = freeHead;
    freeHead = uint16_t(index);
}

void CExpressionSystem::addReferrer(Slot& target, uint16_t referrer)
{
    for (int i = 0; i < target.referrerCount; ++i)
        if (target.referrers[i] == referrer)
            return;
    if (target.referrerCount == target.referrers.getSize())
        target.referrers.realloc(uint16_t(target.referrers.getSize() + 2));
    target.referrers[target.referrerCount++] = referrer;
}

void CExpressionSystem::removeReferrer(Slot& target, uint16_t referrer)
{
    for (int i = 0; i < target.referrerCount; ++i)
        if (target.referrers[i] == referrer) {
            for (int j = i + 1; j < target.referrerCount; ++j)
                target.referrers[j - 1] = target.referrers[j];
            --target.referrerCount;
            return;
        }
}

void CExpressionSystem::processVariableReferrers(int index, bool detach)
{
    if (!isValidIndex(index))
        return;
    const Slot& s = slot(index);
    for (int i = 0; i + 1 < s.tokenCount; ++i) {
        const uint16_t code = s.tokens[i];
        if (code != Constant && code != Variable)
            continue;
        const int operand = s.tokens[++i];
        if (code != Variable || !isValidIndex(operand))
            continue;
        if (detach)
            removeReferrer(slot(operand), uint16_t(index));
        else
            addReferrer(slot(operand), uint16_t(index));
    }
}

void CExpressionSystem::assignExpression(int index, const CExpression& expression)
{
    if (!isValidIndex(index))
        return;
    processVariableReferrers(index, true);
    Slot& s = slot(index);
    if (expression.isOverflowed()) {
        echoMessage(CString::EmptyString, OverflowedExpression, index);
        emptyExpression(s);
    } else {
        s.tokens.assign(expression.getWords(), uint16_t(expression.getCount()));
        s.tokenCount = uint16_t(expression.getCount());
    }
    processVariableReferrers(index, false);
    evaluateVariable(index, 0);
}

void CExpressionSystem::clearExpression(int index)
{
    if (!isValidIndex(index))
        return;
    processVariableReferrers(index, true);
    emptyExpression(slot(index));
}

void CExpressionSystem::assignPermanentValue(int index, double value)
{
    if (!isValidIndex(index))
        return;
    clearExpression(index);
    setVariableValue(index, float(value), 0);
}

void CExpressionSystem::setVariableValue(int index, float value, int depth)
{
    if (!isValidIndex(index))
        return;
    if (depth > MaxDepth) {
        CConsole::writeToLog(CString(TooManyRecursions));
        return;
    }
    Slot& s = slot(index);
    // Also stops a NaN: no comparison with it is true.
    if (!(std::fabs(s.value - value) > ChangeThreshold))
        return;
    s.value = value;
    // The list may change while its members are evaluated: its length is
    // read again each time.
    for (int i = 0; i < s.referrerCount; ++i)
        evaluateVariable(s.referrers[i], depth);
    if (s.owner && s.owner != lastUpdated) {
        updateObject(s.owner);
        lastUpdated = s.owner;
    }
}

bool CExpressionSystem::evaluate(int index, float& result)
{
    const Slot& s = slot(index);
    const int count = s.tokenCount;
    if (count == 0) {
        result = 0.0f;
        return true;
    }
    const uint16_t* words = s.tokens.getData();
    const float* pool = constants.getSlots();
    const int poolCount = constants.getCount();
    const int capacity = getSlotCapacity();
    int top = 0; // values on the stack
    const char* problem = MalformedExpression;
    for (int i = 0; i < count; ++i) {
        const uint16_t code = words[i];
        switch (code) {
        case Constant:
        case Variable: {
            if (i + 1 >= count)
                goto malformed;
            const int operand = words[++i];
            if (operand >= (code == Constant ? poolCount : capacity))
                goto malformed;
            if (top == StackSize) {
                problem = StackOverflow;
                goto malformed;
            }
            stack[top++] = code == Constant ? pool[operand] : slot(operand).value;
            break;
        }
        case Half:
        case Floor:
        case Round: {
            if (top < 1)
                goto malformed;
            float& a = stack[top - 1];
            a = code == Half ? a * 0.5f : code == Floor ? std::floor(a) : std::round(a);
            break;
        }
        case Divide:
        case Max:
        case Subtract:
        case Multiply:
        case Add: {
            if (top < 2)
                goto malformed;
            const float b = stack[--top];
            float& a = stack[top - 1];
            switch (code) {
            case Divide: a = a / b; break;
            case Max: a = a > b ? a : b; break;
            case Subtract: a = a - b; break;
            case Multiply: a = a * b; break;
            default: a = a + b; break;
            }
            break;
        }
        case GuardedDivide: {
            if (top < 3)
                goto malformed;
            const float c = stack[--top];
            const float b = stack[--top];
            float& a = stack[top - 1];
            a = std::fabs(b) > GuardedDivisor ? a / b : c;
            break;
        }
        case MaxOfN: {
            if (top < 1)
                goto malformed;
            const float n = std::round(stack[top - 1]);
            // Also refuses a NaN count.
            if (!(n >= 0.0f && n <= float(top - 1)))
                goto malformed;
            if (n == 0.0f) {
                stack[top - 1] = 0.0f;
                break;
            }
            --top;
            float largest = MaxOfNStart;
            for (int k = 0; k < int(n); ++k) {
                const float value = stack[--top];
                largest = largest > value ? largest : value;
            }
            stack[top++] = largest;
            break;
        }
        default:
            break; // codes of 12 and up are skipped
        }
    }
    if (top != 1)
        return false;
    result = stack[0];
    return true;

malformed:
    echoMessage(CString::EmptyString, problem, index);
    return false;
}

void CExpressionSystem::evaluateVariable(int index, int depth)
{
    if (!isValidIndex(index))
        return;
    float result;
    if (evaluate(index, result))
        setVariableValue(index, result, depth + 1);
}

float CExpressionSystem::getValue(int index) const { return isValidIndex(index) ? slot(index).value : 0.0f; }

int CExpressionSystem::getExpressionCount(int index) const { return isValidIndex(index) ? slot(index).tokenCount : 0; }

const uint16_t* CExpressionSystem::getExpressionWords(int index) const
{
    return isValidIndex(index) ? slot(index).tokens.getData() : nullptr;
}

int CExpressionSystem::getReferrerCount(int index) const { return isValidIndex(index) ? slot(index).referrerCount : 0; }

void* CExpressionSystem::getOwner(int index) const { return isValidIndex(index) ? slot(index).owner : nullptr; }

int CExpressionSystem::internConstant(double value)
{
    // Infinities and NaN match themselves, so that repeating them does not
    // grow the pool either.
    const bool nan = std::isnan(value);
    for (int i = 0; i < constants.getCount(); ++i) {
        const double entry = constants[i];
        if (std::fabs(entry - value) <= ConstantTolerance || entry == value || (nan && std::isnan(entry)))
            return i;
    }
    // A token holds a 16-bit index.
    if (constants.getCount() == MaxConstants) {
        echoMessage(CString::EmptyString, NoMoreConstants, MaxConstants);
        return 0;
    }
    constants.add(float(value));
    return constants.getCount() - 1;
}

// Queues ----------------------------------------------------------------------

void CExpressionSystem::enqueue(QueueKind kind, void* area)
{
    if (!queues[kind])
        queues[kind] = new CAreaQueue;
    queues[kind]->add(area);
}

bool CExpressionSystem::isQueued(QueueKind kind, const void* area) const
{
    return queues[kind] && queues[kind]->contains(area);
}

bool CExpressionSystem::hasQueued(QueueKind kind) const { return queues[kind] && queues[kind]->getLiveCount() > 0; }

CExpressionSystem::CAreaQueue* CExpressionSystem::takeQueue(QueueKind kind)
{
    if (!hasQueued(kind))
        return nullptr;
    CAreaQueue* queue = queues[kind].release();
    if (kind == UpdateQueue)
        lastUpdated = nullptr;
    taken.add(queue);
    return queue;
}

void CExpressionSystem::releaseTaken(CAreaQueue* queue)
{
    if (!queue)
        return;
    taken.removeFirst(queue);
    delete queue;
}

void CExpressionSystem::removeFromQueues(void* area)
{
    if (area == lastUpdated)
        lastUpdated = nullptr;
    for (CPtrKeeper<CAreaQueue*>& queue : queues)
        if (queue)
            queue->remove(area);
    for (int i = 0; i < taken.getCount(); ++i)
        taken[i]->remove(area);
}

} // namespace tul
