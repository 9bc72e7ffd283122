// The block pool against glibc malloc, each workload with every allocator in
// the same run:
// - MixedSmall: each thread keeps a window of 512 live blocks of 8 to 255
//   bytes (strings, map nodes, tree objects) and replaces them in a
//   scattered order; 1 and 8 threads.
// - Burst: each thread allocates 10,000 blocks of 16 to 256 bytes, then
//   frees them all; 1 and 8 threads.
// - RandomReplace: one thread keeps 100,000 live blocks of 16 to 512 bytes
//   and replaces random ones.
// - ProducerConsumer: one thread allocates 64-byte blocks and passes them
//   to another thread, which frees them.
// - GrowByRealloc: one block grown from 8 bytes to 4 KiB by reallocation.
// The pool runs linked into the benchmark ("pool") and built into a shared
// library loaded with dlopen ("pool.so"), as the component ships it; its
// thread-local cache is reached differently in each. jemalloc and mimalloc,
// when installed, run as a user runs them: each in a process of its own that
// the benchmark starts again with the allocator in LD_PRELOAD, so that its
// thread state is reached as fast as when linked (a library loaded with
// dlopen reaches it more slowly, which shows in the threaded cases). That
// process compares the allocator with glibc malloc, still reachable there
// as the C library's own functions, workload by workload, and prints its
// own table.

#include "Core/CMemoryBlockPoolAllocator.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Set in the process of a preloaded allocator: the allocator's name.
constexpr char PreloadedVariable[] = "QUELLAN_BENCH_PRELOADED";

struct Allocator {
    std::string name;
    void* (*allocate)(size_t);
    void (*release)(void*);
    void* (*reallocate)(void*, size_t);
};

uint32_t nextRandom(uint32_t& random) { return random = random * 1664525u + 1013904223u; }

void mixedSmall(benchmark::State& state, const Allocator* allocator)
{
    constexpr int Window = 512;
    constexpr int StepsPerIteration = 1024;
    std::vector<void*> live(Window, nullptr);
    uint32_t random = 0x9E3779B9u ^ uint32_t(state.thread_index());
    for (auto _ : state) {
        for (int step = 0; step < StepsPerIteration; ++step) {
            nextRandom(random);
            const int slot = int(random >> 23) % Window;
            const size_t size = 8 + (random >> 8) % 248;
            allocator->release(live[slot]);
            live[slot] = allocator->allocate(size);
            std::memset(live[slot], 1, 8);
        }
        benchmark::ClobberMemory();
    }
    for (void* p : live)
        allocator->release(p);
    state.SetItemsProcessed(state.iterations() * StepsPerIteration);
}

void burst(benchmark::State& state, const Allocator* allocator)
{
    constexpr int BlockCount = 10000;
    std::vector<void*> blocks(BlockCount);
    uint32_t random = 0x2545F491u ^ uint32_t(state.thread_index());
    for (auto _ : state) {
        for (void*& block : blocks) {
            block = allocator->allocate(16 + (nextRandom(random) >> 8) % 241);
            std::memset(block, 1, 8);
        }
        benchmark::ClobberMemory();
        for (void* block : blocks)
            allocator->release(block);
    }
    state.SetItemsProcessed(state.iterations() * BlockCount);
}

void randomReplace(benchmark::State& state, const Allocator* allocator)
{
    constexpr int LiveCount = 100000;
    constexpr int StepsPerIteration = 1024;
    uint32_t random = 0x68E31DA4u;
    auto blockSize = [&random] { return 16 + (nextRandom(random) >> 8) % 497; };
    std::vector<void*> live(LiveCount);
    for (void*& block : live) {
        block = allocator->allocate(blockSize());
        std::memset(block, 1, 8);
    }
    for (auto _ : state) {
        for (int step = 0; step < StepsPerIteration; ++step) {
            void*& block = live[nextRandom(random) % LiveCount];
            allocator->release(block);
            block = allocator->allocate(blockSize());
            std::memset(block, 1, 8);
        }
        benchmark::ClobberMemory();
    }
    for (void* block : live)
        allocator->release(block);
    state.SetItemsProcessed(state.iterations() * StepsPerIteration);
}

// The hand-over between the producer and the consumer thread: a ring of
// blocks with one writer and one reader.
class CBlockRing {
public:
    bool push(void* block)
    {
        const size_t tail = writeIndex.load(std::memory_order_relaxed);
        if (tail - readIndex.load(std::memory_order_acquire) == Capacity)
            return false;
        slots[tail % Capacity] = block;
        writeIndex.store(tail + 1, std::memory_order_release);
        return true;
    }
    void* pop()
    {
        const size_t head = readIndex.load(std::memory_order_relaxed);
        if (head == writeIndex.load(std::memory_order_acquire))
            return nullptr;
        void* block = slots[head % Capacity];
        readIndex.store(head + 1, std::memory_order_release);
        return block;
    }

private:
    static constexpr size_t Capacity = 4096;
    alignas(64) std::atomic<size_t> writeIndex{0};
    alignas(64) std::atomic<size_t> readIndex{0};
    alignas(64) void* slots[Capacity] = {};
};

CBlockRing HandOver;

void producerConsumer(benchmark::State& state, const Allocator* allocator)
{
    constexpr int BlocksPerIteration = 1024;
    const bool producer = state.thread_index() == 0;
    for (auto _ : state) {
        for (int i = 0; i < BlocksPerIteration; ++i) {
            if (producer) {
                void* block = allocator->allocate(64);
                std::memset(block, 1, 64);
                while (!HandOver.push(block))
                    __builtin_ia32_pause();
            } else {
                void* block;
                while (!(block = HandOver.pop()))
                    __builtin_ia32_pause();
                benchmark::DoNotOptimize(*static_cast<char*>(block));
                allocator->release(block);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * BlocksPerIteration);
}

void growByRealloc(benchmark::State& state, const Allocator* allocator)
{
    for (auto _ : state) {
        void* p = nullptr;
        for (size_t n = 8; n < 4000; n = n * 2 + 1)
            p = allocator->reallocate(p, n);
        allocator->release(p);
    }
}

// The allocators of this process, in the order of the columns.
std::vector<Allocator>& allocators()
{
    static std::vector<Allocator> list;
    return list;
}

// A function of a library loaded with dlopen, or null.
template <typename Function>
Function symbol(void* library, const char* name)
{
    return library ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
}

void addLoaded(std::vector<Allocator>& allocators, const char* name, void* library, const char* allocateName,
               const char* releaseName, const char* reallocateName)
{
    Allocator loaded{name, symbol<void* (*)(size_t)>(library, allocateName), symbol<void (*)(void*)>(library, releaseName),
                     symbol<void* (*)(void*, size_t)>(library, reallocateName)};
    if (loaded.allocate && loaded.release && loaded.reallocate)
        allocators.push_back(loaded);
    else
        std::fprintf(stderr, "%s left out: %s\n", name, library ? "functions missing" : dlerror());
}

// Runs this benchmark again, with the same arguments, as the process of the
// allocator in `path`; says so and returns when the library is absent.
// Unused in a build that found neither of the other allocators.
[[maybe_unused]] void runPreloaded(const char* name, const char* path, char** argv)
{
    if (access(path, R_OK) != 0) {
        std::printf("\n%s left out: %s is missing\n", name, path);
        return;
    }
    std::printf("\n%s, preloaded into a process of its own:\n", name);
    std::fflush(stdout);
    std::vector<std::string> settings = {std::string("LD_PRELOAD=") + path,
                                         std::string(PreloadedVariable) + "=" + name};
    std::vector<char*> environment;
    for (std::string& setting : settings)
        environment.push_back(setting.data());
    for (char** variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, "LD_PRELOAD=", 11) != 0)
            environment.push_back(*variable);
    environment.push_back(nullptr);
    pid_t child = 0;
    int status = 0;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, environment.data()) != 0 ||
        waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::printf("%s: its process failed\n", name);
}

// True when malloc is the one of the preloaded library named `name`, not
// glibc's: an allocator built without overriding malloc is left out.
bool mallocIsPreloaded(const char* name)
{
    Dl_info found {};
    const void* allocate = dlsym(RTLD_DEFAULT, "malloc");
    return allocate && dladdr(allocate, &found) && found.dli_fname && std::strstr(found.dli_fname, name);
}

// Every workload runs with each allocator of the process in turn, so that
// the load of the machine meets them alike.
void registerWorkloads()
{
    using Workload = void (*)(benchmark::State&, const Allocator*);
    auto registerWorkload = [](const char* name, Workload workload, auto configure) {
        for (const Allocator& allocator : allocators())
            configure(benchmark::RegisterBenchmark((name + ("/" + allocator.name)).c_str(), workload, &allocator));
    };
    auto oneAndEightThreads = [](benchmark::internal::Benchmark* b) { b->Threads(1)->Threads(8)->UseRealTime(); };
    auto pair = [](benchmark::internal::Benchmark* b) { b->Threads(2)->UseRealTime(); };
    auto plain = [](benchmark::internal::Benchmark*) {};
    registerWorkload("MixedSmall", mixedSmall, oneAndEightThreads);
    registerWorkload("Burst", burst, oneAndEightThreads);
    registerWorkload("RandomReplace", randomReplace, plain);
    registerWorkload("ProducerConsumer", producerConsumer, pair);
    registerWorkload("GrowByRealloc", growByRealloc, plain);
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* preloaded = std::getenv(PreloadedVariable)) {
        if (!mallocIsPreloaded(preloaded)) {
            std::printf("%s left out: preloaded, it does not replace malloc\n", preloaded);
            return 0;
        }
        // The C library's own definitions, which the preloaded ones hide
        // (mimalloc replaces even glibc's __libc_ names).
        void* library = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        addLoaded(allocators(), "malloc", library, "malloc", "free", "realloc");
        allocators().push_back({preloaded, std::malloc, std::free, std::realloc});
        registerWorkloads();
        return runWithRatios(argc, argv, preloaded, "malloc");
    }
    allocators().push_back({"malloc", std::malloc, std::free, std::realloc});
    allocators().push_back({"pool", tul::allocmem, tul::freemem, tul::reallocmem});
    addLoaded(allocators(), "pool.so", dlopen(QUELLAN_POOL_MODULE, RTLD_NOW | RTLD_LOCAL), "benchPoolAllocate",
              "benchPoolRelease", "benchPoolReallocate");
    std::vector<std::string> columns;
    for (const Allocator& allocator : allocators())
        if (allocator.name != "malloc")
            columns.push_back(allocator.name);
    registerWorkloads();
    const int result = runWithRatios(argc, argv, columns, {"malloc"});
#ifdef QUELLAN_JEMALLOC_PATH
    runPreloaded("jemalloc", QUELLAN_JEMALLOC_PATH, argv);
#endif
#ifdef QUELLAN_MIMALLOC_PATH
    runPreloaded("mimalloc", QUELLAN_MIMALLOC_PATH, argv);
#endif
    return result;
}
