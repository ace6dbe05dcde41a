# The 3GQuillon buttons of Calc. A click reads the selection, writes it as
# CSV to a file only this user can read, and starts the add-in's host
# program (named in the add-in's registration record) with the button's
# mode. Calc never waits for the host: the login and the messages are the
# host's windows, in the host's process.
import configparser
import csv
import decimal
import io
import os
import pwd
import stat
import subprocess
import sys
import tempfile

PROG_ID = "QuillonAddIn.CoQuillonAddIn"
# What a click says when the add-in is not registered - the main program
# takes the registration back at every start, and "quillon-addin
# --register" gives it again - or its host cannot be started.
NOT_REGISTERED = "您的3GQuillon未能正常安装，请您重新安装3GQuillon！"


def _record_path():
    config = os.environ.get("XDG_CONFIG_HOME", "")
    if not config.startswith("/"):
        config = os.path.join(os.path.expanduser("~"), ".config")
    return os.path.join(config, "QuillonAddIn", "QuillonAddIn.ini")


def _host():
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    try:
        with open(_record_path(), encoding="utf-8-sig") as f:
            parser.read_file(f)
        return parser.get(PROG_ID, "Host", fallback="").strip()
    except (OSError, configparser.Error, UnicodeDecodeError):
        return ""


def _private_folder(folder):
    """Makes the folder (and any missing folder above it) readable by this
    user alone, whatever the umask."""
    missing = []
    while folder and not os.path.isdir(folder):
        missing.append(folder)
        parent = os.path.dirname(folder)
        if parent == folder:
            break
        folder = parent
    for made in reversed(missing):
        try:
            os.mkdir(made, 0o700)
        except FileExistsError:
            continue
        os.chmod(made, 0o700)


def _cache_dir():
    # A relative path is no cache folder; the base directory rules say to
    # ignore it.
    cache = os.environ.get("XDG_CACHE_HOME", "")
    if not cache.startswith("/"):
        home = os.environ.get("HOME", "")
        if not home.startswith("/"):
            try:
                home = pwd.getpwuid(os.getuid()).pw_dir
            except KeyError:
                home = ""
        if not home.startswith("/"):
            raise RuntimeError("this user has no home folder to keep a private folder in")
        cache = os.path.join(home, ".cache")
    if not os.path.isdir(cache):
        _private_folder(cache)
    return cache


def _own_runtime_folder(path):
    # The base directory rules' test of a runtime folder: a folder (not a
    # link to one) of this user that only he may use. Another user's folder
    # (as su or sudo leave it) or a shared one (/tmp) is none.
    try:
        info = os.lstat(path)
    except OSError:
        return False
    return (stat.S_ISDIR(info.st_mode) and info.st_uid == os.getuid()
            and stat.S_IMODE(info.st_mode) == 0o700)


def _runtime_dir():
    # The folder the programs of this user meet in; nobody else may use it.
    # The same rule as the programs' own (platform/runtime_dir.cpp): the
    # session's runtime folder, else one in the user's own cache folder,
    # never a name under the system temp folder that another user could
    # take first.
    base = os.environ.get("XDG_RUNTIME_DIR", "")
    if base.startswith("/") and _own_runtime_folder(base):
        folder = os.path.join(base, "quillon")
    else:
        folder = os.path.join(_cache_dir(), "quillon-runtime")
    try:
        os.mkdir(folder, 0o700)
        os.chmod(folder, 0o700)
    except FileExistsError:
        pass
    info = os.lstat(folder)
    if not stat.S_ISDIR(info.st_mode) or info.st_uid != os.getuid() or info.st_mode & 0o077:
        raise RuntimeError(folder + " is not a private folder of this user")
    return folder


def cell_text(value):
    """A cell's value as the spreadsheet shows it plainly: text as written,
    a number in plain decimal (no exponent, no grouping)."""
    if isinstance(value, str):
        return value
    if isinstance(value, bool):
        return "TRUE" if value else "FALSE"
    if isinstance(value, (int, float)):
        if isinstance(value, float) and value.is_integer():
            return str(int(value))
        return format(decimal.Decimal(repr(value)), "f")
    return "" if value is None else str(value)


def _first_range(selection):
    if selection is None:
        return None
    if selection.supportsService("com.sun.star.sheet.SheetCellRanges"):
        return selection.getByIndex(0) if selection.getCount() > 0 else None
    if selection.supportsService("com.sun.star.sheet.SheetCellRange"):
        return selection
    return None


def read_grid(document):
    """The selection's values: rows 1 .. min(rows, last used row) and
    columns 1 .. min(columns, last used column), counted from the
    selection's first cell, so that a whole column selected ends at the
    sheet's last used row."""
    controller = document.getCurrentController() if document is not None else None
    cells = _first_range(controller.getSelection()) if controller is not None else None
    if cells is None:
        return []
    address = cells.getRangeAddress()
    sheet = cells.getSpreadsheet()
    cursor = sheet.createCursor()
    cursor.gotoEndOfUsedArea(False)
    used = cursor.getRangeAddress()
    last_row, last_column = used.EndRow + 1, used.EndColumn + 1
    rows = min(address.EndRow - address.StartRow + 1, last_row)
    columns = min(address.EndColumn - address.StartColumn + 1, last_column)
    if rows <= 0 or columns <= 0:
        return []
    block = cells.getCellRangeByPosition(0, 0, columns - 1, rows - 1)
    return [[cell_text(v) for v in row] for row in block.getDataArray()]


def write_cells(grid):
    out = io.StringIO()
    csv.writer(out, lineterminator="\r\n").writerows(grid)
    fd, path = tempfile.mkstemp(prefix="cells-", suffix=".csv", dir=_runtime_dir())
    with os.fdopen(fd, "w", encoding="utf-8", newline="") as f:
        f.write(out.getvalue())
    return path


def tell(document, text):
    """A message box over the document's window: caption "提示", warning
    icon, one OK button. The text goes to standard error too: a Calc
    without a screen (headless) shows no box."""
    print("3GQuillon: " + text, file=sys.stderr, flush=True)
    from com.sun.star.awt.MessageBoxType import WARNINGBOX
    from com.sun.star.awt.MessageBoxButtons import BUTTONS_OK
    ctx = XSCRIPTCONTEXT.getComponentContext()
    toolkit = ctx.ServiceManager.createInstanceWithContext("com.sun.star.awt.Toolkit", ctx)
    parent = document.getCurrentController().getFrame().getContainerWindow()
    box = toolkit.createMessageBox(parent, WARNINGBOX, BUTTONS_OK, "提示", text)
    try:
        box.execute()
    finally:
        box.dispose()


def hand_off(document, mode):
    host = _host()
    if not host:
        tell(document, NOT_REGISTERED)
        return
    path = write_cells(read_grid(document))
    try:
        subprocess.Popen([host, "--mode", mode, "--cells", path], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         close_fds=True, start_new_session=True)
    except OSError:
        os.unlink(path)
        tell(document, NOT_REGISTERED)


def ExcelSend(*args):
    hand_off(XSCRIPTCONTEXT.getDocument(), "ExcelSend")


def ExcelPer(*args):
    hand_off(XSCRIPTCONTEXT.getDocument(), "ExcelPer")


g_exportedScripts = (ExcelSend, ExcelPer)
