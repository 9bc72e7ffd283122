#pragma once

// Names shared by the preset manager's source files and the quick preset
// lists.

#include "Core/CErrorCodeInfo.h"
#include "Core/CSystem.h"

namespace tul::PresetManagerInternal {

// Every location line names the class's file, whichever file passes it.
inline constexpr char SourceName[] = "UI/CPresetManager";

// Events of the panel.
inline constexpr char PresetUpdateEvent[] = "preset-update";
inline constexpr char SharedBanksUpdateEvent[] = "shared-banks-update";

// The titles of the two banks before the shared ones, and the mark before
// the name of a shared preset that the routing check refuses.
inline constexpr char SessionBankTitle[] = "Session Bank";
inline constexpr char FactoryBankTitle[] = "Factory ROM";
inline constexpr char UnavailablePrefix[] = "(n/a) ";

// Parameters of the dialog results and of "bank-add" and "preset-add".
inline constexpr char PathParam[] = "path";
inline constexpr char FileNameParam[] = "filename";
inline constexpr char IsInsertParam[] = "is-insert";

// The view commands that show the file errors.
inline constexpr char ErrorPresetLoad[] = "error-preset-load";
inline constexpr char ErrorPresetType[] = "error-preset-type";
inline constexpr char ErrorBankLoad[] = "error-bank-load";
inline constexpr char ErrorPresetSave[] = "error-preset-save";
inline constexpr char ErrorBankSave[] = "error-bank-save";

// Block size of the memory buffers that records are written into.
inline constexpr int RecordBlockSize = 2048;

// Logs and frees a failure that has no caller to go to.
inline void logError(unsigned long error) { CSystem::echoErrorCodeInfo(error); }

} // namespace tul::PresetManagerInternal

#define TUL_PRESETS_NEW_ERROR(context, ...)                                                                            \
    TUL_NEW_ERROR_AT(::tul::PresetManagerInternal::SourceName, context, __VA_ARGS__)
#define TUL_PRESETS_PASS_ERROR(code, context)                                                                          \
    TUL_PASS_ERROR_AT(::tul::PresetManagerInternal::SourceName, code, context)
