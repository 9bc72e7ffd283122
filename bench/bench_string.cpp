// CString against std::string in the same run: building (append, assignment,
// construction from a C string), comparison, and the work the framework does
// with them: dotted names built from parts, number texts (itos, ftos), CMap
// keyed by CString against std::map keyed by std::string, and a parameter
// table (build a name, insert it, look it up twice). Each CString benchmark
// has a std::string twin under the same operation name, and the closing table
// gives the ratios.

#include "Core/CMap.h"
#include "Core/CString.h"
#include "Core/NumberFormat.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <random>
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

// Dotted names as the object tree and the parameters build them: a parent
// path, a group and a parameter name joined by ".".
const char* const Groups[] = {"editor", "audio.delay", "audio.mixer", "ui.panel"};
constexpr int GroupCount = sizeof(Groups) / sizeof(Groups[0]);

void CString_NameBuilding(benchmark::State& state)
{
    const CString root("Quellan");
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            CString name(root);
            name.append(".");
            name.append(Groups[i % GroupCount]);
            name.append(".");
            name.append(Words[i % WordCount]);
            benchmark::DoNotOptimize(name.getChars());
        }
    }
    state.SetItemsProcessed(state.iterations() * 64);
}

void StdString_NameBuilding(benchmark::State& state)
{
    const std::string root("Quellan");
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            std::string name(root);
            name.append(".");
            name.append(Groups[i % GroupCount]);
            name.append(".");
            name.append(Words[i % WordCount]);
            benchmark::DoNotOptimize(name.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * 64);
}

// Number texts: integers as messages and indices write them, and values with
// two decimals as the value converters write them. The references are
// std::to_string and std::to_chars in fixed notation.
void CString_IntText(benchmark::State& state)
{
    int value = 0;
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            const CString text = tul::itos(value);
            benchmark::DoNotOptimize(text.getChars());
            value = (value * 7 + 13) & 0xFFFFF;
        }
    }
    state.SetItemsProcessed(state.iterations() * 64);
}

void StdString_IntText(benchmark::State& state)
{
    int value = 0;
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            const std::string text = std::to_string(value);
            benchmark::DoNotOptimize(text.data());
            value = (value * 7 + 13) & 0xFFFFF;
        }
    }
    state.SetItemsProcessed(state.iterations() * 64);
}

void CString_DecimalText(benchmark::State& state)
{
    double value = -20.0;
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            const CString text = tul::ftos(value, 2);
            benchmark::DoNotOptimize(text.getChars());
            value = value > 1000.0 ? -20.0 : value + 0.37;
        }
    }
    state.SetItemsProcessed(state.iterations() * 64);
}

void StdString_DecimalText(benchmark::State& state)
{
    double value = -20.0;
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            char buffer[32];
            const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2).ptr;
            const std::string text(buffer, end);
            benchmark::DoNotOptimize(text.data());
            value = value > 1000.0 ? -20.0 : value + 0.37;
        }
    }
    state.SetItemsProcessed(state.iterations() * 64);
}

// Keys as the parameters and attributes name them.
std::vector<std::string> keyTexts(int n)
{
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i)
        keys.push_back(std::string(Groups[i % GroupCount]) + "." + Words[(i / GroupCount) % WordCount] +
                       std::to_string(i));
    return keys;
}

// A long random sequence of indices below n, far longer than one iteration,
// so that the branch predictor cannot learn the lookups.
std::vector<int> probeOrder(int n)
{
    std::vector<int> probes(1 << 16);
    std::mt19937 rng(7);
    for (int& probe : probes)
        probe = int(rng() % unsigned(n));
    return probes;
}

void CString_MapFind(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::vector<CString> keys;
    for (const std::string& text : keyTexts(n))
        keys.emplace_back(text.c_str());
    tul::CMap<CString, int> map;
    for (int i = 0; i < n; ++i)
        map.insertNode(keys[i])->value = i;
    const std::vector<int> probes = probeOrder(n);
    size_t cursor = 0;
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < 64; ++i) {
            sum += map.findNode(keys[probes[cursor]])->value;
            cursor = (cursor + 1) & (probes.size() - 1);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}

void StdString_MapFind(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::vector<std::string> keys = keyTexts(n);
    std::map<std::string, int> map;
    for (int i = 0; i < n; ++i)
        map[keys[i]] = i;
    const std::vector<int> probes = probeOrder(n);
    size_t cursor = 0;
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < 64; ++i) {
            sum += map.find(keys[probes[cursor]])->second;
            cursor = (cursor + 1) & (probes.size() - 1);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}

// A parameter table as a plug-in sets one up: for each parameter build its
// dotted name with its number, insert it, then look it up twice (the value
// and its display).
void CString_ParamTable(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        tul::CMap<CString, int> table;
        for (int i = 0; i < n; ++i) {
            CString name(Groups[i % GroupCount]);
            name.append(".");
            name.append(Words[i % WordCount]);
            name.append(tul::itos(i));
            table.insertNode(name)->value = i;
            benchmark::DoNotOptimize(table.findNode(name)->value);
            benchmark::DoNotOptimize(table.findNode(name)->value);
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void StdString_ParamTable(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        std::map<std::string, int> table;
        for (int i = 0; i < n; ++i) {
            std::string name(Groups[i % GroupCount]);
            name.append(".");
            name.append(Words[i % WordCount]);
            name.append(std::to_string(i));
            table[name] = i;
            benchmark::DoNotOptimize(table.find(name)->second);
            benchmark::DoNotOptimize(table.find(name)->second);
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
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
BENCHMARK(CString_NameBuilding)->Name("NameBuilding/CString");
BENCHMARK(StdString_NameBuilding)->Name("NameBuilding/std::string");
BENCHMARK(CString_IntText)->Name("IntText/CString");
BENCHMARK(StdString_IntText)->Name("IntText/std::string");
BENCHMARK(CString_DecimalText)->Name("DecimalText/CString");
BENCHMARK(StdString_DecimalText)->Name("DecimalText/std::string");
BENCHMARK(CString_MapFind)->Name("MapFind/CString")->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(StdString_MapFind)->Name("MapFind/std::string")->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(CString_ParamTable)->Name("ParamTable/CString")->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(StdString_ParamTable)->Name("ParamTable/std::string")->Arg(10)->Arg(100)->Arg(1000);

int main(int argc, char** argv) { return runWithRatios(argc, argv, "CString", "std::string"); }
