// The questions before a transfer started from the menu: the protocol menu
// and the file prompt.
#pragma once

#include <cstdint>
#include <string_view>

#include "screen/file_select.h"

namespace kv {

class System;

// The protocol number chosen (1..5), or 0 for ESC. The screen is as before.
uint8_t choose_protocol(System& system, std::string_view title);
// The file prompt in its box; true with a name in the file name buffer,
// false on ESC or an empty name. The screen is as before.
bool ask_transfer_file(System& system, FileContext context, bool use_buffer_text);
// The name in the file name buffer, cut at its length or its zero byte.
std::string_view transfer_file_name(const System& system);

}  // namespace kv
