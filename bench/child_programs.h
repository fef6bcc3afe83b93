#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

// Starts the program `arguments[0]`, looked up on PATH, with nothing on its standard
// input, its standard output discarded and its standard error in `errorLog`; the caller
// waits for it. Throws when it cannot be started.
pid_t StartProgram(const std::vector<std::string>& arguments,
                   const std::filesystem::path& errorLog);

bool ProgramExists(const std::string& name);

std::string FirstLine(const std::filesystem::path& file);
