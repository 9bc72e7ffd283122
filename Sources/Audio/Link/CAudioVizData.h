#pragma once

#include "Core/CBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CPtrKeeper.h"
#include "Core/CString.h"

#include <cstdint>
#include <cstdlib>

namespace tul {

class CInputStream;
class COutputStream;

// One piece of display data that the audio side produces for editors. A
// record owns its fields; its one owner at a time (a keeper, the collector's
// pending data, an export slot's item) guards it.
//
// Record frame on a stream (int32 and float64 little-endian):
//   int32 kind, int32 byte size n of the body, then the n bytes of the body.
// Body (what store writes): int32 index, int32 group, int32 aux, float64
// displayTime, int32 exportSlot (24 bytes), then the kind's own fields:
//   0 meter     float64 realA, float64 realB                      (40 bytes)
//   1 info      string record text, int32 intA                    (32 + n)
//   2 plain     nothing                                           (24)
//   3 spectrum  int32 count c, c float64 values, float64 realA,
//               int32 intA, int32 intB, float64 realB             (52 + 8c)
// The frame is written by whoever stores records (the collector), never by
// the record.
class CAudioVizData : public CCheckedObject {
public:
    enum EKind : int32_t { KindMeter = 0, KindInfo = 1, KindPlain = 2, KindSpectrum = 3 };

    CAudioVizData() : CAudioVizData(KindPlain) {}
    virtual ~CAudioVizData() = default;
    CAudioVizData(const CAudioVizData&) = delete;
    CAudioVizData& operator=(const CAudioVizData&) = delete;

    // Writes the body.
    [[nodiscard]] virtual unsigned long store(COutputStream& out) const;
    // Reads a body of this kind; fields read before a failure keep their
    // new values.
    [[nodiscard]] virtual unsigned long load(CInputStream& in);

    // A new record of the same class for kinds 0, 1 and 3, a plain record
    // with the base fields for any other.
    static CAudioVizData* copy(const CAudioVizData* source);
    // Reads one frame. A known kind is loaded into a new record that replaces
    // out's; any other kind is skipped by its byte size and leaves out
    // empty. A failure (a short stream, a negative size or count) leaves out
    // as it was.
    [[nodiscard]] static unsigned long createAndLoad(CInputStream& in, CPtrKeeper<CAudioVizData*>& out);

    int32_t getKind() const { return kind; }

    int32_t index = -1;
    int32_t group = 0;
    int32_t aux = 0;
    // Running time (seconds) at which an editor shows the record; 0 on copies
    // exported through a slot.
    double displayTime = 0;
    // -1 for the instance's own data, else the slot (0 to 47) it came through.
    int32_t exportSlot = -1;

protected:
    explicit CAudioVizData(int32_t kind) : kind(kind) {}
    void copyBaseFields(const CAudioVizData& source);

private:
    const int32_t kind;
};

class CAudioVizDataMeter : public CAudioVizData {
public:
    CAudioVizDataMeter() : CAudioVizData(KindMeter) {}
    [[nodiscard]] unsigned long store(COutputStream& out) const override;
    [[nodiscard]] unsigned long load(CInputStream& in) override;

    double realA = 0;
    double realB = 0;
};

class CAudioVizDataInfo : public CAudioVizData {
public:
    CAudioVizDataInfo() : CAudioVizData(KindInfo) {}
    [[nodiscard]] unsigned long store(COutputStream& out) const override;
    [[nodiscard]] unsigned long load(CInputStream& in) override;

    CString text;
    int32_t intA = 0;
};

// Up to InlineValues values live inside the record, more in one block of the
// system heap sized for the count.
class CAudioVizDataSpectrum : public CAudioVizData {
public:
    static constexpr int InlineValues = 4;

    CAudioVizDataSpectrum() : CAudioVizData(KindSpectrum) {}
    [[nodiscard]] unsigned long store(COutputStream& out) const override;
    // A negative count fails before anything is read or allocated; the
    // values are read in steps, so memory follows the bytes that arrive.
    [[nodiscard]] unsigned long load(CInputStream& in) override;

    void setValues(const double* source, int count) { values.assign(source, count); }
    int getValueCount() const { return values.getSize(); }
    const double* getValues() const { return values.getData(); }
    bool areValuesInline() const { return values.isInline() || values.getSize() == 0; }

    double realA = 0;
    int32_t intA = 0;
    int32_t intB = 0;
    double realB = 0;

private:
    struct CHeapAllocator {
        static void* alloc(size_t bytes) { return std::malloc(bytes); }
        static void* realloc(void* block, size_t bytes) { return std::realloc(block, bytes); }
        static void free(void* block) { std::free(block); }
    };
    [[nodiscard]] unsigned long loadValues(CInputStream& in, int count);

    CBuffer<double, InlineValues * sizeof(double), int, CHeapAllocator> values;
};

} // namespace tul
