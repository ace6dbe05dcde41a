/*
 * KZCommon: the C interface of the common library (libKZCommon.so).
 *
 * Programs of this project call the C++ functions in the other kzcommon/
 * headers; this interface serves programs that load the library by name
 * (dlopen/dlsym) or link it from C. Usable from C and C++.
 *
 * ABI
 * - Calling convention: the platform's C convention. Every function is
 *   exported under the name given here, in the symbol version KZCOMMON_1.0.
 * - Integers are 32-bit signed unless stated; KZBool is one byte: 0 false,
 *   1 true.
 * - Texts are NUL-terminated. Display texts are GBK (code page 936): the
 *   ini sections, keys and values, the pinyin input, the event-log texts,
 *   the shortcut arguments, the ID-card texts, FormatFileSize's unit and the
 *   compressed-ini value. File paths are file-system bytes, passed on as
 *   they are. MD5, the cipher, UrlEncode, IsEnglishString and
 *   CheckMobileNumber work on the bytes as given.
 * - Caller buffers: every function that writes a text into a caller buffer
 *   takes the buffer's size in bytes. It writes at most size - 1 bytes of
 *   text and always a NUL (nothing at all when the buffer is NULL or size
 *   is 0 or less), never cutting a GBK character in two, and returns the
 *   length of the whole text without its NUL, so that a result >= size
 *   means the text was cut.
 * - Allocated results (texts, byte arrays, the ID-card record's texts) are
 *   allocated by the library and released with KZFree. They end in a NUL
 *   that is not counted in their length.
 * - Streams: a KZStream is a table of callbacks over the caller's own
 *   stream object; the library calls them on the calling thread only,
 *   during the call, and never keeps the pointer.
 * - Thread safety: every function may run on any thread at once with any
 *   other. Errors of the cipher functions are read with KZLastError on the
 *   same thread.
 */
#ifndef KZCOMMON_KZCOMMON_H
#define KZCOMMON_KZCOMMON_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t KZBool;

/* Releases anything the library allocated for the caller; NULL is fine. */
void KZFree(void* memory);

/* The text of the last failed cipher call on this thread ("" when none).
 * Valid until the next failing call on the same thread. */
const char* KZLastError(void);

/* ---- Streams and byte arrays -------------------------------------------- */

enum { KZ_SEEK_SET = 0, KZ_SEEK_CUR = 1, KZ_SEEK_END = 2 };

typedef struct KZStream {
  void* context; /* handed to every callback */
  /* The stream's size in bytes, or -1 on error. */
  int64_t (*size)(void* context);
  /* Moves to offset from origin (KZ_SEEK_*); the new position, or -1. */
  int64_t (*seek)(void* context, int64_t offset, int origin);
  /* Reads up to count bytes at the position: the number read (0 at the
   * end), or -1 on error. */
  int64_t (*read)(void* context, void* buffer, int64_t count);
  /* Writes count bytes at the position, growing the stream as needed: the
   * number written, or -1 on error. */
  int64_t (*write)(void* context, const void* buffer, int64_t count);
} KZStream;

/* Inflates the zlib stream that starts at the source's position into the
 * destination and rewinds the destination to 0; the source is left just
 * behind the compressed data. False for a NULL argument, data that is not
 * one whole zlib stream (also one cut short) and stream errors; what was
 * written before a failure stays in the destination. */
KZBool DecompressStream(const KZStream* source, const KZStream* destination);

/* Deflates the whole source (from position 0) at level 9 into the
 * destination at its position, which is left at the end of the output. */
KZBool CompressStream(const KZStream* source, const KZStream* destination);

/* Writes `count` bytes at position 0 of the stream (it is not shortened).
 * False for a NULL stream, NULL bytes with a count above 0, or a write
 * error; a count of 0 or less writes nothing. */
KZBool StreamFromByteArray(const uint8_t* bytes, int32_t count, const KZStream* stream);

/* Reads the whole stream into a new byte array (release with KZFree) and
 * its length. False for NULL arguments, a stream above 2^31 - 1 bytes and
 * read errors. */
KZBool ByteArrayFromStream(const KZStream* stream, uint8_t** bytes, int32_t* length);

/* ---- Digest and cipher -------------------------------------------------- */

/* The 16 MD5 digest bytes of the text's bytes. */
void MD5Dig(const char* text, uint8_t digest[16]);
/* 32 lower-case hex digits of the digest (buffer of 33 bytes). */
int32_t MD5(const char* text, char* buffer, int32_t size);

/* DES-ECB with zero padding; the key is its first 8 bytes, zero-padded.
 * On success *result receives an allocated result and *result_length
 * (when not NULL) its length; the raw forms may contain zero bytes. On
 * failure (false) nothing is allocated and KZLastError tells why:
 * "Error: the last char is NULL char." or "Error: not a Hex AnsiString". */
KZBool kz_EncryStr(const char* text, const char* key, char** result, int32_t* result_length);
KZBool kz_DecryStr(const char* cipher, int32_t cipher_length, const char* key, char** result,
                   int32_t* result_length);
KZBool kz_EncryStrHex(const char* text, const char* key, char** result, int32_t* result_length);
KZBool kz_DecryStrHex(const char* hex, const char* key, char** result, int32_t* result_length);

/* ---- Text --------------------------------------------------------------- */

/* Pinyin initial of the first two bytes of a GBK text: 'A'..'Z' or 0; with
 * upper false, 32 is added ('a'..'z', or 32 for no letter). */
int32_t GetPYIndexChar(const char* gbk, KZBool upper);
/* Initials of every two bytes of a GBK text; in upper-case mode the text
 * ends at the first pair without a letter, in lower case it gets a blank. */
int32_t GetPYIndexStr(const char* gbk, char* buffer, int32_t size, KZBool upper);

/* Trimmed, exactly 11 digits starting with 13, 15, 18 or 0. */
KZBool CheckMobileNumber(const char* text);
/* "%5.2f GB", "%0.2f MB", "%0.2f KB" or "%3d 字节" (GBK). */
int32_t FormatFileSize(int32_t file_size, char* buffer, int32_t size);
/* "#RRGGBB" of a colour with red in the low byte; negative values are
 * system colours (buffer of 8 bytes). */
int32_t ColorToRGBStr(int32_t color, char* buffer, int32_t size);
/* False when a byte of the text is above 128. */
KZBool IsEnglishString(const char* text);
/* A-Z a-z 0-9 kept, blank as "+" (space_as_plus) or "%20", other bytes
 * "%XX" (buffer of 3 x length + 1 bytes). */
int32_t UrlEncode(const char* text, KZBool space_as_plus, char* buffer, int32_t size);
/* Both parts trimmed and joined with exactly one "/". */
int32_t SlashSep(const char* folder, const char* name, char* buffer, int32_t size);

/* ---- Ini files ---------------------------------------------------------- */

/* The value ("" when missing). */
int32_t ReadIniFile(const char* file, const char* section, const char* ident, char* buffer, int32_t size);
/* Creates the file's folder when missing; nothing for a NULL or empty path. */
void WriteIniFile(const char* file, const char* section, const char* ident, const char* value);
/* Deletes the key, or the whole section when ident is exactly "none". */
void DelIniFile(const char* file, const char* section, const char* ident);
/* The value of key (upper-cased) in section "CustServers" of a
 * zlib-compressed ini file, read in memory, into *result (release with
 * KZFree); "" when the file cannot be read. Nothing happens for a NULL or
 * empty key. */
void GetCustServerStr(const char* compressed_file, const char* key, char** result);

/* ---- Files and system --------------------------------------------------- */

/* The 11 double words of the file's fixed file information (version data
 * that this project's programs and libraries carry); false, and nothing
 * written, for a file without it. */
KZBool GetFileInfo(uint32_t info[11], const char* file);
/* "major.minor.release.build" and "major.minor.release"; "" without
 * version data. */
int32_t GetFileVerStr(const char* file, char* buffer, int32_t size);
int32_t GetFileVerNoStr(const char* file, char* buffer, int32_t size);

/* The six texts of an ID-card number (GBK, each released with KZFree). On
 * success (true) every field is set; otherwise the record is untouched. */
typedef struct TCertIDDetailInfo {
  char* Kind;       /* "15位号码" or "18位号码" */
  char* RegionCode; /* the first six digits */
  char* RegionName; /* province, city, county, or "未知" */
  char* BirthDate;  /* "yyyy-mm-dd" */
  char* Gender;     /* "男" or "女" */
  char* CheckState; /* "无校验" or "校验正确" */
} TCertIDDetailInfo;
KZBool GetCertIDDetailInfo(TCertIDDetailInfo* info, const char* number);

/* Hardware address of the index-th network adapter, "XX-XX-XX-XX-XX-XX"
 * (buffer of 18 bytes); "" when there is none. */
int32_t GetStanderMAC(int32_t index, char* buffer, int32_t size);
/* A non-loopback interface is up with a route. */
KZBool InternetConnected(void);
/* Writes an XDG desktop entry (".lnk" becomes ".desktop"). */
void CreateLink(const char* target, const char* arguments, const char* working_folder, const char* link_file);
/* Appends "yyyymmddhhnnss : text_a : text_b. " to the file; the event
 * identifier and type are not used. True when the line was written. */
KZBool WriteEventLog(const char* file, const char* text_a, const char* text_b, int32_t event_id,
                     int16_t event_type);
/* Loads the library and calls DllRegisterServer (mode 1) or
 * DllUnregisterServer (other modes); true when it exists and returns 0. */
KZBool OLERegister(const char* library, int32_t mode);
/* Raises the window through the window layer's hook; false without one. */
KZBool ForceForegroundWindow(uintptr_t window);
/* Waits while the window layer handles its events (sleeps without it);
 * always 0. */
int32_t Delay(uint32_t milliseconds);
/* No effect. */
void GetUserDir(int32_t, int32_t);

#ifdef __cplusplus
}
#endif

#endif /* KZCOMMON_KZCOMMON_H */
