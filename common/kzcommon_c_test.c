/* Loads libKZCommon.so by path, finds exports by name and calls them
 * through the C interface, as a program written in C would. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kzcommon/kzcommon.h"

/* Counts kept over all checks; main exits with 0 only when failed stays 0. */
static int passed, failed;

static void check(int ok, const char* what) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    fprintf(stderr, "FAILED: %s\n", what);
  }
}

/* A growable memory stream behind the KZStream callbacks. */
typedef struct {
  /* Grown with realloc by mem_write and released by main with free. */
  unsigned char* data;
  int64_t size, position;
} Memory;

static int64_t mem_size(void* c) { return ((Memory*)c)->size; }
/* A target before 0 or past the end is refused with -1, as the KZStream contract allows, and the
   position only moves on success. */
static int64_t mem_seek(void* c, int64_t offset, int origin) {
  Memory* m = c;
  int64_t base = origin == KZ_SEEK_SET ? 0 : origin == KZ_SEEK_CUR ? m->position : m->size;
  if (base + offset < 0 || base + offset > m->size) return -1;
  return m->position = base + offset;
}
/* Reads at most what is left after the position, so a read at the end returns 0, which the library
   takes as the end of the stream. */
static int64_t mem_read(void* c, void* buffer, int64_t count) {
  Memory* m = c;
  int64_t n = m->size - m->position < count ? m->size - m->position : count;
  memcpy(buffer, m->data + m->position, (size_t)n);
  m->position += n;
  return n;
}
/* A write past the end grows the buffer to exactly position plus count; a failed realloc keeps the
   old buffer and reports -1. */
static int64_t mem_write(void* c, const void* buffer, int64_t count) {
  Memory* m = c;
  if (m->position + count > m->size) {
    unsigned char* grown = realloc(m->data, (size_t)(m->position + count));
    if (!grown) return -1;
    m->data = grown;
    m->size = m->position + count;
  }
  memcpy(m->data + m->position, buffer, (size_t)count);
  m->position += count;
  return count;
}

/* Declares p_name with the exact prototype from kzcommon.h, so calls through it are type-checked.
   A missing export counts as a failure, and main returns 1 at once rather than call through a null
   pointer. */
#define FIND(name) __typeof__(name)* p_##name = (__typeof__(name)*)dlsym(lib, #name); \
  check(p_##name != NULL, "export " #name);                                    \
  if (!p_##name) return 1

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <path of libKZCommon.so>\n", argv[0]);
    return 2;
  }
  /* RTLD_NOW resolves all of the library's symbols at load time, so an unresolved dependency fails
     here and not at the first call. */
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  FIND(CheckMobileNumber);
  FIND(MD5);
  FIND(kz_EncryStrHex);
  FIND(kz_DecryStrHex);
  FIND(KZFree);
  FIND(GetFileVerStr);
  FIND(CompressStream);
  FIND(DecompressStream);
  FIND(GetCertIDDetailInfo);

  check(p_CheckMobileNumber("13812345678") == 1, "CheckMobileNumber accepts 13x");
  check(p_CheckMobileNumber("17012345678") == 0, "CheckMobileNumber refuses 17x");

  char buffer[64];
  check(p_MD5("abc", buffer, sizeof buffer) == 32 && strcmp(buffer, "900150983cd24fb0d6963f7d28e17f72") == 0,
        "MD5 of abc");

  char* hex = NULL;
  char* plain = NULL;
  int32_t length = 0;
  /* Encrypting "abc" gives one 8-byte block after zero padding, so 16 hex digits. The decrypt call
     passes NULL for the length, which the header permits. */
  check(p_kz_EncryStrHex("abc", "key", &hex, &length) == 1 && length == 16 &&
            strcmp(hex, "C44C70EADC715A3D") == 0,
        "kz_EncryStrHex");
  check(p_kz_DecryStrHex(hex, "key", &plain, NULL) == 1 && strcmp(plain, "abc") == 0, "kz_DecryStrHex");
  /* Both results were allocated by the library and go back through KZFree. */
  p_KZFree(hex);
  p_KZFree(plain);

  /* The library file itself carries version data, so its own path is passed; 8 is the length of
     the expected text. */
  check(p_GetFileVerStr(argv[1], buffer, sizeof buffer) == 8 && strcmp(buffer, "1.0.0.16") == 0,
        "GetFileVerStr of the library");

  /* Zero-initialised, so data is NULL and size is 0, and the first mem_write reallocs from NULL. */
  Memory source = {0}, packed = {0}, unpacked = {0};
  const char* text = "13812345678\r\n13912345678\r\n15012345678\r\n";
  KZStream s = {&source, mem_size, mem_seek, mem_read, mem_write};
  KZStream p = {&packed, mem_size, mem_seek, mem_read, mem_write};
  KZStream u = {&unpacked, mem_size, mem_seek, mem_read, mem_write};
  /* This leaves the source's position at its end, which does not matter because CompressStream
     reads from position 0. */
  mem_write(&source, text, (int64_t)strlen(text));
  check(p_CompressStream(&s, &p) == 1, "CompressStream");
  /* CompressStream leaves the position at the end of its output, while DecompressStream starts at
     the source's position, so it is rewound by hand. */
  packed.position = 0;
  check(p_DecompressStream(&p, &u) == 1 && unpacked.size == (int64_t)strlen(text) &&
            memcmp(unpacked.data, text, strlen(text)) == 0,
        "DecompressStream gives the bytes back");
  free(source.data);
  free(packed.data);
  free(unpacked.data);

  /* Zeroed so that the frees below also work when the call fails, since KZFree takes NULL. */
  TCertIDDetailInfo info = {0};
  /* The gender is compared with GBK bytes because the C interface returns its display texts in
     GBK. */
  check(p_GetCertIDDetailInfo(&info, "11010519491231002X") == 1 && strcmp(info.RegionCode, "110105") == 0 &&
            strcmp(info.BirthDate, "1949-12-31") == 0 && strcmp(info.Gender, "\xC5\xAE") == 0,
        "GetCertIDDetailInfo");
  p_KZFree(info.Kind);
  p_KZFree(info.RegionCode);
  p_KZFree(info.RegionName);
  p_KZFree(info.BirthDate);
  p_KZFree(info.Gender);
  p_KZFree(info.CheckState);

  dlclose(lib);
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
