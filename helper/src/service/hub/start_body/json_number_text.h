// How the start body reader names a number in its messages.
#pragma once

#include <string>

namespace helper {

// Appends `value` in the fewest digits that read back to it, as plain decimal without an
// exponent, with ".0" when no decimal point appears: 1000.0, 0.001, -0.0.
void append_float_text(std::string& out, double value);

}  // namespace helper
