"""Python reimplementations called from C++: errors are printed and the library carries on."""

import pytest
from PyQt5 import sip
from PyQt5.QtCore import QObject

from skerry.core import SkrMessageLog, SkrMessageOutput, SkrMessageOutputConsole


def show(cpp, output, title="Title", text="text", html=False, blocking=False):
    address = sip.unwrapinstance(sip.cast(output, SkrMessageOutput))
    cpp.skrTestShowMessage(address, title.encode(), text.encode(), int(html), int(blocking))


class RecordingOutput(SkrMessageOutput):
    """Implements everything but setTitle; setMessage raises, showMessage returns a value."""

    def __init__(self):
        super().__init__()
        self.calls = []

    def setMessage(self, message, msgType):
        self.calls.append(("setMessage", message, msgType))
        raise RuntimeError("setMessage failed on purpose")

    def appendMessage(self, message):
        self.calls.append(("appendMessage", message))

    def showMessage(self, blocking):
        self.calls.append(("showMessage", blocking))
        return "not None"


def test_errors_in_reimplementations_are_printed_and_the_call_goes_on(cpp, capfd):
    out = RecordingOutput()
    show(cpp, out, text="hello", html=True)
    err = capfd.readouterr().err
    assert "RuntimeError: setMessage failed on purpose" in err
    assert "setTitle() is abstract" in err
    assert "showMessage" in err  # a void method returning a value
    assert out.calls == [("setMessage", "hello", SkrMessageOutput.MessageHtml),
                         ("appendMessage", "\n"), ("showMessage", False)]

    # Again: the missing setTitle is reported only once per object.
    show(cpp, out)
    err = capfd.readouterr().err
    assert "setMessage failed on purpose" in err and "abstract" not in err
    assert len(out.calls) == 6


def test_system_exit_in_a_reimplementation_does_not_end_the_process(cpp, capfd):
    class Exiting(RecordingOutput):
        def setMessage(self, message, msgType):
            raise SystemExit(3)

    out = Exiting()
    show(cpp, out)
    assert "SystemExit" in capfd.readouterr().err
    assert out.calls[-1] == ("showMessage", False)


def test_console_subclass_reaches_the_library_implementation(cpp):
    received = []

    def receive(*args):
        received.append(args)

    class Console(SkrMessageOutputConsole):
        def showMessage(self, blocking):
            self.shown = (self.title(), self.message(), blocking)
            SkrMessageOutputConsole.showMessage(self, blocking)

    console = Console()
    SkrMessageLog.instance().messageReceived.connect(receive)
    try:
        show(cpp, console, title="Note", text="<b>bold</b> text", html=True, blocking=True)
    finally:
        SkrMessageLog.instance().messageReceived.disconnect(receive)
    assert console.shown == ("Note", "<b>bold</b> text\n", True)
    assert received == [("bold text\n", "Note", 0)]


def test_abstract_and_singleton_classes_cannot_be_created():
    with pytest.raises(TypeError):
        SkrMessageOutput()
    with pytest.raises(TypeError):
        SkrMessageLog()
    with pytest.raises(TypeError):
        SkrMessageOutput.setTitle(RecordingOutput(), "title")


def test_library_objects_get_their_python_class(cpp):
    assert type(SkrMessageLog.instance()) is SkrMessageLog
    assert SkrMessageLog.instance() is SkrMessageLog.instance()
    obj = sip.wrapinstance(cpp.skrTestNewConsoleAsQObject(), QObject)
    assert type(obj) is SkrMessageOutputConsole
    sip.transferback(obj)
    assert type(SkrMessageOutput.createMessageOutput()) is SkrMessageOutput
    assert SkrMessageOutput.MessageText == 0 and SkrMessageOutputConsole.MessageHtml == 1
