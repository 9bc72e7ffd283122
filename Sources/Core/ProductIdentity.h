#pragma once

namespace tul::ProductIdentity {

// The maker's name, the folder of the maker's plug-ins, and the product's
// display name.
inline constexpr char MakerName[] = "Tulmera";
inline constexpr char PluginFolderName[] = "Audio Plug-Ins";
inline constexpr char ProductName[] = "Quellan";

} // namespace tul::ProductIdentity
