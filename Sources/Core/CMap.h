#pragma once

#include "Core/CMemoryBlockPoolAllocator.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace tul {

// The key order of CMap<K, V>, as a three-way comparison: compare(a, b) is
// negative when a sorts before b, zero when both are the same key, positive
// when a sorts after b.
//
// The generic order, used unless CMapKeyTraits<K> is specialised:
// - pointers: by address, unsigned;
// - a type with a member `int compare(const K&) const` (CString): by that
//   member, so CString keys sort character code by character code without
//   the map knowing CString;
// - anything else: by operator< (integers signed or unsigned as their type,
//   floating-point numbers numerically).
// A key type with another order specialises CMapKeyTraits next to its own
// declaration, with a static `int compare(const K&, const K&)`.
//
// Lookups with another type of key: when comparesDirectly<K, T> holds, the
// map compares a T with its keys as it is, without making a K of it (a C
// string against CString keys, through CString's compare(const char*), which
// orders as the CString the C string would make). The generic order allows
// it for a class key with a compare member that takes a T as it is, not
// through a conversion to K; a specialisation declares it itself, or lookups
// convert to K first.
struct CMapDefaultKeyOrder {
    // Converts to const T& and to nothing else: a call with it reaches only a
    // function that takes a T without a further user-defined conversion.
    template <typename T>
    struct CExactKey {
        operator const T&() const;
    };

    template <typename A, typename B>
    static int compare(const A& a, const B& b)
    {
        if constexpr (std::is_pointer_v<A> && std::is_pointer_v<B>) {
            const auto x = reinterpret_cast<uintptr_t>(a);
            const auto y = reinterpret_cast<uintptr_t>(b);
            return (x > y) - (x < y);
        } else if constexpr (requires { { a.compare(b) } -> std::convertible_to<int>; }) {
            return a.compare(b);
        } else if constexpr (requires { { b.compare(a) } -> std::convertible_to<int>; }) {
            const int order = b.compare(a);
            return (order < 0) - (order > 0);
        } else {
            return (b < a) - (a < b);
        }
    }

    template <typename K, typename T>
    static constexpr bool comparesDirectly = std::is_class_v<K> && requires(const K& key, const CExactKey<T>& other) {
        { key.compare(other) } -> std::convertible_to<int>;
    };
};

template <typename K>
struct CMapKeyTraits : CMapDefaultKeyOrder {};

// Whether Traits lets a T be compared with keys of type K as it is; false
// for traits that do not say.
template <typename Traits, typename K, typename T>
concept CMapDirectKey =
    !std::is_same_v<std::remove_cvref_t<T>, K> && requires { requires Traits::template comparesDirectly<K, T>; };

// The key-independent half of CMap: the links of a node, the sentinel, and
// the red-black algorithms that only relink nodes. Compiled once
// for every instance of the template.
class CMapBase {
public:
    // The link part of every node and of the sentinel. A real node's missing
    // child is the sentinel of its own map, never null; the root's parent is
    // null.
    struct Node {
        Node* left;
        Node* right;
        Node* parent;
        int32_t colour;
    };
    static constexpr int32_t Black = 0;
    static constexpr int32_t Red = 1;
    // Lookups and iteration report a missing entry as a null node.
    static constexpr Node* end = nullptr;

    int getCount() const { return count; }
    bool isEmpty() const { return count == 0; }
    // The tree as it is, for callers that inspect its shape (tests). The root
    // is the sentinel when the map is empty.
    const Node* getRoot() const { return root; }
    const Node* getSentinel() const { return &sentinel; }

protected:
    CMapBase() noexcept : sentinel{&sentinel, &sentinel, nullptr, Black}, root(&sentinel), count(0) {}
    CMapBase(const CMapBase&) = delete;
    CMapBase& operator=(const CMapBase&) = delete;
    ~CMapBase() = default;

    // Links a new red node under parent (null for the root) on the given
    // side, rebalances and colours the root black. The count is the caller's.
    void linkNode(Node* node, Node* parent, bool asLeft) noexcept;
    // Takes a node out of the tree (steps 1 to 5 of deleteNode); the node
    // itself is not released and the count is the caller's.
    void unlinkNode(Node* z) noexcept;

    Node* leftmost(Node* node) const noexcept
    {
        while (node->left != &sentinel)
            node = node->left;
        return node;
    }
    Node* rightmost(Node* node) const noexcept
    {
        while (node->right != &sentinel)
            node = node->right;
        return node;
    }
    Node* successor(const Node* node) const noexcept
    {
        if (node->right != &sentinel)
            return leftmost(node->right);
        const Node* parent = node->parent;
        while (parent && node == parent->right) {
            node = parent;
            parent = parent->parent;
        }
        return const_cast<Node*>(parent);
    }
    Node* predecessor(const Node* node) const noexcept
    {
        if (node->left != &sentinel)
            return rightmost(node->left);
        const Node* parent = node->parent;
        while (parent && node == parent->left) {
            node = parent;
            parent = parent->parent;
        }
        return const_cast<Node*>(parent);
    }

    Node sentinel;
    Node* root;
    int32_t count;

private:
    void rotateLeft(Node* n) noexcept;
    void rotateRight(Node* n) noexcept;
    void insertFixup(Node* x) noexcept;
    void removeFixup(Node* x) noexcept;
};

// The ordered map of the framework: unique keys in ascending order (see
// CMapKeyTraits), kept in a red-black tree. Each entry lives in a node of its
// own taken from the block-pool allocator; nodes never move, so a pointer to
// a key or a value stays valid until that entry is removed, the map is
// emptied, assigned to or destroyed. No locks: an owner that shares a map
// between threads guards it itself.
template <typename K, typename V>
class CMap : public CMapBase {
public:
    using KeyTraits = CMapKeyTraits<K>;

    struct NodeData : Node {
        // The key from the argument (a copy for T = K); the value default
        // constructed. A value of a plain type is zeroed, although callers
        // assign it at once and must not rely on it.
        template <typename T>
        explicit NodeData(const T& k) : key(k), value() {}
        explicit NodeData(K&& k) : key(std::move(k)), value() {}
        NodeData(const K& k, const V& v) : key(k), value(v) {}
        NodeData(const NodeData&) = delete;
        NodeData& operator=(const NodeData&) = delete;
        // Members are destroyed in reverse order: the value, then the key.
        ~NodeData() = default;

        K key;
        V value;
    };

    CMap() noexcept = default;
    CMap(const CMap& other) { copyTree(other); }
    CMap& operator=(const CMap& other)
    {
        if (this != &other) {
            removeAll();
            copyTree(other);
        }
        return *this;
    }
    ~CMap()
    {
        if (root != &sentinel)
            freeAllChilds(root);
    }

    // Whether a key of type T is compared with the map's keys as it is (see
    // CMapKeyTraits); other types convert to K.
    template <typename T>
    static constexpr bool isDirectKey = CMapDirectKey<KeyTraits, K, T>;

    NodeData* findNode(const K& key) { return const_cast<NodeData*>(std::as_const(*this).findNode(key)); }
    const NodeData* findNode(const K& key) const { return findKey(key); }
    template <typename T>
        requires isDirectKey<T>
    NodeData* findNode(const T& key)
    {
        return const_cast<NodeData*>(findKey(key));
    }
    template <typename T>
        requires isDirectKey<T>
    const NodeData* findNode(const T& key) const
    {
        return findKey(key);
    }

    // The entry with the greatest key not above key, or null when every key
    // is above it (or the map is empty).
    NodeData* findLastNotAbove(const K& key)
    {
        return const_cast<NodeData*>(std::as_const(*this).findLastNotAbove(key));
    }
    const NodeData* findLastNotAbove(const K& key) const
    {
        const Node* found = nullptr;
        const Node* node = root;
        while (node != &sentinel) {
            if (KeyTraits::compare(key, data(node)->key) < 0) {
                node = node->left;
            } else {
                found = node;
                node = node->right;
            }
        }
        return found ? data(found) : nullptr;
    }

    // Find-or-insert: the node of the key, created with a default value when
    // absent. An existing entry is returned unchanged.
    NodeData* insertNode(const K& key) { return insertKey(key); }
    // The same for a key given as another type that converts to K and
    // compares as K (a C string for CString keys, a narrower integer). A
    // direct key becomes a K only when its entry is created.
    template <typename T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, K>)
    NodeData* insertNode(const T& key)
    {
        if constexpr (isDirectKey<T>)
            return insertKey(key);
        else
            return insertKey(K(key));
    }

    // Removes the entry of this node, which must belong to this map.
    void deleteNode(Node* node)
    {
        unlinkNode(node);
        destroyNode(node);
        --count;
    }
    // Removal by key; an absent key is not an error. Returns whether an
    // entry was removed.
    bool deleteKey(const K& key) { return deleteFound(findNode(key)); }
    template <typename T>
        requires isDirectKey<T>
    bool deleteKey(const T& key)
    {
        return deleteFound(findNode(key));
    }

    void removeAll()
    {
        if (root != &sentinel)
            freeAllChilds(root);
        root = &sentinel;
        count = 0;
    }

    // A deep copy of the subtree at source (whose missing children are
    // sourceSentinel), hung under parent; the copy's missing children are
    // this map's sentinel. Pre-order. If copying a key or value fails, the
    // part copied so far is released and the failure passed on.
    NodeData* copyNode(const Node* source, Node* parent, const Node* sourceSentinel)
    {
        const NodeData* from = data(source);
        NodeData* copy = createNode(from->key, from->value);
        copy->left = copy->right = &sentinel;
        copy->parent = parent;
        copy->colour = source->colour;
        try {
            if (source->left != sourceSentinel)
                copy->left = copyNode(source->left, copy, sourceSentinel);
            if (source->right != sourceSentinel)
                copy->right = copyNode(source->right, copy, sourceSentinel);
        } catch (...) {
            if (copy->left != &sentinel)
                freeAllChilds(copy->left);
            destroyNode(copy);
            throw;
        }
        return copy;
    }

    // Releases the subtree at node, node included, post-order: both subtrees
    // first, then the node's value, its key and its block. Leaves root and
    // count to the caller. Never called with the sentinel.
    void freeAllChilds(Node* node)
    {
        if (node->left != &sentinel)
            freeAllChilds(node->left);
        if (node->right != &sentinel)
            freeAllChilds(node->right);
        destroyNode(node);
    }

    // Walk in key order. Removing entries other than the current one keeps a
    // walk valid; the current one must not be removed before stepping on.
    NodeData* firstNode() { return root == &sentinel ? nullptr : data(leftmost(root)); }
    NodeData* lastNode() { return root == &sentinel ? nullptr : data(rightmost(root)); }
    NodeData* nextNode(const Node* node) { return data(successor(node)); }
    NodeData* prevNode(const Node* node) { return data(predecessor(node)); }
    const NodeData* firstNode() const { return const_cast<CMap*>(this)->firstNode(); }
    const NodeData* lastNode() const { return const_cast<CMap*>(this)->lastNode(); }
    const NodeData* nextNode(const Node* node) const { return data(successor(node)); }
    const NodeData* prevNode(const Node* node) const { return data(predecessor(node)); }

private:
    static NodeData* data(Node* node) { return static_cast<NodeData*>(node); }
    static const NodeData* data(const Node* node) { return static_cast<const NodeData*>(node); }

    template <typename... Args>
    static NodeData* createNode(Args&&... args)
    {
        void* block = allocmem(sizeof(NodeData));
        try {
            return ::new (block) NodeData(std::forward<Args>(args)...);
        } catch (...) {
            freemem(block);
            throw;
        }
    }
    static void destroyNode(Node* node)
    {
        data(node)->~NodeData();
        freemem(node);
    }

    template <typename Key>
    const NodeData* findKey(const Key& key) const
    {
        const Node* node = root;
        while (node != &sentinel) {
            const int order = KeyTraits::compare(key, data(node)->key);
            if (order == 0)
                return data(node);
            node = order < 0 ? node->left : node->right;
        }
        return nullptr;
    }

    bool deleteFound(NodeData* node)
    {
        if (!node)
            return false;
        deleteNode(node);
        return true;
    }

    template <typename Key>
    NodeData* insertKey(Key&& key)
    {
        Node* parent = nullptr;
        Node* node = root;
        int order = 0;
        while (node != &sentinel) {
            order = KeyTraits::compare(key, data(node)->key);
            if (order == 0)
                return data(node);
            parent = node;
            node = order < 0 ? node->left : node->right;
        }
        NodeData* created = createNode(std::forward<Key>(key));
        linkNode(created, parent, order < 0);
        ++count;
        return created;
    }

    void copyTree(const CMap& other)
    {
        if (other.root != &other.sentinel)
            root = copyNode(other.root, nullptr, &other.sentinel);
        count = other.count;
    }
};

} // namespace tul
