/* The C entries of libQuillonAddIn.so, the only symbols it exports. Each
 * returns 0 (S_OK) for success, as the COM entries of the add-in always
 * have; the other results keep their COM values. */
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

/* The selection of a click: `rows` x `columns` cells row by row, each UTF-8
 * text or NULL for an empty cell, and the number of the sheet's last used
 * row and column (0 or below: none used). */
typedef struct QuillonCellGrid {
  int32_t rows;
  int32_t columns;
  const char* const* cells;
  int64_t last_row;
  int64_t last_column;
} QuillonCellGrid;

/* What DllGetClassObject gives for CoQuillonAddIn: the two buttons'
 * handlers ("ExcelSend" and "ExcelPer"). A click runs on the caller's
 * thread, which must be the thread of its QApplication. */
typedef struct QuillonAddInEntries {
  uint32_t size; /* sizeof(QuillonAddInEntries) */
  int32_t (*adxCommandBar1Controls0Click)(const QuillonCellGrid* grid);
  int32_t (*adxCommandBar1Controls1Click)(const QuillonCellGrid* grid);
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
