/*
 * Frames the binary payloads of two exchanges, using 32-bit little-endian integers throughout. A
 * send packet is the magic, the header's length and text, then the numbers' length and text, all
 * compressed; its reply is the magic followed by a code. A fail-file request is '1', a fixed-width
 * NUL-padded name and the constant 100, and its reply is a code followed, only for 100, by the
 * compressed file. Each Build function has a matching Read or Parse that checks sizes before
 * reading.
 */
#include "core/services/action_bytes.h"

#include "core/services/service_error.h"
#include "core/services/soap_client.h"
#include "kzcommon/stream.h"
#include "platform/memory.h"

namespace quillon {

// Lowest byte first; 100 becomes 0x64 0x00 0x00 0x00, and negative values keep their bits through
// the unsigned cast.
void AppendInt32LE(std::string& out, std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Does no bounds check: callers make sure that offset + 4 is at most the size.
std::int32_t ReadInt32LE(std::string_view bytes, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return static_cast<std::int32_t>(v);
}

std::string BuildSendPacket(std::string_view header_xml, std::string_view numbers) {
  // The header travels inside the bytes, past the envelope's check.
  CheckSendableXMLText("the packet header", header_xml);
  std::string plain;
  plain.reserve(kPacketMagic.size() + 8 + header_xml.size() + numbers.size());
  // The reservation covers the whole packet, so the appends below never reallocate the prefaulted
  // buffer.
  platform::PrefaultForWriting(plain.data(), plain.capacity());
  plain += kPacketMagic;
  AppendInt32LE(plain, static_cast<std::int32_t>(header_xml.size()));
  plain.append(header_xml);
  AppendInt32LE(plain, static_cast<std::int32_t>(numbers.size()));
  plain.append(numbers);
  return kz::Compress(plain);
}

bool ReadSendPacket(std::string_view compressed, TSendPacket& packet) {
  std::string plain;
  // Decompression stops at kMaxSendPacketBytes, so an oversized packet is refused rather than
  // expanded.
  if (kz::DecompressAtMost(compressed, kMaxSendPacketBytes, plain) != kz::InflateResult::kOk) return false;
  std::string_view rest(plain);
  if (!rest.starts_with(kPacketMagic) || rest.size() < kPacketMagic.size() + 4) return false;
  std::size_t pos = kPacketMagic.size();
  std::int32_t header_len = ReadInt32LE(rest, pos);
  pos += 4;
  // The subtraction cannot wrap because pos is within the size after the earlier check; the extra
  // 4 keeps room for the numbers length.
  if (header_len < 0 || rest.size() - pos < static_cast<std::size_t>(header_len) + 4) return false;
  packet.Header.assign(rest.substr(pos, header_len));
  pos += header_len;
  std::int32_t numbers_len = ReadInt32LE(rest, pos);
  pos += 4;
  if (numbers_len < 0 || rest.size() - pos < static_cast<std::size_t>(numbers_len)) return false;
  // The numbers are most of the packet: moved down in place, not copied.
  plain.erase(0, pos);
  // Dropping the prefix and the bytes past numbers_len leaves exactly the numbers.
  plain.resize(static_cast<std::size_t>(numbers_len));
  packet.Numbers = std::move(plain);
  return true;
}

std::string BuildPacketReply(std::int32_t code) {
  std::string reply(kPacketMagic);
  AppendInt32LE(reply, code);
  return reply;
}

int ParsePacketReply(std::string_view reply) {
  if (reply.size() < kPacketMagic.size()) {
    throw TServiceError(TServiceError::Kind::BadReply, "packet reply shorter than its magic");
  }
  // A reply that lacks the magic yields 200 without any code being read from it.
  if (!reply.starts_with(kPacketMagic)) return 200;
  if (reply.size() < kPacketMagic.size() + 4) {
    throw TServiceError(TServiceError::Kind::BadReply, "packet reply without its code");
  }
  return ReadInt32LE(reply, kPacketMagic.size());
}

std::string BuildFailFileRequest(std::string_view fail_file) {
  std::string request = "1";
  // A name longer than kFailFileNameField is cut, and a shorter one is NUL-padded to that width.
  std::string field(fail_file.substr(0, kFailFileNameField));
  field.resize(kFailFileNameField, '\0');
  request += field;
  AppendInt32LE(request, 100);
  return request;
}

bool ReadFailFileRequest(std::string_view request, std::string& fail_file) {
  if (request.size() != 1 + kFailFileNameField + 4 || request[0] != '1' ||
      ReadInt32LE(request, 1 + kFailFileNameField) != 100) {
    return false;
  }
  std::string_view field = request.substr(1, kFailFileNameField);
  // The name ends at the first NUL; a field with no NUL is taken whole.
  fail_file.assign(field.substr(0, field.find('\0')));
  return true;
}

std::string BuildFailFileReply(std::int32_t code, std::string_view text) {
  std::string reply;
  AppendInt32LE(reply, code);
  // Only code 100 carries a file; any other code is the 4 bytes alone.
  if (code == 100) reply += kz::Compress(text);
  return reply;
}

// Codes other than 100 are returned with text left empty. For 100, the file is decompressed up to
// max_size, and an oversized or corrupt stream throws BadReply.
int ParseFailFileReply(std::string_view reply, std::string& text, std::size_t max_size) {
  text.clear();
  if (reply.size() < 4) {
    throw TServiceError(TServiceError::Kind::BadReply, "failed-number reply without its code");
  }
  int code = ReadInt32LE(reply, 0);
  if (code != 100) return code;
  switch (kz::DecompressAtMost(reply.substr(4), max_size, text)) {
    case kz::InflateResult::kOk:
      return code;
    case kz::InflateResult::kTooLarge:
      throw TServiceError(TServiceError::Kind::BadReply,
                          "failed-number file larger than " + std::to_string(max_size) + " bytes");
    case kz::InflateResult::kCorrupt:
      break;
  }
  throw TServiceError(TServiceError::Kind::BadReply, "failed-number reply is not one whole zlib stream");
}

}  // namespace quillon
