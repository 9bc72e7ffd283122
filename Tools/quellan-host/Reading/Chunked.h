// A sequence of items held in chunks of ChunkItems, added at its back and
// taken from its front: it grows a chunk at a time, never moving what it
// holds, and gives each chunk back once its items are taken. A thread's
// heap other than the main one grows a page at a time, each a system call
// (which a virtual machine may take long over): a FLAC's map of a million
// runs in a std::deque of 512-byte blocks took ten times as long on a job's
// thread as on the main one, in chunks of tens of kilobytes as long. A
// chunk's tens of kilobytes are little beside a render's memory under a
// limit (ulimit -v) too.

#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace tul::host {

template <class T, size_t ChunkItems = 1024>
class Chunked {
public:
    template <class Item, class Sequence>
    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = Item*;
        using reference = Item&;

        Iterator() = default;
        Iterator(Sequence* sequence, size_t index) : sequence_(sequence), index_(index) {}
        reference operator*() const { return (*sequence_)[index_]; }
        pointer operator->() const { return &(*sequence_)[index_]; }
        reference operator[](difference_type offset) const { return (*sequence_)[size_t(difference_type(index_) + offset)]; }
        Iterator& operator++() { return ++index_, *this; }
        Iterator& operator--() { return --index_, *this; }
        Iterator operator++(int) { return {sequence_, index_++}; }
        Iterator operator--(int) { return {sequence_, index_--}; }
        Iterator& operator+=(difference_type offset) { return index_ = size_t(difference_type(index_) + offset), *this; }
        Iterator& operator-=(difference_type offset) { return *this += -offset; }
        friend Iterator operator+(Iterator at, difference_type offset) { return at += offset; }
        friend Iterator operator+(difference_type offset, Iterator at) { return at += offset; }
        friend Iterator operator-(Iterator at, difference_type offset) { return at -= offset; }
        friend difference_type operator-(const Iterator& one, const Iterator& other)
        {
            return difference_type(one.index_) - difference_type(other.index_);
        }
        friend bool operator==(const Iterator& one, const Iterator& other) { return one.index_ == other.index_; }
        friend auto operator<=>(const Iterator& one, const Iterator& other) { return one.index_ <=> other.index_; }

    private:
        Sequence* sequence_ = nullptr;
        size_t index_ = 0;
    };
    using iterator = Iterator<T, Chunked>;
    using const_iterator = Iterator<const T, const Chunked>;

    size_t size() const { return end_ - begin_; }
    bool empty() const { return end_ == begin_; }
    T& operator[](size_t index) { return at(begin_ + index); }
    const T& operator[](size_t index) const { return const_cast<Chunked&>(*this).at(begin_ + index); }
    T& front() { return (*this)[0]; }
    T& back() { return (*this)[size() - 1]; }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[size() - 1]; }
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, size()}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    template <class... Arguments>
    T& emplace_back(Arguments&&... arguments)
    {
        if (end_ == chunks_.size() * ChunkItems)
            chunks_.push_back(std::unique_ptr<Chunk>(new Chunk)); // its bytes left as they are
        T* item = new (slot(end_)) T(std::forward<Arguments>(arguments)...);
        ++end_;
        return *item;
    }
    void push_back(T item) { emplace_back(std::move(item)); }
    // Takes the front item away, and its chunk where it was the chunk's last.
    void pop_front()
    {
        at(begin_).~T();
        if (++begin_ % ChunkItems == 0)
            chunks_[begin_ / ChunkItems - 1].reset();
        if (begin_ == end_) {
            chunks_.clear();
            begin_ = end_ = 0;
        }
    }
    void clear()
    {
        while (!empty())
            pop_front();
    }

    Chunked() = default;
    Chunked(const Chunked&) = delete;
    Chunked& operator=(const Chunked&) = delete;
    Chunked(Chunked&& other) noexcept { *this = std::move(other); }
    Chunked& operator=(Chunked&& other) noexcept
    {
        if (this != &other) {
            clear();
            chunks_ = std::move(other.chunks_);
            begin_ = std::exchange(other.begin_, 0);
            end_ = std::exchange(other.end_, 0);
        }
        return *this;
    }
    ~Chunked() { clear(); }

private:
    struct Chunk {
        alignas(T) unsigned char bytes[ChunkItems * sizeof(T)];
    };
    void* slot(size_t index) { return chunks_[index / ChunkItems]->bytes + index % ChunkItems * sizeof(T); }
    T& at(size_t index) { return *std::launder(static_cast<T*>(slot(index))); }

    std::vector<std::unique_ptr<Chunk>> chunks_;
    size_t begin_ = 0;
    size_t end_ = 0;
};

} // namespace tul::host
