#pragma once

#include <cstdint>

// The system's description of an error code followed by " (code)": the code in decimal
// below 0x01000000, else as "0x" and lowercase hex digits. At most 511 characters; the
// description is shortened so the code always fits. Codes without a description read
// "[no error description found]". The text lives in a buffer of the calling thread and
// stays valid until that thread calls either function again. Never fails or allocates.
const wchar_t* GetSystemErrorText(std::uint32_t code) noexcept;

// GetSystemErrorText of the calling thread's last error, which it leaves as it found it.
const wchar_t* GetLastErrorText() noexcept;

// The same text from a given description (null: none), for codes whose description
// comes from elsewhere.
const wchar_t* ComposeSystemErrorText(std::uint32_t code, const char* description) noexcept;
