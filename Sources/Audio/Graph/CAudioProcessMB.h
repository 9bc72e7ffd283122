#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Core/CPtrKeeper.h"

namespace tul {

// The multiband process: splits its input into bands and runs, for every
// band, the process its own definition describes. The splitting is done by
// sub-processes of other definitions it names: a low-pass
// ("multiband-lp", required), a high-pass ("multiband-hp") and a pre-process
// ("multiband-pre", used only with a high-pass), one of each per band and
// input port. Without a high-pass the bands are parallel, each low-passing
// the input; with one they form a chain, each inner band low-passing what
// the previous band's high-pass passed on and the last band taking that
// high-pass output as it is. Every sub-process of band b reads element b of
// its parameters.
//
// The band count follows a count parameter and a crossover-frequency
// parameter (ascending, below half the sample rate); it is recomputed by
// update on a due change of either or on a configuration change, and bands
// and sub-processes that stay keep their state. A process whose init failed
// stays inert: no band, an empty sequence.
//
// Threads: built on the thread that creates the graph; stepped, rebuilt,
// cleared and updated on the thread that drives it; no lock.
class CAudioProcessMB : public CAudioProcessBase {
public:
    struct CBand : CCheckedObject {
        ~CBand();
        int32_t index = 0;
        CArray<bool, 32> portActive;
        // Owned sub-processes by port index, or null.
        CArray<CAudioProcessBase*, 4 * sizeof(void*)> pre;
        CArray<CAudioProcessBase*, 4 * sizeof(void*)> lp;
        CArray<CAudioProcessBase*, 4 * sizeof(void*)> hp;
        CPtrKeeper<CAudioProcessBase*> mod;
    };

    CAudioProcessMB();
    ~CAudioProcessMB() override;

    [[nodiscard]] unsigned long init() override;
    void clear() override;
    void update() override;
    void process() override;
    void disconnect() override;

    // The band count the parameters ask for at the current sample rate.
    int computeBandCount() const;
    void updateBandCount(int count);
    void addBand(bool isLast);
    void removeBand(int index);
    void updateBandInputPorts(CBand& band, bool isLast, const CArray<bool, 32>& ports);
    void addBandInputPort(CBand& band, int port, bool isLast);
    void removeBandInputPort(CBand& band, int port);
    void updateProcessSeq();

    CString lpName;
    CString hpName;
    CString preName;
    CString modName;
    CAudioParamStorageP freqParam;
    CAudioParamStorageP countParam;
    CArray<CAudioProcessBase*, 8 * sizeof(void*)> processSeq;
    CArray<bool, 32> portUsed;
    CArray<CBand*, 8 * sizeof(void*)> bands; // owned, band 0 (lowest) first
    const CAudioProcessDefBase* preDef = nullptr;
    const CAudioProcessDefBase* lpDef = nullptr;
    const CAudioProcessDefBase* hpDef = nullptr;
    // Set once init succeeded; until then the process stays inert.
    bool isReady = false;

private:
    // A sub-process of definition under processName for band element; null
    // when none could be made.
    CAudioProcessBase* createSubProcess(const CAudioProcessDefBase* definition, const CString& processName,
                                        int element);
    // The link table's two ends for a band's port: what feeds the band
    // (the input when null) and whether the input does so.
    CAudioProcessBase* previousHighPass(const CBand& band, int port) const;
    void destroyBand(CBand* band);
};

} // namespace tul
