/* The C entries of libQuillonAddIn.so, the only symbols it exports. Each
 * returns a COM result: 0 (S_OK) for success, the COM values otherwise, so
 * that a host reads them as it reads any COM entry's. */
#ifndef QUILLON_ADDIN_H
#define QUILLON_ADDIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUILLON_S_OK 0
#define QUILLON_S_FALSE 1
#define QUILLON_E_FAIL ((int32_t)0x80004005u)
#define QUILLON_E_POINTER ((int32_t)0x80004003u)
#define QUILLON_E_UNEXPECTED ((int32_t)0x8000FFFFu)
#define QUILLON_CLASS_E_CLASSNOTAVAILABLE ((int32_t)0x80040111u)

/* The selection of a click as the button's reader gives it: the text of the
 * hand-off file, UTF-8, each line ended by CR LF ("ExcelSend": a line per
 * non-empty cell; "ExcelPer": a line per row with content, the first
 * cell's text, "\^@^\" and the other cells' texts). `size` is 0 when no
 * selected cell holds anything. The host reads the selection with the
 * reader before it loads the library, so that a large selection is read
 * in one pass and never held as cells. */
typedef struct QuillonSelectionText {
  const char* text;
  int64_t size;
} QuillonSelectionText;

/* What DllGetClassObject gives for CoQuillonAddIn: the two buttons'
 * handlers ("ExcelSend" and "ExcelPer"). A click runs on the caller's
 * thread, which must be the thread of the process's QApplication; in a
 * process without one (the host) the click makes one for its time. */
typedef struct QuillonAddInEntries {
  uint32_t size; /* sizeof(QuillonAddInEntries) */
  int32_t (*adxCommandBar1Controls0Click)(const QuillonSelectionText* selection);
  int32_t (*adxCommandBar1Controls1Click)(const QuillonSelectionText* selection);
} QuillonAddInEntries;

/* `class_id` as "{C022BF0E-E6A3-401F-A9B3-71C97B242FC5}" (letter case
 * ignored); `interface_id` may be NULL. Any other class:
 * QUILLON_CLASS_E_CLASSNOTAVAILABLE. */
int32_t DllGetClassObject(const char* class_id, const char* interface_id, void** object);
/* QUILLON_S_OK unless a click runs (QUILLON_S_FALSE). */
int32_t DllCanUnloadNow(void);
int32_t DllRegisterServer(void);
int32_t DllUnregisterServer(void);

#ifdef __cplusplus
}
#endif

#endif
