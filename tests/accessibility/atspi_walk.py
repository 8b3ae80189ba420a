#!/usr/bin/env python3
"""Walks the running kiosk as a screen reader does (AT-SPI) on the identification page and on the
questionnaire page, and fails on every control a patient can reach that has no name, and on
every control a patient taps that is smaller than a fingertip (48 pixels) either way, at each
text size. The screen's size comes from the caller (run_atspi_walk.sh: VN_SCREEN).

Run inside an X server and a D-Bus session with the accessibility bus, for example:
    dbus-run-session -- xvfb-run -a -s "-screen 0 1366x768x24" atspi_walk.py KIOSK
The kiosk is started on a fresh demo folder with Qt's accessibility switched on.

Exit codes: 0 all named, 1 a fault, 77 a tool this test needs is missing (CTest's skip).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

SKIP = 77

try:
    import pyatspi
except ImportError:
    print("SKIP: python3-pyatspi is not installed")
    sys.exit(SKIP)

# The roles a patient operates; each must carry a name.
NAMED_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON: "push button",
    pyatspi.ROLE_TOGGLE_BUTTON: "toggle button",
    pyatspi.ROLE_TEXT: "text",
    pyatspi.ROLE_ENTRY: "text",
    pyatspi.ROLE_PASSWORD_TEXT: "text",
    pyatspi.ROLE_COMBO_BOX: "combo box",
    pyatspi.ROLE_CHECK_BOX: "check box",
    pyatspi.ROLE_LIST_ITEM: "list item",
}

PERSONAL_NUMBER = "19780412-2385"
PATIENT_NAME = "Anna Lindqvist"
# The cover shown while the questionnaire is built; behind the page afterwards.
LOADING_TEXT = "Laddar hälsodeklarationsfrågorna"
# A question with a list answer and a comment box, and one with a single answer.
QUESTION_TWO_BOXES = "Är du under läkarbehandling just nu?"
QUESTION_ONE_BOX = "Har du diabetes?"


def wait_for(what, predicate, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = predicate()
        if result:
            return result
        time.sleep(0.25)
    raise TimeoutError("timed out waiting for " + what)


def find_application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def walk(node, showing_only=True):
    """Yields every accessible below node; with showing_only, only what is on screen."""
    stack = [node]
    while stack:
        current = stack.pop()
        try:
            states = current.getState()
        except Exception:
            continue
        if showing_only and current is not node and not states.contains(pyatspi.STATE_SHOWING):
            continue
        yield current
        try:
            count = current.childCount
        except Exception:
            count = 0
        for index in reversed(range(count)):
            try:
                child = current.getChildAtIndex(index)
            except Exception:
                child = None
            if child is not None:
                stack.append(child)


def describe(node):
    path = []
    current = node
    while current is not None and len(path) < 6:
        try:
            path.append("%s[%s]" % (current.getRoleName(), current.name))
            current = current.parent
        except Exception:
            break
    return " < ".join(path)


def unnamed_controls(app, showing_only):
    unnamed = {}
    examples = []
    for node in walk(app, showing_only):
        try:
            role = node.getRole()
        except Exception:
            continue
        if role not in NAMED_ROLES:
            continue
        if (node.name or "").strip():
            continue
        kind = NAMED_ROLES[role]
        unnamed[kind] = unnamed.get(kind, 0) + 1
        if len(examples) < 10:
            examples.append(describe(node))
    return unnamed, examples


def find(app, predicate, showing_only=True):
    for node in walk(app, showing_only):
        try:
            if predicate(node):
                return node
        except Exception:
            continue
    return None


def on_screen(node):
    x, y, width, height = extents(node)
    return width > 0 and height > 0 and x + width > 0 and y + height > 0


def role_is(node, *roles):
    return node.getRole() in roles


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return ""


# A fingertip: 9 mm on a 10-inch tablet, about 48 pixels at 1366 x 768.
FINGER = 48
# WCAG 2.1 AA for normal text.
AA_CONTRAST = 4.5
TOP_BAR = 102


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


# What a patient taps: each at least a fingertip both ways.
TAPPED_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON: "button",
    pyatspi.ROLE_TOGGLE_BUTTON: "button",
    pyatspi.ROLE_COMBO_BOX: "combo box",
    pyatspi.ROLE_CHECK_BOX: "check box",
    pyatspi.ROLE_LIST_ITEM: "list item",
    pyatspi.ROLE_TEXT: "text box",
    pyatspi.ROLE_ENTRY: "text box",
}


def check_targets(app, where):
    """Every control a patient taps that is on screen is at least a fingertip wide and high."""
    failures = []
    smallest = None
    for node in walk(app):
        try:
            role = node.getRole()
        except Exception:
            continue
        if role not in TAPPED_ROLES:
            continue
        _x, _y, width, height = extents(node)
        # Off screen or not laid out: nothing to tap.
        if width <= 1 and height <= 1:
            continue
        if smallest is None or min(width, height) < min(smallest[0], smallest[1]):
            smallest = (width, height, TAPPED_ROLES[role], node.name)
        if width < FINGER or height < FINGER:
            failure = "%s: %s \"%s\" is %dx%d pixels" % (where, TAPPED_ROLES[role], node.name,
                                                        width, height)
            if failure not in failures:
                failures.append(failure)
    if smallest:
        print("%s: smallest control on screen: %dx%d %s \"%s\"" % ((where,) + smallest))
    return failures[:10]


def check_contrast(app, folder, page):
    """Questions' text against the rows' gradient, measured on a screenshot."""
    try:
        import screenshot
    except ImportError:
        return []
    if not shutil.which("xwd"):
        print("no xwd: contrast not measured")
        return []
    time.sleep(1.0)
    shot = screenshot.Screenshot.take()
    if folder:
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "%s-%dx%d.png" % (page, shot.width, shot.height))
        if shot.save_png(path):
            print("screenshot: " + path)
    lowest = None
    for node in walk(app):
        if not role_is(node, pyatspi.ROLE_LABEL, pyatspi.ROLE_HEADING) or not node.name:
            continue
        rect = extents(node)
        # The questions, black on their rows: below the top bar, not the patient's name.
        if rect[2] <= 0 or rect[3] <= 0 or rect[1] < TOP_BAR or node.name in (PATIENT_NAME, LOADING_TEXT):
            continue
        ratio = screenshot.text_contrast(shot, rect, (0, 0, 0))
        if ratio is not None and (lowest is None or ratio < lowest[0]):
            lowest = (ratio, node.name)
    if lowest is None:
        return []
    print("lowest contrast of a question against its row: %.2f:1 (\"%s\")" % lowest)
    if lowest[0] < AA_CONTRAST:
        return ["question \"%s\" has contrast %.2f:1, below %.1f:1" % (lowest[1], lowest[0], AA_CONTRAST)]
    return []


def report(page, unnamed, examples):
    total = sum(unnamed.values())
    print("%s: %d unnamed controls %s" % (page, total, unnamed or ""))
    for line in examples:
        print("  " + line)
    return total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kiosk")
    parser.add_argument("--keep", action="store_true", help="leave the demo folder")
    parser.add_argument("--screenshots", help="save the screenshots in this folder")
    parser.add_argument("--all", action="store_true",
                        help="count hidden controls too, not only those on screen")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="kiosk-a11y-")
    env = dict(os.environ)
    env.update({
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_ACCESSIBILITY": "1",
        "QT_QPA_PLATFORM": "xcb",
        "XDG_DATA_HOME": os.path.join(work, "data"),
        "ASAN_OPTIONS": "detect_leaks=0",
        "QT_LOGGING_RULES": "vn.app.shell.info=true",
    })
    log = open(os.path.join(work, "kiosk.log"), "wb")
    kiosk = subprocess.Popen([args.kiosk, "--demo=" + os.path.join(work, "demo")], env=env,
                             stdout=log, stderr=subprocess.STDOUT)
    failures = []
    try:
        app = wait_for("the kiosk on the accessibility bus", lambda: find_application(kiosk.pid), 60)
        # The one text box on the screen (a kiosk without a window manager is never active,
        # so nothing shows the focus).
        entry = wait_for("the personal-number box",
                         lambda: find(app, lambda n: role_is(n, pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)
                                      and on_screen(n)), 60)

        unnamed, examples = unnamed_controls(app, not args.all)
        if report("identification page", unnamed, examples):
            failures.append("unnamed controls on the identification page")
        failures += check_targets(app, "identification page")
        if not entry.name:
            failures.append("the personal-number box has no name")

        # The patient types the number as a screen-reader user does, then presses the search button.
        entry.queryEditableText().setTextContents(PERSONAL_NUMBER)
        search = find(app, lambda n: role_is(n, pyatspi.ROLE_PUSH_BUTTON) and n.name == "Sök")
        if search is None:
            raise RuntimeError("no push button named \"Sök\" on the identification page")
        search.queryAction().doAction(0)

        wait_for("the questionnaire", lambda: find(
            app, lambda n: role_is(n, pyatspi.ROLE_LABEL) and n.name == PATIENT_NAME), 90)
        wait_for("the questions", lambda: find(
            app, lambda n: n.name == QUESTION_TWO_BOXES), 90)

        unnamed, examples = unnamed_controls(app, not args.all)
        if report("questionnaire page", unnamed, examples):
            failures.append("unnamed controls on the questionnaire page")

        failures += check_targets(app, "questionnaire at 100 %")
        failures += check_contrast(app, args.screenshots, "questionnaire")

        for name in ("Sök", "Spara", "Stäng"):
            button = find(app, lambda n, name=name: role_is(n, pyatspi.ROLE_PUSH_BUTTON)
                          and n.name == name, showing_only=False)
            if button is None:
                failures.append("no top-bar button named \"%s\"" % name)

        # The answer boxes are found by their question, the comment box as the question's comment.
        for name in (QUESTION_TWO_BOXES, QUESTION_ONE_BOX):
            box = find(app, lambda n, name=name: role_is(
                n, pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_COMBO_BOX) and n.name == name,
                showing_only=False)
            if box is None:
                failures.append("no answer box named by the question \"%s\"" % name)
            else:
                print("answer box of \"%s\": %s, value \"%s\"" % (name, box.getRoleName(), text_of(box)))
        comment = find(app, lambda n: role_is(n, pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)
                       and n.name.startswith(QUESTION_TWO_BOXES) and n.name != QUESTION_TWO_BOXES,
                       showing_only=False)
        if comment is None:
            failures.append("no comment box named after \"%s\"" % QUESTION_TWO_BOXES)
        else:
            print("its second box: \"%s\"" % comment.name)
        # The larger text sizes: nothing unnamed, the questions still readable.
        size = find(app, lambda n: role_is(n, pyatspi.ROLE_PUSH_BUTTON) and n.name == "Textstorlek")
        if size is not None:
            for percent in (125, 150):
                size.queryAction().doAction(0)
                time.sleep(1.0)
                unnamed, examples = unnamed_controls(app, not args.all)
                if report("questionnaire page at %d %%" % percent, unnamed, examples):
                    failures.append("unnamed controls at %d %%" % percent)
                failures += check_targets(app, "questionnaire at %d %%" % percent)
                failures += check_contrast(app, args.screenshots, "questionnaire-%d" % percent)
        heading = find(app, lambda n: role_is(n, pyatspi.ROLE_HEADING))
        if heading is None:
            failures.append("no group heading has the heading role")
        else:
            print("first heading: \"%s\"" % heading.name)
    except (TimeoutError, RuntimeError) as error:
        failures.append(str(error))
    finally:
        kiosk.kill()
        kiosk.wait()
        log.close()
        if failures:
            with open(os.path.join(work, "kiosk.log"), "rb") as kiosk_log:
                sys.stdout.write(kiosk_log.read().decode("utf-8", "replace")[-4000:])
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)

    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
