/*
 * Tests CMap, an ordered map built as a red-black tree, in its structure, key order, copying,
 * object lifetimes and node addresses. checkTree verifies the tree itself; randomStep applies the
 * same operation to a CMap and a std::map model, and checkAgainst compares the two completely.
 * TracedKey and TracedValue report to the globals Events, LiveObjects and FailCountdown, which
 * outlive a test, so each test using them has to set them up and leave FailCountdown at -1. Many
 * tests keep node pointers or value addresses across changes, since entries must not move while
 * others come and go.
 */
#include "Core/CMap.h"
#include "Core/CString.h"
#include "StringTestSupport.h"
#include "TextTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace tul;

namespace {

using Node = CMapBase::Node;

// Checks every red-black rule and link of the map and that its keys ascend
// strictly in order and match the count. Returns the number of nodes.
template <typename K, typename V>
int checkTree(const CMap<K, V>& map)
{
    using Data = typename CMap<K, V>::NodeData;
    // The sentinel takes the place of every missing child. It belongs to one map, so nodes must be
    // compared with the sentinel of their own map.
    const Node* sentinel = map.getSentinel();
    const Node* root = map.getRoot();
    // Its children point back to itself and it is black, so code that looks at a child's child or
    // colour needs no special case at the edge of the tree.
    EXPECT_EQ(sentinel->left, sentinel);
    EXPECT_EQ(sentinel->right, sentinel);
    EXPECT_EQ(sentinel->colour, CMapBase::Black);
    if (root == sentinel) {
        EXPECT_EQ(map.getCount(), 0);
        return 0;
    }
    // The root's parent is null and not the sentinel; walking upwards ends there.
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_EQ(root->colour, CMapBase::Black);

    // Iterative in-order walk, so that a broken tree cannot overflow the
    // stack; the sentinel's black height is counted at every missing child.
    struct Frame {
        const Node* node;
        int blacks; // black nodes above this one, this one excluded
    };
    // Holds the nodes whose left subtree is being walked; each is visited when it is popped, which
    // yields ascending key order.
    std::vector<Frame> stack;
    // Stays -1 until the first missing child sets it; every later one must be reached through the
    // same number of black nodes. A lone black root reports 1 on both sides.
    int leafBlackHeight = -1;
    int nodes = 0;
    bool ok = true;
    const Data* previous = nullptr;
    const Node* node = root;
    int blacks = 0;
    auto reachSentinel = [&](int height) {
        if (leafBlackHeight < 0)
            leafBlackHeight = height;
        else if (height != leafBlackHeight)
            ok = false;
    };
    // Ends when there is no subtree left to enter and no node waiting on the stack, or as soon as
    // a rule is broken, since links of a broken tree cannot be relied on.
    while (ok && (node != sentinel || !stack.empty())) {
        while (node != sentinel) {
            // A missing child must be the sentinel. Null is reported at once, because the checks
            // that follow read the children's colour.
            if (!node->left || !node->right) {
                ADD_FAILURE() << "null child";
                return -1;
            }
            if (node->colour != CMapBase::Red && node->colour != CMapBase::Black)
                ok = false;
            // A red node may not have a red child. The sentinel is black, so missing children
            // pass.
            if (node->colour == CMapBase::Red
                && (node->left->colour == CMapBase::Red || node->right->colour == CMapBase::Red))
                ok = false;
            // The sentinel is left out because it is shared by all missing children and cannot
            // point to each of their parents.
            if (node->left != sentinel && node->left->parent != node)
                ok = false;
            if (node->right != sentinel && node->right->parent != node)
                ok = false;
            const int below = blacks + (node->colour == CMapBase::Black ? 1 : 0);
            // Stores the count without this node; after the pop it is added again to get the
            // height for the right subtree.
            stack.push_back({node, blacks});
            if (node->left == sentinel)
                reachSentinel(below);
            node = node->left;
            blacks = below;
        }
        const Frame frame = stack.back();
        stack.pop_back();
        const Data* data = static_cast<const Data*>(frame.node);
        // Strictly less, so a duplicate key fails just like a wrong order.
        if (previous && !(CMapKeyTraits<K>::compare(previous->key, data->key) < 0))
            ok = false;
        previous = data;
        ++nodes;
        const int below = frame.blacks + (frame.node->colour == CMapBase::Black ? 1 : 0);
        if (frame.node->right == sentinel)
            reachSentinel(below);
        node = frame.node->right;
        blacks = below;
    }
    EXPECT_TRUE(ok) << "red-black rule, parent link or key order broken";
    EXPECT_EQ(nodes, map.getCount());
    // -1 can never equal an expected count, so callers that compare the result fail too.
    return ok ? nodes : -1;
}

template <typename K, typename V>
std::vector<K> keysForward(const CMap<K, V>& map)
{
    std::vector<K> keys;
    for (auto* node = map.firstNode(); node != map.end; node = map.nextNode(node))
        keys.push_back(node->key);
    return keys;
}

template <typename K, typename V>
std::vector<K> keysBackward(const CMap<K, V>& map)
{
    std::vector<K> keys;
    // Uses lastNode and prevNode only, so the result is independent of the forward walk and can be
    // compared with its reverse.
    for (auto* node = map.lastNode(); node != map.end; node = map.prevNode(node))
        keys.push_back(node->key);
    return keys;
}

// Compares the whole map, both walks and all value addresses, with the model.
void checkAgainst(const CMap<int, int>& map, const std::map<int, std::pair<int, const int*>>& model)
{
    // The model maps a key to its value and to the address the value had when it was inserted.
    // Both maps are walked in step, so a missing, extra or misplaced key shows at the first
    // difference.
    ASSERT_EQ(checkTree(map), static_cast<int>(model.size()));
    auto node = map.firstNode();
    for (const auto& [key, entry] : model) {
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(node->key, key);
        ASSERT_EQ(node->value, entry.first);
        // Insertions and removals may relink nodes but not move or copy their contents; callers
        // may hold on to a node while others change.
        ASSERT_EQ(&node->value, entry.second) << "node of key " << key << " moved";
        node = map.nextNode(node);
    }
    // The model is used up, so the map's walk must be at its end as well.
    ASSERT_EQ(node, nullptr);
    auto back = map.lastNode();
    for (auto it = model.rbegin(); it != model.rend(); ++it) {
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->key, it->first);
        back = map.prevNode(back);
    }
    ASSERT_EQ(back, nullptr);
}

// One random step on both maps: insert, remove (present or missing) or look
// up. After the step, the touched key is checked against the model,
// including the address of its value.
void randomStep(std::mt19937& rng, int keyRange, int insertPercent, CMap<int, int>& map,
                std::map<int, std::pair<int, const int*>>& model)
{
    // The range covers both signs: 1024 gives keys from -512 to 512.
    const int key = std::uniform_int_distribution<int>(-keyRange / 2, keyRange / 2)(rng);
    // 0 to 99 is split in three: below insertPercent inserts, from there to 89 removes, and 90 to
    // 99 looks up. With 60 that is 60, 30 and 10 percent; with 25 it is 25, 65 and 10.
    const int op = std::uniform_int_distribution<int>(0, 99)(rng);
    // Looked up before the step, so it tells whether the key was present when the operation
    // started.
    auto found = model.find(key);
    if (op < insertPercent) {
        const int countBefore = map.getCount();
        // insertNode also returns an entry that is already there. In that case the address, value
        // and count must be as before; a new entry starts with the value 0.
        auto* node = map.insertNode(key);
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(node->key, key);
        if (found != model.end()) {
            ASSERT_EQ(&node->value, found->second.second);
            ASSERT_EQ(node->value, found->second.first);
            ASSERT_EQ(map.getCount(), countBefore);
        } else {
            ASSERT_EQ(node->value, 0);
            node->value = static_cast<int>(rng());
            // Remembers the address at insertion; every later check of this key compares against
            // it until the key is removed.
            model[key] = {node->value, &node->value};
            ASSERT_EQ(map.getCount(), countBefore + 1);
        }
    } else if (op < 90) {
        const bool removed = map.deleteKey(key);
        ASSERT_EQ(removed, found != model.end());
        // The iterator is still valid here, since only the CMap has been changed so far.
        if (found != model.end())
            model.erase(found);
        ASSERT_EQ(map.findNode(key), nullptr);
    } else {
        auto* node = map.findNode(key);
        if (found == model.end()) {
            ASSERT_EQ(node, nullptr);
        } else {
            ASSERT_NE(node, nullptr);
            ASSERT_EQ(&node->value, found->second.second);
        }
    }
    ASSERT_EQ(map.getCount(), static_cast<int>(model.size()));
}

// Records the order of constructions and destructions of keys and values.
std::vector<std::string> Events;
// Counts keys and values together, so a map of 10 entries accounts for 20. Temporary keys count
// too while they live.
int LiveObjects = 0;

// Every constructor counts up and the destructor counts down, so a leak or a double destruction
// leaves LiveObjects off. The destructor also logs for temporaries, so Events has to be cleared
// right before the part that is examined.
struct TracedKey {
    int id;
    TracedKey(int i) : id(i) { ++LiveObjects; }
    TracedKey(const TracedKey& other) : id(other.id) { ++LiveObjects; }
    ~TracedKey()
    {
        --LiveObjects;
        Events.push_back("key " + std::to_string(id));
    }
    bool operator<(const TracedKey& other) const { return id < other.id; }
};

// A value whose construction fails on demand.
int FailCountdown = -1;
// FailCountdown controls both constructors: -1 means no failure. Default construction throws while
// it is 0 and does not change it; copying counts it down, so 4 lets four copies succeed and makes
// the fifth throw.
struct TracedValue {
    int id = 0;
    TracedValue()
    {
        // Throws before counting, because the destructor does not run for an object whose
        // constructor failed.
        if (FailCountdown == 0)
            throw std::runtime_error("value construction failed");
        ++LiveObjects;
    }
    TracedValue(const TracedValue& other) : id(other.id)
    {
        // The decrement happens after the comparison, so the copy that throws leaves the countdown
        // at -1 and later copies succeed again.
        if (FailCountdown >= 0 && FailCountdown-- == 0)
            throw std::runtime_error("value copy failed");
        ++LiveObjects;
    }
    TracedValue& operator=(const TracedValue&) = default;
    ~TracedValue()
    {
        --LiveObjects;
        Events.push_back("value " + std::to_string(id));
    }
};

// A key ordered by a compare member, as CString is: code by code, a prefix
// first. Stands in for CString until that class exists.
struct CodeString {
    std::string text;
    CodeString(const char* s) : text(s) {}
    int compare(const CodeString& other) const
    {
        // Reduces strcmp's result, of which only the sign is defined, to -1, 0 or 1.
        const int order = std::strcmp(text.c_str(), other.text.c_str());
        return (order > 0) - (order < 0);
    }
    bool operator<(const CodeString&) const = delete; // the map must use compare
};

} // namespace

TEST(CMap, EmptyMap)
{
    CMap<int, int> map;
    EXPECT_EQ(map.getCount(), 0);
    EXPECT_TRUE(map.isEmpty());
    EXPECT_EQ(map.getRoot(), map.getSentinel());
    EXPECT_EQ(map.findNode(5), nullptr);
    EXPECT_EQ(map.firstNode(), map.end);
    EXPECT_EQ(map.lastNode(), map.end);
    // Removing from an empty map and clearing it are allowed and change nothing.
    EXPECT_FALSE(map.deleteKey(5));
    map.removeAll();
    EXPECT_EQ(map.getCount(), 0);
    EXPECT_EQ(checkTree(map), 0);
    // The copy must point to its own sentinel; taking over the root pointer of an empty source
    // would leave it at the sentinel of the other map.
    const CMap<int, int> copy(map);
    EXPECT_EQ(copy.getRoot(), copy.getSentinel());
    EXPECT_EQ(copy.getCount(), 0);
}

TEST(CMap, FirstInsertionMakesBlackRoot)
{
    CMap<int, int> map;
    auto* node = map.insertNode(42);
    EXPECT_EQ(map.getRoot(), node);
    EXPECT_EQ(node->parent, nullptr);
    EXPECT_EQ(node->left, map.getSentinel());
    EXPECT_EQ(node->right, map.getSentinel());
    EXPECT_EQ(node->colour, CMapBase::Black);
    EXPECT_EQ(map.getCount(), 1);
    EXPECT_EQ(map.findNode(42), node);
}

TEST(CMap, NodesComeFromTheBlockPool)
{
    using Map = CMap<int, double>;
    Map map;
    auto* node = map.insertNode(1);
    // A small node must not come as a large block; the capacity check then shows that the pool
    // block has room for the whole node.
    EXPECT_NE(CMemoryBlockPoolAllocator::blockPoolIndex(node), CMemoryBlockPoolAllocator::LargeBlockMark);
    EXPECT_GE(CMemoryBlockPoolAllocator::blockCapacity(node), sizeof(Map::NodeData));
    // A block that was just released is the next one handed out for its size.
    map.deleteNode(node);
    // Works only while nothing else requests or releases a block of this size between deleteNode
    // and here.
    void* block = allocmem(sizeof(Map::NodeData));
    EXPECT_EQ(block, static_cast<void*>(node));
    freemem(block);
}

TEST(CMap, FindOrInsertInsertsDefaultAndKeepsExisting)
{
    CMap<int, std::string> strings;
    // The value is default constructed, so a string starts empty and an int starts at 0, not
    // undefined.
    auto* node = strings.insertNode(7);
    EXPECT_EQ(node->value, "");
    node->value = "seven";
    auto* again = strings.insertNode(7);
    EXPECT_EQ(again, node);
    EXPECT_EQ(again->value, "seven");
    EXPECT_EQ(strings.getCount(), 1);

    CMap<int, int> numbers;
    EXPECT_EQ(numbers.insertNode(3)->value, 0);
    numbers.insertNode(3)->value = 9;
    EXPECT_EQ(numbers.insertNode(3)->value, 9);
    EXPECT_EQ(numbers.getCount(), 1);

    // A map as the value of another one: the inner map is built inside its node, where its own
    // nodes and sentinel must work as usual.
    CMap<int, CMap<int, int>> nested;
    auto* inner = nested.insertNode(1);
    EXPECT_TRUE(inner->value.isEmpty());
    inner->value.insertNode(2)->value = 4;
    EXPECT_EQ(nested.findNode(1)->value.findNode(2)->value, 4);
}

TEST(CMap, IntegerKeysAscend)
{
    CMap<int, int> map;
    for (int key : {1, -1, 0})
        map.insertNode(key);
    EXPECT_EQ(keysForward(map), (std::vector<int>{-1, 0, 1}));
    EXPECT_EQ(keysBackward(map), (std::vector<int>{1, 0, -1}));

    CMap<unsigned long, int> unsignedMap;
    // As signed numbers 1UL << 63 and ~0UL would be negative and come first; the expected order
    // puts them last.
    for (unsigned long key : {~0UL, 0UL, 1UL << 63, 5UL})
        unsignedMap.insertNode(key);
    EXPECT_EQ(keysForward(unsignedMap), (std::vector<unsigned long>{0UL, 5UL, 1UL << 63, ~0UL}));

    CMap<double, int> doubles;
    for (double key : {0.5, -2.25, 1e9, 0.25})
        doubles.insertNode(key);
    EXPECT_EQ(keysForward(doubles), (std::vector<double>{-2.25, 0.25, 0.5, 1e9}));
}

TEST(CMap, PointerKeysByAddress)
{
    int items[16];
    std::vector<int*> pointers;
    for (int& item : items)
        pointers.push_back(&item);
    // Insertion in shuffled order, so that the ascending walk comes from comparing addresses and
    // not from the order of insertion.
    std::shuffle(pointers.begin(), pointers.end(), std::mt19937(3));
    CMap<int*, int> map;
    for (int* pointer : pointers)
        map.insertNode(pointer)->value = static_cast<int>(pointer - items);
    checkTree(map);
    int index = 0;
    for (auto* node = map.firstNode(); node; node = map.nextNode(node), ++index) {
        EXPECT_EQ(node->key, &items[index]);
        EXPECT_EQ(node->value, index);
    }
    EXPECT_EQ(index, 16);

    // By address, unsigned: the order of the integer values of the pointers.
    CMap<const void*, int> raw;
    // With its top bit set, this address would sort before the low one and null if it were
    // compared as a signed number. The pointers are only compared, never followed.
    const void* high = reinterpret_cast<const void*>(uintptr_t(1) << 63);
    const void* low = reinterpret_cast<const void*>(uintptr_t(16));
    raw.insertNode(high);
    raw.insertNode(low);
    raw.insertNode(nullptr);
    EXPECT_EQ(keysForward(raw), (std::vector<const void*>{nullptr, low, high}));
}

TEST(CMap, KeysWithCompareMemberUseIt)
{
    CMap<CodeString, int> map;
    // The C strings become CodeString keys by conversion. strcmp puts "B" (66) before "a" (97),
    // and "a" before "ab" because it is a prefix.
    map.insertNode("ab");
    map.insertNode("a");
    map.insertNode(CodeString("B"));
    std::vector<std::string> texts;
    for (auto* node = map.firstNode(); node; node = map.nextNode(node))
        texts.push_back(node->key.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"B", "a", "ab"}));
    EXPECT_NE(map.findNode("ab"), nullptr);
    EXPECT_EQ(map.findNode("b"), nullptr);
}

TEST(CMap, CStringKeysInCharacterCodeOrder)
{
    CMap<CString, int> map;
    map.insertNode("ab")->value = 1;
    map.insertNode("a")->value = 2;
    map.insertNode(CString("B"))->value = 3;
    std::vector<std::string> texts;
    for (auto* node = map.firstNode(); node; node = map.nextNode(node))
        texts.push_back(node->key.getChars());
    // Order goes by character code, so the capital B comes before both lower-case keys.
    EXPECT_EQ(texts, (std::vector<std::string>{"B", "a", "ab"}));
    texts.clear();
    for (auto* node = map.lastNode(); node; node = map.prevNode(node))
        texts.push_back(node->key.getChars());
    EXPECT_EQ(texts, (std::vector<std::string>{"ab", "a", "B"}));

    // A narrow and a wide "ab" are one key; the key stays as first inserted.
    CString wide;
    wide.assign(L"ab", 2);
    ASSERT_TRUE(wide.isWide());
    // Finds the narrow "ab" inserted first: keys are compared by their codes whatever their form,
    // and a hit returns the existing node without replacing its key.
    auto* node = map.insertNode(wide);
    EXPECT_EQ(node->value, 1);
    EXPECT_FALSE(node->key.isWide());
    EXPECT_EQ(map.findNode(wide), node);
    EXPECT_EQ(map.getCount(), 3);

    // Codes above 127 count as 128 to 255: code 233 sorts after "z".
    map.insertNode("z");
    map.insertNode("\xe9");
    EXPECT_STREQ(map.lastNode()->key.getChars(), "\xe9");
    // "B", "a", "ab", "z" and code 233; the wide "ab" added no entry.
    EXPECT_EQ(checkTree(map), 5);
    EXPECT_TRUE(map.deleteKey("a"));
    EXPECT_FALSE(map.deleteKey("A"));
    EXPECT_EQ(map.findNode("a"), nullptr);
    EXPECT_EQ(checkTree(map), 4);
}

TEST(CMap, CStringMapCopiesLongKeysAndValues)
{
    CMap<CString, CString> map;
    for (int i = 0; i < 100; ++i) {
        // Past 47 characters the key and the value take pool blocks.
        const std::string key = std::string(50, 'k') + std::to_string(i);
        map.insertNode(key.c_str())->value = CString(("value " + std::to_string(i) + std::string(60, 'v')).c_str());
    }
    const CMap<CString, CString> copy(map);
    // The original is emptied before the copy is read, so a key or value block that both shared
    // would no longer hold its text.
    map.removeAll();
    ASSERT_EQ(checkTree(copy), 100);
    auto* node = copy.findNode((std::string(50, 'k') + "42").c_str());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(std::string(node->value.getChars()), "value 42" + std::string(60, 'v'));
}

// A key that also compares with C strings, and counts how often it is made.
struct CountedKey {
    // Counts constructions by either constructor, copies included. It is shared by all keys, so
    // the test resets it after filling the map.
    static inline int made = 0;
    std::string text;
    CountedKey(const char* s) : text(s) { ++made; }
    CountedKey(const CountedKey& other) : text(other.text) { ++made; }
    // Passes on to the overload for C strings, so both kinds of comparison give the same order.
    // Lookup by C string depends on that: a differing order would lead the search into the wrong
    // subtree.
    int compare(const CountedKey& other) const { return compare(other.text.c_str()); }
    int compare(const char* other) const
    {
        const int order = std::strcmp(text.c_str(), other);
        return (order > 0) - (order < 0);
    }
};

TEST(CMap, KeysThatCompareWithCStringsAreLookedUpWithoutMakingAKey)
{
    CMap<CountedKey, int> map;
    for (const char* key : {"d", "b", "f", "a", "c", "e", "g"})
        map.insertNode(key)->value = key[0];
    const char* const present = "c";
    // Reset once the seven entries exist. The lookups, the insertion of a present key and the
    // removal of a missing one must then do with comparisons alone.
    CountedKey::made = 0;
    ASSERT_NE(map.findNode(present), nullptr);
    EXPECT_EQ(map.findNode(present)->value, 'c');
    // Selects the const overload of findNode, which has to avoid making a key as well.
    EXPECT_EQ(std::as_const(map).findNode("x"), nullptr);
    EXPECT_EQ(map.insertNode("e")->value, 'e');
    EXPECT_FALSE(map.deleteKey("x"));
    EXPECT_EQ(CountedKey::made, 0);

    // A new entry makes its key once; removal by C string needs none.
    map.insertNode("h")->value = 'h';
    // One construction only: the key is made directly in the new node, not built first and then
    // copied.
    EXPECT_EQ(CountedKey::made, 1);
    EXPECT_TRUE(map.deleteKey("a"));
    EXPECT_EQ(CountedKey::made, 1);
    EXPECT_EQ(checkTree(map), 7);

    // Only a compare that takes the C string as it is makes it a direct key;
    // CodeString's takes it through a conversion, so lookups convert once.
    static_assert(!CMap<CodeString, int>::isDirectKey<const char*>);
    static_assert(CMap<CString, int>::isDirectKey<const char*>);
    static_assert(CMap<CString, int>::isDirectKey<char[4]>);
    static_assert(!CMap<long, int>::isDirectKey<int>);
}

TEST(CMap, CStringKeysAreFoundByCStringsInTheirOwnOrder)
{
    // Narrow and wide keys, with codes above 127 and a wide-only one.
    CMap<CString, int> map;
    CString wide;
    wide.assign(L"b\x20AC", 2);
    CString wideNarrowCodes;
    // Wide in form, but all its codes are below 256, so a plain C string can find it. The wide key
    // holding 0x20AC cannot be written as such a string and has no case below.
    wideNarrowCodes.assign(L"\xE9t\xE9", 3);
    const CString keys[] = {"a", "ab", "\xE9", "z", wide, wideNarrowCodes, "", "B"};
    // The value is the key's index in the list, which is what the cases refer to.
    for (int i = 0; i < int(std::size(keys)); ++i)
        map.insertNode(keys[i])->value = i;
    struct Case {
        const char* text;
        int value; // -1: absent
    };
    // The absent texts include near misses: "b" is only the beginning of the wide key, "abc" goes
    // beyond "ab", and "\xFF" lies behind all single-character keys.
    const Case cases[] = {{"a", 0}, {"ab", 1}, {"\xE9", 2}, {"z", 3}, {"\xE9t\xE9", 5}, {"", 6}, {"B", 7},
                          {"b", -1}, {"A", -1}, {"abc", -1}, {"\xFF", -1}};
    for (const Case& c : cases) {
        const auto* node = map.findNode(c.text);
        if (c.value < 0) {
            EXPECT_EQ(node, nullptr) << c.text;
        } else {
            ASSERT_NE(node, nullptr) << c.text;
            EXPECT_EQ(node->value, c.value) << c.text;
        }
    }
    EXPECT_EQ(map.insertNode("z")->value, 3);
    EXPECT_EQ(map.getCount(), int(std::size(keys)));
    EXPECT_EQ(checkTree(map), int(std::size(keys)));
}

TEST(CMap, InsertNodeConvertsOtherKeyTypes)
{
    struct Record {
        int id;
        int payload;
        operator long() const { return id; }
    };
    CMap<long, int> map;
    // The record turns into a long through its conversion operator, so only the id becomes the key
    // and the payload is lost. The int and the short below convert to the same 5 and find the same
    // node.
    auto* node = map.insertNode(Record{5, 99});
    EXPECT_EQ(node->key, 5L);
    EXPECT_EQ(map.insertNode(5), node);
    EXPECT_EQ(map.insertNode(short(5)), node);
    EXPECT_EQ(map.getCount(), 1);
}

TEST(CMap, AscendingInsertionStaysBalanced)
{
    CMap<int, int> map;
    // Ascending keys are the worst case for a tree without rebalancing, which would become a list.
    // Checking after each insertion shows which one breaks a rule.
    for (int key = 1; key <= 7; ++key) {
        map.insertNode(key)->value = key * 10;
        EXPECT_EQ(checkTree(map), key);
    }
    EXPECT_EQ(map.getCount(), 7);
    EXPECT_EQ(keysForward(map), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));

    CMap<int, int> large;
    // 4095 is 2^12 - 1, so the bound below is 2 * 12 = 24, while an unbalanced tree would reach a
    // height of 4095.
    for (int key = 0; key < 4095; ++key)
        large.insertNode(key);
    checkTree(large);
    // Height at most 2 * log2(count + 1) = 24.
    std::vector<std::pair<const Node*, int>> stack{{large.getRoot(), 1}};
    int height = 0;
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        height = std::max(height, depth);
        if (node->left != large.getSentinel())
            stack.push_back({node->left, depth + 1});
        if (node->right != large.getSentinel())
            stack.push_back({node->right, depth + 1});
    }
    EXPECT_LE(height, 24);
}

TEST(CMap, RemovingNodeWithTwoChildrenRelinksSuccessor)
{
    CMap<int, int> map;
    std::map<int, const int*> addresses;
    for (int key = 0; key < 64; ++key) {
        // 3 and 64 have no common factor, so key * 3 % 64 takes every value from 0 to 63 exactly
        // once, in mixed order: 0, 3, 6 and so on up to 63, then 2.
        auto* node = map.insertNode(key * 3 % 64);
        node->value = key;
        addresses[node->key] = &node->value;
    }
    // getRoot gives the plain base node; looking its key up gives the typed node that deleteNode
    // takes.
    auto* root = map.findNode(static_cast<const CMap<int, int>::NodeData*>(map.getRoot())->key);
    // Two real children are what forces the removal to bring in a successor. Without them the test
    // would cover only the simple case.
    ASSERT_NE(root->left, map.getSentinel());
    ASSERT_NE(root->right, map.getSentinel());
    const int rootKey = root->key;
    // The successor has to take the root's place by changing links. Copying its key and value into
    // the root's node would move an entry, which the address comparison below detects.
    map.deleteNode(root);
    addresses.erase(rootKey);
    EXPECT_EQ(checkTree(map), 63);
    EXPECT_EQ(map.findNode(rootKey), nullptr);
    for (const auto& [key, address] : addresses)
        EXPECT_EQ(&map.findNode(key)->value, address) << key;
}

TEST(CMap, RemovingEveryEntryKeepsTheRules)
{
    std::mt19937 rng(11);
    CMap<int, int> map;
    std::vector<int> keys(300);
    for (int i = 0; i < 300; ++i)
        keys[i] = i;
    std::shuffle(keys.begin(), keys.end(), rng);
    for (int key : keys)
        map.insertNode(key);
    // Removes in a different random order than the insertion, so the rebalancing after a removal
    // is met in many shapes.
    std::shuffle(keys.begin(), keys.end(), rng);
    for (int key : keys) {
        ASSERT_TRUE(map.deleteKey(key));
        // A broken tree gives -1. Removing the last entry leaves 0, so zero has to be accepted.
        ASSERT_GE(checkTree(map), 0);
    }
    EXPECT_EQ(map.getRoot(), map.getSentinel());
    EXPECT_EQ(map.getCount(), 0);

    map.insertNode(1);
    // Removes by node instead of by key, for an entry that is root and leaf at once.
    map.deleteNode(map.findNode(1));
    EXPECT_EQ(map.getRoot(), map.getSentinel());
    EXPECT_EQ(map.getCount(), 0);
}

TEST(CMap, RemovalOfMissingKeyChangesNothing)
{
    CMap<int, int> map;
    for (int key = 0; key < 20; key += 2)
        map.insertNode(key)->value = key;
    const Node* root = map.getRoot();
    // The map holds the even keys 0 to 18. The three missing keys lie between, below and above
    // them, so the search ends inside the tree and at both edges.
    EXPECT_FALSE(map.deleteKey(5));
    EXPECT_FALSE(map.deleteKey(-1));
    EXPECT_FALSE(map.deleteKey(100));
    EXPECT_EQ(map.getCount(), 10);
    // An unchanged root shows that no rebalancing took place for a key that was not found.
    EXPECT_EQ(map.getRoot(), root);
    EXPECT_EQ(checkTree(map), 10);
}

TEST(CMap, WalkBothWays)
{
    CMap<int, int> map;
    std::mt19937 rng(5);
    std::map<int, int> model;
    for (int i = 0; i < 500; ++i) {
        // The cast comes before the subtraction, which would wrap around in unsigned arithmetic.
        // Keys run from -1000 to 999, and repeated ones must merge in both maps.
        const int key = static_cast<int>(rng() % 2000) - 1000;
        map.insertNode(key);
        model[key];
    }
    std::vector<int> expected;
    for (const auto& entry : model)
        expected.push_back(entry.first);
    EXPECT_EQ(keysForward(map), expected);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(keysBackward(map), expected);
}

// The floor lookup against std::map's upper_bound on random keys, probes
// between, on and outside them; an empty map has no floor.
TEST(CMap, FindLastNotAboveIsTheFloorOfTheKey)
{
    CMap<double, int> map;
    EXPECT_EQ(map.findLastNotAbove(0.0), nullptr);
    std::mt19937 rng(11);
    std::map<double, int> model;
    for (int i = 0; i < 300; ++i) {
        // Keys are multiples of 0.25 from 0 to 999.75, which a double holds exactly, so the probes
        // in steps of 0.125 meet them exactly.
        const double key = double(rng() % 4000) / 4.0;
        map.insertNode(key)->value = i;
        model[key] = i;
    }
    for (double probe = -2.0; probe < 1002.0; probe += 0.125) {
        // upper_bound gives the first key above the probe, so the one before it is the floor. With
        // keys 0.25 and 0.5 a probe of 0.375 yields 0.25 and one of 0.5 yields 0.5. If the first
        // key is already above, there is no floor.
        const auto it = model.upper_bound(probe);
        const auto* node = map.findLastNotAbove(probe);
        if (it == model.begin()) {
            EXPECT_EQ(node, nullptr) << probe;
            continue;
        }
        ASSERT_NE(node, nullptr) << probe;
        EXPECT_EQ(node->key, std::prev(it)->first) << probe;
    }
}

TEST(CMap, RemovingOtherEntriesDuringWalk)
{
    CMap<int, int> map;
    for (int key = 0; key < 100; ++key)
        map.insertNode(key);
    // Remove the next entry while standing on the current one.
    std::vector<int> visited;
    for (auto* node = map.firstNode(); node; node = map.nextNode(node)) {
        visited.push_back(node->key);
        // The current node stays in the tree, so nextNode can go on from it after its neighbour is
        // gone. At 98 the neighbour 99 is removed, and the loop's own step then finds no further
        // node.
        if (auto* next = map.nextNode(node))
            map.deleteNode(next);
    }
    std::vector<int> evens;
    for (int key = 0; key < 100; key += 2)
        evens.push_back(key);
    EXPECT_EQ(visited, evens);
    EXPECT_EQ(keysForward(map), evens);
    checkTree(map);

    // Backward, removing the entries just visited behind the walk.
    for (auto* node = map.lastNode(); node; node = map.prevNode(node))
        if (node->key % 4 == 0)
            map.deleteKey(node->key + 2);
    // The backward walk removed 98 while standing on 96, 94 on 92 and so on, which leaves the
    // multiples of four.
    std::vector<int> fours;
    for (int key = 0; key < 100; key += 4)
        fours.push_back(key);
    EXPECT_EQ(keysForward(map), fours);
    checkTree(map);
}

TEST(CMap, DeepCopyHasSameShapeAndSharesNothing)
{
    std::mt19937 rng(9);
    CMap<int, std::string> source;
    for (int i = 0; i < 200; ++i) {
        const int key = static_cast<int>(rng() % 1000);
        source.insertNode(key)->value = tul::test::joined("v", key);
    }
    for (int i = 0; i < 50; ++i)
        source.deleteKey(static_cast<int>(rng() % 1000));

    // Walks two trees in pairs of nodes at the same place. A failed ASSERT leaves only this
    // lambda, so the test goes on, but it is marked as failed.
    auto sameShape = [](const CMap<int, std::string>& a, const CMap<int, std::string>& b) {
        using Data = CMap<int, std::string>::NodeData;
        std::vector<std::pair<const Node*, const Node*>> stack{{a.getRoot(), b.getRoot()}};
        while (!stack.empty()) {
            auto [x, y] = stack.back();
            stack.pop_back();
            // Each side is compared with its own sentinel, since two maps with equal content still
            // have different ones.
            const bool xEmpty = x == a.getSentinel();
            const bool yEmpty = y == b.getSentinel();
            ASSERT_EQ(xEmpty, yEmpty);
            if (xEmpty)
                continue;
            // Equal content is not enough: node and value must lie at different addresses, or
            // changing one map would change the other.
            ASSERT_NE(x, y);
            ASSERT_EQ(x->colour, y->colour);
            ASSERT_EQ(static_cast<const Data*>(x)->key, static_cast<const Data*>(y)->key);
            ASSERT_EQ(static_cast<const Data*>(x)->value, static_cast<const Data*>(y)->value);
            ASSERT_NE(&static_cast<const Data*>(x)->value, &static_cast<const Data*>(y)->value);
            stack.push_back({x->left, y->left});
            stack.push_back({x->right, y->right});
        }
    };

    CMap<int, std::string> copy(source);
    EXPECT_EQ(copy.getCount(), source.getCount());
    EXPECT_EQ(checkTree(copy), source.getCount());
    sameShape(source, copy);

    // The target already has 30 entries with keys from 5000 on, outside the source's range. After
    // the assignment they must be gone, not merged.
    CMap<int, std::string> assigned;
    for (int key = 0; key < 30; ++key)
        assigned.insertNode(key + 5000);
    assigned = source;
    EXPECT_EQ(assigned.getCount(), source.getCount());
    EXPECT_EQ(checkTree(assigned), source.getCount());
    sameShape(source, assigned);

    // The copies are independent.
    const int first = source.firstNode()->key;
    // Changes a value and removes an entry in one copy, then clears the source; after each step
    // the other maps must be as they were.
    copy.findNode(first)->value = "changed";
    copy.deleteKey(source.lastNode()->key);
    EXPECT_EQ(source.findNode(first)->value, "v" + std::to_string(first));
    EXPECT_EQ(source.getCount(), assigned.getCount());
    source.removeAll();
    EXPECT_EQ(checkTree(assigned), assigned.getCount());
    EXPECT_EQ(copy.findNode(first)->value, "changed");

    // Assigning an empty map empties the target.
    assigned = source;
    EXPECT_EQ(assigned.getCount(), 0);
    EXPECT_EQ(assigned.getRoot(), assigned.getSentinel());
}

TEST(CMap, FreeAllChildsDestroysValueBeforeKeyAndChildrenBeforeParent)
{
    LiveObjects = 0;
    {
        CMap<TracedKey, TracedValue> map;
        for (int key : {50, 20, 80, 10, 30, 70, 90, 5, 25, 85})
            map.insertNode(TracedKey(key))->value.id = key;
        // The parent of every key, from the shape of the tree.
        std::map<int, int> parentOf;
        using Data = CMap<TracedKey, TracedValue>::NodeData;
        // The order of destruction is checked against the parent links, so they are recorded while
        // the tree still exists. The root has no parent and gets no entry.
        for (auto* node = map.firstNode(); node; node = map.nextNode(node))
            if (node->parent)
                parentOf[node->key.id] = static_cast<const Data*>(node->parent)->key.id;
        EXPECT_EQ(LiveObjects, 20);
        // Drops what the temporary keys of the insertions have logged, so only removeAll's events
        // are counted.
        Events.clear();
        map.removeAll();
        EXPECT_EQ(LiveObjects, 0);
        ASSERT_EQ(Events.size(), 20u);
        auto position = [](const std::string& event) {
            return std::find(Events.begin(), Events.end(), event) - Events.begin();
        };
        for (int key : {50, 20, 80, 10, 30, 70, 90, 5, 25, 85}) {
            const std::string id = std::to_string(key);
            // The key's event comes directly after that of its value, with no other object
            // destroyed in between.
            EXPECT_EQ(position("key " + id), position("value " + id) + 1) << key;
            // The parent's value is the first of its two objects to go, so a child's key before it
            // means the child was gone completely. Otherwise the parent's links would be freed
            // while still needed.
            if (parentOf.count(key)) {
                EXPECT_LT(position("key " + id), position("value " + std::to_string(parentOf[key])));
            }
        }
        EXPECT_EQ(map.getCount(), 0);
        Events.clear();
    }
    // The map was emptied before it left its scope, so its destructor may not destroy anything a
    // second time.
    EXPECT_TRUE(Events.empty());
    EXPECT_EQ(LiveObjects, 0);
}

TEST(CMap, FailedConstructionLeavesMapUnchanged)
{
    using Map = CMap<TracedKey, TracedValue>;
    LiveObjects = 0;
    {
        Map map;
        for (int key = 0; key < 10; ++key)
            map.insertNode(TracedKey(key));
        const Node* root = map.getRoot();

        // A failing value releases the node's block: it is the next one out.
        void* probe = allocmem(sizeof(Map::NodeData));
        // Releasing it at once makes probe the block handed out next for this size, so the failing
        // insertion below takes it.
        freemem(probe);
        FailCountdown = 0;
        EXPECT_THROW(map.insertNode(TracedKey(99)), std::runtime_error);
        // Must be reset by hand here: a failing default construction leaves the countdown at 0,
        // and each later one would throw too.
        FailCountdown = -1;
        EXPECT_EQ(map.getCount(), 10);
        EXPECT_EQ(map.getRoot(), root);
        EXPECT_EQ(map.findNode(TracedKey(99)), nullptr);
        EXPECT_EQ(checkTree(map), 10);
        void* next = allocmem(sizeof(Map::NodeData));
        // The same address comes out again, so the node's block went back to the pool when the
        // value failed.
        EXPECT_EQ(next, probe);
        freemem(next);
        // Ten keys and ten values: the key already made for the failed node was destroyed too.
        EXPECT_EQ(LiveObjects, 20);

        // A copy that fails half-way releases what it copied.
        for (int failAt : {0, 4, 9}) {
            // There are ten values to copy, so 0 fails at the first, 4 in the middle and 9 at the
            // last.
            FailCountdown = failAt;
            EXPECT_THROW(Map copy(map), std::runtime_error);
            FailCountdown = -1;
            EXPECT_EQ(LiveObjects, 20);
        }
        Map target;
        target.insertNode(TracedKey(1000));
        FailCountdown = 5;
        EXPECT_THROW(target = map, std::runtime_error);
        FailCountdown = -1;
        // These 20 objects are those of the source alone. The failed assignment has released its
        // partial copy and also the entry that the target held before, so a target does not keep
        // its old content when copying fails.
        EXPECT_EQ(LiveObjects, 20);
        EXPECT_EQ(checkTree(map), 10);
    }
    EXPECT_EQ(LiveObjects, 0);
    Events.clear();
}

// 100,000 random inserts, removals and lookups against std::map on a map of
// up to about five hundred entries. After every single step: the whole tree
// (red-black rules, parent links, strictly ascending keys, count) and the
// touched key with its value's address; every 50 steps also both walks,
// every value and every value's address against the model.
TEST(CMap, RandomAgainstStdMapFullCheckEveryStep)
{
    std::mt19937 rng(20240601);
    CMap<int, int> map;
    std::map<int, std::pair<int, const int*>> model;
    int maxCount = 0;
    for (int step = 0; step < 100000; ++step) {
        // Phases of growth and shrinking, so the map empties now and then.
        const int insertPercent = (step / 5000) % 2 == 0 ? 60 : 25;
        // A failed ASSERT in randomStep only returns from that function; this macro ends the test
        // as well, so the reported step is the first one that went wrong.
        ASSERT_NO_FATAL_FAILURE(randomStep(rng, 1024, insertPercent, map, model)) << "step " << step;
        ASSERT_EQ(checkTree(map), static_cast<int>(model.size())) << "step " << step;
        maxCount = std::max(maxCount, map.getCount());
        if (step % 50 == 0) {
            ASSERT_NO_FATAL_FAILURE(checkAgainst(map, model)) << "step " << step;
        }
    }
    ASSERT_NO_FATAL_FAILURE(checkAgainst(map, model));
    // Shows that the growth phases really built a sizeable tree. If the map stayed small, the
    // checks would pass without saying much.
    EXPECT_GT(maxCount, 400);
}

// The same on a large map (tens of thousands of entries): the touched key is
// checked after each step, the whole tree every 1000 steps and at the end.
TEST(CMap, RandomAgainstStdMapLarge)
{
    std::mt19937 rng(77);
    CMap<int, int> map;
    std::map<int, std::pair<int, const int*>> model;
    int maxCount = 0;
    for (int step = 0; step < 100000; ++step) {
        const int insertPercent = step < 60000 ? 75 : 20;
        ASSERT_NO_FATAL_FAILURE(randomStep(rng, 1 << 20, insertPercent, map, model)) << "step " << step;
        maxCount = std::max(maxCount, map.getCount());
        // True at steps 999, 1999 and so on, thus also at the very last one.
        if (step % 1000 == 999) {
            ASSERT_NO_FATAL_FAILURE(checkAgainst(map, model)) << "step " << step;
        }
    }
    ASSERT_NO_FATAL_FAILURE(checkAgainst(map, model));
    EXPECT_GT(maxCount, 20000);
    // Empty it in random order with the rules checked along the way.
    std::vector<int> keys;
    // The keys come from the model, which the check just before found equal to the map, so each
    // deleteKey below must find its entry.
    for (const auto& entry : model)
        keys.push_back(entry.first);
    std::shuffle(keys.begin(), keys.end(), rng);
    for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_TRUE(map.deleteKey(keys[i]));
        if (i % 1000 == 0) {
            // Checking the whole tree after every removal would take time proportional to the
            // square of the entry count, so only each thousandth removal is followed by it.
            ASSERT_GE(checkTree(map), 0);
        }
    }
    EXPECT_EQ(map.getRoot(), map.getSentinel());
}
