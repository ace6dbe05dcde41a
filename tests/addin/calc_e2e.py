#!/usr/bin/python3
"""The Calc extension end to end (see CMakeLists.txt). Usage: calc_e2e.py BIN

LibreOffice refuses the superuser a per-user extension: run as root, the
test runs itself again as "nobody" in a home that belongs to it.

Beside the two buttons' hand-offs, it checks that Calc survives what may
happen while it is open: the main program starts (and takes the add-in's
registration back), the add-in is registered again, and the user
unregisters it."""
import configparser
import csv
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import time

EXTENSION = "net.quillon.QuillonAddIn"
PROG_ID = "QuillonAddIn.CoQuillonAddIn"
SCRIPT = "vnd.sun.star.script:QuillonAddIn.oxt|python|quillon_addin.py$%s?language=Python&location=user:uno_packages"
ROWS = [["13800000001", "张三"], ["13800000002", "李四, \"小\""], ["13800000003", "王五"]]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def as_nobody(bin_dir):
    home = tempfile.mkdtemp(prefix="addin-calc-")
    nobody = pwd.getpwnam("nobody")
    os.chown(home, nobody.pw_uid, nobody.pw_gid)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_RUNTIME_DIR=os.path.join(home, "run"), TMPDIR=home)
    try:
        code = subprocess.call(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                sys.executable, os.path.abspath(__file__), bin_dir, "--in-home"], env=env)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return code


def record_path():
    return os.path.join(os.environ["XDG_CONFIG_HOME"], "QuillonAddIn", "QuillonAddIn.ini")


def point_record_at(stand_in):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(record_path(), encoding="utf-8")
    if not parser.get(PROG_ID, "Host", fallback="").endswith("/quillon-addin"):
        fail("the record does not name the host: " + str(dict(parser.items(PROG_ID))))
    parser.set(PROG_ID, "Host", stand_in)
    with open(record_path(), "w", encoding="utf-8") as f:
        parser.write(f, space_around_delimiters=False)


def make_stand_in(home):
    out = os.path.join(home, "received")
    os.mkdir(out)
    path = os.path.join(home, "stand-in")
    with open(path, "w") as f:
        f.write("#!/bin/sh\n"
                "# --mode M --cells FILE\n"
                "n=$(ls '%s' | grep -c '\\.mode$')\n"
                "stat -c %%a \"$4\" > '%s'/$n.perm\n"
                "cp \"$4\" '%s'/$n.csv\n"
                "rm -f \"$4\"\n"
                "echo \"$2\" > '%s'/$n.tmp && mv '%s'/$n.tmp '%s'/$n.mode\n" % ((out,) * 6))
    os.chmod(path, 0o700)
    return path, out


def make_workbook(home):
    source = os.path.join(home, "numbers.csv")
    with open(source, "w", encoding="utf-8", newline="") as f:
        csv.writer(f).writerows(ROWS)
    subprocess.run(["soffice", "--headless", "--norestore", "--infilter=CSV:44,34,76,1", "--convert-to", "xlsx",
                    "--outdir", home, source],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    book = os.path.join(home, "numbers.xlsx")
    if not os.path.exists(book):
        fail("LibreOffice made no workbook")
    return book


def connect(pipe_name):
    import uno
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    for _ in range(120):
        try:
            return resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe_name)
        except Exception:
            time.sleep(0.5)
    fail("LibreOffice did not answer")


def prop(name, value):
    import uno
    from com.sun.star.beans import PropertyValue
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


def toolbar_commands(ctx):
    provider = ctx.ServiceManager.createInstanceWithContext("com.sun.star.configuration.ConfigurationProvider", ctx)
    node = provider.createInstanceWithArguments(
        "com.sun.star.configuration.ConfigurationAccess",
        (prop("nodepath", "/org.openoffice.Office.Addons/AddonUI/OfficeToolBar/%s.toolbar" % EXTENSION),))
    return {node.getByName(n).getByName("Title"): node.getByName(n).getByName("URL") for n in node.getElementNames()}


def wait_for(out, index):
    mode_file = os.path.join(out, "%d.mode" % index)
    for _ in range(120):
        if os.path.exists(mode_file):
            with open(mode_file) as f:
                mode = f.read().strip()
            with open(os.path.join(out, "%d.csv" % index), encoding="utf-8", newline="") as f:
                cells = f.read()
            with open(os.path.join(out, "%d.perm" % index)) as f:
                perm = f.read().strip()
            return mode, cells, perm
        time.sleep(0.5)
    fail("the host was not started for click %d" % index)


NOT_REGISTERED = "3GQuillon: 您的3GQuillon未能正常安装，请您重新安装3GQuillon！"


def start_main_program(bin_dir, home):
    """quillon in a program folder of its own that holds the add-in library,
    until its start has taken the add-in's registration back."""
    folder = os.path.join(home, "program")
    os.makedirs(folder, exist_ok=True)
    library = os.path.join(folder, "libQuillonAddIn.so")
    if not os.path.exists(library):
        os.symlink(os.path.join(bin_dir, "libQuillonAddIn.so"), library)
    env = dict(os.environ, QUILLON_HOME=folder, QT_QPA_PLATFORM="offscreen")
    program = subprocess.Popen([os.path.join(bin_dir, "quillon")], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(120):
            if not os.path.exists(record_path()):
                return
            if program.poll() is not None:
                fail("quillon ended at its start with %s" % program.returncode)
            time.sleep(0.5)
        fail("quillon's start left the add-in registered")
    finally:
        if program.poll() is None:
            program.send_signal(signal.SIGTERM)
            try:
                program.wait(timeout=10)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()


def waiters():
    """This user's hosts that wait to remove the extension."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.stat("/proc/" + pid).st_uid != os.getuid():
                continue
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if b"--remove-extension-when-office-closes" in args:
            found.append(int(pid))
    return found


def listed(extension):
    """Whether the extension is installed; None while unopkg cannot tell
    (another one holds the profile)."""
    result = subprocess.run(["unopkg", "list"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, timeout=120)
    return extension in result.stdout if result.returncode == 0 else None


def run(bin_dir):
    home = os.environ["HOME"]
    host = os.path.join(bin_dir, "quillon-addin")
    subprocess.run([host, "--register"], check=True, timeout=120)
    stand_in, out = make_stand_in(home)
    point_record_at(stand_in)
    book = make_workbook(home)

    pipe_name = "quillon_e2e_%d" % os.getpid()
    office_log = os.path.join(home, "office.log")
    with open(office_log, "wb") as log:
        # A group of its own: "soffice" starts soffice.bin, and both go at the end.
        office = subprocess.Popen(["soffice", "--headless", "--norestore", "--nologo",
                                   "--accept=pipe,name=%s;urp;" % pipe_name],
                                  stdout=subprocess.DEVNULL, stderr=log, start_new_session=True)

    def said():
        with open(office_log, encoding="utf-8", errors="replace") as f:
            return [line.rstrip("\n") for line in f if line.startswith("3GQuillon: ")]

    try:
        import uno
        ctx = connect(pipe_name)
        commands = toolbar_commands(ctx)
        expected = {"3GQuillon-短信群发": SCRIPT % "ExcelSend", "3GQuillon-个性化发送": SCRIPT % "ExcelPer"}
        if commands != expected:
            fail("toolbar commands: %r" % commands)
        desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        doc = None
        for _ in range(20):
            doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(book), "_blank", 0, (prop("Hidden", True),))
            if doc is not None:
                break
            time.sleep(0.5)
        if doc is None:
            fail("LibreOffice did not open " + book)
        sheet = doc.getSheets().getByIndex(0)
        controller = doc.getCurrentController()
        frame = controller.getFrame()
        # The buttons act on the document of the active frame.
        frame.activate()
        desktop.setActiveFrame(frame)
        dispatcher = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.DispatchHelper", ctx)

        clicks = [
            ("A1:B2", sheet.getCellRangeByName("A1:B2"), commands["3GQuillon-个性化发送"], "ExcelPer",
             "13800000001,张三\r\n13800000002,\"李四, \"\"小\"\"\"\r\n"),
            ("column A", sheet.getColumns().getByIndex(0), commands["3GQuillon-短信群发"], "ExcelSend",
             "13800000001\r\n13800000002\r\n13800000003\r\n"),
        ]
        for index, (name, selection, url, mode, cells) in enumerate(clicks):
            # One click at a time: the stand-in numbers what it receives.
            controller.select(selection)
            if os.environ.get("ADDIN_E2E_DEBUG"):
                script = doc.getScriptProvider().getScript(url)
                print("script", script)
                script.invoke((), (), ())
            else:
                dispatcher.executeDispatch(frame, url, "", 0, ())
            got_mode, got_cells, perm = wait_for(out, index)
            if got_mode != mode:
                fail("%s: mode %r" % (name, got_mode))
            if got_cells != cells:
                fail("%s: cells %r" % (name, got_cells))
            if perm != "600":
                fail("%s: the selection's file had mode %s" % (name, perm))
            print("ok: %s -> %s %r" % (name, got_mode, got_cells))

        def click_and_live(name):
            controller.select(sheet.getCellRangeByName("A1:A2"))
            try:
                dispatcher.executeDispatch(frame, commands["3GQuillon-短信群发"], "", 0, ())
                doc.getSheets().getCount()
            except Exception as e:
                fail("%s: Calc did not survive the click (%s)" % (name, e))
            time.sleep(1)
            if office.poll() is not None:
                fail("%s: Calc ended at the click with %s" % (name, office.returncode))

        # The main program starts while Calc is open: the buttons stay and
        # say that the add-in is not registered.
        start_main_program(bin_dir, home)
        click_and_live("after the main program's start")
        if said() != [NOT_REGISTERED]:
            fail("the click after the main program's start said %r" % said())
        if os.path.exists(os.path.join(out, "2.mode")):
            fail("an unregistered add-in started its host")
        if toolbar_commands(ctx) != expected:
            fail("the buttons went with the registration")
        print("ok: Calc lives after the main program's start and says: " + said()[0])

        # Registered again while Calc is open: the buttons work again.
        subprocess.run([host, "--register"], check=True, timeout=120)
        point_record_at(stand_in)
        click_and_live("after --register")
        got_mode, got_cells, _ = wait_for(out, 2)
        if (got_mode, got_cells) != ("ExcelSend", "13800000001\r\n13800000002\r\n"):
            fail("after --register: %r %r" % (got_mode, got_cells))
        print("ok: registered again while Calc is open")

        # The user unregisters while Calc is open: told so; the buttons stay
        # until Calc has closed, then the extension goes.
        unregister = subprocess.run([host, "--unregister"], stdout=subprocess.PIPE, text=True, timeout=120)
        if unregister.returncode != 0 or "LibreOffice 正在运行" not in unregister.stdout:
            fail("--unregister with Calc open: %s %r" % (unregister.returncode, unregister.stdout))
        if os.path.exists(record_path()):
            fail("the record outlived --unregister")
        click_and_live("after --unregister")
        if len(said()) != 2:
            fail("the click after --unregister said %r" % said())
        print("ok: --unregister with Calc open says: " + unregister.stdout.strip())
        doc.close(True)
        try:
            desktop.terminate()
        except Exception:
            pass
    finally:
        try:
            office.wait(timeout=30 if sys.exc_info()[0] is None else 1)
        except subprocess.TimeoutExpired:
            pass
        try:
            os.killpg(office.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        office.wait()
    # The copy of the host that --unregister left waits for Calc to end; its
    # unopkg must not meet the test's.
    for _ in range(120):
        if not waiters():
            break
        time.sleep(1)
    else:
        fail("the removal waits on after Calc ended")
    if listed(EXTENSION) is not False:
        fail("the extension outlived Calc after --unregister")
    print("ok: the extension went when Calc closed")
    subprocess.run([host, "--unregister"], check=True, timeout=60)
    return 0


def main():
    bin_dir = os.path.abspath(sys.argv[1])
    if not shutil.which("soffice") or not shutil.which("unopkg"):
        print("LibreOffice is not installed: skipped")
        return 0
    if "--in-home" in sys.argv:
        return run(bin_dir)
    if os.geteuid() == 0:
        return as_nobody(bin_dir)
    home = tempfile.mkdtemp(prefix="addin-calc-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_RUNTIME_DIR=os.path.join(home, "run"), TMPDIR=home)
    try:
        return subprocess.call([sys.executable, os.path.abspath(__file__), bin_dir, "--in-home"], env=env)
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
