"""The Python console of the Skerry application.

A window that runs Python statements as the interactive interpreter does: one line at a
time, with "..." continuation lines for blocks, the value of an expression shown as its repr,
and what a statement prints (and the traceback of an error) shown below it. Up and Down walk
through the statements entered before. The console's namespace holds iface, the plugin
interface, besides what the user defines.
"""

import code
import sys

from PyQt5.QtCore import Qt
from PyQt5.QtGui import QBrush, QColor, QFontDatabase, QTextCursor
from PyQt5.QtWidgets import QApplication, QDialog, QHBoxLayout, QLabel, QLineEdit, QPlainTextEdit, QVBoxLayout

PROMPT = ">>> "
CONTINUATION = "... "

_console = None


class _ConsoleStream:
    """A text stream that writes into the console's output."""

    def __init__(self, console, error):
        self._console = console
        self._error = error

    def write(self, text):
        self._console.appendOutput(text, self._error)
        return len(text)

    def flush(self):
        pass

    def isatty(self):
        return False


class _NoInput:
    """Standard input while a statement runs: nothing can be read, input() gets EOFError."""

    def readline(self, *args):
        return ""

    def read(self, *args):
        return ""


class ConsoleInput(QLineEdit):
    """The input line; Up and Down walk through the history."""

    def __init__(self, console):
        super().__init__(console)
        self._console = console

    def keyPressEvent(self, event):
        if event.key() == Qt.Key_Up:
            self._console.historyStep(-1)
        elif event.key() == Qt.Key_Down:
            self._console.historyStep(1)
        else:
            super().keyPressEvent(event)


class PythonConsole(QDialog):
    """The console window."""

    def __init__(self, parent=None):
        super().__init__(parent)
        self.setObjectName("PythonConsole")
        self.setWindowTitle("Python Console")
        self.resize(640, 400)

        font = QFontDatabase.systemFont(QFontDatabase.FixedFont)
        self.output = QPlainTextEdit(self)
        self.output.setObjectName("consoleOutput")
        self.output.setReadOnly(True)
        self.output.setFont(font)
        self.output.setUndoRedoEnabled(False)

        self.prompt = QLabel(PROMPT, self)
        self.prompt.setObjectName("consolePrompt")
        self.prompt.setFont(font)
        self.input = ConsoleInput(self)
        self.input.setObjectName("consoleInput")
        self.input.setFont(font)
        self.input.returnPressed.connect(self.enter)

        line = QHBoxLayout()
        line.addWidget(self.prompt)
        line.addWidget(self.input)
        layout = QVBoxLayout(self)
        layout.addWidget(self.output)
        layout.addLayout(line)

        from skerry import utils
        self.interpreter = code.InteractiveInterpreter({"__name__": "__console__", "__doc__": None, "iface": utils.iface})
        self.history = []
        self._history_index = 0
        self._pending = []

        self.appendOutput("Python %s on %s\n## Type help(iface) for the plugin interface\n" % (sys.version.split()[0], sys.platform))
        self.input.setFocus()

    # output -----------------------------------------------------------------------------------

    def appendOutput(self, text, error=False):
        cursor = self.output.textCursor()
        cursor.movePosition(QTextCursor.End)
        fmt = cursor.charFormat()
        fmt.setForeground(QBrush(QColor(Qt.darkRed) if error else self.palette().text().color()))
        cursor.setCharFormat(fmt)
        cursor.insertText(text)
        self.output.setTextCursor(cursor)
        self.output.ensureCursorVisible()

    def outputText(self):
        return self.output.toPlainText()

    # input ------------------------------------------------------------------------------------

    def historyStep(self, step):
        if not self.history:
            return
        self._history_index = max(0, min(len(self.history), self._history_index + step))
        self.input.setText(self.history[self._history_index] if self._history_index < len(self.history) else "")

    def enter(self):
        line = self.input.text()
        self.input.clear()
        self.runLine(line)

    def runLine(self, line):
        """Runs one input line; returns True while a block waits for more lines."""
        self.appendOutput(self.prompt.text() + line + "\n")
        if line.strip() and (not self.history or self.history[-1] != line):
            self.history.append(line)
        self._history_index = len(self.history)
        self._pending.append(line)
        more = self._run("\n".join(self._pending))
        if not more:
            self._pending = []
        self.prompt.setText(CONTINUATION if more else PROMPT)
        return more

    def _run(self, source):
        saved = sys.stdout, sys.stderr, sys.stdin, sys.excepthook
        sys.stdout = _ConsoleStream(self, False)
        sys.stderr = _ConsoleStream(self, True)
        sys.stdin = _NoInput()
        # the statement's own errors show here, as the interpreter prints them
        sys.excepthook = sys.__excepthook__
        QApplication.setOverrideCursor(Qt.WaitCursor)
        try:
            return self.interpreter.runsource(source, "<console>", "single")
        except SystemExit:
            # the console is not the process: leaving it does not end the application
            self.appendOutput("SystemExit: the console cannot end the application; close its window instead.\n", True)
            return False
        finally:
            QApplication.restoreOverrideCursor()
            sys.stdout, sys.stderr, sys.stdin, sys.excepthook = saved


def show_console():
    """Shows the console (one per application), creating it on first use."""
    global _console
    from PyQt5 import sip
    if _console is None or sip.isdeleted(_console):
        from skerry import utils
        parent = None
        if utils.iface is not None:
            parent = utils.iface.mainWindow()
        _console = PythonConsole(parent)
    _console.show()
    _console.raise_()
    _console.activateWindow()
    return _console
