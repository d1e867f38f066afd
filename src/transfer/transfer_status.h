// The transfer status display: labels and values of a running receive or
// send on the help screen, and the two items the receive engine writes at
// their places whenever they occur.
#pragma once

namespace kv {

class System;

// Labels and values of the running transfer (nothing when none runs).
void draw_transfer_status(System& system);
// Only the values, for the help screen's periodic redraw.
void draw_transfer_values(System& system);
// "Data error" on the state row, after a bad block in YMODEM-G.
void show_data_error(System& system);
// "/ " and the expected length after the byte count, when a header arrived.
void show_expected_length(System& system);

}  // namespace kv
