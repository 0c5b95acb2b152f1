#pragma once

// Chinese descriptions of the errors of the data core and the platform layer.
// Those errors keep only a kind (their what() is a case name or a library's
// English text); everything that shows one to the user — a sync run's
// integrity failures, a LAN status line, the diagnostics report, a failed
// save — takes its text from here. Errors whose own text is already meant for
// the user (the stores' typed errors) pass through unchanged.

#include <exception>
#include <string>

namespace ZurevEdaveMac::ErrorDescriptions {

// The Chinese description of the error: a fixed sentence per kind of the
// replication, protocol, sync, cipher and data-format errors; for a file
// failure the step (reading, creating, writing, replacing …), the file's name
// and the system condition; otherwise what() unchanged. Never fails.
std::string describe(const std::exception &error);

}  // namespace ZurevEdaveMac::ErrorDescriptions
