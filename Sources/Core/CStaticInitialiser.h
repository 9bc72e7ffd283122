#pragma once

#include "Core/CObjectHandlers.h"
#include "Core/CString.h"

namespace tul {

// The preparation and release of every process-wide object as one explicit,
// ordered sequence. C++ orders the dynamic initialisation of statics within a
// file only, so nothing process-wide is made by a constructor of its own
// file: each object belongs to a numbered row of this sequence, whose
// prepare steps run in row order when the library loads and whose release
// steps run in the reverse order when it unloads.
//
// The rows of this folder are built in. The other libraries contribute the
// rows of their objects, their object classes and the file-dialog service
// through explicit calls (registerAudioStatics, registerUIStatics) that
// whoever runs the sequence, the component or a test, makes before
// prepareAll; nothing registers itself.
//
// Not synchronised: the contributions, prepareAll and releaseAll run on the
// thread that loads or unloads the library while nothing else of it runs.
class CStaticInitialiser {
public:
    using CStep = void (*)();
    using CClassRegistrar = void (*)(CObjectClassList& classes);
    using CFileDialogInit = unsigned long (*)(const CString& name);

    // The rows of this library, in the order of their preparation. Rows 2
    // and 14 to 19 are also, or only, filled by the audio and editor
    // libraries, which name their rows in their own statics headers
    // (AudioStatics.h, UIStatics.h); the numbers are one sequence so that
    // the order across libraries is fixed.
    enum ERow {
        AllocatorRow = 1,   // the block pools; released last of all
        EmptyDataRow,       // the empty string and the empty raw-data buffers
        ModulePathRow,      // the library's own file name and folder
        ThreadNamesRow,     // the thread-name list and its lock
        BridgeRegistryRow,  // the registry of bridge bases
        ResourceListRow,    // the embedded resources by name
        GlobalDataRow,      // the two application-data stores, which are made
        LocalDataRow,       // and released together, global first, in row 7
        SharedObjectRow,    // the shared tree, released with this row
        DefHandlersRow,     // the handler tables of plain objects
        CreatorsRow,        // the class registry
        NotifyServersRow,   // the list of event dispatchers and its lock
        ObjectHandlersRow,  // the application's registration list and tables
        FirstContributedRow // rows 14 to RowCount: the other libraries' own
    };
    static constexpr int RowCount = 19;
    static constexpr int MaxStepsPerRow = 4;
    static constexpr int MaxClassRegistrars = 8;
    static constexpr int MaxAfterStartupSteps = 4;

    // Adds a prepare and a release step to a row (1 to RowCount); either
    // may be null. Steps of one row are prepared in the order they were
    // added and released in the reverse order, so the steps of this folder
    // come first and go last. A pair added before is not added again. False
    // when the row number is out of range or the row is full.
    static bool addRow(int row, CStep prepare, CStep release);
    // Adds a prepare and a release step after the application start-up:
    // prepared in the order added once the start-up has run (whether or not
    // it succeeded), released in the reverse order at the unload before the
    // application is released. For objects that belong to the running
    // application rather than to a row. Either step may be null; a pair added
    // before is not added again. False when the list is full.
    static bool addAfterStartup(CStep prepare, CStep release);
    // Adds a folder's function that appends its object classes to
    // CApplication::Creators; the classes of this folder come first, then
    // those of the functions in the order they were added. A function added
    // before is not added again. False when the list is full.
    static bool addClasses(CClassRegistrar registrar);
    // The step that starts the file-dialog service; without one the step is
    // skipped.
    static void setFileDialogInit(CFileDialogInit init);

    // The static initialisation: the rows 1 to RowCount, then, under the
    // round-to-nearest guard, the library's path, the user-interface scale,
    // the file-dialog service and the application start-up; an error of the
    // last two is logged, and a failed start-up leaves Application null;
    // last the steps after the start-up. A second call without releaseAll in
    // between does nothing.
    static void prepareAll();
    // The unload: the steps after the start-up, the application (under the
    // rounding guard), then
    // the rows from RowCount back to 1, the allocator last. Blocks of the
    // allocator still in use become invalid. Does nothing unless prepareAll
    // ran; the contributions stay for a later prepareAll.
    static void releaseAll();
};

} // namespace tul
