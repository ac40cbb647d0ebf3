// The names behind the codes of an ARM processor's identification register
// (MIDR_EL1), which the kernel's processor listing shows as "CPU implementer"
// and "CPU part" in place of a vendor and model name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace crv::platform {

// A number as the listing writes it: hexadecimal after "0x", else decimal.
// Nothing for any other text.
std::optional<unsigned> ParseCpuInfoCode(std::string_view text);

// The company an implementer code stands for ("0x41" is "ARM"); the code as
// listed when it is none that is known.
std::string ArmImplementerName(std::string_view implementer);

// The core a part code of that implementer stands for ("0x41", "0xd08" is
// "Cortex-A72"); "<company> part <code>" when it is none that is known.
std::string ArmPartName(std::string_view implementer, std::string_view part);

}  // namespace crv::platform
