// The byte blocks that travel through DoActionEx: the group-send packet of
// action 100 and its reply, and the failed-number request and reply of
// action 701. Integers are 32-bit little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

inline constexpr std::string_view kPacketMagic = "VOZAR100";

// Action 100: magic, header length, header (BuildTaskXML as UTF-8), number
// text length, number text; the whole compressed into one zlib stream.
// A header holding a character XML cannot carry is refused
// (TServiceError, Kind::Unsendable, naming the element).
std::string BuildSendPacket(std::string_view header_xml, std::string_view numbers);

struct TSendPacket {
  std::string Header;
  std::string Numbers;
};

// A packet of 100000 numbers unpacks to a few megabytes; what unpacks to
// more than this is no packet but a bomb.
inline constexpr std::size_t kMaxSendPacketBytes = std::size_t{64} << 20;

// False when the bytes are not one whole zlib stream holding the magic and
// both length-prefixed parts (bytes after the number text are ignored), or
// unpack to more than kMaxSendPacketBytes.
bool ReadSendPacket(std::string_view compressed, TSendPacket& packet);

// The magic followed by the code.
std::string BuildPacketReply(std::int32_t code);

// The reply's code; 200 when the first eight bytes are not the magic.
// A reply too short to hold the magic and a code raises TServiceError.
int ParsePacketReply(std::string_view reply);

// Action 701: "1", the service-side file name in a 256-byte zero-filled
// field (cut to 256 bytes), and the value 100.
inline constexpr std::size_t kFailFileNameField = 256;
std::string BuildFailFileRequest(std::string_view fail_file);
// False when the bytes are not a 261-byte request of that form.
bool ReadFailFileRequest(std::string_view request, std::string& fail_file);

// The code, followed (for code 100) by the zlib stream of the text.
std::string BuildFailFileReply(std::int32_t code, std::string_view text = {});
// The reply's code; for code 100 `text` receives the decompressed rest.
// A reply shorter than the code, code 100 with a rest that is not one whole
// zlib stream, or one that unpacks to more than `max_size` bytes raises
// TServiceError.
int ParseFailFileReply(std::string_view reply, std::string& text,
                       std::size_t max_size = std::string::npos);

void AppendInt32LE(std::string& out, std::int32_t value);
std::int32_t ReadInt32LE(std::string_view bytes, std::size_t offset);

}  // namespace quillon
