// CString against std::string in the same run: building (append, assignment,
// construction from a C string) and comparison. Each CString benchmark has a
// std::string twin under the same operation name, and the closing table gives
// the ratios.

#include "Core/CString.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using tul::CString;

namespace {

// Words of 3 to 9 characters, cycled through by the append benchmarks.
const char* const Words[] = {"gain", "cutoff", "resonance", "mix", "drive", "attack", "release", "bypass"};
constexpr int WordCount = sizeof(Words) / sizeof(Words[0]);

std::string textOfLength(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text.push_back(static_cast<char>('a' + i % 26));
    return text;
}

// Appending single characters up to the given length.
void CString_AppendChar(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CString s;
        for (int i = 0; i < n; ++i)
            s.append("x");
        benchmark::DoNotOptimize(s.getChars());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void StdString_AppendChar(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s.append("x");
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Appending words, as a path or a message is built.
void CString_AppendWords(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CString s;
        for (int i = 0; i < n; ++i) {
            s.append(Words[i % WordCount]);
            s.append(".");
        }
        benchmark::DoNotOptimize(s.getChars());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void StdString_AppendWords(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            s.append(Words[i % WordCount]);
            s.append(".");
        }
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Concatenation into a new string, as in a + "." + b.
void CString_Concatenate(benchmark::State& state)
{
    const CString parent("editor.panel");
    const CString name("knob#2");
    for (auto _ : state) {
        CString full = parent + "." + name;
        benchmark::DoNotOptimize(full.getChars());
    }
}

void StdString_Concatenate(benchmark::State& state)
{
    const std::string parent("editor.panel");
    const std::string name("knob#2");
    for (auto _ : state) {
        std::string full = parent + "." + name;
        benchmark::DoNotOptimize(full.data());
    }
}

// Copy construction of a string of the given length.
void CString_Copy(benchmark::State& state)
{
    const CString source(textOfLength(static_cast<int>(state.range(0))).c_str());
    for (auto _ : state) {
        CString copy(source);
        benchmark::DoNotOptimize(copy.getChars());
    }
}

void StdString_Copy(benchmark::State& state)
{
    const std::string source(textOfLength(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        std::string copy(source);
        benchmark::DoNotOptimize(copy.data());
    }
}

// Assignment into an existing string, alternating two texts of the given
// lengths, so that the target's storage is reused or resized.
void CString_Assign(benchmark::State& state)
{
    const CString a(textOfLength(static_cast<int>(state.range(0))).c_str());
    const CString b(textOfLength(static_cast<int>(state.range(1))).c_str());
    CString target;
    for (auto _ : state) {
        target = a;
        benchmark::DoNotOptimize(target.getChars());
        target = b;
        benchmark::DoNotOptimize(target.getChars());
    }
}

void StdString_Assign(benchmark::State& state)
{
    const std::string a(textOfLength(static_cast<int>(state.range(0))));
    const std::string b(textOfLength(static_cast<int>(state.range(1))));
    std::string target;
    for (auto _ : state) {
        target = a;
        benchmark::DoNotOptimize(target.data());
        target = b;
        benchmark::DoNotOptimize(target.data());
    }
}

// Construction from a C string literal.
void CString_FromCString(benchmark::State& state)
{
    const std::string text = textOfLength(static_cast<int>(state.range(0)));
    const char* chars = text.c_str();
    for (auto _ : state) {
        benchmark::DoNotOptimize(chars);
        CString s(chars);
        benchmark::DoNotOptimize(s.getChars());
    }
}

void StdString_FromCString(benchmark::State& state)
{
    const std::string text = textOfLength(static_cast<int>(state.range(0)));
    const char* chars = text.c_str();
    for (auto _ : state) {
        benchmark::DoNotOptimize(chars);
        std::string s(chars);
        benchmark::DoNotOptimize(s.data());
    }
}

// Comparison of two equal texts of the given length (the whole text is read),
// as a map lookup ends.
void CString_CompareEqual(benchmark::State& state)
{
    const std::string text = textOfLength(static_cast<int>(state.range(0)));
    const CString a(text.c_str());
    const CString b(text.c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.compare(b));
    }
}

void StdString_CompareEqual(benchmark::State& state)
{
    const std::string text = textOfLength(static_cast<int>(state.range(0)));
    const std::string a(text);
    const std::string b(text);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.compare(b));
    }
}

// Sorting-style comparisons over a set of keys that share prefixes.
void CString_CompareKeys(benchmark::State& state)
{
    std::vector<CString> keys;
    for (int i = 0; i < 64; ++i)
        keys.emplace_back((std::string("audio.param.") + Words[i % WordCount] + std::to_string(i)).c_str());
    for (auto _ : state) {
        int sum = 0;
        for (size_t i = 0; i + 1 < keys.size(); ++i)
            sum += keys[i].compare(keys[i + 1]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 63);
}

void StdString_CompareKeys(benchmark::State& state)
{
    std::vector<std::string> keys;
    for (int i = 0; i < 64; ++i)
        keys.push_back(std::string("audio.param.") + Words[i % WordCount] + std::to_string(i));
    for (auto _ : state) {
        int sum = 0;
        for (size_t i = 0; i + 1 < keys.size(); ++i)
            sum += keys[i].compare(keys[i + 1]) < 0 ? -1 : 1;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 63);
}

} // namespace

BENCHMARK(CString_AppendChar)->Name("AppendChar/CString")->Arg(16)->Arg(64)->Arg(1024);
BENCHMARK(StdString_AppendChar)->Name("AppendChar/std::string")->Arg(16)->Arg(64)->Arg(1024);
BENCHMARK(CString_AppendWords)->Name("AppendWords/CString")->Arg(4)->Arg(64);
BENCHMARK(StdString_AppendWords)->Name("AppendWords/std::string")->Arg(4)->Arg(64);
BENCHMARK(CString_Concatenate)->Name("Concatenate/CString");
BENCHMARK(StdString_Concatenate)->Name("Concatenate/std::string");
BENCHMARK(CString_Copy)->Name("Copy/CString")->Arg(10)->Arg(40)->Arg(200);
BENCHMARK(StdString_Copy)->Name("Copy/std::string")->Arg(10)->Arg(40)->Arg(200);
BENCHMARK(CString_Assign)->Name("Assign/CString")->Args({10, 30})->Args({20, 200});
BENCHMARK(StdString_Assign)->Name("Assign/std::string")->Args({10, 30})->Args({20, 200});
BENCHMARK(CString_FromCString)->Name("FromCString/CString")->Arg(10)->Arg(40)->Arg(200);
BENCHMARK(StdString_FromCString)->Name("FromCString/std::string")->Arg(10)->Arg(40)->Arg(200);
BENCHMARK(CString_CompareEqual)->Name("CompareEqual/CString")->Arg(8)->Arg(64)->Arg(512);
BENCHMARK(StdString_CompareEqual)->Name("CompareEqual/std::string")->Arg(8)->Arg(64)->Arg(512);
BENCHMARK(CString_CompareKeys)->Name("CompareKeys/CString");
BENCHMARK(StdString_CompareKeys)->Name("CompareKeys/std::string");

int main(int argc, char** argv) { return runWithRatios(argc, argv, "CString", "std::string"); }
