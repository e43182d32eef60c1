// Errors of the platform and toolkit services, carrying the error numbers the
// programs' handlers look at.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

namespace err {
inline constexpr std::uint32_t InvalidArgument = 5;  // invalid procedure call or argument
inline constexpr std::uint32_t Overflow = 6;
inline constexpr std::uint32_t TypeMismatch = 13;
inline constexpr std::uint32_t BadFileNumber = 52;
inline constexpr std::uint32_t FileNotFound = 53;
inline constexpr std::uint32_t DeviceUnavailable = 68;
inline constexpr std::uint32_t PermissionDenied = 70;
inline constexpr std::uint32_t PathFileAccess = 75;
inline constexpr std::uint32_t PathNotFound = 76;
inline constexpr std::uint32_t InvalidPropertyValue = 380;
inline constexpr std::uint32_t InvalidPicture = 481;
inline constexpr std::uint32_t CannotEncrypt = 0x800403E7;
}  // namespace err

// A failure of a platform or toolkit service. `number` is the error number,
// `source` names what raised it where that matters to a caller.
class Error : public std::runtime_error {
public:
    Error(std::uint32_t number, const std::string& description, std::string source = {})
        : std::runtime_error(description), number_(number), source_(std::move(source)) {}

    std::uint32_t number() const noexcept { return number_; }
    const std::string& source() const noexcept { return source_; }

private:
    std::uint32_t number_;
    std::string source_;
};

}  // namespace platform
