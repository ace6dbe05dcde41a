// The C interface: thin wrappers that convert texts between GBK and UTF-8,
// copy results into caller buffers or library allocations, and keep every
// exception inside the library.
#include "kzcommon/kzcommon.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "kzcommon/certid.h"
#include "kzcommon/cipher.h"
#include "kzcommon/file_version.h"
#include "kzcommon/ini.h"
#include "kzcommon/md5.h"
#include "kzcommon/pinyin.h"
#include "kzcommon/stream.h"
#include "kzcommon/system.h"
#include "kzcommon/text.h"
#include "platform/encoding.h"

namespace {

// A null pointer reads as an empty text, so wrappers using this accept null strings.
std::string_view Raw(const char* p) { return p ? std::string_view(p) : std::string_view(); }
// Texts cross the C interface in GBK and are handled inside in UTF-8; these two helpers convert
// each way.
std::string FromGbk(const char* p) { return quillon::platform::GbkToUtf8Lossy(Raw(p)); }
std::string ToGbk(std::string_view utf8) { return quillon::platform::Utf8ToGbkLossy(utf8); }

// Copies as much of the text as fits, never half a GBK character.
int32_t CopyOut(std::string_view text, char* buffer, int32_t size) {
  // With a null buffer or a size of 0 nothing is written, but the length is still returned, so a
  // caller can ask for the size first.
  if (buffer && size > 0) {
    // One byte is kept for the terminating zero: size 4 leaves room 3, so if each character took
    // two bytes, only one character would be copied.
    size_t room = static_cast<size_t>(size) - 1, n = 0;
    while (n < text.size()) {
      size_t step = quillon::platform::GbkCharLength(text.substr(n));
      if (n + step > room) break;
      n += step;
    }
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  // Returns the whole text's length, not the count copied, so a result of size or more means the
  // text was cut. Lengths above INT32_MAX are clamped.
  return text.size() > INT32_MAX ? INT32_MAX : static_cast<int32_t>(text.size());
}

// Copies the bytes into malloc memory with a terminating zero; callers release it with KZFree, and
// null means the allocation failed.
char* Allocate(std::string_view bytes) {
  char* p = static_cast<char*>(std::malloc(bytes.size() + 1));
  if (!p) return nullptr;
  std::memcpy(p, bytes.data(), bytes.size());
  p[bytes.size()] = '\0';
  return p;
}

// Kept per thread, so each thread's KZLastError reports its own last cipher call.
thread_local std::string last_error;

// Runs the body; any exception becomes `failed`.
template <typename Result, typename Body>
Result Guard(Result failed, Body body) noexcept {
  // No exception may cross the C boundary, so the wrappers run their bodies here.
  try {
    return body();
  } catch (...) {
    return failed;
  }
}

// This form is for bodies without a result, and their failures are dropped without a report.
template <typename Body>
void Guard(Body body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

// A caller's KZStream seen as a kz::Stream.
class CallbackStream final : public kz::Stream {
 public:
  // Only a reference to the caller's KZStream is kept, so this object must not outlive the call
  // that built it; the wrappers below create it inside the guarded body.
  explicit CallbackStream(const KZStream& s) : s_(s) {}
  // A missing callback gives -1, or false for Seek, instead of a call through a null pointer.
  std::int64_t Size() const override { return s_.size ? s_.size(s_.context) : -1; }
  // The position comes from seeking zero bytes from the current one.
  std::int64_t Position() const override { return s_.seek ? s_.seek(s_.context, 0, KZ_SEEK_CUR) : -1; }
  bool Seek(std::int64_t position) override {
    // Succeeds only when the callback reports landing exactly on the requested position.
    return s_.seek && s_.seek(s_.context, position, KZ_SEEK_SET) == position;
  }
  std::int64_t Read(void* buffer, std::int64_t count) override {
    return s_.read ? s_.read(s_.context, buffer, count) : -1;
  }
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    return s_.write ? s_.write(s_.context, buffer, count) : -1;
  }

 private:
  const KZStream& s_;
};

template <typename Cipher>
KZBool RunCipher(Cipher cipher, char** result, int32_t* result_length) noexcept {
  // Cleared first, so after any call KZLastError holds text only when that call threw a
  // CipherError.
  last_error.clear();
  if (!result) return 0;
  try {
    std::string out = cipher();
    // Results longer than INT32_MAX cannot be reported through result_length, so they fail.
    if (out.size() > INT32_MAX) return 0;
    char* p = Allocate(out);
    if (!p) return 0;
    *result = p;
    // result_length is optional; *result is set only on success and must be freed with KZFree.
    if (result_length) *result_length = static_cast<int32_t>(out.size());
    return 1;
  } catch (const kz::CipherError& e) {
    last_error = e.what();
  } catch (...) {
  }
  return 0;
}

}  // namespace

extern "C" {

void KZFree(void* memory) { std::free(memory); }

// The pointer stays valid until the next cipher call on the same thread changes last_error.
const char* KZLastError(void) { return last_error.c_str(); }

// ---- Streams and byte arrays

KZBool DecompressStream(const KZStream* source, const KZStream* destination) {
  if (!source || !destination) return 0;
  return Guard<KZBool>(0, [&] {
    CallbackStream src(*source), dst(*destination);
    return kz::DecompressStream(src, dst);
  });
}

KZBool CompressStream(const KZStream* source, const KZStream* destination) {
  if (!source || !destination) return 0;
  return Guard<KZBool>(0, [&] {
    CallbackStream src(*source), dst(*destination);
    return kz::CompressStream(src, dst);
  });
}

KZBool StreamFromByteArray(const uint8_t* bytes, int32_t count, const KZStream* stream) {
  if (!stream || (count > 0 && !bytes)) return 0;
  return Guard<KZBool>(0, [&] {
    CallbackStream s(*stream);
    // A negative count is read as zero and gives an empty stream content.
    const auto n = static_cast<size_t>(count > 0 ? count : 0);
    return kz::StreamFromByteArray(std::string_view(reinterpret_cast<const char*>(bytes), n), s);
  });
}

KZBool ByteArrayFromStream(const KZStream* stream, uint8_t** bytes, int32_t* length) {
  if (!stream || !bytes || !length) return 0;
  return Guard<KZBool>(0, [&] {
    CallbackStream s(*stream);
    // Refuses streams too big for an int32 length; a size of -1, from a stream without a size
    // callback, passes this check.
    if (s.Size() > INT32_MAX) return false;
    auto all = kz::ByteArrayFromStream(s);
    if (!all) return false;
    char* out = Allocate(*all);
    if (!out) return false;
    *bytes = reinterpret_cast<uint8_t*>(out);
    *length = static_cast<int32_t>(all->size());
    return true;
  });
}

// ---- Digest and cipher

void MD5Dig(const char* text, uint8_t digest[16]) {
  if (!digest) return;
  const kz::Md5Digest d = kz::DigestOfText(Raw(text));
  std::memcpy(digest, d.data(), d.size());
}

int32_t MD5(const char* text, char* buffer, int32_t size) {
  return Guard<int32_t>(0, [&] { return CopyOut(kz::Md5Hex(Raw(text)), buffer, size); });
}

KZBool kz_EncryStr(const char* text, const char* key, char** result, int32_t* result_length) {
  return RunCipher([&] { return kz::EncryStr(Raw(text), Raw(key)); }, result, result_length);
}

KZBool kz_DecryStr(const char* cipher, int32_t cipher_length, const char* key, char** result,
                   int32_t* result_length) {
  // The cipher text comes with its length because its raw bytes may contain zeros, which a C
  // string would cut off.
  if (cipher_length < 0 || (cipher_length > 0 && !cipher)) return 0;
  return RunCipher([&] { return kz::DecryStr(std::string_view(cipher, static_cast<size_t>(cipher_length)), Raw(key)); },
                   result, result_length);
}

KZBool kz_EncryStrHex(const char* text, const char* key, char** result, int32_t* result_length) {
  return RunCipher([&] { return kz::EncryStrHex(Raw(text), Raw(key)); }, result, result_length);
}

KZBool kz_DecryStrHex(const char* hex, const char* key, char** result, int32_t* result_length) {
  return RunCipher([&] { return kz::DecryStrHex(Raw(hex), Raw(key)); }, result, result_length);
}

// ---- Text

int32_t GetPYIndexChar(const char* gbk, KZBool upper) { return kz::PinyinInitialOfGbk(Raw(gbk), upper != 0); }

int32_t GetPYIndexStr(const char* gbk, char* buffer, int32_t size, KZBool upper) {
  return Guard<int32_t>(0, [&] { return CopyOut(kz::PinyinInitialsOfGbk(Raw(gbk), upper != 0), buffer, size); });
}

KZBool CheckMobileNumber(const char* text) { return kz::CheckMobileNumber(Raw(text)); }

// The size text is converted to GBK before copying, unlike the digest and colour texts.
int32_t FormatFileSize(int32_t file_size, char* buffer, int32_t size) {
  return Guard<int32_t>(0, [&] { return CopyOut(ToGbk(kz::FormatFileSize(file_size)), buffer, size); });
}

int32_t ColorToRGBStr(int32_t color, char* buffer, int32_t size) {
  return Guard<int32_t>(0, [&] { return CopyOut(kz::ColorToRGBStr(color), buffer, size); });
}

KZBool IsEnglishString(const char* text) { return kz::IsEnglishString(Raw(text)); }

int32_t UrlEncode(const char* text, KZBool space_as_plus, char* buffer, int32_t size) {
  return Guard<int32_t>(0, [&] { return CopyOut(kz::UrlEncode(Raw(text), space_as_plus != 0), buffer, size); });
}

int32_t SlashSep(const char* folder, const char* name, char* buffer, int32_t size) {
  return Guard<int32_t>(0, [&] { return CopyOut(kz::SlashSep(Raw(folder), Raw(name)), buffer, size); });
}

// ---- Ini files

int32_t ReadIniFile(const char* file, const char* section, const char* ident, char* buffer, int32_t size) {
  return Guard<int32_t>(0, [&] {
    // The file name is passed on unconverted, while section and key are converted from GBK; a null
    // or empty file name yields an empty value of length 0.
    std::string value = file && *file ? kz::ReadIniFile(file, FromGbk(section), FromGbk(ident)) : "";
    return CopyOut(ToGbk(value), buffer, size);
  });
}

void WriteIniFile(const char* file, const char* section, const char* ident, const char* value) {
  // Null or empty file names return at once; section, key and value are converted from GBK.
  if (!file || !*file) return;
  Guard([&] { kz::WriteIniFile(file, FromGbk(section), FromGbk(ident), FromGbk(value)); });
}

void DelIniFile(const char* file, const char* section, const char* ident) {
  if (!file || !*file) return;
  Guard([&] { kz::DelIniFile(file, FromGbk(section), FromGbk(ident)); });
}

void GetCustServerStr(const char* compressed_file, const char* key, char** result) {
  if (!key || !*key || !result) return;
  Guard([&] {
    std::string value = compressed_file ? kz::GetCustServerStr(compressed_file, FromGbk(key)) : "";
    // *result is left untouched when the allocation fails or an exception escapes.
    if (char* p = Allocate(ToGbk(value))) *result = p;
  });
}

// ---- Files and system

KZBool GetFileInfo(uint32_t info[11], const char* file) {
  if (!info || !file) return 0;
  return Guard<KZBool>(0, [&] {
    auto got = kz::GetFileInfo(file);
    if (!got) return false;
    // Copies as many 32-bit values as kz::GetFileInfo returned, so the caller's array must hold
    // them all.
    std::memcpy(info, got->data(), sizeof(uint32_t) * got->size());
    return true;
  });
}

int32_t GetFileVerStr(const char* file, char* buffer, int32_t size) {
  return Guard<int32_t>(0, [&] { return CopyOut(file ? kz::GetFileVerStr(file) : "", buffer, size); });
}

int32_t GetFileVerNoStr(const char* file, char* buffer, int32_t size) {
  return Guard<int32_t>(0, [&] { return CopyOut(file ? kz::GetFileVerNoStr(file) : "", buffer, size); });
}

KZBool GetCertIDDetailInfo(TCertIDDetailInfo* info, const char* number) {
  if (!info) return 0;
  return Guard<KZBool>(0, [&] {
    auto got = kz::GetCertIDDetailInfo(Raw(number));
    if (!got) return false;
    const std::string* texts[] = {&got->Kind, &got->RegionCode, &got->RegionName,
                                  &got->BirthDate, &got->Gender, &got->CheckState};
    // Every slot starts null, so the cleanup below can free each one, filled or not; freeing null
    // does nothing.
    char* out[6] = {};
    for (int i = 0; i < 6; ++i) {
      out[i] = Allocate(ToGbk(*texts[i]));
      if (!out[i]) {
        // All or nothing: one failed allocation releases those already made and leaves *info
        // untouched.
        for (char* p : out) std::free(p);
        return false;
      }
    }
    *info = TCertIDDetailInfo{out[0], out[1], out[2], out[3], out[4], out[5]};
    // The caller owns the six texts and frees each one with KZFree.
    return true;
  });
}

int32_t GetStanderMAC(int32_t index, char* buffer, int32_t size) {
  return Guard<int32_t>(0, [&] { return CopyOut(kz::GetStanderMAC(index), buffer, size); });
}

KZBool InternetConnected(void) {
  return Guard<KZBool>(0, [] { return kz::InternetConnected(); });
}

void CreateLink(const char* target, const char* arguments, const char* working_folder, const char* link_file) {
  if (!link_file || !*link_file) return;
  // Only the arguments text is converted from GBK; target, folder and link path pass through as
  // given.
  Guard([&] { kz::CreateLink(Raw(target), FromGbk(arguments), Raw(working_folder), link_file); });
}

// The last two parameters are accepted and ignored.
KZBool WriteEventLog(const char* file, const char* text_a, const char* text_b, int32_t, int16_t) {
  if (!file || !*file) return 0;
  return Guard<KZBool>(0, [&] { return kz::WriteEventLog(file, FromGbk(text_a), FromGbk(text_b)); });
}

KZBool OLERegister(const char* library, int32_t mode) {
  if (!library) return 0;
  return Guard<KZBool>(0, [&] { return kz::OLERegister(library, mode); });
}

KZBool ForceForegroundWindow(uintptr_t window) {
  return Guard<KZBool>(0, [&] { return kz::ForceForegroundWindow(window); });
}

// Always returns 0, even when the delay throws.
int32_t Delay(uint32_t milliseconds) {
  Guard([&] { kz::Delay(milliseconds); });
  return 0;
}

void GetUserDir(int32_t a, int32_t b) { kz::GetUserDir(a, b); }

}  // extern "C"
