#include "remote/sftp/private_key_file.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/base64.h"
#include "common/text.h"

namespace vs::sftp {

namespace {

// The base64 body between two armour lines, decoded.
std::optional<std::string> armoured(const std::string& text, std::string_view begin,
                                    std::string_view end) {
    std::size_t from = text.find(begin);
    if (from == std::string::npos) return std::nullopt;
    from += begin.size();
    const std::size_t to = text.find(end, from);
    if (to == std::string::npos) return std::nullopt;
    std::string body;
    for (char c : std::string_view(text).substr(from, to - from))
        if (c != '\n' && c != '\r' && c != ' ') body += c;
    return base64Decode(body);
}

}  // namespace

bool privateKeyEncrypted(const std::string& text) {
    if (contains(text, "-----BEGIN ENCRYPTED PRIVATE KEY-----") ||
        contains(text, "Proc-Type: 4,ENCRYPTED"))
        return true;
    const std::optional<std::string> data =
        armoured(text, "-----BEGIN OPENSSH PRIVATE KEY-----", "-----END OPENSSH PRIVATE KEY-----");
    static constexpr std::string_view kMagic("openssh-key-v1\0", 15);
    if (!data || data->compare(0, kMagic.size(), kMagic) != 0) return false;
    // Then the cipher's name, a length-prefixed string.
    const std::string_view rest = std::string_view(*data).substr(kMagic.size());
    if (rest.size() < 4) return false;
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(rest[i]);
    return rest.substr(4, length) != "none";
}

}  // namespace vs::sftp
