// What the writers of the two systems share; internal to SaveFile.
#pragma once

#include "OutputFile.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

// Throw EWriteError: "Cannot write file "<path>". <reason>".
[[noreturn]] void FailWrite(const std::filesystem::path& path, std::string_view reason);
[[noreturn]] void FailWrite(const std::filesystem::path& path, std::error_code error);

// A name beside `target` that no one uses yet, tried with exclusive creation.
std::filesystem::path TemporaryName(const std::filesystem::path& target, unsigned attempt);

bool Contains(std::span<const FileIdentity> inputs, std::optional<FileIdentity> file);

inline constexpr char AnalysedFile[] = "It is the analysed file";
inline constexpr char NoReader[] = "No program is reading from it";
inline constexpr char NotReady[] = "It is not ready to take the data";

// Tests: called with the folder and the name of each temporary file as soon
// as it is made, before anything is written to it; nullptr for none.
void SetTemporaryFileHook(void (*hook)(int folder, const char* name));
