/* Writes one_sheet.xlsx with libxlsxwriter: a workbook of one sheet, so the
   import reads it without asking for a sheet.
   cc make_one_sheet_xlsx.c -lxlsxwriter && ./a.out one_sheet.xlsx */
#include <xlsxwriter.h>

int main(int argc, char** argv) {
  lxw_workbook* wb = workbook_new(argc > 1 ? argv[1] : "one_sheet.xlsx");
  lxw_worksheet* ws = workbook_add_worksheet(wb, "名单");
  worksheet_write_string(ws, 0, 0, "客户名称", NULL);
  worksheet_write_string(ws, 0, 1, "手机号码", NULL);
  worksheet_write_string(ws, 1, 0, "孙八", NULL);
  worksheet_write_number(ws, 1, 1, 13600001234.0, NULL);
  worksheet_write_string(ws, 2, 0, "周九", NULL);
  worksheet_write_string(ws, 2, 1, "13500005678", NULL);
  return workbook_close(wb) == LXW_NO_ERROR ? 0 : 1;
}
